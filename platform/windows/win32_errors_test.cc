#include "platform/windows/win32_errors.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace padout::platform::windows {
namespace {

struct Mapping {
  DWORD error;
  ErrorClass kind;
};

// Wine cannot make a device fail, so every class is checked here, against
// the numbers Windows documents.
TEST(Win32Errors, AreSortedIntoTheClassesTheProgramTellsApart) {
  const Mapping mappings[] = {
      {2, ErrorClass::fileNotFound},     {3, ErrorClass::pathNotFound},
      {15, ErrorClass::pathNotFound},   // invalid drive
      {53, ErrorClass::pathNotFound},   // bad network path
      {123, ErrorClass::pathNotFound},  // invalid name
      {4, ErrorClass::tooManyOpenFiles}, {5, ErrorClass::accessDenied},
      {6, ErrorClass::invalidHandle},    {32, ErrorClass::sharingViolation},
      {33, ErrorClass::lockViolation},   {112, ErrorClass::diskFull},
      {39, ErrorClass::diskFull},  // handle disk full
      {19, ErrorClass::writeProtected},  {20, ErrorClass::unknownUnit},
      {21, ErrorClass::driveGone},       // not ready
      {1112, ErrorClass::driveGone},     // no media in the drive
      {55, ErrorClass::driveGone},       // the network device no longer exists
      {1167, ErrorClass::driveGone},     // the device is not connected
      {1617, ErrorClass::driveGone},     // the device was removed
      {1006, ErrorClass::driveGone},     // the volume under an open file changed
      {26, ErrorClass::unknownMedia},    // not a DOS disk
      {1785, ErrorClass::unknownMedia},  // unrecognised media
      {28, ErrorClass::outOfPaper},      {29, ErrorClass::writeFault},
      {23, ErrorClass::deviceError},    // CRC
      {27, ErrorClass::deviceError},    // sector not found
      {31, ErrorClass::deviceError},    // general failure
      {1117, ErrorClass::deviceError},  // device I/O error
      {18, ErrorClass::accessDenied},   // outside the table
      {1, ErrorClass::accessDenied},
  };
  for (const Mapping& mapping : mappings) {
    EXPECT_EQ(classOfError(mapping.error), mapping.kind) << "error " << mapping.error;
  }
}

}  // namespace
}  // namespace padout::platform::windows
