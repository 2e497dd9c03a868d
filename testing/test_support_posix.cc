// The test support's system calls on POSIX.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <stdio_ext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <stdexcept>

#include "testing/test_support.h"

namespace testing_support {

const bool kWindows = false;

std::string native_path(const std::string& path) { return path; }

std::string executable_name(const std::string& name) { return name; }

RunResult run_program(const std::string& binary, const std::vector<std::string>& args,
                      const std::string& cwd, const std::string& input) {
  // Everything the child needs is made before the fork: a test may run
  // programs from several threads, and a child of a threaded process may only
  // make async-signal-safe calls (an allocation could wait for ever on a lock
  // another thread held at the fork). The pipes are closed on exec, so no
  // other run's child keeps them open.
  std::vector<std::string> copies(args);
  std::string program = binary;
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // dup2 clears close-on-exec on the three it makes.
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Feed standard input and drain both outputs together, so that neither side
  // can block the other on a full pipe.
  signal(SIGPIPE, SIG_IGN);
  RunResult result;
  size_t fed = 0;
  int in_fd = in_pipe[1];
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, input.data() + fed, input.size() - fed);
        if (w > 0) fed += static_cast<size_t>(w);
        if (w < 0 || fed == input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buffer[65536];
      ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
      bool is_out = fds[i].fd == out_pipe[0];
      if (r <= 0) {
        (is_out ? out_open : err_open) = false;
      } else {
        (is_out ? result.out : result.err).append(buffer, static_cast<size_t>(r));
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

bool cap_address_space(size_t headroom) {
  long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return false;
  bool read = std::fscanf(statm, "%ld", &pages) == 1;
  std::fclose(statm);
  if (!read) return false;
  rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
  rlimit cap{limit, limit};
  return setrlimit(RLIMIT_AS, &cap) == 0;
}

void remove_tree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void make_long_folders(const std::string& path) { std::filesystem::create_directories(path); }

bool make_named_pipe(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

void watchdog(unsigned seconds) { alarm(seconds); }

void set_environment(const std::string& name, const std::string& value) {
  int failed = value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
  if (failed != 0) throw std::runtime_error("cannot set " + name);
}

bool running_as_root() { return geteuid() == 0; }

bool give_up_root() { return geteuid() != 0 || setuid(65534) == 0; }

namespace {
void fresh_stdin() {
  __fpurge(stdin);
  clearerr(stdin);
}
}  // namespace

StdinFrom::StdinFrom(const std::string& text) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  // Small texts only: the whole text must fit the pipe's buffer.
  if (write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  close(fds[1]);
  saved_ = dup(0);
  dup2(fds[0], 0);
  close(fds[0]);
  fresh_stdin();
}

StdinFrom::~StdinFrom() {
  dup2(saved_, 0);
  close(saved_);
  fresh_stdin();
}

}  // namespace testing_support
