// The machine's beat on every host: the display is drawn once a frame, and
// a wait that may hold the run up looks for a break or an end once a frame.
#pragma once

#include <chrono>

namespace padout::platform {

inline constexpr int framePeriodMilliseconds = 40;
inline constexpr std::chrono::milliseconds framePeriod{framePeriodMilliseconds};

}  // namespace padout::platform
