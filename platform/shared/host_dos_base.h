// What the DOS services of both hosts share: standard output and the
// printer behind the standard handles, the switch for writing in large
// pieces, the answer a call gives when writing those out failed, and the
// version, the break flag and the command tail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/shared/standard_output.h"

namespace padout::platform {

// Whether a regular file's blocks go to the disk in large pieces, written
// ahead of them by a thread. Off writes each block as it comes.
enum class WriteAheadMode { on, off };

class HostDosBase : public Dos {
 public:
  // Handles 1 and 2 write to standard output and 4 to the printer; any
  // other goes to the files, where 0 and 3, which no file holds, are
  // invalid handles.
  DosAnswer write(uint16_t handle, const char* data, uint16_t count) final;
  void directConsoleOutput(char character) final { output_.directConsoleOutput(character); }
  DosVersion version() final { return {5, 0}; }
  bool breakChecking() final { return breakChecking_; }
  void setBreakChecking(bool on) final { breakChecking_ = on; }
  std::string commandTail() final { return commandTail_; }

 protected:
  // The call that had to write out or settle what was written ahead first.
  enum class Flusher { write, cut, seekEnd, close };

  HostDosBase(StandardOutput& output, WriteAheadMode mode,
              const std::vector<std::string>& arguments);

  bool writesAhead() const { return writeAheadMode_ == WriteAheadMode::on; }

  // Bytes were answered as written before they reached the disk, so a flush
  // that fails is told to the call that made it, which then stores nothing
  // of its own. A critical error enters the handler as a direct write's
  // would; a write meets the full drive as a short count, and a call that
  // cannot answer short fails instead. `full`: the host's error is a full
  // disk; `answerError(valueIfIgnored)` answers the host's error.
  template <typename AnswerError>
  static DosAnswer answerFlushFailure(Flusher flusher, bool full, uint16_t count,
                                      AnswerError answerError) {
    if (flusher == Flusher::write && full) return DosAnswer::success(0);
    std::optional<uint32_t> valueIfIgnored;
    if (flusher == Flusher::write) valueIfIgnored = count;
    if (flusher == Flusher::cut || flusher == Flusher::close) valueIfIgnored = 0;
    return answerError(valueIfIgnored);
  }

 private:
  // A write to any handle but the standard devices'; a zero count cuts.
  virtual DosAnswer writeToFile(uint16_t handle, const char* data, uint16_t count) = 0;
  virtual DosAnswer writePrinter(const char* data, uint16_t count) = 0;

  StandardOutput& output_;
  WriteAheadMode writeAheadMode_;
  std::string commandTail_;
  bool breakChecking_ = false;
};

}  // namespace padout::platform
