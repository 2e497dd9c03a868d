// What the listing and diagnostics tests share: the state they touch put back
// to program start, input records built by hand, and masking of the date.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmdline/run_settings.h"
#include "cmdline/scanner.h"
#include "convert/generator.h"
#include "convert/input_files.h"
#include "driver/program.h"
#include "report/diagnostics.h"
#include "report/listing.h"

namespace report_test {

constexpr char kTitle[] = "WPACK FILE CONVERTER V1.00";  // 26 characters
constexpr char kMaskedDate[] = "MM/DD/YYYY  HH:MM:SS";

/// Every date and time of a listing (the 20 characters before each
/// "  PAGE ") replaced by kMaskedDate.
inline std::string mask_dates(std::string text) {
  for (size_t at = text.find("  PAGE "); at != std::string::npos;
       at = text.find("  PAGE ", at + 1)) {
    if (at >= 20) text.replace(at - 20, 20, kMaskedDate);
  }
  return text;
}

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }

  // Every module back to program start; the records this fixture made are
  // its own, so the list is emptied before the input files' reset walks it.
  void reset() {
    InputFileList = {};
    reset_run_state_for_test();
    ScanPosition = nullptr;
    ScanStart = nullptr;
    ProgramTitle = kTitle;
    records_.clear();
  }

  /// Appends a record named `name` (as scanned) of `size` bytes; `typed`
  /// goes to its WebNameTable entry when given.
  InputFile* add_record(const std::string& name, int32_t size, const char* typed = nullptr) {
    uint32_t k = 0;
    for (InputFile* f = InputFileList.head; f; f = f->link) ++k;
    records_.emplace_back(new char[kInputFileHeader + name.size()]());
    auto* record = reinterpret_cast<InputFile*>(records_.back().get());
    record->size = size;
    record->name_length = static_cast<uint8_t>(name.size());
    memcpy(record->name, name.c_str(), name.size() + 1);
    if (InputFileList.tail) InputFileList.tail->link = record;
    else InputFileList.head = record;
    InputFileList.tail = record;
    if (typed) snprintf(web_name_entry(k), sizeof(WebName::text), "%s", typed);
    return record;
  }

  /// Puts a copy of `text` (with its 0x00 byte) into InvocationEcho.
  void set_echo(const std::string& text) {
    ASSERT_LT(text.size(), kEchoCapacity);
    memcpy(InvocationEcho, text.c_str(), text.size() + 1);
    EchoLength = text.size();
  }

 private:
  std::vector<std::unique_ptr<char[]>> records_;
};

}  // namespace report_test
