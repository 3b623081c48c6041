#include "platform/windows/write_ahead.h"

#include <winternl.h>

namespace padout::platform::windows {

std::optional<uint64_t> AheadCalls::sizeOf(HANDLE file) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return std::nullopt;
  return static_cast<uint64_t>(size.QuadPart);
}

// Asked of the file's own handle: a question by the root's name costs Wine
// an open and a close.
uint64_t AheadCalls::room(HANDLE file) {
  FILE_FS_FULL_SIZE_INFORMATION room{};
  IO_STATUS_BLOCK status{};
  if (NtQueryVolumeInformationFile(file, &status, &room, sizeof room, FileFsFullSizeInformation) !=
      0) {
    return 0;
  }
  uint64_t unit = uint64_t{room.SectorsPerAllocationUnit} * room.BytesPerSector;
  return static_cast<uint64_t>(room.CallerAvailableAllocationUnits.QuadPart) * unit;
}

DWORD AheadCalls::placeAt(HANDLE file, uint64_t size, bool cut) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return GetLastError();
  if (cut && !SetEndOfFile(file)) return GetLastError();
  return 0;
}

}  // namespace padout::platform::windows
