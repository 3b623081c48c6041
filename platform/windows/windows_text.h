// Text between the program's one-byte strings and Windows' wide ones.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace padout::platform::windows {

// Settings and directories travel as UTF-8 inside the program.
std::wstring widened(std::string_view utf8);
std::string narrowed(std::wstring_view wide);

// An environment variable, or nothing when it is unset.
std::optional<std::string> environmentValue(const wchar_t* name);

// The arguments after the program's name, split by Windows' own rules for
// a command line (blanks, quotes, backslashes before a quote). Not asked of
// Windows, whose splitter loads a library that costs every start.
std::vector<std::wstring> argumentsOf(std::wstring_view commandLine);

// The process's current directory.
std::wstring currentDirectory();

}  // namespace padout::platform::windows
