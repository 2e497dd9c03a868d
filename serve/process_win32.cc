/*
 * Runs a child program with its output sent to files, and supplies what is needed around it: a
 * temporary folder closed to other users, a lookup for the program, and a file replacement that
 * waits for readers. run_program publishes the child's handle under child_mutex and waits for the
 * child without the lock, so end_running_program can kill it from another thread. After that call
 * the ending flag stays set and no further child starts. The clean-up passed to arm_other_ends
 * runs when the console closes, the user logs off or the system shuts down.
 */
#include "serve/process.h"

#include <windows.h>
#include <sddl.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/platform.h"

namespace proc {

namespace {

std::mutex child_mutex;
// Not null from a successful start until the wait for that child is over. run_program owns the
// handle and closes it; others may use it only while they hold the mutex.
HANDLE running_child = nullptr;  // guarded by child_mutex
bool ending = false;             // guarded by child_mutex: start nothing more

using platform::wide;

std::string narrow(const std::wstring& text) { return platform::utf8(text); }

std::string error_text(DWORD code) { return platform::error_text(code, "error"); }

// A security descriptor that lets only the user this process runs as in
// (and what is made inside inherits it): a temporary folder shared by all
// users (TMP=C:\Temp) must not let them read or swap the packs.
bool only_this_user(SECURITY_ATTRIBUTES* attributes, PSECURITY_DESCRIPTOR* descriptor) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  // Receives a TOKEN_USER and, behind it, the SID that its pointer refers to, so the buffer must
  // live until the SID is converted. A SID takes at most 68 bytes, so 256 are enough.
  char buffer[256];
  DWORD length = 0;
  bool ok = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length) != 0;
  CloseHandle(token);
  LPWSTR sid = nullptr;
  if (!ok || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) return false;
  // P keeps out entries the parent folder would pass down, OICI hands this one entry to files and
  // subfolders, and FA is full access.
  std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
  LocalFree(sid);
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            descriptor, nullptr)) {
    return false;
  }
  // The attributes point at the descriptor rather than hold it, so the caller may free it with
  // LocalFree only after the last use of both.
  attributes->nLength = sizeof *attributes;
  attributes->lpSecurityDescriptor = *descriptor;
  attributes->bInheritHandle = FALSE;
  return true;
}

bool is_program(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  // The invalid value has all bits set, the directory bit too, so a missing path is told apart
  // first. This tests that a file exists, not that it can run.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// One argument as the C runtime's parser of the command line reads it back:
// quoted when it holds a blank or a quote (or is empty), a quote escaped,
// and the backslashes before a quote (or before the closing quote) doubled.
void append_argument(std::wstring* line, const std::wstring& arg) {
  if (!line->empty()) line->push_back(L' ');
  // Backslashes outside quotes stand for themselves, so a path like C:\a\b goes in unchanged.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    *line += arg;
    return;
  }
  line->push_back(L'"');
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // One backslash before a quote becomes 1 * 2 + 1 = 3: a\"b is written a\\\"b, which reads back
    // as one backslash and a literal quote. Before other characters the count stays as it is.
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line->append(backslashes, L'\\');
    backslashes = 0;
    line->push_back(c);
  }
  line->append(backslashes * 2, L'\\');
  line->push_back(L'"');
}

// The handle must be marked inheritable or the child could not use it. For reading, the path is
// ignored and NUL is opened, so a child that reads its input sees the end at once.
HANDLE inheritable_file(const std::string& path, bool for_writing) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(for_writing ? wide(path).c_str() : L"NUL",
                     for_writing ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     for_writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Set before the handler is registered, since on_other_end calls it without a test for null.
void (*other_end_handler)() = nullptr;

// Ctrl-C and Ctrl-Break are the interrupt's; the system ends the process
// after the other events once the handlers have run.
BOOL WINAPI on_other_end(DWORD event) {
  // The system calls this on a thread of its own, so the clean-up runs beside whatever the other
  // threads are doing.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    other_end_handler();
  }
  // FALSE passes the event on to the next handler.
  return FALSE;
}

}  // namespace

void arm_other_ends(void (*clean_up)()) {
  other_end_handler = clean_up;
  SetConsoleCtrlHandler(on_other_end, TRUE);
}

std::string make_private_folder(std::string* error) {
  wchar_t base[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, base);
  // A result above MAX_PATH is the size the buffer would have needed, not the length of a path.
  if (n == 0 || n > MAX_PATH) {
    *error = "cannot find the temporary folder";
    return "";
  }
  SECURITY_ATTRIBUTES attributes{};
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!only_this_user(&attributes, &descriptor)) {
    *error = "cannot make a folder for this user alone: " + error_text(GetLastError());
    return "";
  }
  std::wstring folder;
  DWORD code = 0;
  // The attempt number is added to the tick count, so tries within one tick still differ. An
  // existing folder is never adopted, as it could carry other permissions; any other error ends
  // the loop, since a new name would not help.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    folder = std::wstring(base) + L"wpack-serve-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(GetTickCount() + attempt);
    if (CreateDirectoryW(folder.c_str(), &attributes)) break;
    code = GetLastError();
    folder.clear();
    if (code != ERROR_ALREADY_EXISTS) break;
  }
  // Needed by each CreateDirectoryW above, so it is freed only here.
  LocalFree(descriptor);
  if (folder.empty()) {
    *error = "cannot make a temporary folder in " + narrow(base) + ": " + error_text(code);
    return "";
  }
  return narrow(folder);
}

// Clean-up at its best effort: an error is dropped, and a folder already gone is none.
void remove_folder(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(wide(path)), ignored);
}

bool replace_file(const std::string& from, const std::string& to) {
  // A request that reads the served file holds it for a moment.
  for (int attempt = 0; attempt < 50; ++attempt) {
    // Up to 50 tries with 20 ms between them make about a second. The cause of a failure is not
    // looked at, so a hopeless move takes that long to return false too.
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string find_program(const std::string& name) {
  // A name with a separator or a drive is a path already and comes back unchecked.
  if (name.find_first_of("/\\:") != std::string::npos) return name;
  std::wstring file = wide(name);
  if (file.find(L'.') == std::wstring::npos) file += L".exe";
  std::string own = platform::own_executable_path();
  // A program beside this executable wins over one the system's search would find.
  size_t slash = own.find_last_of("/\\");
  if (slash != std::string::npos && is_program(wide(own.substr(0, slash + 1)) + file)) {
    return own.substr(0, slash + 1) + narrow(file);
  }
  wchar_t found[MAX_PATH + 1];
  DWORD n = SearchPathW(nullptr, file.c_str(), nullptr, MAX_PATH + 1, found, nullptr);
  // As with the temporary folder, a count above MAX_PATH means the result did not fit; the empty
  // string stands for "not found".
  if (n == 0 || n > MAX_PATH) return "";
  return narrow(found);
}

int run_program(const std::string& program, const std::vector<std::string>& args,
                const std::string& out, const std::string& err, std::string* error) {
  std::wstring line;
  // By convention the program's own name comes first on the command line, ahead of its arguments.
  append_argument(&line, wide(program));
  for (const std::string& arg : args) append_argument(&line, wide(arg));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritable_file("", false);
  startup.hStdOutput = inheritable_file(out, true);
  startup.hStdError = inheritable_file(err, true);
  PROCESS_INFORMATION process{};
  bool started = false;
  DWORD code = 0;
  {
    // The test of ending, the start and the storing of the handle form one step. Otherwise
    // end_running_program could come between them, see no child, and leave one running.
    std::lock_guard<std::mutex> lock(child_mutex);
    started = !ending && CreateProcessW(wide(program).c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process) != 0;
    // The error is read before the CloseHandle calls below, which could replace it.
    if (!started) code = ending ? ERROR_CANCELLED : GetLastError();
    if (started) running_child = process.hProcess;
  }
  // The child has its own inherited copies. Keeping these open would hold the output files after
  // it ends.
  for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  if (!started) {
    *error = "cannot run " + program + ": " + error_text(code);
    return -1;
  }
  CloseHandle(process.hThread);
  // Waits without the mutex: holding it here would block end_running_program until the child ended
  // by itself.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  {
    // Cleared and closed in one locked step, so end_running_program cannot terminate through a
    // closed handle whose value may already name something else.
    std::lock_guard<std::mutex> lock(child_mutex);
    running_child = nullptr;
    CloseHandle(process.hProcess);
  }
  return static_cast<int>(exit_code);
}

void end_running_program() {
  std::lock_guard<std::mutex> lock(child_mutex);
  // Set even when no child runs, so that a run_program about to start one is refused.
  ending = true;
  if (!running_child) return;
  // The waiting run_program wakes and returns 1, this exit code. The mutex stays held during the
  // wait of up to a second, which keeps the handle open for it.
  TerminateProcess(running_child, 1);
  // Its files go with the folder once it is gone.
  WaitForSingleObject(running_child, 1000);
}

}  // namespace proc
