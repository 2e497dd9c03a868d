#include "driver/program.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "cmdline/controls.h"
#include "cmdline/invocation.h"
#include "cmdline/scanner.h"
#include "convert/conflicts.h"
#include "convert/folder_input.h"
#include "convert/generator.h"
#include "convert/input_files.h"
#include "platform/platform.h"
#include "report/diagnostics.h"
#include "report/listing.h"
#include "run/settings.h"

namespace {

constexpr char kUsage[] =
    "Usage: wpack file{,file} [TO output] [control ...]\n"
    "       wpack @command-file\n"
    "\n"
    "Turns the files of a web site into one C source file: every file a\n"
    "constant array, and the table FileTab that lists them.\n"
    "\n"
    "Controls:\n"
    "  TO name              output file (\".c\" added when the name has no \".\")\n"
    "  PRINT(file), PR      listing file;  NOPRINT, NOPR: no listing\n"
    "  PAGEWIDTH(n), PW     listing width, 79..132\n"
    "  PAGELENGTH(n), PL    lines a page, 10..65535\n"
    "  ROOT path, RO        folder the input files are read from\n"
    "  FILESYSTEM(s-e[,b]), FS   DISABLEWARNING(n,...), DW\n"
    "\n"
    "Exit codes: 0 every file is in the output and served by its own name;\n"
    "            2 a file was left out, or its web name was cut to 29 characters\n"
    "              or used twice (see the messages); 3 an error.\n";

}  // namespace

void answer_help_or_version(int argc, char** argv) {
  if (argc != 2) return;
  const char* word = argv[1];
  for (const char* help : {"--help", "-h", "-?", "/?"}) {
    if (std::strcmp(word, help) == 0) {
      console_write(kUsage);
      platform::end_process(0);
    }
  }
  if (std::strcmp(word, "--version") == 0) {
    console_write("wpack " + platform::read_version_info().version + "\n");
    platform::end_process(0);
  }
}

void print_banner() {
  static const char kName[] = "WPACK FILE CONVERTER ";
  console_write("\n");
  console_write(kName);
  platform::VersionInfo info = platform::read_version_info();
  const std::string& version = info.version;
  CopyrightText = info.copyright;
  console_write("V");
  console_write(version);
  ProgramTitle = std::string(kName) + "V" + version;
  if (ProgramTitle.size() > 63) ProgramTitle.resize(63);
  console_write("\nCOPYRIGHT ");
  console_write(CopyrightText);
  console_write("\n");
}

namespace {
// Set by whichever comes first, the job's own end or the interrupt handler;
// the other one then leaves the end of the process to it.
std::atomic<bool> EndClaimed{false};

bool claim_end() { return !EndClaimed.exchange(true); }
}  // namespace

void on_interrupt() {
  // The job has already written its summary and is ending with its code.
  if (!claim_end()) return;
  // The temporary file is ours alone and half written: it goes first.
  remove_temporary_file();
  // The listing's lock keeps this close from cutting into a write of the job's
  // thread; once closed, nothing more reaches the file. Held until the
  // process is gone, it keeps the job's console text (which takes it too)
  // from coming after the message.
  listing_lock().lock();
  listing_close();
  console_write("\n*** JOB ABORTED ***\n");
  platform::end_process(3);
}

void read_command(int argc, char** argv) {
  build_command_text(argc, argv);
  parse_command();
  release_command_text();
  expand_folder_inputs();  // ROOT, which a folder's path begins with, is known now
  reject_conflicting_files();
}

void run_job(int argc, char** argv) {
  read_command(argc, argv);
  listing_open(InvocationEcho ? InvocationEcho : "");
  release_invocation_echo();
  load_input_files();
  listing_input_files();
  if (!Settings.root_text.empty()) listing_root();
  convert_all_files();
}

void reset_end_for_test() { EndClaimed = false; }

void end_run() {
  bool ours;
  {
    // Claimed under the listing's lock: the handler's close can come before
    // the summary or after the close, never between them.
    std::lock_guard<std::recursive_mutex> hold(listing_lock());
    ours = claim_end();
    if (ours) {
      // The listing is on the disk to its last byte before the output takes
      // its place: a listing that cannot be written ends the run as any
      // fatal error does, with nothing replaced and nothing said complete.
      listing_summary_ahead(FilesConverted, BytesConverted);
      finish_output();
      listing_summary(FilesConverted, BytesConverted);
      listing_close();
    }
  }
  // The interrupt handler has begun: it closes the listing and ends the
  // process with 3; this thread must not end it first.
  while (!ours) std::this_thread::sleep_for(std::chrono::seconds(1));
  // 2 tells a build that the output lacks a file it was asked to hold, or
  // holds one that no page can reach by its own name.
  platform::end_process(FilesLeftOut == 0 && FilesNotServed == 0 ? 0 : 2);
}
