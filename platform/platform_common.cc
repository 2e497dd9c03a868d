// The parts of the platform layer that are the same on every system, built on
// the per-system calls.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace platform {

namespace {
// Half a second in all: long enough for a scanner that looks at a new file,
// short enough that a held file does not stall the run.
constexpr int kRemoveAttempts = 10;
constexpr auto kRemovePause = std::chrono::milliseconds(50);
}  // namespace

void remove_replaced_source(const std::string& from) {
  for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kRemovePause);
    uint64_t ignored;
    if (remove_file(from) || !file_size(from, &ignored)) return;
  }
  std::fprintf(stderr, "Cannot remove temp file: %s.\n", from.c_str());
}

}  // namespace platform
