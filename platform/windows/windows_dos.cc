#include "platform/windows/windows_dos.h"

#include <winioctl.h>
#include <winternl.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/case_mapping.h"
#include "platform/shared/dos_path.h"
#include "platform/windows/windows_text.h"

namespace padout::platform::windows {

namespace {

uint64_t combined(DWORD high, DWORD low) { return (uint64_t{high} << 32) | low; }

constexpr DWORD refusedAttributes =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

// The drive's bit of Windows' letters, asked of that one letter: Wine walks
// all its devices for the whole set.
uint32_t windowsLetter(int drive) {
  if (drive < 0 || drive >= DriveMap::letters) return 0;
  const wchar_t name[] = {static_cast<wchar_t>(L'A' + drive), L':', L'\0'};
  wchar_t target[MAX_PATH];
  bool named =
      QueryDosDeviceW(name, target, MAX_PATH) != 0 || GetLastError() == ERROR_INSUFFICIENT_BUFFER;
  return named ? 1u << drive : 0;
}

// Write access, not append access alone, which a pipe takes for the right
// to make an instance of it: a file is written from its end instead.
UniqueHandle openPrinter(const std::wstring& path) {
  UniqueHandle printer(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (printer.valid() && GetFileType(printer.get()) == FILE_TYPE_DISK) {
    SetFilePointerEx(printer.get(), LARGE_INTEGER{}, nullptr, FILE_END);
  }
  return printer;
}

}  // namespace

UniqueHandle& UniqueHandle::operator=(UniqueHandle&& other) noexcept {
  if (this != &other) {
    reset();
    handle_ = other.release();
  }
  return *this;
}

HANDLE UniqueHandle::release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

void UniqueHandle::reset() {
  if (valid()) CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
}

WindowsDos::WindowsDos(WindowsDrives drives, StandardOutput& output, Vectors& vectors,
                       std::vector<std::string> arguments, std::optional<std::wstring> printer,
                       const EndRequests& requests, WriteAheadMode mode)
    : HostFileDos(output, mode, arguments),
      drives_(std::move(drives)),
      vectors_(vectors),
      printerPath_(std::move(printer)),
      requests_(requests),
      files_(WindowsFileCalls(drives_, failures_, vectors_, requests_, attendant_), drives_.map(),
             writesAhead()) {}

DosAnswer WindowsDos::enterCriticalError(const CriticalError& error,
                                         std::optional<uint32_t> valueIfIgnored) {
  return failures_.enterCriticalError(vectors_, error, valueIfIgnored);
}

// Windows tells of a vanished drive in many ways, a general failure among
// them: a device fault on a drive whose root can no longer be reached is
// the drive gone, as a POSIX host finds it.
DosAnswer WindowsFileCalls::answerError(DWORD error, int drive, FailedService service,
                                        std::optional<uint32_t> valueIfIgnored) {
  ErrorClass kind = classOfError(error);
  if (kind == ErrorClass::deviceError &&
      GetFileAttributesW(drives_->root(drive).c_str()) == INVALID_FILE_ATTRIBUTES) {
    kind = ErrorClass::driveGone;
  }
  return answerErrorClass(*failures_, *vectors_, kind, service, drive, valueIfIgnored);
}

DosAnswer WindowsFileCalls::locate(std::string_view path, FailedService, Located& located) {
  std::optional<DosPath> read = readDosPath(path, drives_->currentDrive());
  // A letter that names no drive is answered before Windows is asked, which
  // may take it for a missing file.
  if (!read) return fail(dosError::pathNotFound);
  uint32_t letter = drives_->mapped(read->drive) != nullptr ? 0 : windowsLetter(read->drive);
  if (!drives_->exists(read->drive, letter)) {
    return fail(dosError::pathNotFound);
  }
  located.drive = read->drive;
  // The file system matches names without regard to case; a new file gets
  // the name in capitals.
  located.name = raisedLetters(read->name);
  located.path = drives_->root(located.drive) + widened(located.name);
  return DosAnswer::success();
}

// Share mode 0 is DOS's exclusive open: a second run meets a sharing
// violation. Write access alone, for a create too.
Opening<UniqueHandle, DWORD> WindowsFileCalls::openFile(const Located& located, uint8_t access,
                                                        bool create) {
  bool writing = create || (access & 0x03) != 0;
  UniqueHandle file(CreateFileW(located.path.c_str(), writing ? GENERIC_WRITE : GENERIC_READ, 0,
                                nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  DWORD error = file.valid() ? 0 : GetLastError();
  return {std::move(file), error};
}

// Only a drive with a size tells its files apart, by the volume's serial
// number and the file's index; the serial number costs Wine a question to
// its mount manager, another process.
DWORD WindowsFileCalls::examine(const Located&, HANDLE file, bool writing, bool identified,
                                FileFacts& facts) {
  DWORD attributes = 0;
  DWORD links = 0;
  if (identified) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information)) return GetLastError();
    attributes = information.dwFileAttributes;
    links = information.nNumberOfLinks;
    facts.size = combined(information.nFileSizeHigh, information.nFileSizeLow);
    facts.id = {information.dwVolumeSerialNumber,
                combined(information.nFileIndexHigh, information.nFileIndexLow)};
  } else {
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard)) {
      return GetLastError();
    }
    attributes = basic.FileAttributes;
    links = standard.NumberOfLinks;
    facts.size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
  }
  facts.sizeFound = facts.size;
  // A file with more than one name may have the others outside the drive.
  facts.refused = (attributes & refusedAttributes) != 0 ||
                  (writing && (attributes & FILE_ATTRIBUTE_READONLY)) || links > 1 ||
                  GetFileType(file) != FILE_TYPE_DISK;
  return 0;
}

// A cut that changes nothing is not made: Wine's server writes a byte for
// it, which a full drive refuses. The handle's position is the file's.
DWORD WindowsFileCalls::cutAt(HANDLE file, uint64_t position, uint64_t size) {
  if (position != size && !SetEndOfFile(file)) return GetLastError();
  return 0;
}

DWORD WindowsFileCalls::seekEnd(HANDLE file, uint64_t& end) {
  LARGE_INTEGER at{};
  if (!SetFilePointerEx(file, LARGE_INTEGER{}, &at, FILE_END)) return GetLastError();
  end = static_cast<uint64_t>(at.QuadPart);
  return 0;
}

DWORD WindowsFileCalls::commit(HANDLE file) { return FlushFileBuffers(file) ? 0 : GetLastError(); }

DWORD WindowsFileCalls::closeFile(HANDLE file) { return CloseHandle(file) ? 0 : GetLastError(); }

DosAnswer WindowsDos::writePrinter(const char* data, uint16_t count) {
  if (!printer_ && printerPath_) {
    UniqueHandle opened = openPrinter(*printerPath_);
    if (opened.valid()) printer_.emplace(opened.release(), true, requests_);
  }
  if (!printer_) {
    return enterCriticalError({false, criticalCode::notReady, characterDeviceAttribute, 0}, count);
  }
  // A write that gave way is answered as written, as on a POSIX host: the
  // run is ending, and what the printer did not take is dropped.
  GivingWayWriter::Outcome outcome = printer_->write(data, count);
  if (outcome == GivingWayWriter::Outcome::failed) {
    return enterCriticalError({false, criticalCode::writeFault, characterDeviceAttribute, 0},
                              count);
  }
  return DosAnswer::success(count);
}

namespace {

bool isNullDevice(HANDLE stream) {
  IO_STATUS_BLOCK status{};
  FILE_FS_DEVICE_INFORMATION device{};
  return NtQueryVolumeInformationFile(stream, &status, &device, sizeof device,
                                      FileFsDeviceInformation) >= 0 &&
         device.DeviceType == FILE_DEVICE_NULL;
}

}  // namespace

std::optional<uint16_t> WindowsFileCalls::standardInformation(uint16_t handle) {
  constexpr DWORD standard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE stream = GetStdHandle(standard[handle]);
  if (stream == INVALID_HANDLE_VALUE || stream == nullptr) return std::nullopt;
  DWORD mode = 0;
  if (GetConsoleMode(stream, &mode)) {
    uint16_t console =
        handle == stdHandle::input ? deviceBits::consoleInput : deviceBits::consoleOutput;
    return static_cast<uint16_t>(deviceBits::isDevice | console);
  }
  if (GetFileType(stream) != FILE_TYPE_CHAR) return 0;
  return static_cast<uint16_t>(deviceBits::isDevice |
                               (isNullDevice(stream) ? deviceBits::nullDevice : 0));
}

}  // namespace padout::platform::windows
