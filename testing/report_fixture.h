// What the listing and diagnostics tests share: the state they touch put back
// to program start, and input records built by hand.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/diagnostics.h"
#include "report/listing.h"
#include "run/inputs.h"
#include "run/settings.h"
#include "testing/input_records.h"
#include "testing/run_state.h"

namespace report_test {

constexpr char kTitle[] = "WPACK FILE CONVERTER V1.00";  // 26 characters
/// What testing_support::mask_date_times puts in place of a listing's date
/// and time, as the golden listings hold it.
constexpr char kMaskedDate[] = "MM/DD/YYYY  HH:MM:SS";

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }

  // Every module back to program start.
  void reset() {
    testing_support::reset_run_state();
    ProgramTitle = kTitle;
  }

  /// Appends a record named `name` (as scanned) of `size` bytes; `typed`
  /// goes to its WebNameTable entry when given.
  InputFile* add_record(const std::string& name, int32_t size, const char* typed = nullptr) {
    return testing_support::add_input_record(name, typed, size);
  }
};

}  // namespace report_test
