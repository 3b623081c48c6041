// Exit statuses that are not error numbers.
#pragma once

namespace padout::exitStatus {

constexpr int success = 0;
// The --help or --version text could not be written.
constexpr int answerNotWritten = 1;
// An argument in the style of a POSIX option that padout does not have.
constexpr int unknownOption = 2;
// A fatal report of a condition that is not an error number.
constexpr int fatalCondition = 255;
// The break key.
constexpr int breakKey = 130;
// A refusal at start-up.
constexpr int startupRefused = 125;
// A malformed environment setting, before anything is touched.
constexpr int badSetting = 124;

inline int forSignal(int signal) { return 128 + signal; }

}  // namespace padout::exitStatus
