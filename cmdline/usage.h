// What "padout --help" and "padout --version" print.
#pragma once

#include <string>
#include <string_view>

namespace padout {

// The options, the environment settings, the keys and the exit statuses.
std::string usageText();

// "padout " and the version, with a line end.
std::string versionText(std::string_view version);

}  // namespace padout
