// Faults injected through the platform's table of system calls, on every
// system: a disk that fills, a move that is refused, an output another
// program holds. Whole runs in this process; whatever fails, the output is a
// complete one (this run's without the failing file, or the one before the
// run), no temporary file stays behind, and the run says what it left out.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/generator.h"
#include "convert/input_files.h"
#include "driver/program.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "report/diagnostics.h"
#include "report/listing.h"
#include "run/settings.h"
#include "testing/command_helpers.h"
#include "testing/run_state.h"
#include "testing/test_support.h"

using platform::system::Calls;
using platform::system::Handle;
using platform::system::kSystemCalls;
using platform::system::MoveResult;
using platform::system::ScopedCalls;
using testing_support::read_file;
using testing_support::ScopedTempDir;
using testing_support::temporary_files;
using testing_support::write_file;

namespace {

// Files may grow to this many bytes; a write past it fails as on a full disk.
std::atomic<int64_t> DiskRoom{0};
// How many more moves report the target held; -1 for ever.
std::atomic<int> HeldMoves{0};
std::atomic<int> MovesTried{0};

int64_t write_until_full(Handle file, const void* data, size_t n) {
  int64_t size = kSystemCalls.size(file);
  if (size < 0 || size + static_cast<int64_t>(n) > DiskRoom) return -1;
  return kSystemCalls.write(file, data, n);
}

int64_t write_at_until_full(Handle file, uint64_t offset, const void* data, size_t n) {
  if (static_cast<int64_t>(offset + n) > DiskRoom) return -1;
  return kSystemCalls.write_at(file, offset, data, n);
}

// The kernel's copy would go past the table's write.
int64_t no_copy(Handle, uint64_t, Handle, size_t) { return -1; }

MoveResult held_move(Handle file, const std::string& from, const std::string& to) {
  ++MovesTried;
  int held = HeldMoves;
  if (held != 0) {
    if (held > 0) --HeldMoves;
    return MoveResult::Held;
  }
  return kSystemCalls.move(file, from, to);
}

MoveResult refused_move(Handle, const std::string&, const std::string&) { return MoveResult::Failed; }

// A listing whose every write fails (its disk is full), other files as usual.
std::atomic<Handle> ListingHandle{platform::system::kNoHandle};

Handle open_noting_the_listing(const std::string& path, platform::system::OpenMode mode) {
  Handle file = kSystemCalls.open(path, mode);
  const std::string name = "list.wpl";
  if (path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0) {
    ListingHandle = file;
  }
  return file;
}

int64_t write_but_not_the_listing(Handle file, const void* data, size_t n) {
  if (file == ListingHandle) return -1;
  return kSystemCalls.write(file, data, n);
}

Calls full_disk(int64_t room) {
  DiskRoom = room;
  Calls calls = kSystemCalls;
  calls.write = write_until_full;
  calls.write_at = write_at_until_full;
  calls.copy = no_copy;
  return calls;
}

class InjectedFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    write_file("index.htm", "<p>small</p>\n");
    write_file("logo.gif", std::string(300, 'g'));
    write_file("big.gif", std::string(200 << 10, 'b'));
  }
  void TearDown() override {
    std::filesystem::current_path(saved_cwd_);
    testing_support::reset_run_state();
  }

  struct Run {
    std::string err;  // what went to the error stream
    uint32_t left_out = 0;
  };
  // A whole run of `command` as main does it, up to its summary.
  Run run(const std::string& command) {
    Run result;
    testing_support::Ended end = phases(command, &result, finish_output);
    EXPECT_FALSE(end.ended) << end.out;
    return result;
  }
  // The same, ended by the run's own end: the exit code and the console.
  testing_support::Ended run_to_end(const std::string& command) {
    Run result;
    on_fatal_error(remove_temporary_file);
    return phases(command, &result, end_run);
  }

  testing_support::Ended phases(const std::string& command, Run* result, void (*last)()) {
    testing_support::reset_run_state();
    std::vector<std::string> words;
    for (size_t at = 0; at < command.size();) {
      size_t end = std::min(command.find(' ', at), command.size());
      words.push_back(command.substr(at, end - at));
      at = end + 1;
    }
    cmdline_test::Arguments arguments(words);
    ::testing::internal::CaptureStderr();
    testing_support::Ended end = testing_support::catch_end([&] {
      run_job(arguments.argc(), arguments.argv());
      last();
    });
    result->err = ::testing::internal::GetCapturedStderr();
    result->left_out = FilesLeftOut;
    return end;
  }

  // The output a run of `files` alone writes as web.c.
  std::string output_of(const std::string& files) {
    run(files + " TO web.c NOPR");
    return read_file("web.c");
  }

 private:
  ScopedTempDir dir_;
  std::filesystem::path saved_cwd_;
};

TEST_F(InjectedFaults, FullDiskLeavesTheFailingFileOut) {
  struct Case {
    const char* what;
    const char* files;
    const char* kept;  // the files whose output must stand
  } cases[] = {
      {"at the first file", "big.gif,index.htm", "index.htm"},
      {"at a further file", "index.htm,logo.gif,big.gif", "index.htm,logo.gif"},
      {"between two that fit", "index.htm,big.gif,logo.gif", "index.htm,logo.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string expected = output_of(c.kept);
    Run r;
    {
      ScopedCalls faulty(full_disk(64 << 10));
      r = run(std::string(c.files) + " TO web.c NOPR");
    }
    EXPECT_GT(r.left_out, 0u);
    EXPECT_EQ(read_file("web.c"), expected);
    EXPECT_EQ(temporary_files("."), std::vector<std::string>{});
  }
}

TEST_F(InjectedFaults, FullDiskWithoutAnEarlierOutputLeavesNone) {
  ScopedCalls faulty(full_disk(64 << 10));
  Run r = run("big.gif TO web.c NOPR");
  EXPECT_GT(r.left_out, 0u);
  EXPECT_NE(r.err.find("Cannot open output file: WEB.C.\n"), std::string::npos) << r.err;
  EXPECT_FALSE(testing_support::file_exists("web.c"));
  EXPECT_EQ(temporary_files("."), std::vector<std::string>{});
}

// A program that looks at the output for a moment (a scanner, an indexer)
// only delays the move; one that holds it for good leaves it as it was.
TEST_F(InjectedFaults, OutputHeldByAnotherProgram) {
  write_file("web.c", "earlier output");
  Calls calls = kSystemCalls;
  calls.move = held_move;
  ScopedCalls faulty(calls);

  HeldMoves = 3;
  Run r = run("index.htm,logo.gif TO web.c NOPR");
  EXPECT_EQ(r.left_out, 0u) << r.err;
  EXPECT_EQ(testing_support::web_names(read_file("web.c")),
            (std::vector<std::string>{"index.htm", "logo.gif"}));
  EXPECT_EQ(temporary_files("."), std::vector<std::string>{});

  write_file("web.c", "earlier output");
  HeldMoves = -1;
  MovesTried = 0;
  r = run("index.htm,logo.gif TO web.c NOPR");
  HeldMoves = 0;
  EXPECT_GT(MovesTried, 1) << "never tried again";
  EXPECT_GT(r.left_out, 0u);
  EXPECT_NE(r.err.find("Cannot open output file: WEB.C.\n"), std::string::npos) << r.err;
  EXPECT_EQ(read_file("web.c"), "earlier output");
  EXPECT_EQ(temporary_files("."), std::vector<std::string>{});
}

TEST_F(InjectedFaults, RefusedMoveKeepsTheOutput) {
  write_file("web.c", "earlier output");
  Calls calls = kSystemCalls;
  calls.move = refused_move;
  ScopedCalls faulty(calls);
  Run r = run("index.htm,logo.gif TO web.c NOPR");
  EXPECT_GT(r.left_out, 0u);
  EXPECT_NE(r.err.find("Cannot open output file: WEB.C.\n"), std::string::npos) << r.err;
  EXPECT_EQ(read_file("web.c"), "earlier output");
  EXPECT_EQ(temporary_files("."), std::vector<std::string>{});
}

// The listing is written to its end before the output takes its place: a
// listing that cannot be written stops the run before anything is replaced
// and before anything says COMPLETE, and the output goes as at every fatal
// error; a move that fails leaves a listing whose summary says so.
TEST_F(InjectedFaults, TheListingIsWrittenOutBeforeTheOutputTakesItsPlace) {
  const std::string complete = "WPACK COMPLETE. 2 FILES WITH 313 BYTES CONVERTED\n";
  const std::string none = "WPACK COMPLETE. 0 FILES WITH 0 BYTES CONVERTED\n";
  const std::string command = "index.htm,logo.gif TO web.c PR(list.wpl)";
  {
    write_file("web.c", "earlier output");
    testing_support::Ended end = run_to_end(command);
    EXPECT_EQ(end.code, 0) << end.out;
    EXPECT_EQ(end.out.substr(end.out.size() - complete.size()), complete);
    std::string listing = read_file("list.wpl");
    EXPECT_EQ(listing.substr(listing.size() - complete.size() - 1), testing_support::crlf(complete));
    EXPECT_EQ(listing.find("COMPLETE"), listing.rfind("COMPLETE"));
    EXPECT_EQ(testing_support::web_names(read_file("web.c")),
              (std::vector<std::string>{"index.htm", "logo.gif"}));
  }
  {
    write_file("web.c", "earlier output");
    Calls calls = kSystemCalls;
    calls.open = open_noting_the_listing;
    calls.write = write_but_not_the_listing;
    ScopedCalls faulty(calls);
    testing_support::Ended end = run_to_end(command);
    ListingHandle = platform::system::kNoHandle;
    EXPECT_EQ(end.code, 3);
    EXPECT_NE(end.out.find("*** ERROR F212"), std::string::npos) << end.out;
    EXPECT_EQ(end.out.find("COMPLETE"), std::string::npos) << end.out;
    EXPECT_FALSE(testing_support::file_exists("web.c"));
    // Windows removes a file through its handle when the handle is closed,
    // which the process's end does, and here the next run.
    testing_support::reset_run_state();
    EXPECT_EQ(temporary_files("."), std::vector<std::string>{});
  }
  {
    write_file("web.c", "earlier output");
    Calls calls = kSystemCalls;
    calls.move = refused_move;
    ScopedCalls faulty(calls);
    testing_support::Ended end = run_to_end(command);
    EXPECT_EQ(end.code, 2);
    EXPECT_EQ(end.out.substr(end.out.size() - none.size()), none);
    std::string listing = read_file("list.wpl");
    EXPECT_EQ(listing.substr(listing.size() - none.size() - 1), testing_support::crlf(none));
    EXPECT_EQ(listing.find("COMPLETE"), listing.rfind("COMPLETE"));
    EXPECT_EQ(read_file("web.c"), "earlier output");
  }
}

}  // namespace
