// Real file systems for tests of the binary: a directory of their own, a
// tmpfs of a chosen size, a read-only view of a directory. Where the test
// may not mount, the mount is not available and says why.
#pragma once

#include <cstddef>
#include <string>

#include "tests/temp_dir.h"

namespace padout::tests {

// An empty directory to mount on; removed (never its contents) at the end.
class MountPoint {
 public:
  MountPoint();
  ~MountPoint();
  MountPoint(const MountPoint&) = delete;
  MountPoint& operator=(const MountPoint&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Why this process may not mount, or empty when it may. A process that is
// not root tries once to enter a user and mount namespace of its own.
std::string mountRefusal();

class Mount {
 public:
  ~Mount();
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

  bool available() const { return attached_ && reason_.empty(); }
  const std::string& reason() const { return reason_; }
  const std::string& path() const { return point_.path(); }

 protected:
  Mount() = default;
  // Runs mount(2) on the mount point; on failure records the reason.
  bool attach(const char* source, const char* type, unsigned long flags, const std::string& data,
              const std::string& what);

 private:
  MountPoint point_;
  bool attached_ = false;
  std::string reason_;
};

class TmpfsMount : public Mount {
 public:
  explicit TmpfsMount(std::size_t sizeBytes);
};

// The source directory seen through a read-only bind mount.
class ReadOnlyMount : public Mount {
 public:
  explicit ReadOnlyMount(const std::string& sourceDir);
};

}  // namespace padout::tests
