#include "platform/shared/buffered_output.h"

#include <cstring>

#include "platform/shared/bios_teletype.h"

namespace padout::platform {

BufferedOutput::BufferedOutput(bool console, HostVideo& video)
    : console_(console), video_(video), buffer_(std::make_unique<char[]>(bufferSize)) {}

void BufferedOutput::directConsoleOutput(char character) {
  if (!console_) {
    write(&character, 1);
  } else if (teletype(video_, character) == TeletypeEffect::bell) {
    ringBell();
  }
}

void BufferedOutput::write(const char* data, size_t count) {
  // A piece this large costs a copy more than the write it would save.
  bool large = count >= bufferSize / 2;
  // Held bytes leave first, which keeps the order. 40000 bytes skip the buffer; 30000 are copied,
  // after a flush if more than 35536 are held.
  if (large || buffered_ + count > bufferSize) flush();
  if (large) {
    writeOut(data, count);
    return;
  }
  std::memcpy(buffer_.get() + buffered_, data, count);
  buffered_ += count;
}

// Nothing buffered is nothing written: on Windows every write goes through a
// thread of its own, started by the first.
void BufferedOutput::flush() {
  if (buffered_ == 0) return;
  writeOut(buffer_.get(), buffered_);
  buffered_ = 0;
}

}  // namespace padout::platform
