#include "serve/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/platform.h"

extern char** environ;

namespace proc {

namespace {

std::mutex child_mutex;
pid_t running_child = 0;  // guarded by child_mutex; 0 when none
bool ending = false;      // guarded by child_mutex: start nothing more

bool is_program(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

void (*other_end_handler)() = nullptr;

void* wait_for_other_end(void*) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  int signal_number = 0;
  while (sigwait(&set, &signal_number) != 0) {
  }
  other_end_handler();
  // Ended by the signal after all, as the sender expects.
  signal(signal_number, SIG_DFL);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
  return nullptr;
}

}  // namespace

void arm_other_ends(void (*clean_up)()) {
  other_end_handler = clean_up;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // The interrupt is armed after this: its signal must never reach this
  // thread, whose default would end the process unseen.
  sigset_t old, also_interrupt = set;
  sigaddset(&also_interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &also_interrupt, &old);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, wait_for_other_end, nullptr) == 0) pthread_detach(thread);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

std::string make_private_folder(std::string* error) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/wpack-serve-XXXXXX";
  // mkdtemp makes it with mode 0700 in one step: nobody else ever enters.
  if (!mkdtemp(pattern.data())) {
    *error = "cannot make a temporary folder in " + pattern.substr(0, pattern.rfind('/')) + ": " +
             std::strerror(errno);
    return "";
  }
  return pattern;
}

void remove_folder(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

bool replace_file(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0;
}

std::string find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  std::string own = platform::own_executable_path();
  size_t slash = own.rfind('/');
  if (slash != std::string::npos && is_program(own.substr(0, slash + 1) + name)) {
    return own.substr(0, slash + 1) + name;
  }
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  for (size_t at = 0; at <= folders.size();) {
    size_t colon = folders.find(':', at);
    if (colon == std::string::npos) colon = folders.size();
    std::string folder = folders.substr(at, colon - at);
    if (folder.empty()) folder = ".";
    if (is_program(folder + "/" + name)) return folder + "/" + name;
    at = colon + 1;
  }
  return "";
}

int run_program(const std::string& program, const std::vector<std::string>& args,
                const std::string& out, const std::string& err, std::string* error) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // This process blocks SIGINT (a thread of its own takes it) and ignores
  // SIGPIPE (for its sockets); the program starts with neither.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int failed;
  {
    std::lock_guard<std::mutex> lock(child_mutex);
    failed = ending ? ECANCELED
                    : posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    if (failed == 0) running_child = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    *error = "cannot run " + program + ": " + std::strerror(failed);
    return -1;
  }
  // Waited for without reaping first, so that end_running_program never
  // signals a process id the system has handed on.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  int status = 0;
  {
    std::lock_guard<std::mutex> lock(child_mutex);
    running_child = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  *error = program + " ended by signal " + std::to_string(WTERMSIG(status));
  return -1;
}

void end_running_program() {
  {
    std::lock_guard<std::mutex> lock(child_mutex);
    ending = true;
    if (running_child == 0) return;
    kill(running_child, SIGTERM);
  }
  // Its files go with the folder once it is gone.
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard<std::mutex> lock(child_mutex);
    if (running_child == 0) return;
  }
}

}  // namespace proc
