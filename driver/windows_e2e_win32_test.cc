// wpack.exe as a Windows user meets it: a scanner that opens every new file,
// folders deeper than MAX_PATH, command files from Notepad and PowerShell,
// and the hidden files Explorer leaves in a site.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_support.h"

using testing_support::read_file;
using testing_support::RunResult;
using testing_support::ScopedTempDir;
using testing_support::web_names;
using testing_support::write_file;

namespace {

// Runs the real wpack program against files made in a temporary folder and judges each run by its
// exit code and the web names in the output, in some tests also by the temporary files left
// behind. One test keeps a background thread opening files in the working folder while wpack runs;
// the others prepare long paths, encoded command files or hidden attributes first and then run it.
// Paths are built as UTF-8 strings, and wide turns them into UTF-16 where the tests call the
// Windows API directly.
std::wstring wide(const std::string& path) { return std::filesystem::u8path(path).wstring(); }

// Opens every file that appears in `folder` for a moment, as an indexer or a
// virus scanner does: it shares reading and writing, not removal.
class Scanner {
 public:
  // Both wide strings are made on the constructing thread and owned by the lambda, so the loop
  // does not depend on the caller's string.
  explicit Scanner(const std::string& folder)
      : thread_([this, pattern = wide(folder + "\\*"), folder = wide(folder)] {
          while (!stop_) {
            WIN32_FIND_DATAW data;
            HANDLE find = FindFirstFileW(pattern.c_str(), &data);
            if (find == INVALID_HANDLE_VALUE) continue;
            std::vector<HANDLE> held;
            do {
              // In a do-while, continue jumps to the condition, so FindNextFileW still moves on to
              // the next entry.
              if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
              // Without FILE_SHARE_DELETE, a file held here cannot be removed, renamed or replaced
              // until its handle is closed.
              HANDLE file = CreateFileW((folder + L"\\" + data.cFileName).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
              if (file != INVALID_HANDLE_VALUE) {
                held.push_back(file);
                ++opened_;
              }
            } while (FindNextFileW(find, &data));
            FindClose(find);
            // All files of one pass are held together for 15 ms, then released before the next
            // listing, so a program that retries finds a gap.
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            for (HANDLE file : held) CloseHandle(file);
          }
        }) {}
  ~Scanner() {
    // The flag must be set before the join, or the loop would never end; a pass under way still
    // finishes and closes its handles.
    stop_ = true;
    thread_.join();
  }
  int opened() const { return opened_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> opened_{0};
  // Declared last so that stop_ and opened_ are initialized before the thread that uses them
  // starts.
  std::thread thread_;
};

TEST(WindowsUser, AScannerNeverKeepsAFileOutOrATemporaryFileIn) {
  ScopedTempDir dir;
  std::string names;
  std::vector<std::string> expected;
  for (int i = 0; i < 12; ++i) {
    std::string name = "page" + std::to_string(i) + ".htm";
    write_file(dir.file(name), std::string(20000 + i, 'a' + i));
    names += (i ? "," : "") + name;
    expected.push_back(name);
  }
  // web.c stays between rounds, so from the second one on wpack replaces an existing output that
  // the scanner may be holding.
  for (int round = 0; round < 3; ++round) {
    RunResult r;
    int opened = 0;
    {
      // The block ends the scanner before the checks, so no handle of its own is open while the
      // folder is examined.
      Scanner scanner(dir.path());
      r = testing_support::run_wpack({names, "TO", "web.c", "NOPR"}, dir.path());
      opened = scanner.opened();
    }
    // Guards against an empty pass: had the scanner opened nothing, the checks below would prove
    // nothing about it.
    EXPECT_GT(opened, 0);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(web_names(read_file(dir.file("web.c"))), expected);
    EXPECT_EQ(testing_support::temporary_files(dir.path()), std::vector<std::string>{});
  }
}

// A site whose files lie deeper than MAX_PATH, converted into an output
// deeper than MAX_PATH.
TEST(WindowsUser, FoldersDeeperThanMaxPath) {
  ScopedTempDir dir;
  // The working folder within MAX_PATH, the names typed below it short
  // enough for the command's tokens, the paths they make longer than both.
  std::string shallow, deep;
  // Each step adds 41 characters: a temporary path of 50 grows to 173, then to 214, and stops.
  // Starting below 200, the sum ends between 200 and 240, under the 260 of MAX_PATH.
  for (char c = 'a'; dir.path().size() + shallow.size() < 200; ++c) shallow += std::string(40, c) + "/";
  // Three folders of 41 characters make 123.
  for (char c = 'p'; deep.size() < 110; ++c) deep += std::string(40, c) + "/";
  const std::string cwd = dir.file(shallow);
  write_file(cwd + "site/" + deep + deep + "page.htm", "<p>deep</p>\n");
  write_file(cwd + "site/index.htm", "<p>top</p>\n");
  // The output folder has to exist beforehand, as wpack reports an output in a missing folder as
  // one it cannot open.
  testing_support::make_long_folders(cwd + deep + "out");
  const std::string output = cwd + deep + "out/web.c";
  ASSERT_GT(output.size(), 300u);
  RunResult r = testing_support::run_wpack({"site", "TO", deep + "out/web.c", "NOPR"}, cwd);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> names = web_names(read_file(output));
  ASSERT_EQ(names.size(), 2u) << r.out;
  EXPECT_EQ(names[0], "index.htm");
  EXPECT_EQ(names[1], deep.substr(0, 29));  // web names are cut at 29 characters
  EXPECT_EQ(testing_support::temporary_files(cwd + deep + "out"), std::vector<std::string>{});
}

// What Notepad and PowerShell save; the names are outside code page 1252.
TEST(WindowsUser, CommandFilesFromWindowsEditors) {
  ScopedTempDir dir;
  const std::string japanese = "\xe6\x97\xa5\xe6\x9c\xac.htm";  // 日本.htm
  const std::string greek = "\xce\xb1\xce\xb2.gif";             // αβ.gif
  write_file(dir.file(japanese), "<p>ja</p>\n");
  write_file(dir.file(greek), "GIF");
  const std::u16string text = u"\u65E5\u672C.htm,\u03B1\u03B2.gif TO web.c NOPR\r\n";
  auto utf16 = [&](bool big_endian) {
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : text) {
      char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
      // U+65E5 becomes E5 65 in little-endian and 65 E5 in big-endian order. The braces build a
      // two-character string, which keeps the zero high byte of ASCII letters.
      bytes += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
  };
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"utf8-bom.cmd", "\xEF\xBB\xBF" + japanese + "," + greek + " TO web.c NOPR\r\n"},
      {"notepad-unicode.cmd", utf16(false)},
      {"big-endian.cmd", utf16(true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.file(c.name), c.bytes);
    // Keeps an earlier case's output from satisfying the check below; in the first round there is
    // nothing to remove, which is no error.
    std::filesystem::remove(std::filesystem::u8path(dir.file("web.c")));
    RunResult r = testing_support::run_wpack({std::string("@") + c.name}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(web_names(read_file(dir.file("web.c"))), (std::vector<std::string>{japanese, greek}));
  }
}

TEST(WindowsUser, ExplorersHiddenFilesStayOutOfASite) {
  ScopedTempDir dir;
  write_file(dir.file("site/index.htm"), "<p>hi</p>\n");
  write_file(dir.file("site/desktop.ini"), "[.ShellClassInfo]\r\n");
  write_file(dir.file("site/img/Thumbs.db"), "thumbs");
  write_file(dir.file("site/img/logo.gif"), "GIF");
  write_file(dir.file("site/private/draft.htm"), "draft");
  SetFileAttributesW(wide(dir.file("site/desktop.ini")).c_str(),
                     FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  SetFileAttributesW(wide(dir.file("site/img/Thumbs.db")).c_str(), FILE_ATTRIBUTE_HIDDEN);
  // Only the folder is hidden, not draft.htm in it, so the draft stays out only if the folder's
  // attribute counts for its contents.
  SetFileAttributesW(wide(dir.file("site/private")).c_str(),
                     FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY);
  if (!(GetFileAttributesW(wide(dir.file("site/private")).c_str()) & FILE_ATTRIBUTE_HIDDEN))
    GTEST_SKIP() << "this file system keeps no hidden attribute";
  RunResult r = testing_support::run_wpack({"site", "TO", "web.c", "NOPR"}, dir.path());
  // Hidden files passed over in a folder do not count as left out, which would give exit code 2.
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(web_names(read_file(dir.file("web.c"))),
            (std::vector<std::string>{"img/logo.gif", "index.htm"}));
}

}  // namespace
