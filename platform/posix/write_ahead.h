// The POSIX host's calls for writing the fill ahead: a descriptor, errno,
// and waits that give way to a break or an ending signal.
#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>

#include "platform/posix/piece_writer.h"
#include "platform/posix/posix_signals.h"
#include "platform/shared/end_requests.h"
#include "platform/shared/write_ahead.h"

namespace padout::platform::posix {

struct AheadCalls {
  using File = int;
  using Error = int;
  using Writer = PieceWriter;

  // A break since it was made, or an ending signal.
  using EndWatch = EndRequests::Wait;

  static std::optional<uint64_t> sizeOf(int fd);
  static int lastError() { return errno; }
  static uint64_t room(int fd);
  static bool lacksRoom(int error) { return error == ENOSPC || error == EDQUOT; }
  static int placeAt(int fd, uint64_t size, bool cut);
  // The drive did not do what it answered: a general failure.
  static constexpr int cutNotMade = EIO;
  // The drive was given up while it held a write: it does not answer.
  static constexpr int notAnswering = ETIMEDOUT;
  static EndWatch watchForEnd();
  static void attendWhileWaiting() { PosixSignals::attendWhileWaiting(); }
};

using WriteAhead = platform::WriteAhead<AheadCalls>;

}  // namespace padout::platform::posix
