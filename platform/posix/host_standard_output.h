// Standard output on the host: through the grid as the BIOS teletype writes
// when it is a terminal, and one buffer written out at each frame.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <memory>

#include "platform/posix/host_video.h"
#include "platform/posix/standard_output.h"
#include "platform/posix/terminal_display.h"
#include "platform/posix/yielding_writer.h"

namespace padout::platform::posix {

class HostStandardOutput : public StandardOutput {
 public:
  static constexpr size_t bufferSize = 64 * 1024;

  HostStandardOutput(bool terminal, HostVideo& video, TerminalDisplay& display,
                     int fd = STDOUT_FILENO);

  bool isTerminal() const override { return terminal_; }
  void directConsoleOutput(char character) override;
  void write(const char* data, size_t count) override;
  // Writes out what the buffer holds; a failing write drops it, and so does
  // one held up when the run is asked to end.
  void flush();

 private:
  void teletype(char character);
  void lineFeed(CursorPosition& cursor);
  void writeOut(const char* data, size_t count);

  bool terminal_;
  HostVideo& video_;
  TerminalDisplay& display_;
  YieldingWriter writer_;
  std::unique_ptr<char[]> buffer_;
  size_t buffered_ = 0;
};

}  // namespace padout::platform::posix
