// The padout command on a POSIX host.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/whole_run.h"
#include "cmdline/usage.h"
#include "common/exit_status.h"
#include "fillfile/fill_file.h"
#include "platform/posix/host_drives.h"
#include "platform/posix/host_machine.h"
#include "platform/posix/standard_descriptors.h"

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
  bool standardOpen = padout::platform::posix::openClosedStandardDescriptors();
  if (!standardOpen) return padout::exitStatus::startupRefused;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 1 && arguments[0] == "--help") {
    std::fputs(padout::usageText(padout::platform::HostFamily::posix).c_str(), stdout);
    return padout::exitStatus::success;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    std::fputs(padout::versionText(PADOUT_VERSION).c_str(), stdout);
    return padout::exitStatus::success;
  }
  padout::platform::DriveMap drives;
  try {
    drives = padout::platform::posix::drivesFromEnvironment(std::getenv("PADOUT_DRIVES"),
                                                            startDirectory(), padout::fillFileName);
  } catch (const padout::platform::DriveMapError& error) {
    std::fprintf(stderr, "padout: %s\n", error.what());
    return padout::exitStatus::badSetting;
  }
  padout::platform::posix::HostMachine machine(std::move(drives), std::move(arguments));
  return padout::wholeRun(machine);
}
