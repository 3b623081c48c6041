// For tests: the process's limit on descriptors held for the length of a
// check, counted from the lowest one free.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace padout::platform::posix {

class DescriptorLimit {
 public:
  // A new descriptor takes the lowest number free, and only numbers below
  // the limit are given: with `spare` 0 none can be opened, with 1 one at
  // a time.
  explicit DescriptorLimit(rlim_t spare) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    int lowestFree = fcntl(STDIN_FILENO, F_DUPFD, 0);
    close(lowestFree);
    rlimit limit = saved_;
    limit.rlim_cur = static_cast<rlim_t>(lowestFree) + spare;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit saved_{};
};

}  // namespace padout::platform::posix
