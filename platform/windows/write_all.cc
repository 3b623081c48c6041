/*
 * Hands the shared write loop a step that makes one WriteFile call for the bytes still left.
 */
#include "platform/windows/write_all.h"

#include <algorithm>

namespace padout::platform::windows {

WriteOutcome writeAll(HANDLE file, const char* data, size_t count) {
  return platform::writeAll(count, DWORD{ERROR_DISK_FULL}, [&](size_t done) {
    DWORD took = 0;
    // WriteFile counts in a DWORD, so one call asks for at most 1 GiB.
    DWORD wanted = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30));
    if (!WriteFile(file, data + done, wanted, &took, nullptr))
      return WriteOutcome{took, GetLastError()};
    return WriteOutcome{took, 0};
  });
}

}  // namespace padout::platform::windows
