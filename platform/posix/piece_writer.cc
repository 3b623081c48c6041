/*
 * Queues writes for one worker thread and hands their results back in the order started.
 * startWrite appends a job and serve writes it with the mutex released, while the caller waits
 * for, looks at or collects the oldest job. The queue and its counters are guarded by mutex_, and
 * the tickets started_ and done_ tie a place in jobs_ to a job.
 */
#include "platform/posix/piece_writer.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/shared/ahead_pieces.h"

namespace padout::platform::posix {

PieceWriter::PieceWriter() {
  sigset_t all;
  sigset_t found;
  sigfillset(&all);
  // A new thread takes its creator's mask.
  pthread_sigmask(SIG_SETMASK, &all, &found);
  try {
    thread_ = std::thread([this] { serve(); });
  } catch (...) {
    // Without this a failed thread start would leave the caller with its signals blocked.
    pthread_sigmask(SIG_SETMASK, &found, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &found, nullptr);
}

PieceWriter::~PieceWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  jobQueued_.notify_one();
  thread_.join();
}

void PieceWriter::startWrite(int fd, const char* data, size_t count, uint64_t offset) {
  {
    std::lock_guard lock(mutex_);
    if (jobs_.empty()) failed_ = false;
    jobs_.push_back({fd, data, {offset, count, {}, {}}});
    ++started_;
  }
  jobQueued_.notify_one();
}

void PieceWriter::awaitLocked(std::unique_lock<std::mutex>& lock, uint64_t ticket) {
  awaited_ = ticket;
  awaitedDone_.wait(lock, [&] { return done_ > ticket; });
  awaited_ = nothingAwaited;
}

bool PieceWriter::awaitOldestFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (jobs_.empty()) return true;
  // Five started and two not collected make the oldest ticket 3; it is done once done_ is 4.
  uint64_t ticket = started_ - jobs_.size();
  awaited_ = ticket;
  bool done = awaitedDone_.wait_for(lock, timeout, [&] { return done_ > ticket; });
  awaited_ = nothingAwaited;
  return done;
}

bool PieceWriter::oldestDone() const {
  std::lock_guard lock(mutex_);
  return !jobs_.empty() && done_ > started_ - jobs_.size();
}

PieceWriter::Finished PieceWriter::finishOldest() {
  std::unique_lock lock(mutex_);
  if (jobs_.empty()) return {};
  awaitLocked(lock, started_ - jobs_.size());
  Finished finished = jobs_.front().finished;
  jobs_.pop_front();
  return finished;
}

size_t PieceWriter::oldestProgress() const {
  std::lock_guard lock(mutex_);
  if (jobs_.empty()) return 0;
  uint64_t oldest = started_ - jobs_.size();
  if (done_ > oldest) return jobs_.front().finished.outcome.written;
  // progress_ belongs to the job whose ticket equals done_, the one under way or next.
  return done_ == oldest ? progress_.load() : 0;
}

WriteOutcome PieceWriter::writeWanted(const Job& job) {
  return platform::writeWanted<int>(job.finished.count, job.finished.offset, keepBelow_, progress_,
                                    [&](size_t done, size_t count, uint64_t at) {
                                      return writeAllAt(job.fd, job.data + done, count, at);
                                    });
}

// A deque keeps its elements in place while only its ends change, so the
// job stays put while the lock is let go.
void PieceWriter::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    jobQueued_.wait(lock, [&] { return done_ < started_ || stopping_; });
    if (done_ == started_) return;
    // Collected jobs have left the front, so their number is taken off: with done_ 4, started_ 6
    // and three jobs left, ticket 4 is at index 1.
    Job& job = jobs_[done_ - (started_ - jobs_.size())];
    WriteOutcome outcome{0, ECANCELED};
    std::chrono::nanoseconds took{0};
    if (!failed_) {
      lock.unlock();
      auto began = std::chrono::steady_clock::now();
      outcome = writeWanted(job);
      took = std::chrono::steady_clock::now() - began;
      lock.lock();
      failed_ = outcome.error != 0;
    }
    job.finished.outcome = outcome;
    job.finished.took = took;
    // Under the lock, so the next job never shows this one's progress.
    progress_.store(0);
    // awaited_ is the largest value while nobody waits, so the count does not pass it and no wake
    // is sent.
    if (++done_ > awaited_) awaitedDone_.notify_one();
  }
}

}  // namespace padout::platform::posix
