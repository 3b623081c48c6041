// The BIOS teletype (INT 10h, 0Eh) on the host's grid: a character written
// at the cursor, which moves on; a line feed on the bottom row scrolls.
#pragma once

#include "platform/shared/host_video.h"

namespace padout::platform {

enum class TeletypeEffect { written, bell };

// The bell is left to the display, which rings it at its next frame.
TeletypeEffect teletype(HostVideo& video, char character);

}  // namespace padout::platform
