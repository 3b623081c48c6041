// The failure answers every machine's DOS gives alike: a failing call's
// code with the extended error (59h) it leaves, and the memory refusal.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/dos.h"
#include "platform/vectors.h"

namespace padout::platform {

class FailureAnswers {
 public:
  // Paragraphs the program's memory block can grow to: 640 KiB.
  static constexpr uint16_t largestProgramBlock = 0xA000;

  // The extended error is `extended` where one is given, else the code.
  DosAnswer fail(uint16_t code, uint16_t extended = 0) {
    extendedError_ = extended != 0 ? extended : code;
    return DosAnswer::failure(code);
  }
  // DOS gives a critical error's code plus 13h as the extended error.
  void noteCriticalError(uint8_t code) {
    extendedError_ = static_cast<uint16_t>(firstCriticalExtendedError + code);
  }
  // 4Ah on the program's own block: a request beyond the largest block is
  // refused, naming the largest.
  DosAnswer resizeProgramBlock(uint16_t paragraphs) {
    if (paragraphs <= largestProgramBlock) return DosAnswer::success();
    DosAnswer refused = fail(dosError::notEnoughMemory);
    refused.secondary = largestProgramBlock;
    return refused;
  }
  uint16_t extendedError() const { return extendedError_; }

  // A critical error met inside a host's call: the handler installed in
  // `vectors` is entered there. A call that ignoring cannot complete (no
  // `valueIfIgnored`, as an open) fails instead, as DOS turns ignore into
  // fail where it cannot be taken; retry and abort are not served, and the
  // call fails as it would after fail.
  DosAnswer enterCriticalError(Vectors& vectors, const CriticalError& error,
                               std::optional<uint32_t> valueIfIgnored) {
    noteCriticalError(error.code);
    CriticalErrorHandler* handler = vectors.criticalErrorHandler();
    if (handler == nullptr) return fail(noHandlerFailure);
    if (handler->onCriticalError(error) == CriticalAnswer::ignore && valueIfIgnored) {
      return DosAnswer::success(*valueIfIgnored);
    }
    return fail(dosError::failOnCriticalError);
  }

 private:
  static constexpr uint16_t firstCriticalExtendedError = 0x13;
  // What DOS answers a call whose critical error found no handler.
  static constexpr uint16_t noHandlerFailure = 0x1F;

  uint16_t extendedError_ = 0;
};

}  // namespace padout::platform
