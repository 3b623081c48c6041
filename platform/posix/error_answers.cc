#include "platform/posix/error_answers.h"

#include <cerrno>

namespace padout::platform::posix {

namespace {

struct ErrnoClass {
  int error;
  ErrorClass kind;
};

// A drive gone is every way a device or a file system's driver can vanish
// under an open file: no medium, no device, a FUSE driver that died.
constexpr ErrnoClass errnoClasses[] = {
    {ENOENT, ErrorClass::fileNotFound},
    {ENOTDIR, ErrorClass::pathNotFound},
    {ENAMETOOLONG, ErrorClass::pathNotFound},
    {EMFILE, ErrorClass::tooManyOpenFiles},
    {ENFILE, ErrorClass::tooManyOpenFiles},
    {EBADF, ErrorClass::invalidHandle},
    {ENOSPC, ErrorClass::diskFull},
    {EDQUOT, ErrorClass::diskFull},
    {EFBIG, ErrorClass::diskFull},
    {EROFS, ErrorClass::writeProtected},
    {ENOMEDIUM, ErrorClass::driveGone},
    {ENXIO, ErrorClass::driveGone},
    {ENODEV, ErrorClass::driveGone},
    {ENOTCONN, ErrorClass::driveGone},
    {ESHUTDOWN, ErrorClass::driveGone},
    {ETIMEDOUT, ErrorClass::driveGone},
    {EMEDIUMTYPE, ErrorClass::unknownMedia},
    {EIO, ErrorClass::deviceError},
};

}  // namespace

// The same three values the table maps to diskFull, so the two have to be changed together.
bool isFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

ErrorClass classOfErrno(int error) {
  for (const ErrnoClass& entry : errnoClasses) {
    if (entry.error == error) return entry.kind;
  }
  // EACCES and EPERM have no row because they end here anyway, as does an unlisted value such as
  // ELOOP.
  return ErrorClass::accessDenied;
}

DosAnswer ErrorAnswers::enterCriticalError(const CriticalError& error,
                                           std::optional<uint32_t> valueIfIgnored) {
  return failures_.enterCriticalError(vectors_, error, valueIfIgnored);
}

DosAnswer ErrorAnswers::answerError(int error, int drive, Service service,
                                    std::optional<uint32_t> valueIfIgnored) {
  return answerErrorClass(failures_, vectors_, classOfErrno(error), service, drive, valueIfIgnored);
}

}  // namespace padout::platform::posix
