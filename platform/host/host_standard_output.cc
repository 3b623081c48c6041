#include "platform/host/host_standard_output.h"

#include <poll.h>

#include <cerrno>
#include <cstring>

#include "platform/host/bios_teletype.h"

namespace padout::platform::host {

HostStandardOutput::HostStandardOutput(bool terminal, HostVideo& video,
                                       TerminalDisplay& display, int fd)
    : terminal_(terminal),
      video_(video),
      display_(display),
      fd_(fd),
      buffer_(std::make_unique<char[]>(bufferSize)) {}

void HostStandardOutput::directConsoleOutput(char character) {
  if (!terminal_) {
    write(&character, 1);
  } else if (teletype(video_, character) == TeletypeEffect::bell) {
    display_.ringBell();
  }
}

void HostStandardOutput::write(const char* data, size_t count) {
  if (buffered_ + count > bufferSize) flush();
  if (count > bufferSize) {
    writeOut(data, count);
    return;
  }
  std::memcpy(buffer_.get() + buffered_, data, count);
  buffered_ += count;
}

void HostStandardOutput::flush() {
  writeOut(buffer_.get(), buffered_);
  buffered_ = 0;
}

void HostStandardOutput::writeOut(const char* data, size_t count) {
  size_t written = 0;
  while (written < count) {
    ssize_t done = ::write(fd_, data + written, count - written);
    if (done > 0) {
      written += static_cast<size_t>(done);
    } else if (done < 0 && errno == EAGAIN) {
      pollfd ready{fd_, POLLOUT, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return;
    } else if (done < 0 && errno != EINTR) {
      // DOS ignores a failing write; so does the program.
      return;
    }
  }
}

}  // namespace padout::platform::host
