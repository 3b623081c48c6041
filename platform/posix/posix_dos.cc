#include "platform/posix/posix_dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <utility>

#include "platform/posix/device_information.h"
#include "platform/posix/write_all.h"

namespace padout::platform::posix {

namespace {

using Service = ErrorAnswers::Service;

bool hasWriteBit(const struct stat& status) { return (status.st_mode & 0222) != 0; }

// What is refused as access denied whatever the access: an entry that is
// not a regular file, or a file whose other names may lie outside the drive.
bool isRefused(const struct stat& status, bool writing) {
  return !S_ISREG(status.st_mode) || status.st_nlink > 1 || (writing && !hasWriteBit(status));
}

// A DOS close writes the file's buffers to the disk: the data is on the
// drive before the close answers. A file system that cannot commit has
// nothing more to write.
int commit(int fd) {
  int answer;
  while ((answer = fdatasync(fd)) != 0 && errno == EINTR) {
  }
  if (answer == 0 || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return 0;
  return errno;
}

bool isDescriptorsFile(int fd, FileId file) {
  struct stat status {};
  return fstat(fd, &status) == 0 && FileId{status.st_dev, status.st_ino} == file;
}

enum class Hold { held, heldByAnother, notSupported };

// An open file description lock for the whole file: it lasts as long as
// the descriptor, and conflicts with one held through any other open,
// in this process or another.
Hold holdExclusively(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &whole) == 0) return Hold::held;
  return errno == EAGAIN || errno == EACCES ? Hold::heldByAnother : Hold::notSupported;
}

}  // namespace

PosixDos::PosixDos(DriveMap drives, StandardOutput& output, Vectors& vectors,
                   std::vector<std::string> arguments, WriteAheadMode mode,
                   std::optional<DriveDirectories> directories, std::optional<std::string> printer)
    : HostDosBase(output, mode, arguments),
      drives_(std::move(drives)),
      directories_(directories ? std::move(*directories) : DriveDirectories(drives_)),
      answers_(vectors),
      paths_(drives_, directories_, currentDriveNumber, answers_),
      usage_(drives_),
      printer_(std::move(printer)) {}

DosAnswer PosixDos::open(std::string_view path, uint8_t access) {
  switch (access & 0x03) {
    case 0:
      return openFile(path, O_RDONLY, false);
    case writeAccess:
      return openFile(path, O_WRONLY, true);
    default:
      return openFile(path, O_RDWR, true);
  }
}

DosAnswer PosixDos::create(std::string_view path, uint16_t) {
  // Cut only once the descriptor has passed the checks and holds the lock,
  // never by O_TRUNC: a file the directory scan missed is then refused
  // whole, and a file another run holds is not emptied under it.
  return openFile(path, O_WRONLY | O_CREAT, true, true);
}

DosAnswer PosixDos::openFile(std::string_view path, int flags, bool writing, bool cut) {
  Service service = (flags & O_CREAT) != 0 ? Service::create : Service::open;
  Located located;
  if (DosAnswer answer = paths_.locate(path, service, located); answer.failed) return answer;
  // Refused before the open, so that nothing in the fill file's place is
  // truncated, followed or woken; checked again on the descriptor.
  if (located.existing && isRefused(*located.existing, writing)) {
    return fail(dosError::accessDenied);
  }
  // As DOS, no handle refuses the call before a create can cut the file.
  if (!handles_.freeHandle()) return fail(dosError::tooManyOpenFiles);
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

DosAnswer PosixDos::adopt(Located& located, UniqueFd fd, bool writing, bool cut) {
  struct stat status {};
  if (fstat(fd.get(), &status) != 0) return answerError(errno, located.drive, Service::other);
  FileId id{status.st_dev, status.st_ino};
  if (isRefused(status, writing) || (writing && isOwnOutput(id)) ||
      isMountedOver(located.drive, fd.get())) {
    return fail(dosError::accessDenied);
  }
  // Held before anything is cut, so another run's file is never touched.
  // Where the file system keeps no locks, the file is used unheld.
  if (writing && holdExclusively(fd.get()) == Hold::heldByAnother) {
    return fail(dosError::accessDenied, dosError::sharingViolation);
  }
  if (cut && status.st_size != 0) {
    if (ftruncate(fd.get(), 0) != 0) return answerError(errno, located.drive, Service::create);
    status.st_size = 0;
  }
  int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return answerError(errno, located.drive, Service::other);
  }
  std::optional<uint16_t> handle = handles_.freeHandle();
  if (!handle) return fail(dosError::tooManyOpenFiles);
  if (writing) printer_.keepOut(id);
  if (usage_.isSized(located.drive)) {
    std::optional<uint64_t> sizeFound;
    if (located.existing) sizeFound = static_cast<uint64_t>(located.existing->st_size);
    usage_.track(located.drive, id, located.name, sizeFound, static_cast<uint64_t>(status.st_size));
  }
  handles_.hold(*handle, {std::move(fd), located.drive, id, WriteAhead()});
  return DosAnswer::success(*handle);
}

// A file mounted onto the name (a bind mount) lies elsewhere, as a file
// with a second name would.
bool PosixDos::isMountedOver(int drive, int fd) const {
  std::optional<uint64_t> file = mountOf(fd);
  std::optional<uint64_t> directory = mountOf(directories_.fd(drive));
  return file && directory && *file != *directory;
}

// Output led into the file would be mixed into what is written there, as
// another name of the file would.
bool PosixDos::isOwnOutput(FileId file) const {
  return isDescriptorsFile(STDOUT_FILENO, file) || isDescriptorsFile(STDERR_FILENO, file) ||
         printer_.isFile(file);
}

DosAnswer PosixDos::close(uint16_t handle) {
  // The standard devices stay with the host.
  if (handle < stdHandle::firstFile) return DosAnswer::success();
  OpenFile* file = handles_.fileOf(handle);
  if (file == nullptr) return fail(dosError::invalidHandle);
  // The handle is free before the handler can run, whatever close answers.
  int fd = file->fd.release();
  WriteOutcome settled = settleAhead(*file, fd);
  file->ahead = WriteAhead();
  int commitError = settled.error == 0 ? commit(fd) : 0;
  int closeError = ::close(fd) != 0 ? errno : 0;
  if (settled.error != 0) return answerFailedFlush(settled, file->drive, Flusher::close, 0);
  if (commitError != 0) return answerError(commitError, file->drive, Service::other, 0);
  if (closeError != 0 && closeError != EINTR) {
    return answerError(closeError, file->drive, Service::other, 0);
  }
  return DosAnswer::success();
}

DosAnswer PosixDos::writeToFile(uint16_t handle, const char* data, uint16_t count) {
  return count == 0 ? cutAtPosition(handle) : writeFile(handle, data, count);
}

DosAnswer PosixDos::writeFile(uint16_t handle, const char* data, uint16_t count) {
  OpenFile* file = handles_.fileOf(handle);
  if (file == nullptr) return fail(dosError::invalidHandle);
  if (writesAhead() && !usage_.isSized(file->drive) && file->ahead.takeWritten(data, count)) {
    return DosAnswer::success(count);
  }
  int drive = file->drive;
  bool sized = usage_.isSized(drive);
  bool writingAhead = writesAhead() && file->ahead.accepting();
  uint64_t position = 0;
  if (sized || writingAhead) {
    std::optional<uint64_t> at = positionOf(*file);
    if (!at) return answerError(errno, drive, Service::other, count);
    position = *at;
  }
  size_t allowed = count;
  uint64_t aheadLimit = std::numeric_limits<uint64_t>::max();
  if (sized) {
    uint64_t farthest = usage_.farthest(drive, file->id);
    allowed = farthest > position ? std::min<uint64_t>(count, farthest - position) : 0;
    aheadLimit = farthest;
  }
  // A write the drive would cut short is never written ahead: it meets the
  // disk.
  if (writingAhead && allowed == count) {
    WriteAhead& ahead = file->ahead;
    switch (ahead.take(file->fd.get(), position, data, count, aheadLimit)) {
      case WriteAhead::Taken::all:
        if (sized) usage_.grewTo(drive, file->id, position + count);
        return DosAnswer::success(count);
      case WriteAhead::Taken::failed: {
        WriteOutcome met = ahead.met();
        WriteOutcome settled = settleAhead(*file, file->fd.get());
        if (settled.error != 0) return answerFailedFlush(settled, drive, Flusher::write, count);
        return answerWritten(*file, met, position, count);
      }
      case WriteAhead::Taken::declined:
        break;
    }
  }
  WriteOutcome settled = settleAhead(*file, file->fd.get());
  if (settled.error != 0) return answerFailedFlush(settled, drive, Flusher::write, count);
  return writeDirect(*file, data, count, position, allowed);
}

DosAnswer PosixDos::writeDirect(OpenFile& file, const char* data, uint16_t count, uint64_t position,
                                size_t allowed) {
  return answerWritten(file, writeAll(file.fd.get(), data, allowed), position, count);
}

DosAnswer PosixDos::answerWritten(OpenFile& file, const WriteOutcome& outcome, uint64_t position,
                                  uint16_t count) {
  if (usage_.isSized(file.drive)) usage_.grewTo(file.drive, file.id, position + outcome.written);
  if (outcome.error == 0 || isFull(outcome.error)) {
    return DosAnswer::success(static_cast<uint32_t>(outcome.written));
  }
  return answerError(outcome.error, file.drive, Service::other, count);
}

// The descriptor's own position lags behind what is written ahead.
std::optional<uint64_t> PosixDos::positionOf(OpenFile& file) const {
  if (file.ahead.holding()) return file.ahead.end();
  off_t at = lseek(file.fd.get(), 0, SEEK_CUR);
  if (at < 0) return std::nullopt;
  return static_cast<uint64_t>(at);
}

WriteOutcome PosixDos::settleAhead(OpenFile& file, int fd) {
  WriteOutcome outcome = file.ahead.settle(fd);
  struct stat status {};
  // A drive with a size counted the bytes answered ahead as written: count
  // what the file holds instead.
  if (outcome.error != 0 && usage_.isSized(file.drive) && fstat(fd, &status) == 0) {
    usage_.setSize(file.drive, file.id, static_cast<uint64_t>(status.st_size));
  }
  return outcome;
}

// Bytes are answered ahead of the drive only when a wait gave way to a
// break or a signal, so the run is ending; a failure of theirs, or of the
// cut that settles the file, is the flush that failed.
DosAnswer PosixDos::answerFailedFlush(const WriteOutcome& outcome, int drive, Flusher flusher,
                                      uint16_t count) {
  return answerFlushFailure(
      flusher, isFull(outcome.error), count, [&](std::optional<uint32_t> valueIfIgnored) {
        return answerError(outcome.error, drive, Service::other, valueIfIgnored);
      });
}

DosAnswer PosixDos::cutAtPosition(uint16_t handle) {
  OpenFile* file = handles_.fileOf(handle);
  if (file == nullptr) return fail(dosError::invalidHandle);
  WriteOutcome settled = settleAhead(*file, file->fd.get());
  if (settled.error != 0) return answerFailedFlush(settled, file->drive, Flusher::cut, 0);
  off_t position = lseek(file->fd.get(), 0, SEEK_CUR);
  if (position < 0 || ftruncate(file->fd.get(), position) != 0) {
    return answerError(errno, file->drive, Service::other, 0);
  }
  // A cut answered but not made leaves more than the caller wrote.
  std::optional<uint64_t> cutTo = AheadCalls::sizeOf(file->fd.get());
  if (!cutTo || *cutTo != static_cast<uint64_t>(position)) {
    return answerError(cutTo ? AheadCalls::cutNotMade : errno, file->drive, Service::other, 0);
  }
  file->ahead.cutAt();
  if (usage_.isSized(file->drive)) {
    usage_.setSize(file->drive, file->id, static_cast<uint64_t>(position));
  }
  return DosAnswer::success(0);
}

DosAnswer PosixDos::seekEnd(uint16_t handle) {
  OpenFile* file = handles_.fileOf(handle);
  if (file == nullptr) return fail(dosError::invalidHandle);
  WriteOutcome settled = settleAhead(*file, file->fd.get());
  if (settled.error != 0) return answerFailedFlush(settled, file->drive, Flusher::seekEnd, 0);
  off_t end = lseek(file->fd.get(), 0, SEEK_END);
  if (end < 0) return answerError(errno, file->drive, Service::other);
  constexpr off_t largest = std::numeric_limits<uint32_t>::max();
  return DosAnswer::success(static_cast<uint32_t>(std::min(end, largest)));
}

DosAnswer PosixDos::expectSize(uint16_t handle, uint32_t bytes) {
  OpenFile* file = handles_.fileOf(handle);
  if (file == nullptr) return fail(dosError::invalidHandle);
  file->ahead.expectEnd(bytes);
  return DosAnswer::success();
}

DosAnswer PosixDos::writePrinter(const char* data, uint16_t count) {
  switch (printer_.write(data, count)) {
    case PosixPrinter::Outcome::written:
      return DosAnswer::success(count);
    case PosixPrinter::Outcome::notReady:
      return answers_.enterCriticalError(
          {false, criticalCode::notReady, characterDeviceAttribute, 0}, count);
    case PosixPrinter::Outcome::writeFault:
      break;
  }
  return answers_.enterCriticalError({false, criticalCode::writeFault, characterDeviceAttribute, 0},
                                     count);
}

DosAnswer PosixDos::deviceInformation(uint16_t handle) {
  if (handle == stdHandle::aux || handle == stdHandle::printer) {
    return DosAnswer::success(deviceBits::isDevice);
  }
  if (handle > stdHandle::error) {
    OpenFile* file = handles_.fileOf(handle);
    if (file == nullptr) return fail(dosError::invalidHandle);
    return DosAnswer::success(static_cast<uint32_t>(file->drive));
  }
  std::optional<uint16_t> information = standardDeviceInformation(handle);
  if (!information) return fail(dosError::invalidHandle);
  return DosAnswer::success(*information);
}

DosAnswer PosixDos::resizeProgramBlock(uint16_t paragraphs) {
  return answers_.failures().resizeProgramBlock(paragraphs);
}

}  // namespace padout::platform::posix
