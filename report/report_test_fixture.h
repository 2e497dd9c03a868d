// What the listing and diagnostics tests share: the state they touch put back
// to program start, input records built by hand, and masking of the date.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/program.h"
#include "report/diagnostics.h"
#include "report/listing.h"
#include "run/inputs.h"
#include "run/settings.h"
#include "testing/input_records.h"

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

  // Every module back to program start.
  void reset() {
    reset_run_state_for_test();
    ProgramTitle = kTitle;
  }

  /// Appends a record named `name` (as scanned) of `size` bytes; `typed`
  /// goes to its WebNameTable entry when given.
  InputFile* add_record(const std::string& name, int32_t size, const char* typed = nullptr) {
    return testing_support::add_input_record(name, typed, size);
  }
};

}  // namespace report_test
