// The input file table's test fixture, shared by the tests of every system
// (convert/input_files_test.cc) and those of POSIX only
// (convert/input_files_posix_test.cc).
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "convert/input_files.h"
#include "testing/input_records.h"
#include "testing/run_state.h"
#include "testing/test_support.h"

namespace input_files_test {

using testing_support::catch_end;
using testing_support::Ended;
using testing_support::field;
using testing_support::ScopedTempDir;
using testing_support::write_file;

class InputFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }

  void reset() { testing_support::reset_run_state(); }

  /// A record as the grammar makes it: the name as scanned in the record, the
  /// name as typed in the next WebNameTable entry.
  InputFile* add(const std::string& scanned, const std::string& typed) {
    return testing_support::add_input_record(scanned, typed.c_str());
  }

  /// A file of `size` bytes that takes no disk: a hole.
  void sparse_file(const std::string& path, uint64_t size) {
    write_file(path, "");
    std::filesystem::resize_file(path, size);
  }

  Ended load() {
    return catch_end([] { load_input_files(); });
  }

  ScopedTempDir dir_;
};

}  // namespace input_files_test
