#include "platform/windows/windows_dos.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/case_mapping.h"
#include "platform/shared/dos_names.h"
#include "platform/windows/windows_text.h"
#include "platform/windows/write_ahead.h"

namespace padout::platform::windows {

namespace {

uint64_t combined(DWORD high, DWORD low) { return (uint64_t{high} << 32) | low; }

constexpr DWORD refusedAttributes =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

bool isFull(DWORD error) { return classOfError(error) == ErrorClass::diskFull; }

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

struct WindowsDos::OpenFile {
  explicit OpenFile(const EndRequests& requests) : ahead(AheadCalls{&requests}) {}

  UniqueHandle handle;
  int drive = 0;
  FileId id;
  uint64_t position = 0;
  uint64_t size = 0;
  WriteAhead ahead;
};

// Where a path leads: the drive and the file's full name.
struct WindowsDos::Target {
  int drive = 0;
  std::wstring path;
  // The name in the drive's root, raised.
  std::string name;
};

WindowsDos::WindowsDos(WindowsDrives drives, StandardOutput& output, Vectors& vectors,
                       std::vector<std::string> arguments, std::optional<std::wstring> printer,
                       const EndRequests& requests, WriteAheadMode mode)
    : HostDosBase(output, mode, arguments),
      drives_(std::move(drives)),
      vectors_(vectors),
      printerPath_(std::move(printer)),
      requests_(requests),
      usage_(drives_.map()) {}

// Nobody is left to be told of a failure here.
WindowsDos::~WindowsDos() {
  for (std::unique_ptr<OpenFile>& file : handles_) {
    if (file) settleAhead(*file);
  }
}

DosAnswer WindowsDos::enterCriticalError(const CriticalError& error,
                                         std::optional<uint32_t> valueIfIgnored) {
  return failures_.enterCriticalError(vectors_, error, valueIfIgnored);
}

// Windows tells of a vanished drive in many ways, a general failure among
// them: a device fault on a drive whose root can no longer be reached is
// the drive gone, as a POSIX host finds it.
DosAnswer WindowsDos::answerError(DWORD error, int drive, Service service,
                                  std::optional<uint32_t> valueIfIgnored) {
  ErrorClass kind = classOfError(error);
  if (kind == ErrorClass::deviceError &&
      GetFileAttributesW(drives_.root(drive).c_str()) == INVALID_FILE_ATTRIBUTES) {
    kind = ErrorClass::driveGone;
  }
  return answerErrorClass(failures_, vectors_, kind, service, drive, valueIfIgnored);
}

void WindowsDos::countSize(const OpenFile& file) {
  if (usage_.isSized(file.drive)) usage_.setSize(file.drive, file.id, file.size);
}

DosAnswer WindowsDos::locate(std::string_view path, Target& target) {
  target.drive = drives_.currentDrive();
  if (path.size() >= 2 && path[1] == ':') {
    std::optional<int> drive = driveOfLetter(path[0]);
    if (!drive) return fail(dosError::pathNotFound);
    target.drive = *drive;
    path.remove_prefix(2);
  }
  // A letter that names no drive is answered before Windows is asked, which
  // may take it for a missing file.
  if (!drives_.exists(target.drive, GetLogicalDrives()) || path.empty() || path.front() != '\\') {
    return fail(dosError::pathNotFound);
  }
  path.remove_prefix(1);
  if (!isPlainName(path)) return fail(dosError::pathNotFound);
  // The file system matches names without regard to case; a new file gets
  // the name in capitals.
  target.name = raisedLetters(path);
  target.path = drives_.root(target.drive) + widened(target.name);
  return DosAnswer::success();
}

DosAnswer WindowsDos::open(std::string_view path, uint8_t access) {
  return openFile(path, (access & 0x03) != 0, false);
}

DosAnswer WindowsDos::create(std::string_view path, uint16_t) { return openFile(path, true, true); }

// Share mode 0 is DOS's exclusive open: a second run meets a sharing
// violation. The create never cuts on opening: the checks on the handle
// come first, so that nothing in the fill file's place is changed.
DosAnswer WindowsDos::openFile(std::string_view path, bool writing, bool create) {
  Service service = create ? Service::create : Service::open;
  Target target;
  if (DosAnswer answer = locate(path, target); answer.failed) return answer;
  // As DOS, no handle refuses the call before a create can cut the file.
  if (!freeHandle()) return fail(dosError::tooManyOpenFiles);
  UniqueHandle handle(CreateFileW(target.path.c_str(), writing ? GENERIC_WRITE : GENERIC_READ, 0,
                                  nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) return answerError(GetLastError(), target.drive, service);
  return adopt(target, std::move(handle), writing, create);
}

DosAnswer WindowsDos::adopt(const Target& target, UniqueHandle handle, bool writing, bool cut) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle.get(), &information)) {
    return answerError(GetLastError(), target.drive, Service::other);
  }
  // A file with more than one name may have the others outside the drive.
  bool refused = (information.dwFileAttributes & refusedAttributes) != 0 ||
                 (writing && (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) ||
                 information.nNumberOfLinks > 1 || GetFileType(handle.get()) != FILE_TYPE_DISK;
  if (refused) return fail(dosError::accessDenied);
  uint64_t found = combined(information.nFileSizeHigh, information.nFileSizeLow);
  uint64_t size = found;
  if (cut && size != 0) {
    if (!SetEndOfFile(handle.get()))
      return answerError(GetLastError(), target.drive, Service::create);
    size = 0;
  }
  std::optional<uint16_t> slot = freeHandle();
  if (!slot) return fail(dosError::tooManyOpenFiles);
  auto file = std::make_unique<OpenFile>(requests_);
  file->handle = std::move(handle);
  file->drive = target.drive;
  file->id = {information.dwVolumeSerialNumber,
              combined(information.nFileIndexHigh, information.nFileIndexLow)};
  file->size = size;
  if (usage_.isSized(target.drive)) usage_.track(target.drive, file->id, target.name, found, size);
  handles_[*slot] = std::move(file);
  return DosAnswer::success(*slot);
}

std::optional<uint16_t> WindowsDos::freeHandle() const {
  for (uint16_t handle = stdHandle::firstFile; handle < handleCount; ++handle) {
    if (!handles_[handle]) return handle;
  }
  return std::nullopt;
}

WindowsDos::OpenFile* WindowsDos::openFileOf(uint16_t handle) {
  if (handle < stdHandle::firstFile || handle >= handleCount) return nullptr;
  return handles_[handle].get();
}

DosAnswer WindowsDos::close(uint16_t handle) {
  // The standard devices stay with the host.
  if (handle < stdHandle::firstFile) return DosAnswer::success();
  if (openFileOf(handle) == nullptr) return fail(dosError::invalidHandle);
  // The handle is free before the handler can run, whatever close answers.
  std::unique_ptr<OpenFile> file = std::move(handles_[handle]);
  DWORD flushed = settleAhead(*file);
  // A DOS close writes the file's buffers to the disk before it answers.
  DWORD commitError = 0;
  if (flushed == 0 && !FlushFileBuffers(file->handle.get())) commitError = GetLastError();
  BOOL closed = CloseHandle(file->handle.release());
  if (flushed != 0) return answerFailedFlush(flushed, file->drive, Flusher::close);
  if (commitError != 0) return answerError(commitError, file->drive, Service::other, 0);
  if (!closed) return answerError(GetLastError(), file->drive, Service::other, 0);
  return DosAnswer::success();
}

DosAnswer WindowsDos::writeToFile(uint16_t handle, const char* data, uint16_t count) {
  OpenFile* file = openFileOf(handle);
  if (file == nullptr) return fail(dosError::invalidHandle);
  return count == 0 ? cutAtPosition(*file) : writeFile(*file, data, count);
}

DosAnswer WindowsDos::writeFile(OpenFile& file, const char* data, uint16_t count) {
  bool sized = usage_.isSized(file.drive);
  if (writesAhead() && !sized && file.ahead.takeWritten(data, count)) {
    file.position = file.size = file.position + count;
    return DosAnswer::success(count);
  }
  uint64_t limit =
      sized ? usage_.farthest(file.drive, file.id) : std::numeric_limits<uint64_t>::max();
  size_t allowed = limit > file.position ? std::min<uint64_t>(count, limit - file.position) : 0;
  // A block the drive would cut short is never written ahead: it meets the
  // disk.
  if (writesAhead() && allowed == count && file.position == file.size) {
    if (std::optional<DosAnswer> answer = writeAhead(file, data, count, limit)) return *answer;
  }
  if (DWORD error = settleAhead(file)) {
    return answerFailedFlush(error, file.drive, Flusher::write, count);
  }
  return writeDirect(file, data, count, allowed);
}

std::optional<DosAnswer> WindowsDos::writeAhead(OpenFile& file, const char* data, uint16_t count,
                                                uint64_t limit) {
  switch (file.ahead.take(file.handle.get(), file.position, data, count, limit)) {
    case WriteAhead::Taken::all:
      file.position = file.size = file.position + count;
      countSize(file);
      return DosAnswer::success(count);
    case WriteAhead::Taken::failed: {
      WriteOutcome met = file.ahead.met();
      if (DWORD error = settleAhead(file)) {
        return answerFailedFlush(error, file.drive, Flusher::write, count);
      }
      return answerWritten(file, met.written, met.error, count);
    }
    case WriteAhead::Taken::declined:
      break;
  }
  return std::nullopt;
}

DosAnswer WindowsDos::writeDirect(OpenFile& file, const char* data, uint16_t count,
                                  size_t allowed) {
  WriteOutcome outcome = writeAll(file.handle.get(), data, allowed);
  return answerWritten(file, outcome.written, outcome.error, count);
}

DosAnswer WindowsDos::answerWritten(OpenFile& file, size_t written, DWORD error, uint16_t count) {
  file.position += written;
  file.size = std::max(file.size, file.position);
  countSize(file);
  if (error == 0 || isFull(error)) return DosAnswer::success(static_cast<uint32_t>(written));
  return answerError(error, file.drive, Service::other, count);
}

// Bytes are answered ahead of the drive only when a wait gave way to a
// break or an end, so the run is ending; where they, or the cut, failed,
// the file is counted at what it holds.
DWORD WindowsDos::settleAhead(OpenFile& file) {
  if (!file.ahead.holding()) return 0;
  WriteOutcome settled = file.ahead.settle(file.handle.get());
  if (settled.error == 0) return 0;
  file.position = file.ahead.end();
  file.size = AheadCalls::sizeOf(file.handle.get()).value_or(file.position);
  countSize(file);
  return settled.error;
}

// A failure of the bytes answered ahead, or of the cut that settles the
// file, is the flush that failed.
DosAnswer WindowsDos::answerFailedFlush(DWORD error, int drive, Flusher flusher, uint16_t count) {
  return answerFlushFailure(flusher, isFull(error), count,
                            [&](std::optional<uint32_t> valueIfIgnored) {
                              return answerError(error, drive, Service::other, valueIfIgnored);
                            });
}

DosAnswer WindowsDos::cutAtPosition(OpenFile& file) {
  if (DWORD error = settleAhead(file)) return answerFailedFlush(error, file.drive, Flusher::cut);
  // A cut that changes nothing is not made: Wine's server writes a byte for
  // it, which a full drive refuses.
  if (file.position != file.size && !SetEndOfFile(file.handle.get())) {
    return answerError(GetLastError(), file.drive, Service::other, 0);
  }
  file.size = file.position;
  file.ahead.cutAt();
  countSize(file);
  return DosAnswer::success(0);
}

DosAnswer WindowsDos::seekEnd(uint16_t handle) {
  OpenFile* file = openFileOf(handle);
  if (file == nullptr) return fail(dosError::invalidHandle);
  if (DWORD error = settleAhead(*file)) {
    return answerFailedFlush(error, file->drive, Flusher::seekEnd);
  }
  LARGE_INTEGER end{};
  if (!SetFilePointerEx(file->handle.get(), LARGE_INTEGER{}, &end, FILE_END)) {
    return answerError(GetLastError(), file->drive, Service::other);
  }
  file->position = file->size = static_cast<uint64_t>(end.QuadPart);
  constexpr uint64_t largest = std::numeric_limits<uint32_t>::max();
  return DosAnswer::success(static_cast<uint32_t>(std::min(file->position, largest)));
}

DosAnswer WindowsDos::expectSize(uint16_t handle, uint32_t bytes) {
  OpenFile* file = openFileOf(handle);
  if (file == nullptr) return fail(dosError::invalidHandle);
  file->ahead.expectEnd(bytes);
  return DosAnswer::success();
}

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

DosAnswer WindowsDos::deviceInformation(uint16_t handle) {
  if (handle == stdHandle::aux || handle == stdHandle::printer) {
    return DosAnswer::success(deviceBits::isDevice);
  }
  if (handle > stdHandle::error) {
    OpenFile* file = openFileOf(handle);
    if (file == nullptr) return fail(dosError::invalidHandle);
    return DosAnswer::success(static_cast<uint32_t>(file->drive));
  }
  constexpr DWORD standard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE stream = GetStdHandle(standard[handle]);
  if (stream == INVALID_HANDLE_VALUE || stream == nullptr) return fail(dosError::invalidHandle);
  DWORD mode = 0;
  if (GetConsoleMode(stream, &mode)) {
    uint16_t console =
        handle == stdHandle::input ? deviceBits::consoleInput : deviceBits::consoleOutput;
    return DosAnswer::success(deviceBits::isDevice | console);
  }
  return DosAnswer::success(GetFileType(stream) == FILE_TYPE_CHAR ? deviceBits::isDevice : 0);
}

}  // namespace padout::platform::windows
