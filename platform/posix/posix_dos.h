// DOS file and console services on host directories: the host's calls
// under the shared file services, and the standard handles. Where a path
// leads, the printer and the device information each have a file of their
// own.
#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/posix/drive_directories.h"
#include "platform/posix/error_answers.h"
#include "platform/posix/path_lookup.h"
#include "platform/posix/posix_drives.h"
#include "platform/posix/posix_printer.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/write_ahead.h"
#include "platform/posix/write_all.h"
#include "platform/shared/dos_files.h"
#include "platform/shared/drive_map.h"
#include "platform/shared/host_dos_base.h"
#include "platform/shared/standard_output.h"
#include "platform/shared/start_reserve.h"
#include "platform/vectors.h"

namespace padout::platform::posix {

// The POSIX host's calls under the DOS file services: descriptors, stat,
// locks, the commit, the mount check and errno's classes.
class PosixFileCalls {
 public:
  using File = int;
  using Error = int;
  using OwnedFile = UniqueFd;
  using Ahead = WriteAhead;
  using Target = Located;
  using Opening = platform::Opening<UniqueFd, int>;

  PosixFileCalls(PathLookup& paths, ErrorAnswers& answers, const DriveDirectories& directories,
                 PosixPrinter& printer)
      : paths_(&paths), answers_(&answers), directories_(&directories), printer_(&printer) {}

  DosAnswer locate(std::string_view path, FailedService service, Located& located) {
    return paths_->locate(path, service, located);
  }
  static bool refusedUnopened(const Located& located, bool writing);
  static Opening openFile(const Located& located, uint8_t access, bool create);
  DosAnswer answerOpenFailure(const Located& located, int error, FailedService service);
  int examine(const Located& located, int fd, bool writing, bool identified,
              FileFacts& facts) const;
  static bool heldByAnother(int fd);
  static int readyForUse(int fd);
  void keepFromPrinter(FileId file) { printer_->keepOut(file); }
  static WriteAhead newAhead() { return WriteAhead(); }
  static WriteOutcome writeAll(int fd, const char* data, size_t count);
  static std::optional<uint64_t> sizeOf(int fd) { return AheadCalls::sizeOf(fd); }
  static int lastError() { return errno; }
  static constexpr int cutNotMade = AheadCalls::cutNotMade;
  static int cutAt(int fd, uint64_t position, uint64_t size);
  static int seekEnd(int fd, uint64_t& end);
  static int commit(int fd);
  static int closeFile(int fd);
  static bool isFull(int error) { return posix::isFull(error); }
  DosAnswer fail(uint16_t code, uint16_t extended = 0) { return answers_->fail(code, extended); }
  DosAnswer answerError(int error, int drive, FailedService service,
                        std::optional<uint32_t> valueIfIgnored) {
    return answers_->answerError(error, drive, service, valueIfIgnored);
  }
  static std::optional<uint16_t> standardInformation(uint16_t handle);

 private:
  bool isOwnOutput(FileId file) const;
  bool isMountedOver(int drive, int fd) const;

  PathLookup* paths_;
  ErrorAnswers* answers_;
  const DriveDirectories* directories_;
  PosixPrinter* printer_;
};

class PosixDos final : public HostFileDos<PosixDos> {
 public:
  static constexpr uint16_t handleCount = DosFiles<PosixFileCalls>::handleCount;

  // Without `directories` each drive's directory is opened by its name;
  // without `printer` there is none.
  PosixDos(DriveMap drives, StandardOutput& output, Vectors& vectors,
           const std::vector<std::string>& arguments, WriteAheadMode mode = WriteAheadMode::on,
           std::optional<DriveDirectories> directories = std::nullopt,
           std::optional<std::string> printer = std::nullopt);
  ~PosixDos() override = default;
  PosixDos(const PosixDos&) = delete;
  PosixDos& operator=(const PosixDos&) = delete;

  uint8_t currentDrive() override { return currentDriveNumber; }
  uint16_t extendedError() override { return answers_.failures().extendedError(); }
  void diskReset() override {}
  DosAnswer resizeProgramBlock(uint16_t paragraphs) override;
  // The start-up's records fitted without the memory held back for them.
  bool dataAreaFits() override { return StartReserve::letGo(); }

 private:
  static constexpr uint8_t currentDriveNumber = 2;

  DosAnswer writePrinter(const char* data, uint16_t count) override;

  DriveMap drives_;
  DriveDirectories directories_;
  ErrorAnswers answers_;
  PathLookup paths_;
  PosixPrinter printer_;
  friend class HostFileDos<PosixDos>;
  // Last: its files are settled while everything they use stands.
  DosFiles<PosixFileCalls> files_;
};

}  // namespace padout::platform::posix
