// DOS file and console services on Windows drives: wide-character calls,
// the fill file opened exclusively as DOS's share mode 0 opens it, Windows
// errors answered as DOS codes or critical errors, drives with a size that
// fill up as a disk of that size would.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/shared/end_requests.h"
#include "platform/shared/failure_answers.h"
#include "platform/shared/host_dos_base.h"
#include "platform/shared/sized_drive_usage.h"
#include "platform/shared/standard_output.h"
#include "platform/vectors.h"
#include "platform/windows/giving_way_writer.h"
#include "platform/windows/win32_errors.h"
#include "platform/windows/windows_drives.h"

namespace padout::platform::windows {

// A handle closed when it goes out of scope.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE release();
  void reset();

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

class WindowsDos final : public HostDosBase {
 public:
  // DOS's default FILES=20: handles 0 to 19, of which 0 to 4 are standard.
  static constexpr uint16_t handleCount = 20;

  // A wait for the drive, or a printer write held up, gives way to a break
  // or an end in `requests` asked for after it began.
  WindowsDos(WindowsDrives drives, StandardOutput& output, Vectors& vectors,
             std::vector<std::string> arguments, std::optional<std::wstring> printer,
             const EndRequests& requests, WriteAheadMode mode = WriteAheadMode::on);
  // Handles still open at the end are closed as DOS closes them when a
  // process ends: what was written ahead is settled.
  ~WindowsDos() override;
  WindowsDos(const WindowsDos&) = delete;
  WindowsDos& operator=(const WindowsDos&) = delete;

  uint8_t currentDrive() override { return drives_.currentDrive(); }
  DosAnswer open(std::string_view path, uint8_t access) override;
  DosAnswer create(std::string_view path, uint16_t attribute) override;
  DosAnswer close(uint16_t handle) override;
  DosAnswer seekEnd(uint16_t handle) override;
  DosAnswer expectSize(uint16_t handle, uint32_t bytes) override;
  uint16_t extendedError() override { return failures_.extendedError(); }
  void diskReset() override {}
  DosAnswer deviceInformation(uint16_t handle) override;
  DosAnswer resizeProgramBlock(uint16_t paragraphs) override {
    return failures_.resizeProgramBlock(paragraphs);
  }
  bool dataAreaFits() override { return true; }

 private:
  using Service = FailedService;
  struct OpenFile;
  struct Target;

  DosAnswer openFile(std::string_view path, bool writing, bool create);
  DosAnswer locate(std::string_view path, Target& target);
  DosAnswer adopt(const Target& target, UniqueHandle handle, bool writing, bool cut);
  DosAnswer writeToFile(uint16_t handle, const char* data, uint16_t count) override;
  DosAnswer writeFile(OpenFile& file, const char* data, uint16_t count);
  DosAnswer writeDirect(OpenFile& file, const char* data, uint16_t count, size_t allowed);
  // The block written ahead, or nothing where the caller writes it itself.
  std::optional<DosAnswer> writeAhead(OpenFile& file, const char* data, uint16_t count,
                                      uint64_t limit);
  // A block write that stored `written` bytes, stopped by `error` (0: none).
  DosAnswer answerWritten(OpenFile& file, size_t written, DWORD error, uint16_t count);
  // Settles what was written ahead; the Windows error that stopped it, or 0.
  DWORD settleAhead(OpenFile& file);
  DosAnswer answerFailedFlush(DWORD error, int drive, Flusher flusher, uint16_t count = 0);
  DosAnswer cutAtPosition(OpenFile& file);
  DosAnswer writePrinter(const char* data, uint16_t count) override;
  OpenFile* openFileOf(uint16_t handle);
  std::optional<uint16_t> freeHandle() const;
  // A file's size as its sized drive counts it.
  void countSize(const OpenFile& file);

  DosAnswer fail(uint16_t code, uint16_t extended = 0) { return failures_.fail(code, extended); }
  // valueIfIgnored: what the call answers when the handler ignores a
  // critical error; without it the call fails.
  DosAnswer answerError(DWORD error, int drive, Service service,
                        std::optional<uint32_t> valueIfIgnored = std::nullopt);
  DosAnswer enterCriticalError(const CriticalError& error, std::optional<uint32_t> valueIfIgnored);

  WindowsDrives drives_;
  Vectors& vectors_;
  std::optional<std::wstring> printerPath_;
  const EndRequests& requests_;
  std::optional<GivingWayWriter> printer_;
  std::array<std::unique_ptr<OpenFile>, handleCount> handles_;
  SizedDriveUsage usage_;
  FailureAnswers failures_;
};

}  // namespace padout::platform::windows
