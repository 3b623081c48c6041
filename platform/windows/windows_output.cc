#include "platform/windows/windows_output.h"

#include <algorithm>
#include <cstring>

#include "platform/shared/bios_teletype.h"

namespace padout::platform::windows {

WindowsOutput::WindowsOutput(HANDLE output, bool console, HostVideo& video,
                             ConsoleDisplay& display)
    : output_(output),
      console_(console),
      video_(video),
      display_(display),
      buffer_(std::make_unique<char[]>(bufferSize)) {}

void WindowsOutput::directConsoleOutput(char character) {
  if (!console_) {
    write(&character, 1);
  } else if (teletype(video_, character) == TeletypeEffect::bell) {
    display_.ringBell();
  }
}

void WindowsOutput::write(const char* data, size_t count) {
  if (buffered_ + count > bufferSize) flush();
  if (count > bufferSize) {
    writeOut(data, count);
    return;
  }
  std::memcpy(buffer_.get() + buffered_, data, count);
  buffered_ += count;
}

void WindowsOutput::flush() {
  writeOut(buffer_.get(), buffered_);
  buffered_ = 0;
}

// DOS ignores a failing write; so does the program. The bytes go as they
// are: no line ends are changed.
void WindowsOutput::writeOut(const char* data, size_t count) {
  if (output_ == INVALID_HANDLE_VALUE || output_ == nullptr) return;
  writing_.store(true);
  size_t written = 0;
  while (written < count) {
    DWORD done = 0;
    DWORD wanted = static_cast<DWORD>(std::min<size_t>(count - written, 1u << 30));
    if (!WriteFile(output_, data + written, wanted, &done, nullptr) || done == 0) break;
    written += done;
  }
  writing_.store(false);
}

}  // namespace padout::platform::windows
