#include "platform/posix/error_answers.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace padout::platform::posix {
namespace {

// The same kinds of fault as the Windows host sorts its codes into: a drive
// gone in any of the ways Linux tells it is not ready, as on Windows.
TEST(ErrnoClasses, AreTheKindsOfFaultTheProgramTellsApart) {
  struct Case {
    int error;
    ErrorClass kind;
  };
  const Case cases[] = {
      {ENOENT, ErrorClass::fileNotFound},      {ENOTDIR, ErrorClass::pathNotFound},
      {EMFILE, ErrorClass::tooManyOpenFiles},  {EACCES, ErrorClass::accessDenied},
      {EPERM, ErrorClass::accessDenied},       {EBADF, ErrorClass::invalidHandle},
      {ENOSPC, ErrorClass::diskFull},          {EDQUOT, ErrorClass::diskFull},
      {EROFS, ErrorClass::writeProtected},     {ENOMEDIUM, ErrorClass::driveGone},
      {ENXIO, ErrorClass::driveGone},          {ENODEV, ErrorClass::driveGone},
      {ENOTCONN, ErrorClass::driveGone},       {ESHUTDOWN, ErrorClass::driveGone},
      {EMEDIUMTYPE, ErrorClass::unknownMedia}, {EIO, ErrorClass::deviceError},
      {EFBIG, ErrorClass::diskFull},           {ELOOP, ErrorClass::accessDenied},
  };
  for (const Case& c : cases) EXPECT_EQ(classOfErrno(c.error), c.kind) << "errno " << c.error;
}

}  // namespace
}  // namespace padout::platform::posix
