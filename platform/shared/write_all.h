// Writes that go on until all is written or the file will take no more,
// over one write call of the host's.
#pragma once

#include <cstddef>

namespace padout::platform {

// What a write stored, and the host's error that stopped it early (0 when
// all went).
template <typename Error>
struct WriteOutcome {
  size_t written = 0;
  Error error = 0;
};

// Writes `count` bytes by calls of `writeSome(done)`, each of which writes
// from byte `done` on and answers what that one call stored and its error.
// A partial count is written on from where it stopped; a call that stores
// nothing and fails nothing counts as `diskFull`.
template <typename Error, typename WriteSome>
WriteOutcome<Error> writeAll(size_t count, Error diskFull, WriteSome writeSome) {
  WriteOutcome<Error> outcome;
  while (outcome.written < count) {
    WriteOutcome<Error> step = writeSome(outcome.written);
    outcome.written += step.written;
    if (step.error != 0 || step.written == 0) {
      outcome.error = step.error != 0 ? step.error : diskFull;
      break;
    }
  }
  return outcome;
}

}  // namespace padout::platform
