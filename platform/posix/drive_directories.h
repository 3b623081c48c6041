// The drives' directories as found at start: each opened once, so that a
// mount over one later, or a name longer than the system takes, changes
// nothing; every name in a drive is looked up relative to its descriptor.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/posix/unique_fd.h"
#include "platform/shared/drive_map.h"

namespace padout::platform::posix {

class DriveDirectories {
 public:
  // The start directory is the one the process stands in, not what its
  // name `startDirectory` leads to now; a root below it is reached from
  // there. Without a name every root is opened by its own.
  explicit DriveDirectories(const DriveMap& drives, const std::string& startDirectory = {});

  // -1 for a drive without a directory; `openError` says why.
  int fd(int drive) const { return fds_[drive].get(); }
  int openError(int drive) const { return errors_[drive]; }

 private:
  std::array<UniqueFd, DriveMap::letters> fds_;
  std::array<int, DriveMap::letters> errors_{};
};

// The directory at `path` from `from` (a descriptor or AT_FDCWD), a name
// too long for one call followed a part at a time; invalid with errno set
// when it cannot be opened.
UniqueFd openDirectoryAt(int from, const std::string& path);

// The mount a descriptor's file lies on, where the system tells it.
std::optional<uint64_t> mountOf(int fd);

}  // namespace padout::platform::posix
