// The way wpack-serve's lines reach standard output and standard error: a
// queue and a thread of its own, so that a stream nobody reads (a pipe into
// a program that has stopped reading) never holds up a request. When the
// queue is full a line is dropped and counted, and the count is reported
// once the stream takes lines again.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

class LogQueue {
 public:
  /// `write` gets the lines of one stream (1 standard output, 2 standard
  /// error) on the queue's thread, each ending with LF, and may wait.
  /// `capacity`: bytes of lines waiting at most. Throws std::system_error
  /// when no thread can be started.
  explicit LogQueue(std::function<void(int stream, const std::string& lines)> write,
                    size_t capacity = 256 << 10);
  /// Writes what is waiting, then ends the thread.
  ~LogQueue();
  LogQueue(const LogQueue&) = delete;
  LogQueue& operator=(const LogQueue&) = delete;

  /// Queues `line` (without its LF) for `stream`; never waits.
  void add(int stream, const std::string& line);
  /// Lines dropped so far.
  uint64_t dropped();
  /// Waits until every line queued is written, for `timeout_ms` at most:
  /// false when the streams did not take them within it.
  bool wait_written(int timeout_ms);

 private:
  void write_lines();

  std::function<void(int, const std::string&)> write_;
  size_t capacity_;
  std::mutex mutex_;
  std::condition_variable added_;
  std::condition_variable written_;  // a batch was written
  bool writing_ = false;             // the thread writes a batch now
  std::deque<std::pair<int, std::string>> lines_;
  size_t bytes_ = 0;        // in lines_
  uint64_t dropped_ = 0;    // all told
  uint64_t unreported_ = 0; // dropped since the last report
  bool ending_ = false;
  std::thread thread_;
};
