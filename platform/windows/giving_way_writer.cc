#include "platform/windows/giving_way_writer.h"

#include <thread>
#include <vector>

#include "platform/windows/write_ahead.h"

namespace padout::platform::windows {

namespace {

constexpr DWORD giveWayCheckMilliseconds = 20;

}  // namespace

// One piece at a time: `start` hands it over, `done` tells it went.
struct GivingWayWriter::Thread {
  HANDLE start = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::vector<char> bytes;
  DWORD error = 0;
  std::atomic<bool> stop{false};

  ~Thread() {
    CloseHandle(start);
    CloseHandle(done);
  }

  static void run(std::shared_ptr<Thread> thread, HANDLE handle, bool owned) {
    while (WaitForSingleObject(thread->start, INFINITE) == WAIT_OBJECT_0 && !thread->stop.load()) {
      thread->error = writeAll(handle, thread->bytes.data(), thread->bytes.size()).error;
      SetEvent(thread->done);
    }
    if (owned) CloseHandle(handle);
  }
};

GivingWayWriter::GivingWayWriter(HANDLE handle, bool owned, const std::atomic<bool>& givingWay)
    : handle_(handle), owned_(owned), givingWay_(givingWay) {}

GivingWayWriter::~GivingWayWriter() {
  if (!thread_) {
    if (owned_) CloseHandle(handle_);
    return;
  }
  thread_->stop.store(true);
  SetEvent(thread_->start);
}

GivingWayWriter::Outcome GivingWayWriter::write(const char* data, size_t count) {
  if (gaveWay_) return Outcome::gaveWay;
  if (!thread_) {
    thread_ = std::make_shared<Thread>();
    std::thread(&Thread::run, thread_, handle_, owned_).detach();
  }
  writing_.store(true);
  thread_->bytes.assign(data, data + count);
  SetEvent(thread_->start);
  while (WaitForSingleObject(thread_->done, giveWayCheckMilliseconds) == WAIT_TIMEOUT) {
    if (givingWay_.load()) {
      gaveWay_ = true;
      break;
    }
  }
  writing_.store(false);
  if (gaveWay_) return Outcome::gaveWay;
  return thread_->error == 0 ? Outcome::written : Outcome::failed;
}

}  // namespace padout::platform::windows
