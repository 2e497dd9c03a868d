#include "driver/program.h"

#include <cstdio>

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

void on_interrupt() {
  // The listing's lock keeps this close from cutting into a write of the job's
  // thread; once closed, nothing more reaches the file.
  listing_close();
  console_write("\n*** JOB ABORTED ***\n");
  platform::end_process(3);
}
