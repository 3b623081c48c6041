// One thread that writes buffers to a file while the caller goes on: the
// kernel's work overlaps the caller's own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/posix/write_all.h"
#include "platform/shared/write_ahead.h"

namespace padout::platform::posix {

class PieceWriter {
 public:
  using Finished = FinishedPiece<int>;

  // The thread starts with every signal blocked: signals stay the main
  // flow's, and its writes are never interrupted.
  PieceWriter();
  // Writes what was started before it stops.
  ~PieceWriter();
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;

  // Queues `count` bytes of `data` for `offset`; they must stay untouched
  // until their write has finished. Jobs go in the order started. Once a
  // job fails, the jobs after it are done without being written
  // (ECANCELED), so a fault never leaves a hole; writing starts again with
  // the first job queued when none is left.
  void startWrite(int fd, const char* data, size_t count, uint64_t offset);
  // Waits at most `timeout` for the oldest job not yet collected; false
  // when it was not done by then.
  bool awaitOldestFor(std::chrono::milliseconds timeout);
  // Whether the oldest job not yet collected is done.
  bool oldestDone() const;
  // Waits for the oldest job not yet collected.
  Finished finishOldest();
  // The bytes of the oldest job not yet collected written so far.
  size_t oldestProgress() const;
  // From now on nothing at or past `end` is written: a job stops there,
  // short and without an error, within one single write.
  void keepOnly(uint64_t end) { keepBelow_.store(end); }

 private:
  struct Job {
    int fd;
    const char* data;
    Finished finished;
  };
  void serve();
  // A job's bytes in single writes of a bounded size, as far as they are
  // still wanted.
  WriteOutcome writeWanted(const Job& job);
  void awaitLocked(std::unique_lock<std::mutex>& lock, uint64_t ticket);

  mutable std::mutex mutex_;
  // The writer wakes the caller only for the job it waits for: each wake is
  // a system call in the writer thread, the slower side.
  std::condition_variable jobQueued_;
  std::condition_variable awaitedDone_;
  std::deque<Job> jobs_;  // from the oldest not collected
  // Tickets count the jobs started; jobs are done in order, so those below
  // done_ are done.
  uint64_t started_ = 0;
  uint64_t done_ = 0;
  static constexpr uint64_t nothingAwaited = ~uint64_t{0};
  uint64_t awaited_ = nothingAwaited;
  bool stopping_ = false;
  bool failed_ = false;  // a job failed since the queue was last empty
  std::atomic<uint64_t> keepBelow_{~uint64_t{0}};
  std::atomic<size_t> progress_{0};  // of the job under way
  std::thread thread_;
};

}  // namespace padout::platform::posix
