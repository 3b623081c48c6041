#include "platform/windows/win32_errors.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace padout::platform::windows {
namespace {

struct Mapping {
  DWORD error;
  ErrorAnswer answer;
};

constexpr ErrorAnswer critical(uint8_t code) { return {ErrorClass::critical, code}; }

// Wine cannot make a device fail, so every class is checked here, against
// the numbers Windows documents.
TEST(Win32Errors, AreAnsweredAsTheClassesTheProgramTellsApart) {
  const Mapping mappings[] = {
      {2, {ErrorClass::fileNotFound}},
      {3, {ErrorClass::pathNotFound}},
      {15, {ErrorClass::pathNotFound}},    // invalid drive
      {53, {ErrorClass::pathNotFound}},    // bad network path
      {123, {ErrorClass::pathNotFound}},   // invalid name
      {4, {ErrorClass::tooManyOpenFiles}},
      {5, {ErrorClass::accessDenied}},
      {6, {ErrorClass::invalidHandle}},
      {32, {ErrorClass::sharingViolation}},
      {33, {ErrorClass::lockViolation}},
      {112, {ErrorClass::diskFull}},
      {39, {ErrorClass::diskFull}},        // handle disk full
      {19, critical(0x00)},                // write-protected
      {20, critical(0x01)},                // unknown unit
      {21, critical(0x02)},                // not ready
      {23, critical(0x04)},                // CRC
      {26, critical(0x07)},                // not a DOS disk: unknown media
      {29, critical(0x0A)},                // write fault
      {31, critical(0x0C)},                // general failure
      {1112, critical(0x02)},              // no media in the drive
      {1785, critical(0x07)},              // unrecognised media
      {1117, critical(0x0C)},              // device I/O error
      {18, {ErrorClass::accessDenied}},    // outside the table
      {1, {ErrorClass::accessDenied}},
  };
  for (const Mapping& mapping : mappings) {
    EXPECT_EQ(answerOf(mapping.error), mapping.answer) << "error " << mapping.error;
  }
}

}  // namespace
}  // namespace padout::platform::windows
