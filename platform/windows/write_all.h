// Writes that go on until all is written or the file will take no more.
#pragma once

#include <windows.h>

#include <cstddef>

#include "platform/shared/write_all.h"

namespace padout::platform::windows {

// The error is a Windows error code.
using WriteOutcome = platform::WriteOutcome<DWORD>;

// Writes all of `data` at the handle's position, retried on partial
// counts; a write that takes nothing counts as a full disk.
WriteOutcome writeAll(HANDLE file, const char* data, size_t count);

}  // namespace padout::platform::windows
