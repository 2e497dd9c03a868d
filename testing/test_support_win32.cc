// The test support's system calls on Windows. The test binary carries the
// same manifest as wpack.exe, so the narrow calls take UTF-8 here too.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "testing/test_support.h"

namespace testing_support {

const bool kWindows = true;

std::string native_path(const std::string& path) {
  std::string out = path;
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::string executable_name(const std::string& name) { return name + ".exe"; }

namespace {
// One argument as the runtime's argv parser reads it back: quotes around
// anything with blanks, backslashes doubled only before a quote.
std::string quoted(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  return out + "\"";
}

// Both ends of a pipe; the child's end is inherited, ours is not.
struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

Pipe make_pipe(bool child_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Pipe p;
  if (!CreatePipe(&p.read, &p.write, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
  SetHandleInformation(child_reads ? p.write : p.read, HANDLE_FLAG_INHERIT, 0);
  return p;
}

void drain(HANDLE from, std::string* into) {
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) into->append(buffer, got);
}

std::string lf_line_ends(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}
}  // namespace

RunResult run_program(const std::string& binary, const std::vector<std::string>& args,
                      const std::string& cwd, const std::string& input) {
  std::string command = quoted(native_path(binary));
  for (const std::string& a : args) command += " " + quoted(a);
  Pipe in = make_pipe(true), out = make_pipe(false), err = make_pipe(false);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.read;
  startup.hStdOutput = out.write;
  startup.hStdError = err.write;
  PROCESS_INFORMATION process{};
  std::string application = native_path(binary);
  // Under Wine a start now and then fails for no reason of the child's when
  // many start at once (the suite runs in parallel); a program that cannot
  // start at all fails every try alike.
  BOOL started = FALSE;
  DWORD start_error = 0;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) Sleep(100 * attempt);
    started = CreateProcessA(application.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                             nullptr, cwd.c_str(), &startup, &process);
    if (!started) start_error = GetLastError();
  }
  CloseHandle(in.read);
  CloseHandle(out.write);
  CloseHandle(err.write);
  RunResult result;
  if (!started) {
    CloseHandle(in.write);
    CloseHandle(out.read);
    CloseHandle(err.read);
    result.exit_code = 127;
    result.err = "cannot start " + application + ": error " + std::to_string(start_error) + "\n";
    return result;
  }
  // Feed standard input and drain both outputs together, so that neither side
  // can block the other on a full pipe.
  std::thread feeder([&] {
    size_t fed = 0;
    DWORD wrote = 0;
    while (fed < input.size() &&
           WriteFile(in.write, input.data() + fed, static_cast<DWORD>(input.size() - fed), &wrote,
                     nullptr) &&
           wrote > 0)
      fed += wrote;
    CloseHandle(in.write);
  });
  std::thread error_reader([&] { drain(err.read, &result.err); });
  drain(out.read, &result.out);
  error_reader.join();
  feeder.join();
  CloseHandle(out.read);
  CloseHandle(err.read);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  result.exit_code = static_cast<int>(code);
  result.out = lf_line_ends(result.out);
  result.err = lf_line_ends(result.err);
  return result;
}

bool cap_address_space(size_t) { return false; }

namespace {
// The "\\?\" form of a path, which the wide calls take at any length.
std::wstring long_form(const std::string& path) {
  std::wstring name = std::filesystem::u8path(path).wstring();
  wchar_t full[32768];
  DWORD n = GetFullPathNameW(name.c_str(), 32768, full, nullptr);
  if (n == 0 || n >= 32768) throw std::runtime_error("no full path for " + path);
  return L"\\\\?\\" + std::wstring(full, n);
}
}  // namespace

void make_long_folders(const std::string& path) {
  std::wstring full = long_form(path);
  // Every folder on the way, from the drive's root on (after "\\?\C:\").
  for (size_t at = full.find(L'\\', 7); at != std::wstring::npos; at = full.find(L'\\', at + 1))
    CreateDirectoryW(full.substr(0, at).c_str(), nullptr);
  if (!CreateDirectoryW(full.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    throw std::runtime_error("cannot make " + path);
}

void remove_tree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(long_form(path)), ignored);
}

bool make_named_pipe(const std::string&) { return false; }

void watchdog(unsigned) {}

void set_environment(const std::string& name, const std::string& value) {
  // The C runtime's copy and the process's block both change: the programs a
  // test starts inherit the block.
  if (_putenv_s(name.c_str(), value.c_str()) != 0) throw std::runtime_error("cannot set " + name);
}

bool running_as_root() { return false; }

bool give_up_root() { return true; }

StdinFrom::StdinFrom(const std::string& text) {
  int fds[2];
  if (_pipe(fds, 65536, _O_BINARY) != 0) std::abort();
  // Small texts only: the whole text must fit the pipe's buffer.
  if (_write(fds[1], text.data(), static_cast<unsigned>(text.size())) !=
      static_cast<int>(text.size()))
    std::abort();
  _close(fds[1]);
  saved_ = _dup(0);
  _dup2(fds[0], 0);
  _close(fds[0]);
  // The runtime's fflush drops what an input stream has buffered.
  std::fflush(stdin);
  std::clearerr(stdin);
}

StdinFrom::~StdinFrom() {
  _dup2(saved_, 0);
  _close(saved_);
  std::fflush(stdin);
  std::clearerr(stdin);
}

}  // namespace testing_support
