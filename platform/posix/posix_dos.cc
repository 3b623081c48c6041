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
#include "platform/posix/system_calls.h"
#include "platform/posix/write_all.h"

namespace padout::platform::posix {

namespace {

bool hasWriteBit(const struct stat& status) { return (status.st_mode & 0222) != 0; }

// What is refused as access denied whatever the access: an entry that is
// not a regular file, or a file whose other names may lie outside the drive.
bool isRefused(const struct stat& status, bool writing) {
  return !S_ISREG(status.st_mode) || status.st_nlink > 1 || (writing && !hasWriteBit(status));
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

bool PosixFileCalls::refusedUnopened(const Located& located, bool writing) {
  return located.existing && isRefused(*located.existing, writing);
}

Opening<UniqueFd, int> PosixFileCalls::openFile(const Located& located, uint8_t access,
                                                bool create) {
  int flags = O_RDWR;
  if (create) {
    flags = O_WRONLY | O_CREAT;
  } else if ((access & 0x03) == 0) {
    flags = O_RDONLY;
  } else if ((access & 0x03) == writeAccess) {
    flags = O_WRONLY;
  }
  UniqueFd fd(calls::openat(located.root.get(), located.name.c_str(),
                            flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666));
  int error = fd.valid() ? 0 : errno;
  return {std::move(fd), error};
}

DosAnswer PosixFileCalls::answerOpenFailure(const Located& located, int error,
                                            FailedService service) {
  struct stat status {};
  if (fstatat(located.root.get(), located.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(status.st_mode)) {
    return fail(dosError::accessDenied);
  }
  return answerError(error, located.drive, service, std::nullopt);
}

// The file is told apart whatever its drive: the printer and standard
// output are kept out by it.
int PosixFileCalls::examine(const Located& located, int fd, bool writing, bool,
                            FileFacts& facts) const {
  struct stat status {};
  if (fstat(fd, &status) != 0) return errno;
  facts.id = {status.st_dev, status.st_ino};
  facts.size = static_cast<uint64_t>(status.st_size);
  if (located.existing) facts.sizeFound = static_cast<uint64_t>(located.existing->st_size);
  facts.refused = isRefused(status, writing) || (writing && isOwnOutput(facts.id)) ||
                  isMountedOver(located.drive, fd);
  return 0;
}

// Where the file system keeps no locks, the file is used unheld.
bool PosixFileCalls::heldByAnother(int fd) { return holdExclusively(fd) == Hold::heldByAnother; }

// Opened without blocking, so that nothing in the fill file's place is
// woken; served blocking.
int PosixFileCalls::readyForUse(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  return 0;
}

// A file mounted onto the name (a bind mount) lies elsewhere, as a file
// with a second name would.
bool PosixFileCalls::isMountedOver(int drive, int fd) const {
  std::optional<uint64_t> file = mountOf(fd);
  std::optional<uint64_t> directory = mountOf(directories_->fd(drive));
  return file && directory && *file != *directory;
}

// Output led into the file would be mixed into what is written there, as
// another name of the file would.
bool PosixFileCalls::isOwnOutput(FileId file) const {
  return isDescriptorsFile(STDOUT_FILENO, file) || isDescriptorsFile(STDERR_FILENO, file) ||
         printer_->isFile(file);
}

WriteOutcome PosixFileCalls::writeAll(int fd, const char* data, size_t count) {
  return posix::writeAll(fd, data, count);
}

int PosixFileCalls::cutAt(int fd, uint64_t position, uint64_t) {
  return calls::ftruncate(fd, static_cast<off_t>(position)) != 0 ? errno : 0;
}

int PosixFileCalls::seekEnd(int fd, uint64_t& end) {
  off_t at = lseek(fd, 0, SEEK_END);
  if (at < 0) return errno;
  end = static_cast<uint64_t>(at);
  return 0;
}

// A file system that cannot commit has nothing more to write.
int PosixFileCalls::commit(int fd) {
  int answer;
  while ((answer = calls::fdatasync(fd)) != 0 && errno == EINTR) {
  }
  if (answer == 0 || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return 0;
  return errno;
}

// An interrupted close has closed the descriptor all the same.
int PosixFileCalls::closeFile(int fd) {
  if (::close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

std::optional<uint16_t> PosixFileCalls::standardInformation(uint16_t handle) {
  return standardDeviceInformation(handle);
}

PosixDos::PosixDos(DriveMap drives, StandardOutput& output, Vectors& vectors,
                   const std::vector<std::string>& arguments, WriteAheadMode mode,
                   std::optional<DriveDirectories> directories, std::optional<std::string> printer)
    : HostFileDos(output, mode, arguments),
      drives_(std::move(drives)),
      directories_(directories ? std::move(*directories) : DriveDirectories(drives_)),
      answers_(vectors),
      paths_(drives_, directories_, currentDriveNumber, answers_),
      printer_(std::move(printer)),
      files_(PosixFileCalls(paths_, answers_, directories_, printer_), drives_, writesAhead()) {}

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

DosAnswer PosixDos::resizeProgramBlock(uint16_t paragraphs) {
  return answers_.failures().resizeProgramBlock(paragraphs);
}

}  // namespace padout::platform::posix
