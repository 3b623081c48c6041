#include "fillfile/fill_file.h"

#include "common/error_numbers.h"
#include "common/run_error.h"
#include "common/set_while.h"
#include "common/text_case.h"

namespace padout {

using What = FillFile::UnderWay::What;

std::string fillPath(std::string_view driveText) {
  std::string path(driveText);
  if (!path.empty()) path += ':';
  return path + "\\" + std::string(fillFileName);
}

bool sharingOrLockViolation(platform::Dos& dos, bool dos3OrLater) {
  if (!dos3OrLater) return false;
  uint16_t extended = dos.extendedError();
  return extended == platform::dosError::sharingViolation ||
         extended == platform::dosError::lockViolation;
}

FillFile::FillFile(platform::Dos& dos, bool dos3OrLater) : dos_(dos), dos3OrLater_(dos3OrLater) {}

std::string FillFile::systemPath(std::string_view path) {
  // The drive character is not tested: the system's answer decides.
  if (path.size() >= 2 && path[1] == ':') return raisedLetters(path);
  std::string drive(1, static_cast<char>('A' + dos_.currentDrive()));
  return drive + ':' + raisedLetters(path);
}

uint16_t FillFile::accessErrorNumber() {
  return sharingOrLockViolation(dos_, dos3OrLater_) ? errorNumber::permissionDenied
                                                    : errorNumber::accessError;
}

// Data the drive took only into its cache can still find no room when the
// file settles or is written to the disk: that is the full drive, as a
// short block is.
bool FillFile::fullDriveReported() {
  return dos3OrLater_ && dos_.extendedError() == platform::dosError::diskFull;
}

// Raised from one place, so the full drive ends a run alike wherever the
// drive found no room. What the drive took must still reach its disk: the
// close's failure, a critical error included, is then the run's answer.
void FillFile::endByFullDrive(bool open) {
  if (open) {
    open_ = false;
    count_ = 0;
    platform::DosAnswer closed;
    {
      SetWhile underWay(underWay_, {What::closingAfterFullDrive, handle_});
      closed = systemCall([&] { return dos_.close(handle_); });
    }
    underWay_ = {};
    if (closed.failed && !fullDriveReported()) raiseError(accessErrorNumber());
  } else {
    release();
  }
  raiseError(errorNumber::diskFull);
}

void FillFile::open(std::string_view path) {
  std::string full = systemPath(path);
  platform::DosAnswer opened = systemCall([&] { return dos_.open(full, platform::writeAccess); });
  if (opened.failed) {
    switch (opened.code()) {
      case platform::dosError::fileNotFound:
        createAndCloseNew(full);
        opened = reopenAfterCreate(full);
        break;
      case platform::dosError::pathNotFound:
        raiseError(errorNumber::pathNotFound);
      case platform::dosError::accessDenied:
        raiseError(accessErrorNumber());
      default:
        raiseError(errorNumber::tooManyFiles);
    }
  }
  handle_ = static_cast<uint16_t>(opened.value);
  count_ = 0;
  truncatePending_ = true;
  underWay_ = {};
  open_ = true;
}

void FillFile::createAndCloseNew(const std::string& path) {
  platform::DosAnswer created =
      systemCall([&] { return dos_.create(path, platform::normalFileAttribute); });
  if (created.failed) {
    uint16_t code = created.code();
    if (code == platform::dosError::accessDenied) {
      bool noEntry = !dos3OrLater_ || dos_.extendedError() == platform::dosError::cannotMake;
      raiseError(noEntry ? errorNumber::tooManyFiles : errorNumber::accessError);
    }
    raiseError(code == platform::dosError::fileNotFound ? errorNumber::fileNotFound
                                                        : errorNumber::tooManyFiles);
  }
  const auto newHandle = static_cast<uint16_t>(created.value);
  platform::DosAnswer closed;
  {
    SetWhile underWay(underWay_, {What::closingNewFile, newHandle});
    closed = systemCall([&] { return dos_.close(newHandle); });
  }
  if (closed.failed) raiseError(accessErrorNumber());
}

platform::DosAnswer FillFile::reopenAfterCreate(const std::string& path) {
  platform::DosAnswer opened = systemCall([&] { return dos_.open(path, platform::writeAccess); });
  if (!opened.failed) return opened;
  switch (opened.code()) {
    case platform::dosError::accessDenied:
      raiseError(accessErrorNumber());
    case platform::dosError::fileNotFound:
      raiseError(errorNumber::fileNotFound);
    default:
      raiseError(errorNumber::tooManyFiles);
  }
}

void FillFile::judgeWrite(const platform::DosAnswer& answer, uint16_t asked) {
  if (answer.failed) {
    // The extended error belongs to the failed write, so it is read before
    // a release's close can replace it.
    uint16_t failure = accessErrorNumber();
    if (underWay_.what == What::closing) release();
    raiseError(failure);
  }
  if (answer.value < asked) endByFullDrive();
}

void FillFile::writeBlock() {
  if (truncatePending_) {
    truncatePending_ = false;
    judgeWrite(systemCall([&] { return dos_.write(handle_, bufferBytes(), 0); }), 0);
  }
  uint16_t pending = count_;
  count_ = 0;
  if (pending == 0) return;
  judgeWrite(systemCall([&] { return dos_.write(handle_, bufferBytes(), pending); }), pending);
}

void FillFile::expectCharacters(uint32_t count) {
  if (open_) dos_.expectSize(handle_, count);
}

void FillFile::closeAll() {
  if (!open_) return;
  underWay_ = {What::closing, handle_};
  writeBlock();
  if (systemCall([&] { return dos_.seekEnd(handle_); }).failed) {
    if (fullDriveReported()) endByFullDrive();
    release();
    raiseError(errorNumber::badRecordNumber);
  }
  if (systemCall([&] { return dos_.close(handle_); }).failed) {
    if (fullDriveReported()) endByFullDrive(false);
    uint16_t failure = accessErrorNumber();
    release();
    raiseError(failure);
  }
  open_ = false;
  underWay_ = {};
}

void FillFile::release() {
  open_ = false;
  underWay_ = {};
  count_ = 0;
  // The layer forgets a handle at its first close, so closing once more
  // after a failed close answers "invalid handle" and touches nothing.
  SetWhile underWay(underWay_, {What::releasing, handle_});
  dos_.close(handle_);
}

}  // namespace padout
