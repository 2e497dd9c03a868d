/*
 * Gives tests scratch folders, whole-file reading and writing, runs of the wpack binary, and
 * checks on generated files and listings. File access goes through the standard library first and
 * turns to the platform layer when that fails, as with very long paths. catch_end lets a test call
 * code that ends the process: a hook throws instead, and the exit code and captured output come
 * back as a value.
 */
#include "testing/test_support.h"

// The parts of the test support that are the same on every system; the
// system calls are in test_support_posix.cc and test_support_win32.cc.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace testing_support {

ScopedTempDir::ScopedTempDir() {
  // A name nobody else holds: create_directory says whether it made it.
  static std::mt19937_64 random{std::random_device{}()};
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    // The mask keeps 48 bits, which is 12 hex digits, so the name takes 23 characters and its
    // terminator and fits the array.
    std::snprintf(name, sizeof name, "wpack-test-%012llx",
                  static_cast<unsigned long long>(random() & 0xffffffffffffULL));
    std::error_code error;
    if (std::filesystem::create_directory(base / name, error)) {
      path_ = (base / name).string();
      return;
    }
  }
  throw std::runtime_error("no scratch directory");
}

ScopedTempDir::~ScopedTempDir() { remove_tree(path_); }

std::string ScopedTempDir::file(const std::string& name) const { return path_ + "/" + name; }

bool read_shared(const std::string& path, std::string* bytes) {
  platform::File file = platform::open_for_reading(path);
  if (!file.is_open()) return false;
  bytes->assign(static_cast<size_t>(std::max<int64_t>(file.size(), 0)), '\0');
  // Cuts the buffer to the bytes really read, which can be fewer than the size asked for
  // beforehand.
  bytes->resize(file.read(bytes->data(), bytes->size()));
  return true;
}

std::string write_numbered_files(const std::string& folder, int count, size_t size) {
  std::string bytes(size, '\0');
  // `i * 7` alone would repeat every 256 bytes; `i / 251` shifts the pattern as it goes on. Byte 0
  // is 0, while byte 256 is 1792 + 1 = 1793, stored as 1.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  std::string names;
  for (int i = 0; i < count; ++i) {
    std::string name = "f" + std::to_string(i) + (i % 2 ? ".gif" : ".htm");
    write_file(folder + "/" + name, bytes);
    names += (i ? "," : "") + name;
  }
  return names;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // A path too long for the runtime's narrow calls: wpack's own reads it.
    std::string bytes;
    read_shared(path, &bytes);
    return bytes;
  }
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(p.parent_path(), error);
    if (error) make_long_folders(p.parent_path().string());
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Also reached when the folders had to be made the long way, since the stream may not take such
  // a path either.
  if (!out) {
    platform::File file = platform::create_for_writing(path);
    if (file.write(bytes.data(), bytes.size()) != bytes.size() || !file.close())
      throw std::runtime_error("cannot write " + path);
    return;
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

std::string wpack_binary() { return WPACK_BINARY; }

RunResult run_wpack(const std::vector<std::string>& args, const std::string& cwd,
                    const std::string& input) {
  return run_program(wpack_binary(), args, cwd, input);
}

namespace {
struct ProcessEnded {
  int code;
};
// Throwing keeps control from returning to the code that asked for the end, and unwinds the stack
// up to catch_end.
void throw_ended(int code) { throw ProcessEnded{code}; }
}  // namespace

// When `body` returns normally, `ended` stays false and `code` stays -1. The hook is cleared
// afterwards, so calls must not be nested: the inner one would remove the outer one's hook.
Ended catch_end(const std::function<void()>& body) {
  Ended result;
  platform::set_end_process_hook_for_test(throw_ended);
  ::testing::internal::CaptureStdout();
  try {
    body();
  } catch (const ProcessEnded& e) {
    result.ended = true;
    result.code = e.code;
  }
  fflush(stdout);
  result.out = ::testing::internal::GetCapturedStdout();
  platform::set_end_process_hook_for_test(nullptr);
  return result;
}

std::vector<std::string> folder_names(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no set order, so sorting is what lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> temporary_files(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& name : folder_names(folder)) {
    if (name.rfind("__Cweb__", 0) == 0 && name != "__Cweb__.tmp") names.push_back(name);
  }
  return names;
}

std::vector<std::string> web_names(const std::string& generated) {
  std::vector<std::string> names;
  for (size_t at = generated.find("\r\n   { \""); at != std::string::npos;
       at = generated.find("\r\n   { \"", at + 1)) {
    // The pattern is 8 characters long: CR, LF, three blanks, a brace, a blank and the opening
    // quote. The name therefore starts at `at + 8` and runs to the next quote.
    size_t begin = at + 8;
    names.push_back(generated.substr(begin, generated.find('"', begin) - begin));
  }
  return names;
}

bool is_date_time_at(const std::string& text, size_t at) {
  static const char kShape[] = "00/00/0000  00:00:00";  // 0: a digit
  constexpr size_t kLength = sizeof kShape - 1;
  // The first test has to come before the subtraction, which is unsigned and would wrap to a huge
  // number for `at` past the end.
  if (at > text.size() || text.size() - at < kLength) return false;
  for (size_t i = 0; i < kLength; ++i) {
    char c = text[at + i];
    bool fits = kShape[i] == '0' ? c >= '0' && c <= '9' : c == kShape[i];
    if (!fits) return false;
  }
  // Reads two digits at an offset into the shape; in `12/31/1999  23:59:59` field(12) is 23. The
  // shape check has already proved them to be digits. The year may be anything, and the day is not
  // matched against the month, so 02/31 passes.
  auto field = [&](size_t from) { return (text[at + from] - '0') * 10 + (text[at + from + 1] - '0'); };
  int month = field(0), day = field(3), hour = field(12), minute = field(15), second = field(18);
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour < 24 && minute < 60 &&
         second < 60;
}

std::string mask_date_times(const std::string& text, const std::string& mask) {
  // Must equal the length of kShape in is_date_time_at, as a match is skipped whole.
  constexpr size_t kLength = 20;
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    if (is_date_time_at(text, at)) {
      out += mask;
      at += kLength;
    } else {
      out += text[at++];
    }
  }
  return out;
}

// Expects bare LF line ends: text that already has CR LF would come out with two CRs before each
// LF.
std::string crlf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace testing_support
