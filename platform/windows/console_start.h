// How padout.exe was started: typed in a shell's console, or by a
// double-click (Explorer, a shortcut, the Run box, `start`), in a console
// that Windows made for it alone and closes the moment the run ends.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace padout::platform::windows {

// GetConsoleProcessList's shape, so that a test can stand in for it.
using ConsoleProcessList = std::function<DWORD(DWORD* processes, DWORD size)>;

// Given no argument, and the only process of its console: a shell that
// started it would share the console, and a run with no console at all
// (output to a file, a service) has none to share.
bool startedByDoubleClick(const std::vector<std::string>& arguments,
                          const ConsoleProcessList& processList);

// Writes `text` at the console's cursor and waits for a key pressed there,
// so that a window Windows made for the run stays until it was read.
void holdTheWindowUntilAKey(std::wstring_view text);

}  // namespace padout::platform::windows
