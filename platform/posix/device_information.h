// Device information (4400h) of the standard handles on a POSIX host.
#pragma once

#include <cstdint>
#include <optional>

namespace padout::platform::posix {

// Input, output and error: a terminal is the console device, the null
// device (by its device number) the null device, another character device
// a device, a file or a pipe neither. Nothing for a
// descriptor that is not open.
std::optional<uint16_t> standardDeviceInformation(uint16_t handle);

}  // namespace padout::platform::posix
