#include "platform/posix/posix_drives.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/tree_usage.h"

namespace padout::platform::posix {

namespace {

bool isAbsolutePath(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string joinedPath(const std::string& directory, std::string_view name) {
  return directory + "/" + std::string(name);
}

bool isDirectoryPath(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

constexpr HostPaths posixPaths{&isAbsolutePath, &joinedPath, &isDirectoryPath};

// A root that does not exist, or is no directory, is left for the file
// services to answer as a path not found; one that cannot be reached is
// a tree that cannot be read.
bool isMissing(int openError) { return openError == ENOENT || openError == ENOTDIR; }

std::string describedErrno(int error) { return std::strerror(error); }

// The tree of each drive is read from the descriptor held for it.
HostTree posixTree(const DriveDirectories& directories) {
  auto missing = [&directories](int drive, const std::string&) {
    return directories.fd(drive) < 0 && isMissing(directories.openError(drive));
  };
  auto usage = [&directories](int drive, const std::string& root, std::string_view leftOut) {
    int rootFd = directories.fd(drive);
    if (rootFd < 0) throw UnreadableTree{root, directories.openError(drive)};
    return treeUsageAt(rootFd, root, leftOut);
  };
  return {missing, usage, &describedErrno};
}

}  // namespace

DriveMap drivesFromSetting(const char* padoutDrives, const std::string& startDirectory) {
  return DriveMap::fromSetting(padoutDrives, startDirectory, posixPaths);
}

void measureSizedDrives(DriveMap& drives, const DriveDirectories& directories,
                        std::string_view fillFileName) {
  platform::measureSizedDrives(drives, fillFileName, posixTree(directories));
}

}  // namespace padout::platform::posix
