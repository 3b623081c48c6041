// Standard output on Windows: through the grid as the BIOS teletype writes
// when it is a console, and one buffer written out at each frame.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>

#include "platform/shared/buffered_output.h"
#include "platform/shared/host_video.h"
#include "platform/windows/console_display.h"

namespace padout::platform::windows {

class WindowsOutput : public BufferedOutput {
 public:
  WindowsOutput(HANDLE output, bool console, HostVideo& video, ConsoleDisplay& display)
      : BufferedOutput(console, video), output_(output), display_(display) {}

  // Inside a write to standard output, which may block on a pipe nobody
  // reads: another thread may then cancel it.
  bool writing() const { return writing_.load(); }

 private:
  void writeOut(const char* data, size_t count) override;
  void ringBell() override { display_.ringBell(); }

  HANDLE output_;
  ConsoleDisplay& display_;
  std::atomic<bool> writing_{false};
};

}  // namespace padout::platform::windows
