// DOS file and console services on host directories: the file services
// and the standard handles. Where a path leads, the handles, the sized
// drives' space, the printer and the device information each have a file
// of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/posix/drive_directories.h"
#include "platform/posix/error_answers.h"
#include "platform/posix/handle_table.h"
#include "platform/posix/path_lookup.h"
#include "platform/posix/posix_drives.h"
#include "platform/posix/posix_printer.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/write_ahead.h"
#include "platform/shared/drive_map.h"
#include "platform/shared/host_dos_base.h"
#include "platform/shared/standard_output.h"
#include "platform/shared/start_reserve.h"
#include "platform/vectors.h"

namespace padout::platform::posix {

class PosixDos final : public HostDosBase {
 public:
  static constexpr uint16_t handleCount = HandleTable::handleCount;

  // Without `directories` each drive's directory is opened by its name;
  // without `printer` there is none.
  PosixDos(DriveMap drives, StandardOutput& output, Vectors& vectors,
           std::vector<std::string> arguments, WriteAheadMode mode = WriteAheadMode::on,
           std::optional<DriveDirectories> directories = std::nullopt,
           std::optional<std::string> printer = std::nullopt);
  ~PosixDos() override = default;
  PosixDos(const PosixDos&) = delete;
  PosixDos& operator=(const PosixDos&) = delete;

  uint8_t currentDrive() override { return currentDriveNumber; }
  DosAnswer open(std::string_view path, uint8_t access) override;
  DosAnswer create(std::string_view path, uint16_t attribute) override;
  DosAnswer close(uint16_t handle) override;
  DosAnswer seekEnd(uint16_t handle) override;
  DosAnswer expectSize(uint16_t handle, uint32_t bytes) override;
  uint16_t extendedError() override { return answers_.failures().extendedError(); }
  void diskReset() override {}
  DosAnswer deviceInformation(uint16_t handle) override;
  DosAnswer resizeProgramBlock(uint16_t paragraphs) override;
  // The start-up's records fitted without the memory held back for them.
  bool dataAreaFits() override { return StartReserve::letGo(); }

 private:
  static constexpr uint8_t currentDriveNumber = 2;

  DosAnswer openFile(std::string_view path, int flags, bool writing, bool cut = false);
  DosAnswer adopt(Located& located, UniqueFd fd, bool writing, bool cut);
  bool isOwnOutput(FileId file) const;
  bool isMountedOver(int drive, int fd) const;
  DosAnswer writeToFile(uint16_t handle, const char* data, uint16_t count) override;
  DosAnswer writeFile(uint16_t handle, const char* data, uint16_t count);
  DosAnswer writeDirect(OpenFile& file, const char* data, uint16_t count, uint64_t position,
                        size_t allowed);
  // A write's outcome answered as DOS answers it: a full disk cuts it short.
  DosAnswer answerWritten(OpenFile& file, const WriteOutcome& outcome, uint64_t position,
                          uint16_t count);
  DosAnswer cutAtPosition(uint16_t handle);
  std::optional<uint64_t> positionOf(OpenFile& file) const;
  WriteOutcome settleAhead(OpenFile& file, int fd);
  DosAnswer answerFailedFlush(const WriteOutcome& outcome, int drive, Flusher flusher,
                              uint16_t count);
  DosAnswer writePrinter(const char* data, uint16_t count) override;
  DosAnswer fail(uint16_t code, uint16_t extended = 0) { return answers_.fail(code, extended); }
  DosAnswer answerError(int error, int drive, ErrorAnswers::Service service,
                        std::optional<uint32_t> valueIfIgnored = std::nullopt) {
    return answers_.answerError(error, drive, service, valueIfIgnored);
  }

  DriveMap drives_;
  DriveDirectories directories_;
  ErrorAnswers answers_;
  PathLookup paths_;
  SizedDriveUsage usage_;
  PosixPrinter printer_;
  HandleTable handles_;
};

}  // namespace padout::platform::posix
