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

  // Only this module's own reset: the other modules' state is set by hand.
  void reset() {
    reset_listing_for_test();
    Settings = RunSettings{};
    InputFileList = {};
    CurrentInputFile = nullptr;
    ExceptionCode = 0;
    ScanPosition = nullptr;
    ScanStart = nullptr;
    InvocationEcho = nullptr;
    EchoLength = 0;
    WebNameTable.clear();
    FileNumber = 0;
    TotalInputBytes = 0;
    FilesConverted = 0;
    BytesConverted = 0;
    ProgramTitle = kTitle;
    records_.clear();
    echo_.clear();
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

  /// Points InvocationEcho at a copy of `text` (with its 0x00 byte).
  void set_echo(const std::string& text) {
    echo_.assign(text.begin(), text.end());
    echo_.push_back('\0');
    InvocationEcho = echo_.data();
    EchoLength = text.size();
  }

 private:
  std::vector<std::unique_ptr<char[]>> records_;
  std::vector<char> echo_;
};

}  // namespace report_test
