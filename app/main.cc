// The padout command on a POSIX host.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cmdline/usage.h"
#include "common/exit_status.h"
#include "driver/program.h"
#include "platform/host/drive_map.h"
#include "platform/host/host_machine.h"

namespace {

std::string startDirectory() {
  std::vector<char> path(4096);
  while (getcwd(path.data(), path.size()) == nullptr) {
    if (path.size() > (1u << 20)) return ".";
    path.resize(path.size() * 2);
  }
  return path.data();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 1 && arguments[0] == "--help") {
    std::fputs(padout::usageText().c_str(), stdout);
    return padout::exitStatus::success;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    std::fputs(padout::versionText(PADOUT_VERSION).c_str(), stdout);
    return padout::exitStatus::success;
  }
  padout::platform::host::DriveMap drives;
  try {
    drives = padout::platform::host::DriveMap::fromEnvironment(std::getenv("PADOUT_DRIVES"),
                                                               startDirectory());
  } catch (const padout::platform::host::DriveMapError& error) {
    std::fprintf(stderr, "padout: %s\n", error.what());
    return padout::exitStatus::badSetting;
  }
  padout::platform::host::HostMachine machine(std::move(drives), std::move(arguments));
  int status = 0;
  try {
    status = padout::Program(machine).run();
  } catch (...) {
    // Whatever escapes, the terminal and the signals are put back first.
    machine.shutdown();
    throw;
  }
  machine.shutdown();
  return status;
}
