/*
 * Turns a critical device error into a run error number and raises it from inside the DOS call
 * that met it. An error met during the handler's own disk reset or second close, or while the file
 * is being released, is answered with ignore, so the handler does not start over. Otherwise it
 * resets the disks if the disk is write-protected, asks about a sharing violation, cleans up what
 * fillFile_ had under way, and raises.
 */
#include "fillfile/critical_error_handler.h"

#include "common/error_numbers.h"
#include "common/run_error.h"
#include "common/set_while.h"

namespace padout {

namespace {

constexpr uint16_t charDeviceIsBlockBit = 0x80;

namespace failure = platform::criticalCode;

}  // namespace

CriticalErrorHandler::CriticalErrorHandler(platform::Dos& dos, FillFile& fillFile, bool dos3OrLater)
    : dos_(dos), fillFile_(fillFile), dos3OrLater_(dos3OrLater) {}

uint16_t CriticalErrorHandler::numberFor(const platform::CriticalError& error, bool violation) {
  // The attribute bit makes a block device count as a disk even when diskFailure is false: not
  // ready then gives 71 instead of 24.
  bool disk = error.diskFailure || (error.deviceAttribute & charDeviceIsBlockBit) != 0;
  if (violation) return errorNumber::permissionDenied;
  switch (error.code) {
    case failure::writeProtected:
      return errorNumber::permissionDenied;
    case failure::unknownUnit:
      return errorNumber::deviceUnavailable;
    case failure::outOfPaper:
      return errorNumber::outOfPaper;
    case failure::writeFault:
      return errorNumber::deviceFault;
    default:
      break;
  }
  if (disk && error.code == failure::notReady) return errorNumber::diskNotReady;
  if (disk && error.code == failure::unknownMedia) return errorNumber::diskMediaError;
  if (!disk && error.code == failure::notReady) return errorNumber::deviceTimeout;
  return errorNumber::deviceIoError;
}

void CriticalErrorHandler::resetDisks() {
  SetWhile resetting(guard_, true);
  dos_.diskReset();
}

void CriticalErrorHandler::closeWhatWasUnderWay() {
  SetWhile closing(closingAgain_, true);
  const FillFile::UnderWay& underWay = fillFile_.underWay();
  if (underWay.what == FillFile::UnderWay::What::closingNewFile) dos_.close(underWay.handle);
  if (underWay.what == FillFile::UnderWay::What::closing) fillFile_.release();
}

platform::CriticalAnswer CriticalErrorHandler::onCriticalError(
    const platform::CriticalError& error) {
  bool releasing = fillFile_.underWay().what == FillFile::UnderWay::What::releasing;
  if (guard_ || closingAgain_ || releasing) return platform::CriticalAnswer::ignore;
  if (error.code == failure::writeProtected) resetDisks();
  // Read before the clean-up, because a DOS call that fails there could replace the extended error
  // this answer rests on.
  bool violation = sharingOrLockViolation(dos_, dos3OrLater_);
  closeWhatWasUnderWay();
  raiseInsideSystemCall(numberFor(error, violation));
}

}  // namespace padout
