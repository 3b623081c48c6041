// Text between the program's one-byte strings and Windows' wide ones.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace padout::platform::windows {

// Settings and directories travel as UTF-8 inside the program.
std::wstring widened(std::string_view utf8);
std::string narrowed(std::wstring_view wide);

// An environment variable, or nothing when it is unset.
std::optional<std::string> environmentValue(const wchar_t* name);

// The process's current directory.
std::wstring currentDirectory();

}  // namespace padout::platform::windows
