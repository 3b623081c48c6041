// The standard printer: the file or device PADOUT_PRINTER names, opened for
// appending at the first printed character.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/giving_way_writer.h"
#include "platform/posix/posix_drives.h"
#include "platform/posix/unique_fd.h"

namespace padout::platform::posix {

class PosixPrinter {
 public:
  enum class Outcome { written, notReady, writeFault };

  // Unset or empty, there is no printer: it is never ready.
  explicit PosixPrinter(std::optional<std::string> path);

  Outcome write(const char* data, uint16_t count);

  // Whether `file` is the printer, or what its name leads to before it is
  // opened.
  bool isFile(FileId file) const;
  // A file the printer is never opened on, not ready instead: the fill file.
  void keepOut(FileId file) { keptOut_.push_back(file); }

 private:
  bool isKeptOut(int fd) const;

  std::optional<std::string> path_;
  std::vector<FileId> keptOut_;
  UniqueFd fd_;
  // A printer held up gives way to the end of the run.
  GivingWayWriter writer_;
};

}  // namespace padout::platform::posix
