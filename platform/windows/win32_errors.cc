/*
 * Turns a Windows error code into an ErrorClass by walking a compile-time table from the front.
 * The table does not change and the lookup keeps no state, so calls need no order or locking. The
 * result is only a first sorting: WindowsDos::answerError looks again at a device error and makes
 * it a drive gone when the drive's root cannot be reached.
 */
#include "platform/windows/win32_errors.h"

#include <windows.h>

#include <array>

namespace padout::platform::windows {

namespace {

// One code and the class it falls in. Many codes may share a class, but a code needs just one row,
// since the first match wins.
struct Entry {
  DWORD error;
  ErrorClass kind;
};

// A drive gone is every way Windows tells of a device that vanished under
// an open file; the media failures DOS numbered apart (CRC, seek, sector
// not found) all end as a device error.
constexpr std::array table = {
    Entry{ERROR_FILE_NOT_FOUND, ErrorClass::fileNotFound},
    Entry{ERROR_PATH_NOT_FOUND, ErrorClass::pathNotFound},
    Entry{ERROR_INVALID_DRIVE, ErrorClass::pathNotFound},
    Entry{ERROR_BAD_NETPATH, ErrorClass::pathNotFound},
    Entry{ERROR_BAD_NET_NAME, ErrorClass::pathNotFound},
    Entry{ERROR_INVALID_NAME, ErrorClass::pathNotFound},
    Entry{ERROR_BAD_PATHNAME, ErrorClass::pathNotFound},
    Entry{ERROR_DIRECTORY, ErrorClass::pathNotFound},
    Entry{ERROR_FILENAME_EXCED_RANGE, ErrorClass::pathNotFound},
    Entry{ERROR_TOO_MANY_OPEN_FILES, ErrorClass::tooManyOpenFiles},
    Entry{ERROR_INVALID_HANDLE, ErrorClass::invalidHandle},
    Entry{ERROR_SHARING_VIOLATION, ErrorClass::sharingViolation},
    Entry{ERROR_LOCK_VIOLATION, ErrorClass::lockViolation},
    Entry{ERROR_DISK_FULL, ErrorClass::diskFull},
    Entry{ERROR_HANDLE_DISK_FULL, ErrorClass::diskFull},
    Entry{ERROR_WRITE_PROTECT, ErrorClass::writeProtected},
    Entry{ERROR_BAD_UNIT, ErrorClass::unknownUnit},
    Entry{ERROR_NOT_READY, ErrorClass::driveGone},
    Entry{ERROR_NO_MEDIA_IN_DRIVE, ErrorClass::driveGone},
    Entry{ERROR_DEV_NOT_EXIST, ErrorClass::driveGone},
    Entry{ERROR_DEVICE_NOT_CONNECTED, ErrorClass::driveGone},
    Entry{ERROR_DEVICE_REMOVED, ErrorClass::driveGone},
    Entry{ERROR_FILE_INVALID, ErrorClass::driveGone},
    Entry{ERROR_NOT_DOS_DISK, ErrorClass::unknownMedia},
    Entry{ERROR_UNRECOGNIZED_MEDIA, ErrorClass::unknownMedia},
    Entry{ERROR_OUT_OF_PAPER, ErrorClass::outOfPaper},
    Entry{ERROR_WRITE_FAULT, ErrorClass::writeFault},
    Entry{ERROR_BAD_COMMAND, ErrorClass::deviceError},
    Entry{ERROR_CRC, ErrorClass::deviceError},
    Entry{ERROR_BAD_LENGTH, ErrorClass::deviceError},
    Entry{ERROR_SEEK, ErrorClass::deviceError},
    Entry{ERROR_SECTOR_NOT_FOUND, ErrorClass::deviceError},
    Entry{ERROR_READ_FAULT, ErrorClass::deviceError},
    Entry{ERROR_GEN_FAILURE, ErrorClass::deviceError},
    Entry{ERROR_IO_DEVICE, ErrorClass::deviceError},
};

}  // namespace

// ERROR_HANDLE_DISK_FULL (39) matches its row and gives diskFull. ERROR_ACCESS_DENIED (5) has no
// row and gets its class from the fallback. So does 0, no error at all, so call this only after a
// failure.
ErrorClass classOfError(uint32_t windowsError) {
  for (const Entry& entry : table) {
    if (entry.error == windowsError) return entry.kind;
  }
  return ErrorClass::accessDenied;
}

}  // namespace padout::platform::windows
