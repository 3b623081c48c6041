#include "platform/windows/piece_writer.h"

namespace padout::platform::windows {

namespace {

class Locked {
 public:
  explicit Locked(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
  ~Locked() { ReleaseSRWLockExclusive(&lock_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  SRWLOCK& lock_;
};

// The position is the thread's while it holds pieces: a write at an
// offset of its own costs Wine more.
WriteOutcome writeAllAt(HANDLE file, const char* data, size_t count, uint64_t offset) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return {0, GetLastError()};
  return writeAll(file, data, count);
}

}  // namespace

PieceWriter::PieceWriter() : thread_(&PieceWriter::serve, this) {}

PieceWriter::~PieceWriter() {
  {
    Locked locked(lock_);
    stopping_ = true;
  }
  WakeConditionVariable(&queued_);
  thread_.join();
}

void PieceWriter::startWrite(HANDLE file, const char* data, size_t count, uint64_t offset) {
  {
    Locked locked(lock_);
    if (jobs_.empty()) failed_ = false;
    Job job{file, data, {}};
    job.finished.offset = offset;
    job.finished.count = count;
    jobs_.push_back(job);
  }
  WakeConditionVariable(&queued_);
}

bool PieceWriter::oldestDone() const {
  Locked locked(lock_);
  return doneCount_ > 0;
}

bool PieceWriter::awaitOldestFor(std::chrono::milliseconds timeout) {
  Locked locked(lock_);
  if (doneCount_ == 0 && !jobs_.empty()) {
    SleepConditionVariableSRW(&done_, &lock_, static_cast<DWORD>(timeout.count()), 0);
  }
  return doneCount_ > 0 || jobs_.empty();
}

PieceWriter::Finished PieceWriter::finishOldest() {
  Locked locked(lock_);
  while (doneCount_ == 0) SleepConditionVariableSRW(&done_, &lock_, INFINITE, 0);
  Finished finished = jobs_.front().finished;
  jobs_.pop_front();
  --doneCount_;
  return finished;
}

void PieceWriter::serve() {
  Locked locked(lock_);
  for (;;) {
    while (!stopping_ && doneCount_ == jobs_.size()) {
      SleepConditionVariableSRW(&queued_, &lock_, INFINITE, 0);
    }
    if (doneCount_ == jobs_.size()) return;
    Job job = jobs_[doneCount_];
    // After a failure nothing more is written, so a fault leaves no hole.
    job.finished.outcome = {0, ERROR_OPERATION_ABORTED};
    if (!failed_) {
      ReleaseSRWLockExclusive(&lock_);
      auto started = std::chrono::steady_clock::now();
      job.finished.outcome =
          writeAllAt(job.file, job.data, job.finished.count, job.finished.offset);
      job.finished.took = std::chrono::steady_clock::now() - started;
      AcquireSRWLockExclusive(&lock_);
      failed_ = job.finished.outcome.error != 0;
    }
    jobs_[doneCount_].finished = job.finished;
    ++doneCount_;
    WakeConditionVariable(&done_);
  }
}

}  // namespace padout::platform::windows
