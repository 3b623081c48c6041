#include "platform/posix/piece_writer.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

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

uint64_t PieceWriter::startWrite(int fd, const char* data, size_t count, uint64_t offset, int tag) {
  return queue({fd, data, {tag, offset, count, {}}});
}

uint64_t PieceWriter::queue(Job job) {
  uint64_t ticket;
  {
    std::lock_guard lock(mutex_);
    if (jobs_.empty()) failed_ = false;
    jobs_.push_back(job);
    ticket = started_++;
  }
  jobQueued_.notify_one();
  return ticket;
}

size_t PieceWriter::outstanding() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

void PieceWriter::awaitLocked(std::unique_lock<std::mutex>& lock, uint64_t ticket) {
  awaited_ = ticket;
  awaitedDone_.wait(lock, [&] { return done_ > ticket; });
  awaited_ = nothingAwaited;
}

void PieceWriter::await(uint64_t ticket) {
  std::unique_lock lock(mutex_);
  awaitLocked(lock, ticket);
}

bool PieceWriter::awaitOldestFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (jobs_.empty()) return true;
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

// A deque keeps its elements in place while only its ends change, so the
// job stays put while the lock is let go.
void PieceWriter::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    jobQueued_.wait(lock, [&] { return done_ < started_ || stopping_; });
    if (done_ == started_) return;
    Job& job = jobs_[done_ - (started_ - jobs_.size())];
    const Finished& what = job.finished;
    WriteOutcome outcome{0, ECANCELED};
    std::chrono::nanoseconds took{0};
    if (!failed_) {
      lock.unlock();
      auto began = std::chrono::steady_clock::now();
      outcome = writeAllAt(job.fd, job.data, what.count, what.offset);
      took = std::chrono::steady_clock::now() - began;
      lock.lock();
      failed_ = outcome.error != 0;
    }
    job.finished.outcome = outcome;
    job.finished.took = took;
    if (++done_ > awaited_) awaitedDone_.notify_one();
  }
}

}  // namespace padout::platform::posix
