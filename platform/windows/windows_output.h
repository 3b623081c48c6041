// Standard output on Windows: through the grid as the BIOS teletype writes
// when it is a console, and one buffer written out at each frame.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <memory>

#include "platform/shared/host_video.h"
#include "platform/shared/standard_output.h"
#include "platform/windows/console_display.h"

namespace padout::platform::windows {

class WindowsOutput : public StandardOutput {
 public:
  static constexpr size_t bufferSize = 64 * 1024;

  WindowsOutput(HANDLE output, bool console, HostVideo& video, ConsoleDisplay& display);

  bool isTerminal() const override { return console_; }
  void directConsoleOutput(char character) override;
  void write(const char* data, size_t count) override;
  // Writes out what the buffer holds; a failing write drops it.
  void flush();
  // Inside a write to standard output, which may block on a pipe nobody
  // reads: another thread may then cancel it.
  bool writing() const { return writing_.load(); }

 private:
  void writeOut(const char* data, size_t count);

  HANDLE output_;
  bool console_;
  HostVideo& video_;
  ConsoleDisplay& display_;
  std::unique_ptr<char[]> buffer_;
  size_t buffered_ = 0;
  std::atomic<bool> writing_{false};
};

}  // namespace padout::platform::windows
