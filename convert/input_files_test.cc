#include "convert/input_files.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "report/diagnostics.h"
#include "report/listing.h"
#include "run/settings.h"
#include "testing/input_files_fixture.h"
#include "testing/test_support.h"

namespace {

using namespace std::string_literals;
using input_files_test::field;
using input_files_test::InputFilesTest;
using testing_support::catch_end;
using testing_support::Ended;
using testing_support::ScopedTempDir;
using testing_support::write_file;

// Files are opened by the name as typed, under the root directory; the names
// as scanned here name nothing on disk.
TEST_F(InputFilesTest, LoadsEveryFileWholeUnderTheRoot) {
  Settings.root_dir = dir_.path() + "/site";
  const std::string bytes = "<p>\r\n\0\xff</p>\0"s;
  write_file(dir_.file("site/index.htm"), bytes);
  write_file(dir_.file("site/empty.gif"), "");
  InputFile* index = add("SCANNED1", "index.htm");
  InputFile* empty = add("SCANNED2", "empty.gif");
  InputFile* again = add("SCANNED3", "index.htm");

  Ended end = load();
  ASSERT_FALSE(end.ended) << end.out;

  EXPECT_EQ(field(index->size), 12);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(index->contents), 12), bytes);
  EXPECT_EQ(field(again->size), 12);
  EXPECT_NE(field(again->contents), field(index->contents));
  EXPECT_EQ(field(empty->size), 0);
  EXPECT_EQ(TotalInputBytes, 24u);
}

TEST_F(InputFilesTest, EmptyListLoadsNothing) {
  ASSERT_FALSE(load().ended);
  EXPECT_EQ(TotalInputBytes, 0u);
}

TEST_F(InputFilesTest, FilesOfExactlyTheLimitLoadAndOneMoreByteIsRefused) {
  sparse_file(dir_.file("big.bin"), kFileSystemLimit - 1);
  write_file(dir_.file("one.bin"), "1");
  write_file(dir_.file("two.bin"), "2");
  add("BIG.BIN", dir_.file("big.bin"));
  add("ONE.BIN", dir_.file("one.bin"));
  ASSERT_FALSE(load().ended);
  EXPECT_EQ(TotalInputBytes, kFileSystemLimit);

  reset();
  add("BIG.BIN", dir_.file("big.bin"));
  add("ONE.BIN", dir_.file("one.bin"));
  InputFile* two = add("TWO.BIN", dir_.file("two.bin"));
  Ended end = load();
  EXPECT_EQ(end.code, 3);
  EXPECT_EQ(end.out, "\n*** ERROR F220: FILE SYSTEM SIZE LIMIT EXECEEDED\n    FILE: TWO.BIN\n");
  EXPECT_EQ(field(two->contents), nullptr);
}

// A file of 4 GiB and more must not wrap the 32-bit total back under the limit.
TEST_F(InputFilesTest, HugeFileIsRefusedWithoutWrapping) {
  sparse_file(dir_.file("huge.bin"), (uint64_t{1} << 32) + 5);
  add("HUGE.BIN", dir_.file("huge.bin"));
  Ended end = load();
  EXPECT_EQ(end.out, "\n*** ERROR F220: FILE SYSTEM SIZE LIMIT EXECEEDED\n    FILE: HUGE.BIN\n");
}

// The file at the path is replaced by another between the open and the read:
// what loads is the opened file, whole, with its own size.
TEST_F(InputFilesTest, FileReplacedWhileItLoadsIsReadWhole) {
  static std::string path;
  path = dir_.file("index.htm");
  write_file(path, "0123456789");
  for (const char* replacement : {"ab", "a longer file than the first"}) {
    SCOPED_TRACE(replacement);
    reset();
    write_file(path, "0123456789");
    write_file(dir_.file("next.htm"), replacement);
    InputFile* index = add("INDEX.HTM", path);
    set_after_open_hook_for_test([](const std::string& opened) {
      EXPECT_EQ(opened, path);
      std::rename((path.substr(0, path.size() - 9) + "next.htm").c_str(), path.c_str());
    });
    Ended end = load();
    set_after_open_hook_for_test(nullptr);
    ASSERT_FALSE(end.ended) << end.out;
    EXPECT_EQ(field(index->size), 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(index->contents), 10), "0123456789");
    EXPECT_EQ(TotalInputBytes, 10u);
  }
}

// A file rewritten again and again while it loads (truncated, then filled
// a block at a time with another byte): what loads is what the file held at
// one moment, a whole number of blocks of one byte, or the file is marked as
// changing and left out; never a mix of two versions or bytes never there.
TEST_F(InputFilesTest, FileRewrittenWhileItLoadsIsNeverMixed) {
  const std::string path = dir_.file("app.js");
  constexpr size_t kBlock = 64 << 10;
  constexpr size_t kBlocks = 32;
  write_file(path, std::string(kBlock * kBlocks, 'A'));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    const std::string blocks[] = {std::string(kBlock, 'A'), std::string(kBlock, 'B')};
    for (int round = 0; !stop; ++round) {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      for (size_t b = 0; b < kBlocks && !stop; ++b) {
        out.write(blocks[round % 2].data(), kBlock);
        out.flush();
      }
    }
  });
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    reset();
    InputFile* record = add("APP.JS", path);
    Ended end = load();
    ASSERT_FALSE(end.ended) << end.out;
    if (kept_changing(record)) continue;
    size_t size = static_cast<size_t>(field(record->size));
    ASSERT_EQ(size % kBlock, 0u);
    ASSERT_LE(size, kBlock * kBlocks);
    if (size == 0) continue;
    const uint8_t* bytes = record->contents;
    EXPECT_EQ(std::count(bytes, bytes + size, bytes[0]), static_cast<std::ptrdiff_t>(size));
  }
  stop = true;
  writer.join();
}

// A file the system sizes larger than what it delivers: pseudo files of the
// kernel report a full page and read a few bytes.
TEST_F(InputFilesTest, ShortReadIsTheGeneralIoError) {
  const std::string pseudo = "/sys/kernel/mm/transparent_hugepage/enabled";
  uint64_t size = 0;
  platform::File probe = platform::open_for_reading(pseudo);
  char buffer[8192];
  if (!probe.is_open() || !platform::file_size(pseudo, &size) ||
      probe.read(buffer, sizeof buffer) >= size) {
    GTEST_SKIP() << "no pseudo file that reads shorter than its size";
  }
  add("PSEUDO", pseudo);
  Ended end = load();
  EXPECT_EQ(end.out,
            "\n*** ERROR F210: I/O ERROR ON INPUT FILE:\n"
            "    EXCEPTION 002AH: I/O-ERROR\n"
            "    FILE: PSEUDO\n");
}

#if defined(__SANITIZE_ADDRESS__)
#define WPACK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WPACK_ADDRESS_SANITIZER 1
#endif
#endif

#ifndef WPACK_ADDRESS_SANITIZER
// Caps the address space just above what the process uses, so the buffer of
// a 16 MiB file cannot be had, loads, and exits with the report on stderr.
[[noreturn]] void load_with_little_memory() {
  if (!testing_support::cap_address_space(8u << 20)) std::_Exit(99);
  Ended end = catch_end([] { load_input_files(); });
  std::fputs(end.out.c_str(), stderr);
  std::_Exit(end.code);
}
#endif

TEST_F(InputFilesTest, NoMemoryForTheContentsIsInsufficientMemory) {
#ifdef WPACK_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
#else
  if (testing_support::kWindows) GTEST_SKIP() << "no cap on the address space";
  sparse_file(dir_.file("big.bin"), kFileSystemLimit);
  add("BIG.BIN", dir_.file("big.bin"));
  // A fresh process: memory that earlier tests freed could serve the buffer.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(load_with_little_memory(), ::testing::ExitedWithCode(3),
              "\\*\\*\\* ERROR F216: INSUFFICIENT MEMORY\n$");
#endif
}

}  // namespace
