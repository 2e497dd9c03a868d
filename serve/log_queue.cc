#include "serve/log_queue.h"

#include <chrono>
#include <new>

LogQueue::LogQueue(std::function<void(int, const std::string&)> write, size_t capacity)
    : write_(std::move(write)), capacity_(capacity) {
  thread_ = std::thread([this] { write_lines(); });
}

LogQueue::~LogQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  added_.notify_one();
  thread_.join();
}

void LogQueue::add(int stream, const std::string& line) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (bytes_ + line.size() + 1 > capacity_) {
      ++dropped_;
      ++unreported_;
      return;
    }
    try {
      lines_.emplace_back(stream, line + "\n");
    } catch (const std::bad_alloc&) {
      ++dropped_;
      ++unreported_;
      return;
    }
    bytes_ += line.size() + 1;
  }
  added_.notify_one();
}

uint64_t LogQueue::dropped() {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

bool LogQueue::wait_written(int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return written_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] {
    return lines_.empty() && unreported_ == 0 && !writing_;
  });
}

void LogQueue::write_lines() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    added_.wait(lock, [this] { return ending_ || !lines_.empty() || unreported_ != 0; });
    if (lines_.empty() && unreported_ == 0) return;  // ending, all written
    // The lines waiting, taken at once and written together, one write a
    // stream and run of lines, outside the lock.
    std::deque<std::pair<int, std::string>> batch;
    batch.swap(lines_);
    bytes_ = 0;
    uint64_t lost = unreported_;
    unreported_ = 0;
    writing_ = true;
    lock.unlock();
    std::string run;
    int stream = 0;
    for (auto& line : batch) {
      if (line.first != stream && !run.empty()) {
        write_(stream, run);
        run.clear();
      }
      stream = line.first;
      run += line.second;
    }
    if (!run.empty()) write_(stream, run);
    if (lost != 0) {
      write_(2, "wpack-serve: " + std::to_string(lost) +
                    (lost == 1 ? " log line" : " log lines") +
                    " dropped: standard output or error took no more for a while\n");
    }
    lock.lock();
    writing_ = false;
    written_.notify_all();
  }
}
