// Standard output on Windows: through the grid as the BIOS teletype writes
// when it is a console, and one buffer written out at each frame.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <memory>

#include "platform/shared/buffered_output.h"
#include "platform/shared/host_video.h"
#include "platform/windows/console_display.h"

namespace padout::platform::windows {

class WindowsOutput : public BufferedOutput {
 public:
  // `givingWay` is raised when a break or an end is asked for: a write
  // held up (a pipe nobody reads) then gives way.
  WindowsOutput(HANDLE output, bool console, HostVideo& video, ConsoleDisplay& display,
                const std::atomic<bool>& givingWay)
      : BufferedOutput(console, video), output_(output), display_(display), givingWay_(givingWay) {}

  // Inside a write to standard output, which may block on a pipe nobody
  // reads.
  bool writing() const { return writing_.load(); }

 private:
  struct Writer;

  void writeOut(const char* data, size_t count) override;
  void ringBell() override { display_.ringBell(); }

  HANDLE output_;
  ConsoleDisplay& display_;
  const std::atomic<bool>& givingWay_;
  std::atomic<bool> writing_{false};
  // The thread the bytes are written on, so that the run never waits on
  // them for ever; shared with it, since a held-up write outlives the run.
  std::shared_ptr<Writer> writer_;
  // A write gave way: one is still held up, and nothing more is written.
  bool gaveWay_ = false;
};

}  // namespace padout::platform::windows
