// The error numbers this program's steps raise.
#pragma once

#include <cstdint>

namespace padout::errorNumber {

// All of these lie from 1 to 255, the range isErrorNumber accepts, and have the type of
// RunError::code. A new one must keep to that range, since a code with a high byte counts as a
// fatal condition and not as an error number.
constexpr uint16_t illegalFunctionCall = 5;
constexpr uint16_t overflow = 6;
constexpr uint16_t outOfMemory = 7;
constexpr uint16_t subscriptOutOfRange = 9;
constexpr uint16_t divisionByZero = 11;
constexpr uint16_t typeMismatch = 13;
constexpr uint16_t deviceTimeout = 24;
constexpr uint16_t deviceFault = 25;
constexpr uint16_t outOfPaper = 27;
constexpr uint16_t fileNotFound = 53;
constexpr uint16_t deviceIoError = 57;
constexpr uint16_t diskFull = 61;
constexpr uint16_t badRecordNumber = 63;
constexpr uint16_t tooManyFiles = 67;
constexpr uint16_t deviceUnavailable = 68;
constexpr uint16_t permissionDenied = 70;
constexpr uint16_t diskNotReady = 71;
constexpr uint16_t diskMediaError = 72;
constexpr uint16_t accessError = 75;
constexpr uint16_t pathNotFound = 76;

}  // namespace padout::errorNumber
