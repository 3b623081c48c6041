// Reading what a child has written so far, without waiting for more.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

namespace padout::tests {

// Reads what is ready on a non-blocking descriptor, stopping once `into`
// holds `enough` bytes; false at end of file or on an error other than
// "nothing yet".
inline bool readReady(int fd, std::string& into, std::size_t enough = SIZE_MAX) {
  char chunk[8192];
  while (into.size() < enough) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got > 0) {
      into.append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && errno == EAGAIN;
  }
  return true;
}

}  // namespace padout::tests
