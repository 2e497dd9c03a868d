// Program-start state for tests that run phases in process, one test after
// another in the same binary.
#pragma once

#include "cmdline/controls.h"
#include "cmdline/invocation.h"
#include "cmdline/scanner.h"
#include "convert/generator.h"
#include "convert/input_files.h"
#include "driver/program.h"
#include "report/listing.h"

namespace testing_support {

/// Every module's state back to program start, in one call.
inline void reset_run_state() {
  reset_end_for_test();
  reset_input_files_for_test();
  reset_generator_for_test();
  reset_listing_for_test();
  reset_settings_for_test();
  reset_scanner_for_test("\n");
  CommandText.clear();
}

}  // namespace testing_support
