// The kind of host the program runs on, for the few texts that tell a user
// how that host is used (its paths, keys and documents).
#pragma once

#include <cstdint>

namespace padout::platform {

enum class HostFamily : uint8_t { posix, windows };

}  // namespace padout::platform
