#include "driver/program.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "report/listing.h"

std::string ProgramTitle;
std::string VersionText;
std::string CopyrightText;

void print_banner() {
  static const char kName[] = "WPACK FILE CONVERTER ";
  console_write("\n");
  console_write(kName);
  platform::VersionInfo info = platform::read_version_info();
  VersionText = info.version;
  CopyrightText = info.copyright;
  console_write("V");
  console_write(VersionText);
  ProgramTitle = std::string(kName) + "V" + VersionText;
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
  // The listing's lock keeps this close from cutting into a write of the job's
  // thread; once closed, nothing more reaches the file.
  listing_close();
  console_write("\n*** JOB ABORTED ***\n");
  platform::end_process(3);
}

void end_run(int code) {
  bool ours;
  {
    // Claimed under the listing's lock: the handler's close can come before
    // the summary or after the close, never between them.
    std::lock_guard<std::recursive_mutex> hold(listing_lock());
    ours = claim_end();
    if (ours) {
      listing_summary();
      listing_close();
    }
  }
  // The interrupt handler has begun: it closes the listing and ends the
  // process with 3; this thread must not end it first.
  while (!ours) std::this_thread::sleep_for(std::chrono::seconds(1));
  platform::end_process(code);
}
