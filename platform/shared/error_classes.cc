/*
 * Sorts each failure class into one of two paths. Device faults go first, through the
 * critical-error handler, and every class left over is refused with a failure code. Both paths run
 * through the same FailureAnswers object, which keeps the extended error of the last failure it
 * answered.
 */
#include "platform/shared/error_classes.h"

namespace padout::platform {

std::optional<uint8_t> criticalCodeOf(ErrorClass kind) {
  switch (kind) {
    case ErrorClass::writeProtected:
      return criticalCode::writeProtected;
    case ErrorClass::unknownUnit:
      return criticalCode::unknownUnit;
    case ErrorClass::driveGone:
      return criticalCode::notReady;
    case ErrorClass::unknownMedia:
      return criticalCode::unknownMedia;
    case ErrorClass::outOfPaper:
      return criticalCode::outOfPaper;
    case ErrorClass::writeFault:
      return criticalCode::writeFault;
    case ErrorClass::deviceError:
      return criticalCode::generalFailure;
    default:
      return std::nullopt;
  }
}

DosAnswer answerErrorClass(FailureAnswers& failures, Vectors& vectors, ErrorClass kind,
                           FailedService service, int drive,
                           std::optional<uint32_t> valueIfIgnored) {
  // Tests that a code is present, not that it is nonzero: writeProtected has code 0 and must still
  // enter the handler.
  if (std::optional<uint8_t> code = criticalCodeOf(kind)) {
    return failures.enterCriticalError(vectors, {true, *code, 0, static_cast<uint8_t>(drive)},
                                       valueIfIgnored);
  }
  switch (kind) {
    case ErrorClass::fileNotFound:
      return failures.fail(service == FailedService::open ? dosError::fileNotFound
                                                          : dosError::pathNotFound);
    case ErrorClass::pathNotFound:
      return failures.fail(dosError::pathNotFound);
    case ErrorClass::tooManyOpenFiles:
      return failures.fail(dosError::tooManyOpenFiles);
    case ErrorClass::invalidHandle:
      return failures.fail(dosError::invalidHandle);
    // DOS refuses as access denied and tells why in the extended error.
    case ErrorClass::sharingViolation:
      // The first code is what the call returns and the second is the extended error, so here 5
      // and 32.
      return failures.fail(dosError::accessDenied, dosError::sharingViolation);
    case ErrorClass::lockViolation:
      return failures.fail(dosError::accessDenied, dosError::lockViolation);
    case ErrorClass::diskFull:
      // A create leaves extended error 82 and any other service 39, while both return 5.
      if (service == FailedService::create) {
        return failures.fail(dosError::accessDenied, dosError::cannotMake);
      }
      return failures.fail(dosError::accessDenied, dosError::diskFull);
    default:
      // accessDenied itself lands here, with 5 as both code and extended error, as does any class
      // without a case of its own.
      return failures.fail(dosError::accessDenied);
  }
}

}  // namespace padout::platform
