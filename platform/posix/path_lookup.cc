/*
 * Resolves a DOS path to a descriptor of the drive's root, a name in that root and the status of
 * the entry found there. PathLookup::locate parses the path, duplicates the root descriptor the
 * drive already holds, lets findEntry scan that directory, and stats the match through the same
 * descriptor. The result owns its copy, so it stays usable on its own.
 */
#include "platform/posix/path_lookup.h"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <memory>

#include "platform/case_mapping.h"
#include "platform/shared/dos_path.h"

namespace padout::platform::posix {

namespace {

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};

// The entry's name in the directory, matched without regard to case; an
// exact match wins over others.
std::optional<std::string> findEntry(int directoryFd, std::string_view wanted) {
  // closedir also closes the descriptor the stream was made from, so the scan gets a copy and the
  // caller's stays open.
  int scanFd = fcntl(directoryFd, F_DUPFD_CLOEXEC, 0);
  if (scanFd < 0) return std::nullopt;
  std::unique_ptr<DIR, DirectoryCloser> directory(fdopendir(scanFd));
  if (!directory) {
    ::close(scanFd);
    return std::nullopt;
  }
  // The copy shares its position with the drive's descriptor.
  rewinddir(directory.get());
  std::string wantedRaised = raisedLetters(wanted);
  std::optional<std::string> found;
  while (dirent* entry = readdir(directory.get())) {
    std::string_view name = entry->d_name;
    if (raisedLetters(name) != wantedRaised) continue;
    if (name == wanted) return std::string(name);
    // With FILL wanted, an entry fill is kept here while the scan goes on, in case FILL itself
    // follows.
    if (!found) found = std::string(name);
  }
  return found;
}

}  // namespace

DosAnswer PathLookup::locate(std::string_view path, ErrorAnswers::Service service,
                             Located& located) {
  std::optional<DosPath> read = readDosPath(path, currentDrive_);
  if (!read || drives_.find(read->drive) == nullptr) return answers_.fail(dosError::pathNotFound);
  located.drive = read->drive;
  int held = directories_.fd(located.drive);
  located.root = UniqueFd(held < 0 ? -1 : fcntl(held, F_DUPFD_CLOEXEC, 0));
  if (!located.root.valid()) {
    // Where nothing is held no fcntl ran, so errno would say nothing about this drive.
    int error = held < 0 ? directories_.openError(located.drive) : errno;
    if (error == ENOENT || error == ENOTDIR) return answers_.fail(dosError::pathNotFound);
    return answers_.answerError(error, located.drive, ErrorAnswers::Service::other);
  }
  // A root removed since the start is held still, but leads nowhere.
  struct stat rootStatus {};
  if (fstat(located.root.get(), &rootStatus) == 0 && rootStatus.st_nlink == 0) {
    return answers_.fail(dosError::pathNotFound);
  }
  std::optional<std::string> found = findEntry(located.root.get(), read->name);
  located.name = found ? *found : raisedLetters(read->name);
  struct stat status {};
  // An entry removed since the scan leaves existing empty, like one that was not found.
  if (found && fstatat(located.root.get(), found->c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    located.existing = status;
  }
  if (!located.existing && service == ErrorAnswers::Service::open) {
    return answers_.fail(dosError::fileNotFound);
  }
  return DosAnswer::success();
}

}  // namespace padout::platform::posix
