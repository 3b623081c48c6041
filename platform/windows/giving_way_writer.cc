#include "platform/windows/giving_way_writer.h"

#include <thread>
#include <vector>

#include "platform/windows/write_all.h"

namespace padout::platform::windows {

namespace {

constexpr DWORD giveWayCheckMilliseconds = 20;

}  // namespace

// One piece at a time, handed over under the lock. Windows' slim lock and
// condition variable, which Wine keeps out of its server: the printer's
// echo hands over a character at a time.
struct GivingWayWriter::Thread {
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
  std::vector<char> bytes;
  // Handed over and not yet written.
  bool pending = false;
  bool stop = false;
  DWORD error = 0;

  static void run(std::shared_ptr<Thread> thread, HANDLE handle, bool owned) {
    AcquireSRWLockExclusive(&thread->lock);
    while (true) {
      while (!thread->pending && !thread->stop) {
        SleepConditionVariableSRW(&thread->changed, &thread->lock, INFINITE, 0);
      }
      if (thread->stop) break;
      ReleaseSRWLockExclusive(&thread->lock);
      DWORD error = writeAll(handle, thread->bytes.data(), thread->bytes.size()).error;
      AcquireSRWLockExclusive(&thread->lock);
      thread->error = error;
      thread->pending = false;
      WakeAllConditionVariable(&thread->changed);
    }
    ReleaseSRWLockExclusive(&thread->lock);
    if (owned) CloseHandle(handle);
  }
};

GivingWayWriter::GivingWayWriter(HANDLE handle, bool owned, const EndRequests& requests)
    : handle_(handle), owned_(owned), requests_(requests) {}

// A thread held up in a write stops once the write ends.
GivingWayWriter::~GivingWayWriter() {
  if (!thread_) {
    if (owned_) CloseHandle(handle_);
    return;
  }
  AcquireSRWLockExclusive(&thread_->lock);
  thread_->stop = true;
  WakeAllConditionVariable(&thread_->changed);
  ReleaseSRWLockExclusive(&thread_->lock);
}

GivingWayWriter::Outcome GivingWayWriter::write(const char* data, size_t count) {
  if (gaveWay_) return Outcome::gaveWay;
  if (!thread_) {
    thread_ = std::make_shared<Thread>();
    std::thread(&Thread::run, thread_, handle_, owned_).detach();
  }
  EndRequests::Wait wait(requests_);
  AcquireSRWLockExclusive(&thread_->lock);
  thread_->bytes.assign(data, data + count);
  thread_->pending = true;
  WakeAllConditionVariable(&thread_->changed);
  while (thread_->pending && !gaveWay_) {
    SleepConditionVariableSRW(&thread_->changed, &thread_->lock, giveWayCheckMilliseconds, 0);
    gaveWay_ = thread_->pending && wait.asked();
  }
  DWORD error = thread_->error;
  ReleaseSRWLockExclusive(&thread_->lock);
  if (gaveWay_) return Outcome::gaveWay;
  return error == 0 ? Outcome::written : Outcome::failed;
}

}  // namespace padout::platform::windows
