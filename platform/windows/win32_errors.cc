#include "platform/windows/win32_errors.h"

#include <windows.h>

#include <array>

#include "platform/vectors.h"

namespace padout::platform::windows {

namespace {

struct Entry {
  DWORD error;
  ErrorAnswer answer;
};

constexpr ErrorAnswer critical(uint8_t code) { return {ErrorClass::critical, code}; }

constexpr std::array table = {
    Entry{ERROR_FILE_NOT_FOUND, {ErrorClass::fileNotFound}},
    Entry{ERROR_PATH_NOT_FOUND, {ErrorClass::pathNotFound}},
    Entry{ERROR_INVALID_DRIVE, {ErrorClass::pathNotFound}},
    Entry{ERROR_BAD_NETPATH, {ErrorClass::pathNotFound}},
    Entry{ERROR_BAD_NET_NAME, {ErrorClass::pathNotFound}},
    Entry{ERROR_INVALID_NAME, {ErrorClass::pathNotFound}},
    Entry{ERROR_BAD_PATHNAME, {ErrorClass::pathNotFound}},
    Entry{ERROR_DIRECTORY, {ErrorClass::pathNotFound}},
    Entry{ERROR_FILENAME_EXCED_RANGE, {ErrorClass::pathNotFound}},
    Entry{ERROR_TOO_MANY_OPEN_FILES, {ErrorClass::tooManyOpenFiles}},
    Entry{ERROR_INVALID_HANDLE, {ErrorClass::invalidHandle}},
    Entry{ERROR_SHARING_VIOLATION, {ErrorClass::sharingViolation}},
    Entry{ERROR_LOCK_VIOLATION, {ErrorClass::lockViolation}},
    Entry{ERROR_DISK_FULL, {ErrorClass::diskFull}},
    Entry{ERROR_HANDLE_DISK_FULL, {ErrorClass::diskFull}},
    Entry{ERROR_NO_MEDIA_IN_DRIVE, critical(criticalCode::notReady)},
    Entry{ERROR_DEV_NOT_EXIST, critical(criticalCode::notReady)},
    Entry{ERROR_UNRECOGNIZED_MEDIA, critical(criticalCode::unknownMedia)},
    Entry{ERROR_IO_DEVICE, critical(criticalCode::generalFailure)},
};

}  // namespace

ErrorAnswer answerOf(uint32_t windowsError) {
  if (windowsError >= ERROR_WRITE_PROTECT && windowsError <= ERROR_GEN_FAILURE) {
    return critical(static_cast<uint8_t>(windowsError - ERROR_WRITE_PROTECT));
  }
  for (const Entry& entry : table) {
    if (entry.error == windowsError) return entry.answer;
  }
  return {ErrorClass::accessDenied};
}

}  // namespace padout::platform::windows
