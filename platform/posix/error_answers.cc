#include "platform/posix/error_answers.h"

#include <cerrno>

namespace padout::platform::posix {

namespace {

std::optional<uint8_t> criticalCodeOf(int error) {
  switch (error) {
    case EROFS: return criticalCode::writeProtected;
    case ENOMEDIUM: case ENXIO: case ENODEV: case ENOTCONN: case ESHUTDOWN:
      return criticalCode::notReady;
    case EMEDIUMTYPE: return criticalCode::unknownMedia;
    case EIO: return criticalCode::generalFailure;
    default: return std::nullopt;
  }
}

}  // namespace

bool isFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

DosAnswer ErrorAnswers::enterCriticalError(const CriticalError& error,
                                           std::optional<uint32_t> valueIfIgnored) {
  return failures_.enterCriticalError(vectors_, error, valueIfIgnored);
}

// Errors outside the classes the program tells apart answer access denied,
// the refusal it treats most generally.
DosAnswer ErrorAnswers::answerError(int error, int drive, Service service,
                                    std::optional<uint32_t> valueIfIgnored) {
  if (std::optional<uint8_t> code = criticalCodeOf(error)) {
    return enterCriticalError({true, *code, 0, static_cast<uint8_t>(drive)}, valueIfIgnored);
  }
  switch (error) {
    case ENOENT:
      return fail(service == Service::open ? dosError::fileNotFound : dosError::pathNotFound);
    case ENOTDIR: case ENAMETOOLONG:
      return fail(dosError::pathNotFound);
    case EMFILE: case ENFILE:
      return fail(dosError::tooManyOpenFiles);
    case EBADF:
      return fail(dosError::invalidHandle);
    case ENOSPC: case EDQUOT:
      if (service == Service::create) return fail(dosError::accessDenied, dosError::cannotMake);
      return fail(dosError::accessDenied);
    default:
      return fail(dosError::accessDenied);
  }
}

}  // namespace padout::platform::posix
