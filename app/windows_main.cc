// The padout command on Windows.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/whole_run.h"
#include "cmdline/host_options.h"
#include "cmdline/usage.h"
#include "common/exit_status.h"
#include "fillfile/fill_file.h"
#include "platform/shared/drive_map.h"
#include "platform/windows/windows_drives.h"
#include "platform/windows/windows_machine.h"
#include "platform/windows/windows_text.h"

namespace {

namespace windows = padout::platform::windows;

// The arguments as Windows splits the command line, in UTF-8.
std::vector<std::string> arguments() {
  std::vector<std::string> found;
  for (const std::wstring& argument : windows::argumentsOf(GetCommandLineW())) {
    found.push_back(windows::narrowed(argument));
  }
  return found;
}

// As it stands, without the line ends a text stream would change; answers
// whether all of it was written.
bool writeStandard(DWORD which, std::string_view text) {
  HANDLE stream = GetStdHandle(which);
  if (stream == INVALID_HANDLE_VALUE || stream == nullptr) return false;
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written == 0) {
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}

// The whole text or a status that says it was not written.
int answer(std::string_view text, const char* what) {
  if (writeStandard(STD_OUTPUT_HANDLE, text)) return padout::exitStatus::success;
  writeStandard(STD_ERROR_HANDLE, std::string("padout: cannot write the ") + what + " text\n");
  return padout::exitStatus::answerNotWritten;
}

}  // namespace

int main() {
  std::vector<std::string> tail = arguments();
  padout::HostRequest request = padout::hostRequestOf(tail);
  switch (request.kind) {
    case padout::HostRequest::Kind::help:
      return answer(padout::usageText(padout::platform::HostFamily::windows), "help");
    case padout::HostRequest::Kind::version:
      return answer(padout::versionText(PADOUT_VERSION), "version");
    case padout::HostRequest::Kind::refused: {
      std::string shown = padout::platform::shownEscaped(request.refused, true);
      writeStandard(STD_ERROR_HANDLE, padout::refusalLine(request.refused, shown) + "\n");
      return padout::exitStatus::unknownOption;
    }
    case padout::HostRequest::Kind::run:
      break;
  }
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
  windows::WindowsMachine machine(windows::WindowsDrives(std::move(map), start, GetLogicalDrives()),
                                  std::move(tail), std::move(printer));
  return padout::wholeRun(machine);
}
