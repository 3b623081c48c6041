// Writes that go on until all is written or the file will take no more.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/shared/write_all.h"

namespace padout::platform::posix {

// The error is an errno value.
using WriteOutcome = platform::WriteOutcome<int>;

// Writes all of `data` at the descriptor's position, retried on EINTR and
// partial counts; a write that takes nothing counts as ENOSPC.
WriteOutcome writeAll(int fd, const char* data, size_t count);
// The same at `offset`, the descriptor's position left alone.
WriteOutcome writeAllAt(int fd, const char* data, size_t count, uint64_t offset);

}  // namespace padout::platform::posix
