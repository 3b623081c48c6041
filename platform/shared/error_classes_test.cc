#include "platform/shared/error_classes.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/shared/vector_table.h"

namespace padout::platform {
namespace {

class RecordingHandler : public CriticalErrorHandler {
 public:
  explicit RecordingHandler(CriticalAnswer answer) : answer_(answer) {}
  CriticalAnswer onCriticalError(const CriticalError& error) override {
    seen = error;
    return answer_;
  }
  std::optional<CriticalError> seen;

 private:
  CriticalAnswer answer_;
};

struct Answered {
  DosAnswer answer;
  uint16_t extendedError;
  std::optional<CriticalError> critical;
};

Answered answered(ErrorClass kind, FailedService service,
                  CriticalAnswer handlerAnswer = CriticalAnswer::fail,
                  std::optional<uint32_t> valueIfIgnored = std::nullopt) {
  VectorTable vectors;
  RecordingHandler handler(handlerAnswer);
  vectors.setCriticalErrorHandler(&handler);
  FailureAnswers failures;
  DosAnswer answer = answerErrorClass(failures, vectors, kind, service, 3, valueIfIgnored);
  return {answer, failures.extendedError(), handler.seen};
}

// Every host's codes end in one of these classes, so this table is what a
// user meets for a kind of fault on any host.
TEST(ErrorClasses, RefusalsGetTheirFailureCodeAndExtendedError) {
  struct Case {
    ErrorClass kind;
    FailedService service;
    uint16_t code;
    uint16_t extended;
  };
  const Case cases[] = {
      {ErrorClass::fileNotFound, FailedService::open, 2, 2},
      {ErrorClass::fileNotFound, FailedService::create, 3, 3},
      {ErrorClass::fileNotFound, FailedService::other, 3, 3},
      {ErrorClass::pathNotFound, FailedService::open, 3, 3},
      {ErrorClass::tooManyOpenFiles, FailedService::open, 4, 4},
      {ErrorClass::accessDenied, FailedService::other, 5, 5},
      {ErrorClass::invalidHandle, FailedService::other, 6, 6},
      {ErrorClass::sharingViolation, FailedService::open, 5, 32},
      {ErrorClass::lockViolation, FailedService::other, 5, 33},
      {ErrorClass::diskFull, FailedService::create, 5, 82},
      {ErrorClass::diskFull, FailedService::other, 5, 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    Answered got = answered(c.kind, c.service);
    EXPECT_TRUE(got.answer.failed);
    EXPECT_EQ(got.answer.value, c.code);
    EXPECT_EQ(got.extendedError, c.extended);
    EXPECT_FALSE(got.critical) << "no critical error for a refusal";
  }
}

// A device's fault enters the critical-error handler inside the call, with
// DOS's code for it and the drive; failed there, the call fails as DOS's
// fail answer leaves it.
TEST(ErrorClasses, DeviceFaultsEnterTheHandlerWithTheirCode) {
  struct Case {
    ErrorClass kind;
    uint8_t code;
  };
  const Case cases[] = {
      {ErrorClass::writeProtected, 0x00}, {ErrorClass::unknownUnit, 0x01},
      {ErrorClass::driveGone, 0x02},      {ErrorClass::unknownMedia, 0x07},
      {ErrorClass::outOfPaper, 0x09},     {ErrorClass::writeFault, 0x0A},
      {ErrorClass::deviceError, 0x0C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    Answered got = answered(c.kind, FailedService::other);
    ASSERT_TRUE(got.critical);
    EXPECT_EQ(got.critical->code, c.code);
    EXPECT_TRUE(got.critical->diskFailure);
    EXPECT_EQ(got.critical->drive, 3);
    EXPECT_TRUE(got.answer.failed);
    EXPECT_EQ(got.answer.value, dosError::failOnCriticalError);
  }
}

// Ignored, a call that can complete answers what it was given; one that
// cannot (an open, a move) fails all the same.
TEST(ErrorClasses, AnIgnoredDeviceFaultCompletesOnlyACallThatCan) {
  Answered write = answered(ErrorClass::driveGone, FailedService::other, CriticalAnswer::ignore, 0);
  EXPECT_FALSE(write.answer.failed);
  EXPECT_EQ(write.answer.value, 0u);
  Answered seek = answered(ErrorClass::driveGone, FailedService::other, CriticalAnswer::ignore);
  EXPECT_TRUE(seek.answer.failed);
}

}  // namespace
}  // namespace padout::platform
