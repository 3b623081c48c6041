// What the DOS services of both hosts share besides the file services:
// standard output and the printer behind the standard handles, the switch
// for writing in large pieces, and the version, the break flag and the
// command tail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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
  HostDosBase(StandardOutput& output, WriteAheadMode mode,
              const std::vector<std::string>& arguments);

  bool writesAhead() const { return writeAheadMode_ == WriteAheadMode::on; }

 private:
  // A write to any handle but the standard devices'; a zero count cuts.
  virtual DosAnswer writeToFile(uint16_t handle, const char* data, uint16_t count) = 0;
  virtual DosAnswer writePrinter(const char* data, uint16_t count) = 0;

  StandardOutput& output_;
  WriteAheadMode writeAheadMode_;
  std::string commandTail_;
  bool breakChecking_ = false;
};

// The calls that are the file services, answered by `Derived::files_`, a
// DosFiles over the host's calls, which the host builds last.
template <typename Derived>
class HostFileDos : public HostDosBase {
 public:
  DosAnswer open(std::string_view path, uint8_t access) final { return files().open(path, access); }
  DosAnswer create(std::string_view path, uint16_t) final { return files().create(path); }
  DosAnswer close(uint16_t handle) final { return files().close(handle); }
  DosAnswer seekEnd(uint16_t handle) final { return files().seekEnd(handle); }
  DosAnswer expectSize(uint16_t handle, uint32_t bytes) final {
    return files().expectSize(handle, bytes);
  }
  DosAnswer deviceInformation(uint16_t handle) final { return files().deviceInformation(handle); }

 protected:
  using HostDosBase::HostDosBase;

 private:
  DosAnswer writeToFile(uint16_t handle, const char* data, uint16_t count) final {
    return files().write(handle, data, count);
  }
  auto& files() { return static_cast<Derived&>(*this).files_; }
};

}  // namespace padout::platform
