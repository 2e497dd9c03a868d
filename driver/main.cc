// wpack: turns a set of web files into one C source file for the file system
// of an embedded HTTP server. main is the run, one phase a line.

#include "cmdline/controls.h"
#include "cmdline/invocation.h"
#include "cmdline/scanner.h"
#include "convert/conflicts.h"
#include "convert/folder_input.h"
#include "convert/generator.h"
#include "convert/input_files.h"
#include "driver/program.h"
#include "platform/platform.h"
#include "report/diagnostics.h"
#include "report/listing.h"
#include "run/settings.h"

int main(int argc, char** argv) {
  answer_help_or_version(argc, argv);
  platform::arm_interrupt(on_interrupt);
  on_fatal_error(remove_temporary_file);
  print_banner();
  build_command_text(argc, argv);
  parse_command();
  release_command_text();
  expand_folder_inputs();  // ROOT, which a folder's path begins with, is known now
  reject_conflicting_files();
  listing_open(InvocationEcho ? InvocationEcho : "");
  release_invocation_echo();
  load_input_files();
  listing_input_files();
  if (!Settings.root_text.empty()) listing_root();
  convert_all_files();
  end_run();
}
