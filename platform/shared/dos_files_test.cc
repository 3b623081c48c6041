/*
 * Runs answerFlushFailure over a table of flush cases, with a lambda in the place of the host's
 * error answer. The lambda notes that it was called and with which value, then answers a failure.
 * A row thus expects either a successful answer of 0 with the lambda never called, or the lambda's
 * own failure passed through.
 */
#include "platform/shared/dos_files.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace padout::platform {
namespace {

constexpr std::optional<uint32_t> failsIfIgnored = std::nullopt;

struct FlushCase {
  const char* what;
  Flusher flusher;
  bool full;
  // The call answers a short write of nothing without asking the host.
  bool answersShort;
  // Otherwise what the host's error answer is given to answer if ignored.
  std::optional<uint32_t> valueIfIgnored;
  // GoogleTest finds this friend by argument-dependent lookup and prints the case's name when a
  // test fails, not the struct's raw bytes.
  friend void PrintTo(const FlushCase& flush, std::ostream* out) { *out << flush.what; }
};

class FailedFlushTest : public testing::TestWithParam<FlushCase> {};

TEST_P(FailedFlushTest, AnswersAsTheCallThatMadeTheFlush) {
  const FlushCase& flush = GetParam();
  // The row expecting 512 as its ignored value relies on this count; change both together.
  constexpr uint16_t count = 512;
  // Kept apart from `given`, which stays empty both when the lambda never ran and when it was
  // handed nothing, as the seekEnd row expects.
  bool askedHost = false;
  std::optional<uint32_t> given;
  DosAnswer answer = answerFlushFailure(flush.flusher, flush.full, count,
                                        [&](std::optional<uint32_t> valueIfIgnored) {
                                          askedHost = true;
                                          given = valueIfIgnored;
                                          return DosAnswer::failure(dosError::accessDenied);
                                        });
  if (flush.answersShort) {
    EXPECT_FALSE(askedHost);
    EXPECT_FALSE(answer.failed);
    EXPECT_EQ(answer.value, 0u);
  } else {
    EXPECT_TRUE(askedHost);
    EXPECT_EQ(given, flush.valueIfIgnored);
    EXPECT_TRUE(answer.failed) << "the host's answer is the call's";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FailedFlushTest,
    testing::Values(
        FlushCase{"WriteOnAFullDiskIsShort", Flusher::write, true, true, {}},
        FlushCase{"WriteFaultIgnoredAnswersItsCount", Flusher::write, false, false, 512},
        FlushCase{"CutCannotAnswerShort", Flusher::cut, true, false, 0},
        FlushCase{"CloseIgnoredSucceeds", Flusher::close, false, false, 0},
        FlushCase{"SeekEndHasNoValueToAnswer", Flusher::seekEnd, true, false, failsIfIgnored}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace padout::platform
