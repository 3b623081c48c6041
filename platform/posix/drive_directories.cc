/*
 * Opens one descriptor for each mapped drive's root, and keeps errno for a root that fails. Roots
 * at or below the start directory are opened relative to the working directory, others by their
 * full name. A name the system finds too long is walked one part at a time.
 */
#include "platform/posix/drive_directories.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>

namespace padout::platform::posix {

namespace {

constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

UniqueFd openPartByPart(int from, std::string_view path) {
  bool absolute = path.starts_with('/');
  UniqueFd at(
      openat(absolute ? AT_FDCWD : from, absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  while (at.valid() && !path.empty()) {
    size_t slash = path.find('/');
    std::string part(path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    // Doubled or trailing slashes leave empty parts: /a//b/ opens /, a and b.
    if (part.empty()) continue;
    at = UniqueFd(openat(at.get(), part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  if (!at.valid()) return at;
  // An O_PATH descriptor only serves for lookups, so the directory reached is opened again for
  // reading.
  return UniqueFd(openat(at.get(), ".", directoryFlags));
}

UniqueFd openRoot(const std::string& root, const std::string& startDirectory) {
  if (!startDirectory.empty()) {
    if (root == startDirectory) return UniqueFd(open(".", directoryFlags));
    // The closing slash keeps /srv/disk2 from counting as below /srv/disk, while /srv/disk/c is
    // opened as c.
    std::string below = startDirectory.ends_with('/') ? startDirectory : startDirectory + "/";
    if (root.starts_with(below)) return openDirectoryAt(AT_FDCWD, root.substr(below.size()));
  }
  return openDirectoryAt(AT_FDCWD, root);
}

}  // namespace

UniqueFd openDirectoryAt(int from, const std::string& path) {
  UniqueFd opened(openat(from, path.c_str(), directoryFlags));
  if (opened.valid() || errno != ENAMETOOLONG) return opened;
  return openPartByPart(from, path);
}

DriveDirectories::DriveDirectories(const DriveMap& drives, const std::string& startDirectory) {
  for (int drive = 0; drive < DriveMap::letters; ++drive) {
    const MappedDrive* mapped = drives.find(drive);
    if (mapped == nullptr) continue;
    fds_[drive] = openRoot(mapped->root, startDirectory);
    if (!fds_[drive].valid()) errors_[drive] = errno;
  }
}

std::optional<uint64_t> mountOf(int fd) {
  struct statx status {};
  if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &status) != 0 ||
      (status.stx_mask & STATX_MNT_ID) == 0) {
    return std::nullopt;
  }
  return status.stx_mnt_id;
}

}  // namespace padout::platform::posix
