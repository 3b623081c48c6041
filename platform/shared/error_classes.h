// The kinds of failure the program tells apart, whatever host reports them,
// and the one DOS answer each kind gets. Each host sorts its own codes
// (errno values, Windows errors) into these classes; the answer is chosen
// here, so the same fault gives the same answer on every host.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/dos.h"
#include "platform/shared/failure_answers.h"
#include "platform/vectors.h"

namespace padout::platform {

enum class ErrorClass : uint8_t {
  fileNotFound,  // path not found to any call but an open
  pathNotFound,
  tooManyOpenFiles,
  accessDenied,
  invalidHandle,
  sharingViolation,
  lockViolation,
  diskFull,  // a short count on a write, no room for the entry on a create
  // Critical errors, entered inside the failing call.
  writeProtected,
  unknownUnit,
  driveGone,  // not ready: no medium, a device removed, a file system gone
  unknownMedia,
  outOfPaper,
  writeFault,
  deviceError,  // every other failure of the device: general failure
};

// The service whose failure is answered: a missing name is a missing file
// to an open, a missing directory to others; no room for an entry is told
// apart for a create.
enum class FailedService : uint8_t { open, create, other };

// The critical-error code of a class, where it is one.
std::optional<uint8_t> criticalCodeOf(ErrorClass kind);

// The DOS answer to a call that failed with `kind` on `drive`: a failure
// code with its extended error, or the critical error entered through
// `vectors`, whose call answers `valueIfIgnored` when the handler ignores
// it (without one the call fails).
DosAnswer answerErrorClass(FailureAnswers& failures, Vectors& vectors, ErrorClass kind,
                           FailedService service, int drive,
                           std::optional<uint32_t> valueIfIgnored = std::nullopt);

}  // namespace padout::platform
