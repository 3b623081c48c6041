#include "platform/posix/error_answers.h"

#include <cerrno>

namespace padout::platform::posix {

namespace {

// What DOS answers a call whose critical error found no handler.
constexpr uint16_t generalFailure = 0x1F;

std::optional<uint8_t> criticalCodeOf(int error) {
  switch (error) {
    case EROFS: return criticalCode::writeProtected;
    case ENOMEDIUM: case ENXIO: case ENODEV: return criticalCode::notReady;
    case EMEDIUMTYPE: return criticalCode::unknownMedia;
    case EIO: return criticalCode::generalFailure;
    default: return std::nullopt;
  }
}

}  // namespace

bool isFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// A call that ignoring cannot complete, as an open, fails instead, as DOS
// turns ignore into fail where it cannot be taken.
DosAnswer ErrorAnswers::enterCriticalError(const CriticalError& error,
                                           std::optional<uint32_t> valueIfIgnored) {
  failures_.noteCriticalError(error.code);
  CriticalErrorHandler* handler = vectors_.criticalErrorHandler();
  if (handler == nullptr) return fail(generalFailure);
  // Retry and abort are not served: the call fails as it would after fail.
  if (handler->onCriticalError(error) == CriticalAnswer::ignore && valueIfIgnored) {
    return DosAnswer::success(*valueIfIgnored);
  }
  return fail(dosError::failOnCriticalError);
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
