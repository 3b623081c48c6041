#include "platform/windows/windows_output.h"

#include <thread>
#include <vector>

#include "platform/windows/write_all.h"

namespace padout::platform::windows {

namespace {

constexpr DWORD giveWayCheckMilliseconds = 20;

}  // namespace

// One piece at a time: `start` hands it over, `done` tells it went.
struct WindowsOutput::Writer {
  HANDLE start = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::vector<char> bytes;

  // Ends with the process: a write held up there is never waited for.
  static void run(std::shared_ptr<Writer> writer, HANDLE output) {
    while (WaitForSingleObject(writer->start, INFINITE) == WAIT_OBJECT_0) {
      // The bytes go as they are: no line ends are changed. A failed write
      // is ignored, as DOS ignores it.
      writeAll(output, writer->bytes.data(), writer->bytes.size());
      SetEvent(writer->done);
    }
  }
};

void WindowsOutput::writeOut(const char* data, size_t count) {
  if (output_ == INVALID_HANDLE_VALUE || output_ == nullptr || gaveWay_) return;
  if (!writer_) {
    writer_ = std::make_shared<Writer>();
    std::thread(&Writer::run, writer_, output_).detach();
  }
  writing_.store(true);
  writer_->bytes.assign(data, data + count);
  SetEvent(writer_->start);
  while (WaitForSingleObject(writer_->done, giveWayCheckMilliseconds) == WAIT_TIMEOUT) {
    if (givingWay_.load()) {
      gaveWay_ = true;
      break;
    }
  }
  writing_.store(false);
}

}  // namespace padout::platform::windows
