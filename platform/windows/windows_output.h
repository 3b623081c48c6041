// Standard output on Windows: through the grid as the BIOS teletype writes
// when it is a console, and one buffer written out at each frame.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>

#include "platform/shared/buffered_output.h"
#include "platform/shared/host_video.h"
#include "platform/windows/console_display.h"
#include "platform/windows/giving_way_writer.h"

namespace padout::platform::windows {

class WindowsOutput : public BufferedOutput {
 public:
  // A write held up (a pipe nobody reads) gives way to a break or an end
  // asked for after it began.
  WindowsOutput(HANDLE output, bool console, HostVideo& video, ConsoleDisplay& display,
                const EndRequests& requests)
      : BufferedOutput(console, video), display_(display) {
    if (output != INVALID_HANDLE_VALUE && output != nullptr) {
      writer_.emplace(output, false, requests);
    }
  }

 private:
  void writeOut(const char* data, size_t count) override;
  void ringBell() override { display_.ringBell(); }

  ConsoleDisplay& display_;
  // Failed writes are ignored, as DOS ignores them.
  std::optional<GivingWayWriter> writer_;
};

}  // namespace padout::platform::windows
