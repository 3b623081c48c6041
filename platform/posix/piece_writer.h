// One thread that writes buffers to a file while the caller goes on: the
// kernel's work overlaps the caller's own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/posix/write_all.h"

namespace padout::platform::posix {

class PieceWriter {
 public:
  struct Finished {
    int tag = 0;  // the caller's own mark for the job
    uint64_t offset = 0;
    size_t count = 0;
    WriteOutcome outcome;
    std::chrono::nanoseconds took{0};  // the file system's time for it
  };

  // The thread starts with every signal blocked: signals stay the main
  // flow's, and its writes are never interrupted.
  PieceWriter();
  // Writes what was started before it stops.
  ~PieceWriter();
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;

  // Queues `count` bytes of `data` for `offset`; they must stay untouched
  // until their write has finished. Jobs go in the order started, and each
  // start answers the job's ticket. Once a job fails, the jobs after it are
  // done without being written (ECANCELED), so a fault never leaves a hole;
  // writing starts again with the first job queued when none is left.
  uint64_t startWrite(int fd, const char* data, size_t count, uint64_t offset, int tag = 0);
  size_t outstanding() const;
  // Waits until the job with `ticket`, and every one before it, is done.
  void await(uint64_t ticket);
  // Waits at most `timeout` for the oldest job not yet collected; false
  // when it was not done by then.
  bool awaitOldestFor(std::chrono::milliseconds timeout);
  // Whether the oldest job not yet collected is done.
  bool oldestDone() const;
  // Waits for the oldest job not yet collected.
  Finished finishOldest();

 private:
  struct Job {
    int fd;
    const char* data;
    Finished finished;
  };
  uint64_t queue(Job job);
  void serve();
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
  std::thread thread_;
};

}  // namespace padout::platform::posix
