// POSIX failures answered as DOS answers them: a failure code with the
// extended error DOS 3 and later would give, or a critical error entered
// inside the call.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/dos.h"
#include "platform/shared/error_classes.h"
#include "platform/shared/failure_answers.h"
#include "platform/vectors.h"

namespace padout::platform::posix {

// A full disk: the write is cut short rather than failed.
bool isFull(int error);

// The class of an errno value; anything the table does not know is access
// denied, the refusal the program treats most generally.
ErrorClass classOfErrno(int error);

class ErrorAnswers {
 public:
  using Service = FailedService;

  explicit ErrorAnswers(Vectors& vectors) : vectors_(vectors) {}

  DosAnswer fail(uint16_t code, uint16_t extended = 0) { return failures_.fail(code, extended); }
  // valueIfIgnored: what the call answers when the handler ignores the
  // error; without it the call fails.
  DosAnswer answerError(int error, int drive, Service service,
                        std::optional<uint32_t> valueIfIgnored = std::nullopt);
  DosAnswer enterCriticalError(const CriticalError& error, std::optional<uint32_t> valueIfIgnored);
  FailureAnswers& failures() { return failures_; }

 private:
  Vectors& vectors_;
  FailureAnswers failures_;
};

}  // namespace padout::platform::posix
