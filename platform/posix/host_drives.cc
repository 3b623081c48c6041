/*
 * Builds the drive map from the setting, measures the drives that have a size, then keeps count of
 * their space as files change. SizedDriveUsage does not read the tree again: it corrects the usage
 * found at start by the files it tracks. A file has to be tracked before farthest, grewTo or
 * setSize is called for it, and its drive must have a size, since roomLeft reads that size
 * unchecked.
 */
#include "platform/posix/host_drives.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/case_mapping.h"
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

[[noreturn]] void rejectUnreadable(int drive, const UnreadableTree& tree) {
  std::string letter(1, static_cast<char>('A' + drive));
  throw DriveMapError("PADOUT_DRIVES: drive " + letter + ": cannot read \"" +
                      shownEscaped(tree.directory) + "\" (" + std::strerror(tree.error) +
                      "), so its free space is not known");
}

}  // namespace

DriveMap drivesFromSetting(const char* padoutDrives, std::string startDirectory) {
  return DriveMap::fromSetting(padoutDrives, std::move(startDirectory), posixPaths);
}

DriveMap drivesFromEnvironment(const char* padoutDrives, std::string startDirectory,
                               std::string_view fillFileName) {
  DriveMap drives = drivesFromSetting(padoutDrives, std::move(startDirectory));
  measureSizedDrives(drives, fillFileName);
  return drives;
}

void measureSizedDrives(DriveMap& drives, std::string_view fillFileName) {
  measureSizedDrives(drives, DriveDirectories(drives), fillFileName);
}

void measureSizedDrives(DriveMap& drives, const DriveDirectories& directories,
                        std::string_view fillFileName) {
  for (int drive = 0; drive < DriveMap::letters; ++drive) {
    MappedDrive* mapped = drives.find(drive);
    if (mapped == nullptr || !mapped->size) continue;
    // Set before a missing root is skipped, because track takes an empty name here to mean that
    // the drive was never measured.
    mapped->usageLeavesOut = raisedLetters(fillFileName);
    int rootFd = directories.fd(drive);
    if (rootFd < 0 && isMissing(directories.openError(drive))) continue;
    try {
      // Thrown inside the try so that a root that cannot be opened is refused with the same
      // message as an unreadable tree.
      if (rootFd < 0) throw UnreadableTree{mapped->root, directories.openError(drive)};
      mapped->startUsage = treeUsageAt(rootFd, mapped->root, fillFileName);
    } catch (const UnreadableTree& tree) {
      rejectUnreadable(drive, tree);
    }
  }
}

bool SizedDriveUsage::isSized(int drive) const {
  const MappedDrive* mapped = drives_.find(drive);
  return mapped != nullptr && mapped->size;
}

void SizedDriveUsage::track(int drive, FileId file, const std::string& name,
                            std::optional<uint64_t> sizeFound, uint64_t size) {
  // A file opened again keeps its entry, so inStartUsage stays as the first open set it.
  auto [tracked, isNew] = files_[drive].try_emplace(file);
  // The start usage counted what the tree held, the file it leaves out
  // apart; a drive never measured counted nothing.
  const std::string& leftOut = drives_.find(drive)->usageLeavesOut;
  if (isNew && sizeFound && !leftOut.empty() && raisedLetters(name) != leftOut) {
    tracked->second.inStartUsage = *sizeFound;
  }
  tracked->second.size = size;
}

uint64_t SizedDriveUsage::farthest(int drive, FileId file) {
  // On a drive of 4096 bytes that started with 700, all in this file, growth to 1000 leaves 4096 -
  // (700 + 1000 - 700) = 3096, so the file may reach 1000 + 3096 = 4096.
  return files_[drive][file].size + roomLeft(drive);
}

void SizedDriveUsage::grewTo(int drive, FileId file, uint64_t end) {
  uint64_t& size = files_[drive][file].size;
  // A write that ends inside the file must not shrink it; setSize is what lowers the size.
  size = std::max(size, end);
}

void SizedDriveUsage::setSize(int drive, FileId file, uint64_t size) {
  files_[drive][file].size = size;
}

uint64_t SizedDriveUsage::roomLeft(int drive) const {
  const MappedDrive& mapped = *drives_.find(drive);
  // Files this program changed count at their present size instead.
  auto used = static_cast<int64_t>(mapped.startUsage);
  for (const auto& [id, file] : files_[drive]) {
    used += static_cast<int64_t>(file.size) - static_cast<int64_t>(file.inStartUsage);
  }
  uint64_t size = *mapped.size;
  // Usage can fall below zero when a file that grew after the measuring is cut: 700 + 0 - 900 =
  // -200 leaves the whole size free. Usage above the size leaves 0, as min keeps the subtraction
  // from wrapping.
  return used <= 0 ? size : size - std::min(size, static_cast<uint64_t>(used));
}

}  // namespace padout::platform::posix
