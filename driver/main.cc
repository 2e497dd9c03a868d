// wpack: turns a set of web files into one C source file for the file system
// of an embedded HTTP server. main is the run, one phase a line; the job's
// own phases are run_job's (driver/program.cc).

#include "convert/generator.h"
#include "driver/program.h"
#include "platform/platform.h"
#include "report/diagnostics.h"

int main(int argc, char** argv) {
  answer_help_or_version(argc, argv);
  platform::arm_interrupt(on_interrupt);
  on_fatal_error(remove_temporary_file);
  print_banner();
  run_job(argc, argv);
  end_run();
}
