// The input file table's test fixture, shared by the tests of every system
// (input_files_test.cc) and those of POSIX only (input_files_posix_test.cc).
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "convert/input_files.h"
#include "driver/program.h"
#include "testing/input_records.h"
#include "testing/test_support.h"

namespace input_files_test {

using testing_support::catch_end;
using testing_support::Ended;
using testing_support::ScopedTempDir;
using testing_support::write_file;

/// A field of a packed record, read by value: gtest's assertions take their
/// arguments by reference, which a packed field cannot be bound to.
template <typename T>
T field(T value) {
  return value;
}

class InputFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }

  void reset() { reset_run_state_for_test(); }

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
