// What "padout --help" and "padout --version" print.
#pragma once

#include <string>
#include <string_view>

#include "platform/host_family.h"

namespace padout {

// The options, the environment settings, the keys and the exit statuses,
// as the host names them.
std::string usageText(platform::HostFamily host);

// "padout " and the version, with a line end.
std::string versionText(std::string_view version);

}  // namespace padout
