#include "platform/host/host_dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <utility>

namespace padout::platform::host {

namespace {

constexpr uint16_t firstFileHandle = 5;
constexpr uint16_t invalidHandle = 6;
constexpr uint16_t generalFailure = 0x1F;
constexpr uint16_t failOnCriticalError = 0x53;
// DOS gives a critical error's code plus 13h as the extended error.
constexpr uint16_t firstCriticalExtendedError = 0x13;
constexpr uint16_t largestBlock = 0xA000;
constexpr size_t longestCommandTail = 127;
constexpr uint16_t characterDeviceAttribute = 0x8000;
constexpr uint8_t notReady = 0x02;
constexpr uint8_t writeFault = 0x0A;
constexpr std::string_view fillFileName = "FILL$$$$.UP";

std::string upper(std::string_view text) {
  std::string raised(text);
  for (char& c : raised) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return raised;
}

std::optional<int> driveOfLetter(char letter) {
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  return std::nullopt;
}

// Only names directly in the root are served.
bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("\\/\0", 3)) == std::string_view::npos;
}

std::optional<uint8_t> criticalCodeOf(int error) {
  switch (error) {
    case EROFS: return 0x00;
    case ENOMEDIUM: case ENXIO: case ENODEV: return 0x02;
    case EMEDIUMTYPE: return 0x07;
    case EIO: return 0x0C;
    default: return std::nullopt;
  }
}

bool isFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

bool hasWriteBit(const struct stat& status) { return (status.st_mode & 0222) != 0; }

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};

// The entry's name in the directory, matched without regard to case; an
// exact match wins over others.
std::optional<std::string> findEntry(int directoryFd, std::string_view wanted) {
  int scanFd = fcntl(directoryFd, F_DUPFD_CLOEXEC, 0);
  if (scanFd < 0) return std::nullopt;
  std::unique_ptr<DIR, DirectoryCloser> directory(fdopendir(scanFd));
  if (!directory) {
    ::close(scanFd);
    return std::nullopt;
  }
  std::string wantedUpper = upper(wanted);
  std::optional<std::string> found;
  while (dirent* entry = readdir(directory.get())) {
    std::string_view name = entry->d_name;
    if (upper(name) != wantedUpper) continue;
    if (name == wanted) return std::string(name);
    if (!found) found = std::string(name);
  }
  return found;
}

// Bytes of the regular files in the tree, symbolic links not followed, an
// old fill file in the root left out.
uint64_t treeUsage(const std::string& root) {
  namespace fs = std::filesystem;
  uint64_t usage = 0;
  std::error_code error;
  fs::recursive_directory_iterator entries(root, fs::directory_options::skip_permission_denied,
                                           error);
  for (; !error && entries != fs::recursive_directory_iterator(); entries.increment(error)) {
    std::error_code statusError;
    if (!fs::is_regular_file(entries->symlink_status(statusError))) continue;
    if (entries.depth() == 0 && upper(entries->path().filename().string()) == fillFileName) {
      continue;
    }
    uint64_t size = entries->file_size(statusError);
    if (!statusError) usage += size;
  }
  return usage;
}

std::string commandTailOf(const std::vector<std::string>& arguments) {
  std::string tail;
  for (size_t index = 0; index < arguments.size(); ++index) {
    if (index > 0) tail += ' ';
    tail += arguments[index];
  }
  if (tail.size() > longestCommandTail) tail.resize(longestCommandTail);
  return tail + '\r';
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int UniqueFd::release() { return std::exchange(fd_, -1); }

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

// Where a path leads: the drive, its root open, and the name to use in it.
struct HostDos::Located {
  int drive = 0;
  UniqueFd root;
  std::string name;
  std::optional<struct stat> existing;  // the entry found, not followed
};

HostDos::HostDos(DriveMap drives, StandardOutput& output, Vectors& vectors,
                 std::vector<std::string> arguments, WriteGathering gathering)
    : drives_(std::move(drives)),
      output_(output),
      vectors_(vectors),
      commandTail_(commandTailOf(arguments)),
      gathering_(gathering) {
  const char* printer = std::getenv("PADOUT_PRINTER");
  if (printer != nullptr && *printer != '\0') printerPath_ = printer;
}

// Nobody is left to be told of a failure here.
HostDos::~HostDos() {
  for (OpenFile& file : handles_) {
    if (!file.fd.valid()) continue;
    file.gatherer.flush(file.fd.get());
    file.gatherer.giveBack(file.fd.get());
  }
}

DosAnswer HostDos::fail(uint16_t code, uint16_t extended) {
  lastError_ = extended != 0 ? extended : code;
  return DosAnswer::failure(code);
}

// A call that ignoring cannot complete, as an open, fails instead, as DOS
// turns ignore into fail where it cannot be taken.
DosAnswer HostDos::enterCriticalError(const CriticalError& error,
                                      std::optional<uint32_t> valueIfIgnored) {
  lastError_ = firstCriticalExtendedError + error.code;
  CriticalErrorHandler* handler = vectors_.criticalErrorHandler();
  if (handler == nullptr) return fail(generalFailure);
  // Retry and abort are not served: the call fails as it would after fail.
  if (handler->onCriticalError(error) == CriticalAnswer::ignore && valueIfIgnored) {
    return DosAnswer::success(*valueIfIgnored);
  }
  return fail(failOnCriticalError);
}

// Errors outside the classes the program tells apart answer access denied,
// the refusal it treats most generally.
DosAnswer HostDos::answerError(int error, int drive, Service service,
                               std::optional<uint32_t> valueIfIgnored) {
  if (std::optional<uint8_t> code = criticalCodeOf(error)) {
    return enterCriticalError({true, *code, 0, static_cast<uint8_t>(drive)}, valueIfIgnored);
  }
  switch (error) {
    case ENOENT:
      return fail(service == Service::open ? dosError::fileNotFound : dosError::pathNotFound);
    case ENOTDIR: case ENAMETOOLONG:
      return fail(dosError::pathNotFound);
    case EMFILE: case ENFILE:
      return fail(dosError::tooManyOpenFiles);
    case EBADF:
      return fail(invalidHandle);
    case ENOSPC: case EDQUOT:
      if (service == Service::create) return fail(dosError::accessDenied, dosError::cannotMake);
      return fail(dosError::accessDenied);
    default:
      return fail(dosError::accessDenied);
  }
}

DosAnswer HostDos::locate(std::string_view path, Service service, Located& located) {
  if (path.size() >= 2 && path[1] == ':') {
    std::optional<int> drive = driveOfLetter(path[0]);
    if (!drive) return fail(dosError::pathNotFound);
    located.drive = *drive;
    path.remove_prefix(2);
  } else {
    located.drive = currentDriveNumber;
  }
  const MappedDrive* mapped = drives_.find(located.drive);
  if (mapped == nullptr || path.empty() || path.front() != '\\') {
    return fail(dosError::pathNotFound);
  }
  path.remove_prefix(1);
  if (!isPlainName(path)) return fail(dosError::pathNotFound);
  located.root = UniqueFd(::open(mapped->root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!located.root.valid()) {
    int error = errno;
    if (error == ENOENT || error == ENOTDIR) return fail(dosError::pathNotFound);
    return answerError(error, located.drive, Service::other);
  }
  countStartUsage(located.drive);
  std::optional<std::string> found = findEntry(located.root.get(), path);
  located.name = found ? *found : upper(path);
  struct stat status {};
  if (found && fstatat(located.root.get(), found->c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    located.existing = status;
  }
  if (!located.existing && service == Service::open) return fail(dosError::fileNotFound);
  return DosAnswer::success();
}

DosAnswer HostDos::open(std::string_view path, uint8_t access) {
  switch (access & 0x03) {
    case 0: return openFile(path, O_RDONLY, false);
    case writeAccess: return openFile(path, O_WRONLY, true);
    default: return openFile(path, O_RDWR, true);
  }
}

DosAnswer HostDos::create(std::string_view path, uint16_t) {
  // Cut only once the descriptor has passed the checks, never by O_TRUNC:
  // a file the directory scan missed is then refused whole, not emptied.
  return openFile(path, O_WRONLY | O_CREAT, true, true);
}

DosAnswer HostDos::openFile(std::string_view path, int flags, bool writing, bool cut) {
  Service service = (flags & O_CREAT) != 0 ? Service::create : Service::open;
  Located located;
  if (DosAnswer answer = locate(path, service, located); answer.failed) return answer;
  // Refused before the open, so that nothing in the fill file's place is
  // truncated, followed or woken; checked again on the descriptor.
  if (located.existing && (!S_ISREG(located.existing->st_mode) ||
                           (writing && !hasWriteBit(*located.existing)))) {
    return fail(dosError::accessDenied);
  }
  // As DOS, no handle refuses the call before a create can cut the file.
  if (!freeHandle()) return fail(dosError::tooManyOpenFiles);
  UniqueFd fd(openat(located.root.get(), located.name.c_str(),
                     flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666));
  if (!fd.valid()) {
    int error = errno;
    struct stat status {};
    if (fstatat(located.root.get(), located.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(status.st_mode)) {
      return fail(dosError::accessDenied);
    }
    return answerError(error, located.drive, service);
  }
  return adopt(located, std::move(fd), writing, cut);
}

DosAnswer HostDos::adopt(Located& located, UniqueFd fd, bool writing, bool cut) {
  struct stat status {};
  if (fstat(fd.get(), &status) != 0) return answerError(errno, located.drive, Service::other);
  if (!S_ISREG(status.st_mode) || (writing && !hasWriteBit(status))) {
    return fail(dosError::accessDenied);
  }
  if (cut && status.st_size != 0) {
    if (ftruncate(fd.get(), 0) != 0) return answerError(errno, located.drive, Service::create);
    status.st_size = 0;
  }
  int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return answerError(errno, located.drive, Service::other);
  }
  std::optional<uint16_t> handle = freeHandle();
  if (!handle) return fail(dosError::tooManyOpenFiles);
  FileId id{status.st_dev, status.st_ino};
  uint64_t* trackedSize = nullptr;
  if (sizedDrive(located.drive) != nullptr) {
    auto [tracked, isNew] = driveStates_[located.drive].files.try_emplace(id);
    if (isNew && located.existing && upper(located.name) != fillFileName) {
      tracked->second.inStartUsage = static_cast<uint64_t>(located.existing->st_size);
    }
    tracked->second.size = static_cast<uint64_t>(status.st_size);
    trackedSize = &tracked->second.size;
  }
  handles_[*handle] = {std::move(fd), located.drive, id, WriteGatherer(), trackedSize};
  return DosAnswer::success(*handle);
}

std::optional<uint16_t> HostDos::freeHandle() const {
  for (uint16_t handle = firstFileHandle; handle < handleCount; ++handle) {
    if (!handles_[handle].fd.valid()) return handle;
  }
  return std::nullopt;
}

HostDos::OpenFile* HostDos::openFileOf(uint16_t handle) {
  if (handle < firstFileHandle || handle >= handleCount || !handles_[handle].fd.valid()) {
    return nullptr;
  }
  return &handles_[handle];
}

DosAnswer HostDos::close(uint16_t handle) {
  // The standard devices stay with the host.
  if (handle < firstFileHandle) return DosAnswer::success();
  OpenFile* file = openFileOf(handle);
  if (file == nullptr) return fail(invalidHandle);
  // The handle is free before the handler can run, whatever close answers.
  int fd = file->fd.release();
  WriteOutcome flushed = flushGathered(*file, fd);
  file->gatherer.giveBack(fd);
  file->gatherer = WriteGatherer();
  int closeError = ::close(fd) != 0 ? errno : 0;
  if (flushed.error != 0) return answerFailedFlush(flushed, file->drive, Flusher::close, 0);
  if (closeError != 0 && closeError != EINTR) {
    return answerError(closeError, file->drive, Service::other, 0);
  }
  return DosAnswer::success();
}

DosAnswer HostDos::write(uint16_t handle, const char* data, uint16_t count) {
  switch (handle) {
    case stdHandle::output:
    case stdHandle::error:
      output_.write(data, count);
      return DosAnswer::success(count);
    case stdHandle::printer:
      return writePrinter(data, count);
    case stdHandle::input:
    case stdHandle::aux:
      return fail(invalidHandle);
    default:
      return count == 0 ? cutAtPosition(handle) : writeFile(handle, data, count);
  }
}

DosAnswer HostDos::writeFile(uint16_t handle, const char* data, uint16_t count) {
  OpenFile* file = openFileOf(handle);
  if (file == nullptr) return fail(invalidHandle);
  // Reserved space was within the drive's room when it was reserved, and
  // only this file's own writes have used it since.
  if (gathering_ == WriteGathering::on && file->gatherer.takeReserved(data, count)) {
    if (file->trackedSize != nullptr) {
      *file->trackedSize = std::max(*file->trackedSize, file->gatherer.end());
    }
    return DosAnswer::success(count);
  }
  int drive = file->drive;
  bool sized = sizedDrive(drive) != nullptr;
  bool gathering = gathering_ == WriteGathering::on && file->gatherer.accepting();
  uint64_t position = 0;
  if (sized || gathering) {
    std::optional<uint64_t> at = positionOf(*file);
    if (!at) return answerError(errno, drive, Service::other, count);
    position = *at;
  }
  size_t allowed = count;
  uint64_t reserveLimit = std::numeric_limits<uint64_t>::max();
  if (sized) {
    uint64_t farthest = driveStates_[drive].files[file->id].size + roomLeft(drive);
    allowed = farthest > position ? std::min<uint64_t>(count, farthest - position) : 0;
    reserveLimit = farthest;
  }
  // A write the drive would cut short is never gathered: it meets the disk.
  if (gathering && allowed == count) {
    WriteGatherer& gatherer = file->gatherer;
    if (gatherer.wouldOverflow(count)) {
      int fd = file->fd.get();
      WriteOutcome handed = settleGathered(*file, fd, gatherer.handOver(fd));
      if (handed.error != 0) return answerFailedFlush(handed, drive, Flusher::write, count);
    }
    if (gatherer.take(file->fd.get(), position, data, count, reserveLimit)) {
      if (sized) {
        uint64_t& size = driveStates_[drive].files[file->id].size;
        size = std::max(size, position + count);
      }
      return DosAnswer::success(count);
    }
  }
  WriteOutcome flushed = flushGathered(*file, file->fd.get());
  if (flushed.error != 0) return answerFailedFlush(flushed, drive, Flusher::write, count);
  return writeDirect(*file, data, count, position, allowed);
}

DosAnswer HostDos::writeDirect(OpenFile& file, const char* data, uint16_t count,
                               uint64_t position, size_t allowed) {
  WriteOutcome outcome = writeAll(file.fd.get(), data, allowed);
  if (sizedDrive(file.drive) != nullptr) {
    uint64_t& size = driveStates_[file.drive].files[file.id].size;
    size = std::max(size, position + outcome.written);
  }
  if (outcome.error == 0 || isFull(outcome.error)) {
    return DosAnswer::success(static_cast<uint32_t>(outcome.written));
  }
  return answerError(outcome.error, file.drive, Service::other, count);
}

// The descriptor's own position lags behind what is gathered.
std::optional<uint64_t> HostDos::positionOf(OpenFile& file) const {
  if (file.gatherer.holding()) return file.gatherer.end();
  off_t at = lseek(file.fd.get(), 0, SEEK_CUR);
  if (at < 0) return std::nullopt;
  return static_cast<uint64_t>(at);
}

WriteOutcome HostDos::flushGathered(OpenFile& file, int fd) {
  return settleGathered(file, fd, file.gatherer.flush(fd));
}

WriteOutcome HostDos::settleGathered(OpenFile& file, int fd, WriteOutcome outcome) {
  struct stat status {};
  // A drive with a size counted the gathered bytes as written: count what
  // the file holds instead.
  if (outcome.error != 0 && sizedDrive(file.drive) != nullptr && fstat(fd, &status) == 0) {
    driveStates_[file.drive].files[file.id].size = static_cast<uint64_t>(status.st_size);
  }
  return outcome;
}

// Gathered bytes were answered as written, so a flush that fails is told to
// the call that made it, which then stores nothing of its own. A critical
// error enters the handler as a direct write's would. A full disk cannot
// strike reserved space; where a file system breaks that promise a write
// answers a short count, so the program meets the full drive there, and a
// call that cannot answer short fails instead.
DosAnswer HostDos::answerFailedFlush(const WriteOutcome& outcome, int drive, Flusher flusher,
                                     uint16_t count) {
  if (flusher == Flusher::write && isFull(outcome.error)) return DosAnswer::success(0);
  std::optional<uint32_t> valueIfIgnored;
  if (flusher == Flusher::write) valueIfIgnored = count;
  if (flusher == Flusher::cut || flusher == Flusher::close) valueIfIgnored = 0;
  return answerError(outcome.error, drive, Service::other, valueIfIgnored);
}

DosAnswer HostDos::cutAtPosition(uint16_t handle) {
  OpenFile* file = openFileOf(handle);
  if (file == nullptr) return fail(invalidHandle);
  WriteOutcome flushed = flushGathered(*file, file->fd.get());
  if (flushed.error != 0) return answerFailedFlush(flushed, file->drive, Flusher::cut, 0);
  off_t position = lseek(file->fd.get(), 0, SEEK_CUR);
  if (position < 0 || ftruncate(file->fd.get(), position) != 0) {
    return answerError(errno, file->drive, Service::other, 0);
  }
  file->gatherer.cutAt(static_cast<uint64_t>(position));
  if (sizedDrive(file->drive) != nullptr) {
    driveStates_[file->drive].files[file->id].size = static_cast<uint64_t>(position);
  }
  return DosAnswer::success(0);
}

DosAnswer HostDos::seekEnd(uint16_t handle) {
  OpenFile* file = openFileOf(handle);
  if (file == nullptr) return fail(invalidHandle);
  WriteOutcome flushed = flushGathered(*file, file->fd.get());
  if (flushed.error != 0) return answerFailedFlush(flushed, file->drive, Flusher::seekEnd, 0);
  off_t end = lseek(file->fd.get(), 0, SEEK_END);
  if (end < 0) return answerError(errno, file->drive, Service::other);
  constexpr off_t largest = std::numeric_limits<uint32_t>::max();
  return DosAnswer::success(static_cast<uint32_t>(std::min(end, largest)));
}

DosAnswer HostDos::writePrinter(const char* data, uint16_t count) {
  if (!printer_.valid() && printerPath_) {
    // Never waiting on a reader: a FIFO that nobody reads is not ready.
    printer_ = UniqueFd(::open(printerPath_->c_str(),
                               O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                               0666));
    printerWriter_ = YieldingWriter(printer_.get());
  }
  if (!printer_.valid()) {
    return enterCriticalError({false, notReady, characterDeviceAttribute, 0}, count);
  }
  if (!printerWriter_.write(data, count)) {
    return enterCriticalError({false, writeFault, characterDeviceAttribute, 0}, count);
  }
  return DosAnswer::success(count);
}

DosAnswer HostDos::deviceInformation(uint16_t handle) {
  if (handle == stdHandle::aux || handle == stdHandle::printer) {
    return DosAnswer::success(deviceBits::isDevice);
  }
  if (handle > stdHandle::error) {
    OpenFile* file = openFileOf(handle);
    if (file == nullptr) return fail(invalidHandle);
    return DosAnswer::success(static_cast<uint32_t>(file->drive));
  }
  struct stat status {};
  if (fstat(handle, &status) != 0) return fail(invalidHandle);
  if (isatty(handle)) {
    uint16_t console =
        handle == stdHandle::input ? deviceBits::consoleInput : deviceBits::consoleOutput;
    return DosAnswer::success(deviceBits::isDevice | console);
  }
  return DosAnswer::success(S_ISCHR(status.st_mode) ? deviceBits::isDevice : 0);
}

void HostDos::directConsoleOutput(char character) { output_.directConsoleOutput(character); }

DosAnswer HostDos::resizeProgramBlock(uint16_t paragraphs) {
  if (paragraphs <= largestBlock) return DosAnswer::success();
  lastError_ = dosError::notEnoughMemory;
  return DosAnswer::failure(dosError::notEnoughMemory, largestBlock);
}

const MappedDrive* HostDos::sizedDrive(int drive) const {
  const MappedDrive* mapped = drives_.find(drive);
  return mapped != nullptr && mapped->size ? mapped : nullptr;
}

void HostDos::countStartUsage(int drive) {
  const MappedDrive* mapped = sizedDrive(drive);
  if (mapped == nullptr || driveStates_[drive].startUsage) return;
  driveStates_[drive].startUsage = treeUsage(mapped->root);
}

uint64_t HostDos::roomLeft(int drive) const {
  const DriveState& state = driveStates_[drive];
  // Files this program changed count at their present size instead.
  int64_t used = static_cast<int64_t>(state.startUsage.value_or(0));
  for (const auto& [id, file] : state.files) {
    used += static_cast<int64_t>(file.size) - static_cast<int64_t>(file.inStartUsage);
  }
  uint64_t size = *sizedDrive(drive)->size;
  return used <= 0 ? size : size - std::min(size, static_cast<uint64_t>(used));
}

}  // namespace padout::platform::host
