#include "platform/posix/core_files.h"

#include <gtest/gtest.h>

namespace padout::platform::posix {
namespace {

TEST(CorePlace, FollowsTheKernelsPattern) {
  struct Case {
    const char* pattern;
    bool file;
    const char* directory;
  };
  const Case cases[] = {
      {"core", true, "."},
      {"core.%e.%p", true, "."},
      {"cores/core", true, "cores"},
      {"/var/crash/core.%p", true, "/var/crash"},
      {"/core", true, "/"},
      // Decided per crash: it may be anywhere.
      {"/var/crash/%e/core", true, ""},
      {"|/usr/lib/systemd/systemd-coredump %P", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    CorePlace place = corePlaceOf(c.pattern);
    EXPECT_EQ(place.file, c.file);
    EXPECT_EQ(place.directory, c.directory);
  }
}

}  // namespace
}  // namespace padout::platform::posix
