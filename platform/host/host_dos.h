// DOS file and console services on host directories: drive roots from the
// drive map, POSIX errors answered as DOS codes or critical errors, drives
// with a size that fill up as a disk of that size would.
#pragma once

#include <sys/types.h>

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/host/drive_map.h"
#include "platform/host/standard_output.h"
#include "platform/host/write_gatherer.h"
#include "platform/host/yielding_writer.h"
#include "platform/vectors.h"

namespace padout::platform::host {

// A descriptor closed when it goes out of scope.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

// Whether a regular file's blocks are gathered into large writes where the
// space is reserved ahead. Off writes each block as it comes.
enum class WriteGathering { on, off };

class HostDos : public Dos {
 public:
  // DOS's default FILES=20: handles 0 to 19, of which 0 to 4 are standard.
  static constexpr uint16_t handleCount = 20;

  HostDos(DriveMap drives, StandardOutput& output, Vectors& vectors,
          std::vector<std::string> arguments, WriteGathering gathering = WriteGathering::on);
  // Handles still open at the end are closed as DOS closes them when a
  // process ends: what is gathered is written, the reserved space given back.
  ~HostDos() override;
  HostDos(const HostDos&) = delete;
  HostDos& operator=(const HostDos&) = delete;

  uint8_t currentDrive() override { return currentDriveNumber; }
  DosVersion version() override { return {5, 0}; }
  DosAnswer open(std::string_view path, uint8_t access) override;
  DosAnswer create(std::string_view path, uint16_t attribute) override;
  DosAnswer close(uint16_t handle) override;
  DosAnswer write(uint16_t handle, const char* data, uint16_t count) override;
  DosAnswer seekEnd(uint16_t handle) override;
  uint16_t extendedError() override { return lastError_; }
  void diskReset() override {}
  DosAnswer deviceInformation(uint16_t handle) override;
  void directConsoleOutput(char character) override;
  bool breakChecking() override { return breakChecking_; }
  void setBreakChecking(bool on) override { breakChecking_ = on; }
  DosAnswer resizeProgramBlock(uint16_t paragraphs) override;
  bool dataAreaFits() override { return true; }
  std::string commandTail() override { return commandTail_; }

 private:
  static constexpr uint8_t currentDriveNumber = 2;

  struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const FileId&) const = default;
  };
  // A file this program opened on a drive with a size.
  struct TrackedFile {
    uint64_t inStartUsage = 0;  // the part of its size the start usage counted
    uint64_t size = 0;
  };
  struct DriveState {
    std::optional<uint64_t> startUsage;  // computed at the first call on the drive
    std::map<FileId, TrackedFile> files;
  };
  struct OpenFile {
    UniqueFd fd;
    int drive = 0;
    FileId id;
    WriteGatherer gatherer;
    // The size its drive counts, on a drive with a size.
    uint64_t* trackedSize = nullptr;
  };
  enum class Service { open, create, other };
  // The call that had to write out what was gathered first.
  enum class Flusher { write, cut, seekEnd, close };
  struct Located;

  DosAnswer openFile(std::string_view path, int flags, bool writing, bool cut = false);
  DosAnswer locate(std::string_view path, Service service, Located& located);
  DosAnswer adopt(Located& located, UniqueFd fd, bool writing, bool cut);
  DosAnswer writeFile(uint16_t handle, const char* data, uint16_t count);
  DosAnswer writeDirect(OpenFile& file, const char* data, uint16_t count, uint64_t position,
                        size_t allowed);
  DosAnswer cutAtPosition(uint16_t handle);
  std::optional<uint64_t> positionOf(OpenFile& file) const;
  WriteOutcome flushGathered(OpenFile& file, int fd);
  WriteOutcome settleGathered(OpenFile& file, int fd, WriteOutcome outcome);
  DosAnswer answerFailedFlush(const WriteOutcome& outcome, int drive, Flusher flusher,
                              uint16_t count);
  DosAnswer writePrinter(const char* data, uint16_t count);
  OpenFile* openFileOf(uint16_t handle);
  std::optional<uint16_t> freeHandle() const;

  const MappedDrive* sizedDrive(int drive) const;
  void countStartUsage(int drive);
  uint64_t roomLeft(int drive) const;

  DosAnswer fail(uint16_t code, uint16_t extended = 0);
  // valueIfIgnored: what the call answers when the handler ignores the
  // error; without it the call fails.
  DosAnswer answerError(int error, int drive, Service service,
                        std::optional<uint32_t> valueIfIgnored = std::nullopt);
  DosAnswer enterCriticalError(const CriticalError& error,
                               std::optional<uint32_t> valueIfIgnored);

  DriveMap drives_;
  StandardOutput& output_;
  Vectors& vectors_;
  std::string commandTail_;
  std::optional<std::string> printerPath_;
  UniqueFd printer_;
  // A printer held up gives way to the end of the run.
  YieldingWriter printerWriter_;
  std::array<OpenFile, handleCount> handles_;
  std::array<DriveState, DriveMap::letters> driveStates_;
  uint16_t lastError_ = 0;
  bool breakChecking_ = false;
  WriteGathering gathering_;
};

}  // namespace padout::platform::host
