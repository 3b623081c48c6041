// Standard output as the host's DOS sees it: the terminal, through the video
// grid, or one buffer that the display's frame flushes when redirected.
#pragma once

#include <cstddef>

namespace padout::platform {

class StandardOutput {
 public:
  virtual ~StandardOutput() = default;
  // Standard output is a terminal.
  virtual bool isTerminal() const = 0;
  // DOS 06h: on a terminal, into the grid at the BIOS cursor as the BIOS
  // teletype would (BEL rings the terminal); redirected, into the buffer.
  virtual void directConsoleOutput(char character) = 0;
  // DOS 40h on handle 1 or 2: into the buffer, whatever standard output is.
  // Failed writes are ignored, as DOS ignores them.
  virtual void write(const char* data, size_t count) = 0;
};

}  // namespace padout::platform
