// padout_faultfs mounted on a fresh directory for the life of the object.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/mounts.h"

namespace padout::tests {

class FaultFsMount {
 public:
  // `options` are padout_faultfs's own, e.g. {"--fail", "write:1:EIO"} or
  // {"--delay-us", "2000"} for a slow drive.
  FaultFsMount(const std::string& faultfsBinary, const std::vector<std::string>& options);
  ~FaultFsMount();
  FaultFsMount(const FaultFsMount&) = delete;
  FaultFsMount& operator=(const FaultFsMount&) = delete;

  bool available() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  const std::string& path() const { return point_.path(); }

 private:
  void start(const std::string& faultfsBinary, const std::vector<std::string>& options);
  void waitUntilMounted(dev_t unmountedDevice);
  void unmount();
  bool reapWithin(int milliseconds);
  std::string logText() const;

  MountPoint point_;
  std::string logPath_;
  pid_t pid_ = -1;
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace padout::tests
