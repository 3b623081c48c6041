#include "platform/posix/system_calls.h"

#include <fcntl.h>
#include <unistd.h>

namespace padout::platform::posix {

namespace {

// The library's openat takes its mode only through its variable arguments.
int openatWithMode(int directory, const char* name, int flags, mode_t mode) {
  return ::openat(directory, name, flags, mode);
}

}  // namespace

constinit SystemCalls systemCalls{&openatWithMode, &::write,     &::pwrite,
                                  &::ftruncate,    &::fdatasync, &::fstatvfs};

}  // namespace padout::platform::posix
