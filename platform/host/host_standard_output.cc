/*
 * Gathers output in one fixed buffer and passes it to the writer when the next piece would not fit
 * or flush is called; on a terminal, direct console characters bypass it and are drawn on the
 * video grid.
 */
#include "platform/host/host_standard_output.h"

#include <cstring>

#include "platform/shared/bios_teletype.h"

namespace padout::platform::host {

HostStandardOutput::HostStandardOutput(bool terminal, HostVideo& video,
                                       TerminalDisplay& display, int fd)
    : terminal_(terminal),
      video_(video),
      display_(display),
      writer_(fd),
      buffer_(std::make_unique<char[]>(bufferSize)) {}

void HostStandardOutput::directConsoleOutput(char character) {
  if (!terminal_) {
    write(&character, 1);
  } else if (teletype(video_, character) == TeletypeEffect::bell) {
    display_.ringBell();
  }
}

void HostStandardOutput::write(const char* data, size_t count) {
  // Flushing first keeps the order when an oversized piece is then written directly. A piece of
  // exactly bufferSize still goes into the emptied buffer.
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

// DOS ignores a failing write; so does the program.
void HostStandardOutput::writeOut(const char* data, size_t count) { writer_.write(data, count); }

}  // namespace padout::platform::host
