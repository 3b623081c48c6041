// Standard output on the host: through the grid as the BIOS teletype writes
// when it is a terminal, and one buffer written out at each frame.
#pragma once

#include <unistd.h>

#include <cstddef>

#include "platform/posix/giving_way_writer.h"
#include "platform/posix/terminal_display.h"
#include "platform/shared/buffered_output.h"
#include "platform/shared/host_video.h"

namespace padout::platform::posix {

// A failing write drops what it was given, and so does one held up when
// the run is asked to end.
class PosixStandardOutput : public BufferedOutput {
 public:
  PosixStandardOutput(bool terminal, HostVideo& video, TerminalDisplay& display,
                      int fd = STDOUT_FILENO)
      : BufferedOutput(terminal, video), display_(display), writer_(fd) {}

 private:
  void writeOut(const char* data, size_t count) override { writer_.write(data, count); }
  void ringBell() override { display_.ringBell(); }

  TerminalDisplay& display_;
  GivingWayWriter writer_;
};

}  // namespace padout::platform::posix
