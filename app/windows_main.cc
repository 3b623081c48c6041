// The padout command on Windows.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/whole_run.h"
#include "cmdline/host_options.h"
#include "common/exit_status.h"
#include "fillfile/fill_file.h"
#include "platform/shared/drive_map.h"
#include "platform/windows/console_start.h"
#include "platform/windows/windows_drives.h"
#include "platform/windows/windows_machine.h"
#include "platform/windows/windows_text.h"

namespace {

namespace windows = padout::platform::windows;

// The arguments as Windows splits the command line, in UTF-8.
std::vector<std::string> arguments() {
  std::vector<std::string> found;
  // Nothing is dropped from the list here, where the POSIX main starts at argv + 1. The program
  // name must already be left out, as hostRequestOf takes a help request only from a list of one.
  for (const std::wstring& argument : windows::argumentsOf(GetCommandLineW())) {
    found.push_back(windows::narrowed(argument));
  }
  return found;
}

// As it stands, without the line ends a text stream would change; answers
// whether all of it was written.
bool writeStandard(DWORD which, std::string_view text) {
  HANDLE stream = GetStdHandle(which);
  // Windows gives a null handle to a process without that standard stream and INVALID_HANDLE_VALUE
  // when the lookup fails, so neither may reach WriteFile.
  if (stream == INVALID_HANDLE_VALUE || stream == nullptr) return false;
  while (!text.empty()) {
    DWORD written = 0;
    // A call may take only part of the text, and the loop then goes on with the rest. A success
    // that wrote nothing counts as a failure, or the loop might never end.
    if (!WriteFile(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written == 0) {
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}

// The whole answer, or a status that says its text was not written.
int give(const padout::HostAnswer& reply) {
  writeStandard(STD_ERROR_HANDLE, reply.errors);
  if (writeStandard(STD_OUTPUT_HANDLE, reply.output)) return reply.status;
  writeStandard(STD_ERROR_HANDLE, "padout: cannot write the " + reply.outputName + " text\n");
  return padout::exitStatus::answerNotWritten;
}

// The run with `tail` as its command tail, from the drives' setting on.
int run(std::vector<std::string> tail) {
  std::wstring start = windows::currentDirectory();
  padout::platform::DriveMap map;
  try {
    std::optional<std::string> setting = windows::environmentValue(L"PADOUT_DRIVES");
    map = windows::measuredDrivesFromSetting(setting ? setting->c_str() : nullptr,
                                             windows::narrowed(start), padout::fillFileName);
  } catch (const padout::platform::DriveMapError& error) {
    writeStandard(STD_ERROR_HANDLE, std::string("padout: ") + error.what() + "\n");
    return padout::exitStatus::badSetting;
  }
  std::optional<std::wstring> printer;
  if (std::optional<std::string> named = windows::environmentValue(L"PADOUT_PRINTER");
      named && !named->empty()) {
    printer = windows::widened(*named);
  }
  // Windows' letters are asked for only where the current directory is on a
  // share, the one place they are needed: Wine walks all its devices for them.
  uint32_t letters = windows::shareRootOf(start).empty() ? 0 : GetLogicalDrives();
  windows::WindowsMachine machine(windows::WindowsDrives(std::move(map), start, letters),
                                  std::move(tail), std::move(printer));
  return padout::wholeRun(machine);
}

constexpr std::wstring_view doubleClickNote =
    L"Nothing was filled: run padout in cmd or PowerShell (see README-Windows.txt).\r\n"
    L"Press any key to close this window.";

}  // namespace

int main() {
  std::vector<std::string> tail = arguments();
  std::optional<padout::HostAnswer> reply = padout::hostAnswerTo(
      tail, padout::platform::HostFamily::windows, PADOUT_VERSION,
      [](const std::string& argument) { return padout::platform::shownEscaped(argument, true); });
  if (reply) return give(*reply);
  // A double-click would fill the drive of padout.exe's folder, and the
  // window would close before anyone read a word: the help screen instead.
  if (!windows::startedByDoubleClick(tail, GetConsoleProcessList)) return run(std::move(tail));
  int status = run({"/?"});
  windows::holdTheWindowUntilAKey(doubleClickNote);
  return status;
}
