// DOS file and console services on Windows drives: wide-character calls,
// the fill file opened exclusively as DOS's share mode 0 opens it, Windows
// errors answered as DOS codes or critical errors, drives with a size that
// fill up as a disk of that size would.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/shared/dos_files.h"
#include "platform/shared/end_requests.h"
#include "platform/shared/failure_answers.h"
#include "platform/shared/host_dos_base.h"
#include "platform/shared/standard_output.h"
#include "platform/vectors.h"
#include "platform/windows/giving_way_writer.h"
#include "platform/windows/win32_errors.h"
#include "platform/windows/windows_drives.h"
#include "platform/windows/write_ahead.h"
#include "platform/windows/write_all.h"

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

// Where a path leads: the drive and the file's full name.
struct Located {
  int drive = 0;
  std::wstring path;
  // The name in the drive's root, raised.
  std::string name;
};

// The Windows host's calls under the DOS file services: wide-character
// opens, handle information, the commit, and Windows' errors' classes.
class WindowsFileCalls {
 public:
  using File = HANDLE;
  using Error = DWORD;
  using OwnedFile = UniqueHandle;
  using Ahead = WriteAhead;
  using Target = Located;

  WindowsFileCalls(const WindowsDrives& drives, FailureAnswers& failures, Vectors& vectors,
                   const EndRequests& requests, const std::function<void()>& attendant)
      : drives_(&drives),
        failures_(&failures),
        vectors_(&vectors),
        requests_(&requests),
        attendant_(&attendant) {}

  DosAnswer locate(std::string_view path, FailedService service, Located& located);
  // Share mode 0, DOS's exclusive open, refuses a second run at the open.
  static bool refusedUnopened(const Located&, bool) { return false; }
  static bool heldByAnother(HANDLE) { return false; }
  static Opening<UniqueHandle, DWORD> openFile(const Located& located, uint8_t access, bool create);
  DosAnswer answerOpenFailure(const Located& located, DWORD error, FailedService service) {
    return answerError(error, located.drive, service, std::nullopt);
  }
  static DWORD examine(const Located& located, HANDLE file, bool writing, bool identified,
                       FileFacts& facts);
  static DWORD readyForUse(HANDLE) { return 0; }
  static void keepFromPrinter(FileId) {}
  WriteAhead newAhead() const { return WriteAhead(AheadCalls{requests_, attendant_}); }
  static WriteOutcome writeAll(HANDLE file, const char* data, size_t count) {
    return windows::writeAll(file, data, count);
  }
  static std::optional<uint64_t> sizeOf(HANDLE file) { return AheadCalls::sizeOf(file); }
  static DWORD lastError() { return GetLastError(); }
  static constexpr DWORD cutNotMade = AheadCalls::cutNotMade;
  static DWORD cutAt(HANDLE file, uint64_t position, uint64_t size);
  static DWORD seekEnd(HANDLE file, uint64_t& end);
  static DWORD commit(HANDLE file);
  static DWORD closeFile(HANDLE file);
  static bool isFull(DWORD error) { return classOfError(error) == ErrorClass::diskFull; }
  DosAnswer fail(uint16_t code, uint16_t extended = 0) { return failures_->fail(code, extended); }
  DosAnswer answerError(DWORD error, int drive, FailedService service,
                        std::optional<uint32_t> valueIfIgnored);
  static std::optional<uint16_t> standardInformation(uint16_t handle);

 private:
  const WindowsDrives* drives_;
  FailureAnswers* failures_;
  Vectors* vectors_;
  const EndRequests* requests_;
  const std::function<void()>* attendant_;
};

class WindowsDos final : public HostFileDos<WindowsDos> {
 public:
  static constexpr uint16_t handleCount = DosFiles<WindowsFileCalls>::handleCount;

  // A wait for the drive, or a printer write held up, gives way to a break
  // or an end in `requests` asked for after it began.
  WindowsDos(WindowsDrives drives, StandardOutput& output, Vectors& vectors,
             std::vector<std::string> arguments, std::optional<std::wstring> printer,
             const EndRequests& requests, WriteAheadMode mode = WriteAheadMode::on);
  // Handles still open at the end are closed as DOS closes them when a
  // process ends: what was written ahead is settled.
  ~WindowsDos() override = default;
  WindowsDos(const WindowsDos&) = delete;
  WindowsDos& operator=(const WindowsDos&) = delete;

  uint8_t currentDrive() override { return drives_.currentDrive(); }
  uint16_t extendedError() override { return failures_.extendedError(); }
  void diskReset() override {}
  DosAnswer resizeProgramBlock(uint16_t paragraphs) override {
    return failures_.resizeProgramBlock(paragraphs);
  }
  bool dataAreaFits() override { return true; }
  // Called about once a frame while a wait for a drive lasts, from the
  // run's own thread; none when empty.
  void attendWaitsWith(std::function<void()> attendant) { attendant_ = std::move(attendant); }

 private:
  DosAnswer writePrinter(const char* data, uint16_t count) override;
  DosAnswer enterCriticalError(const CriticalError& error, std::optional<uint32_t> valueIfIgnored);

  WindowsDrives drives_;
  Vectors& vectors_;
  std::optional<std::wstring> printerPath_;
  const EndRequests& requests_;
  std::optional<GivingWayWriter> printer_;
  FailureAnswers failures_;
  std::function<void()> attendant_;
  friend class HostFileDos<WindowsDos>;
  // Last: its files are settled while everything they use stands.
  DosFiles<WindowsFileCalls> files_;
};

}  // namespace padout::platform::windows
