#include "platform/posix/core_files.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>

namespace padout::platform::posix {

namespace {

// Unreadable, it is the kernel's own default: "core" in the start directory.
std::string kernelCorePattern() {
  std::ifstream file("/proc/sys/kernel/core_pattern");
  std::string pattern;
  if (!std::getline(file, pattern) || pattern.empty()) return "core";
  return pattern;
}

// A directory that is not there takes no core file.
bool onAnyDrive(const std::string& directory, const DriveDirectories& directories) {
  struct stat place {};
  if (::stat(directory.c_str(), &place) != 0) return false;
  for (int drive = 0; drive < DriveMap::letters; ++drive) {
    struct stat root {};
    if (directories.fd(drive) >= 0 && ::fstat(directories.fd(drive), &root) == 0 &&
        root.st_dev == place.st_dev) {
      return true;
    }
  }
  return false;
}

}  // namespace

CorePlace corePlaceOf(const std::string& pattern) {
  if (!pattern.empty() && pattern.front() == '|') return {false, ""};
  size_t slash = pattern.rfind('/');
  if (slash == std::string::npos) return {true, "."};
  std::string directory = slash == 0 ? "/" : pattern.substr(0, slash);
  if (directory.find('%') != std::string::npos) return {true, ""};
  return {true, directory};
}

void keepCoresOffDrives(const DriveDirectories& directories) {
  CorePlace place = corePlaceOf(kernelCorePattern());
  if (!place.file) return;
  if (!place.directory.empty() && !onAnyDrive(place.directory, directories)) return;
  rlimit core{};
  if (getrlimit(RLIMIT_CORE, &core) != 0) return;
  core.rlim_cur = 0;
  setrlimit(RLIMIT_CORE, &core);
}

}  // namespace padout::platform::posix
