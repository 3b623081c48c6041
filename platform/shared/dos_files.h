// The DOS file services over a host's files: the 20 handles, the refusals,
// the choice between a block written ahead, one cut short by a drive's
// size and one written as it comes, the answers after each kind of
// failure, the cut at the position, the move to the end and the close.
// Each host gives only its calls.
//
// `Host` holds the host's own calls:
//   File, Error, OwnedFile   its file handle, its error code (0: none), and a
//                            file that closes itself (get(), release(),
//                            valid())
//   Ahead                    the file's write-ahead (a WriteAhead, or
//                            NothingAhead where there is none)
//   Target                   where a path leads: `drive`, `name` (as the
//                            drive's root holds it, or raised)
//   locate(path, service, target)     the path read and its drive found
//   refusedUnopened(target, writing)  refused before the file is opened
//   openFile(target, access, create)  an Opening: the file, or its error
//   answerOpenFailure(target, error, service)
//   examine(target, file, writing, identified, facts)  fills FileFacts, the
//                            file's id at least where `identified` (a drive
//                            with a size); the error, or 0
//   heldByAnother(file)      the file is held exclusively for this run,
//                            false where another run holds it
//   readyForUse(file)        the last step before the file is served
//   keepFromPrinter(id)      a file opened for writing
//   newAhead()
//   writeAll(file, data, count)       a direct write's WriteOutcome
//   sizeOf(file)             the file's size, nothing where it failed
//   lastError()              the error of the call that just failed
//   cutAt(file, position, size)       the file cut at its position
//   cutNotMade               the error of a cut answered but not made
//   seekEnd(file, end)       the position moved to the end, told in `end`
//   commit(file)             the data written to the drive
//   closeFile(file)          the file closed, its handle given up
//   isFull(error)            a full disk
//   fail(code, extended), answerError(error, drive, service, valueIfIgnored)
//   standardInformation(handle)       the device information of 0 to 2
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/dos.h"
#include "platform/shared/error_classes.h"
#include "platform/shared/sized_drive_usage.h"
#include "platform/shared/write_all.h"

namespace padout::platform {

// The call that had to write out or settle what was written ahead first.
enum class Flusher { write, cut, seekEnd, close };

// Bytes were answered as written before they reached the disk, so a flush
// that fails is told to the call that made it, which then stores nothing
// of its own. A critical error enters the handler as a direct write's
// would; a write meets the full drive as a short count, and a call that
// cannot answer short fails instead. `full`: the host's error is a full
// disk; `answerError(valueIfIgnored)` answers the host's error.
template <typename AnswerError>
DosAnswer answerFlushFailure(Flusher flusher, bool full, uint16_t count, AnswerError answerError) {
  if (flusher == Flusher::write && full) return DosAnswer::success(0);
  std::optional<uint32_t> valueIfIgnored;
  if (flusher == Flusher::write) valueIfIgnored = count;
  if (flusher == Flusher::cut || flusher == Flusher::close) valueIfIgnored = 0;
  return answerError(valueIfIgnored);
}

// A file whose blocks are each written as they come.
template <typename File, typename Error>
struct NothingAhead {
  bool holding() const { return false; }
  uint64_t end() const { return 0; }
  bool takeWritten(const char*, size_t) { return false; }
  enum class Taken { all, declined, failed };
  Taken take(File, uint64_t, const char*, size_t, uint64_t) { return Taken::declined; }
  WriteOutcome<Error> met() const { return {}; }
  WriteOutcome<Error> settle(File) { return {}; }
  void cutAt() {}
  void expectEnd(uint64_t) {}
  bool gaveUp() const { return false; }
};

// A host's open: the file, or the error that kept it closed.
template <typename OwnedFile, typename Error>
struct Opening {
  OwnedFile file;
  Error error = 0;
};

// What a host tells of a file it just opened.
struct FileFacts {
  FileId id;  // none where it was not asked for
  uint64_t size = 0;
  // The size the drive's root held before the open, where the name was
  // there.
  std::optional<uint64_t> sizeFound;
  bool refused = false;  // access denied whatever the access
};

template <typename Host>
class DosFiles {
 public:
  using File = typename Host::File;
  using Error = typename Host::Error;
  using OwnedFile = typename Host::OwnedFile;

  // DOS's default FILES=20: handles 0 to 19, of which 0 to 4 are standard.
  static constexpr uint16_t handleCount = 20;

  // `drives` outlives the services.
  DosFiles(Host host, const DriveMap& drives, bool writesAhead)
      : host_(std::move(host)), usage_(drives), writesAhead_(writesAhead) {}
  // Handles still open at the end are closed as DOS closes them when a
  // process ends: what was written past their ends is cut away. Nobody is
  // left to be told of a failure here.
  ~DosFiles() {
    for (std::unique_ptr<OpenFile>& file : files_) {
      if (file) file->ahead.settle(file->file.get());
    }
  }
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  Host& host() { return host_; }

  DosAnswer open(std::string_view path, uint8_t access) {
    return openFile(path, access, (access & 0x03) != 0, false);
  }
  // The create never cuts on opening: the checks on the opened file come
  // first, so that nothing in the fill file's place is changed, and a file
  // another run holds is not emptied under it.
  DosAnswer create(std::string_view path) { return openFile(path, writeAccess, true, true); }
  DosAnswer close(uint16_t handle);
  // A zero count cuts the file at its position.
  DosAnswer write(uint16_t handle, const char* data, uint16_t count) {
    // Nothing but the two calls, each answering for this one: the answer
    // then passes through unchanged and uncopied, on the fill's path.
    if (count == 0) return cutAtPosition(handle);
    return writeFile(handle, data, count);
  }
  DosAnswer seekEnd(uint16_t handle);
  // The program means the file to end at `bytes`: nothing is written ahead
  // past it.
  DosAnswer expectSize(uint16_t handle, uint32_t bytes) {
    OpenFile* file = fileOf(handle);
    if (file == nullptr) return host_.fail(dosError::invalidHandle);
    file->ahead.expectEnd(bytes);
    return DosAnswer::success();
  }
  DosAnswer deviceInformation(uint16_t handle);
  // The drive of a handle's file, or nothing for a standard or unused one.
  std::optional<int> driveOf(uint16_t handle) {
    OpenFile* file = fileOf(handle);
    if (file == nullptr) return std::nullopt;
    return file->drive;
  }

 private:
  struct OpenFile {
    OwnedFile file;
    int drive = 0;
    FileId id;
    uint64_t position = 0;
    uint64_t size = 0;
    typename Host::Ahead ahead;
  };

  DosAnswer openFile(std::string_view path, uint8_t access, bool writing, bool cut);
  DosAnswer adopt(const typename Host::Target& target, OwnedFile file, bool writing, bool cut);
  std::optional<uint16_t> freeHandle() const;
  OpenFile* fileOf(uint16_t handle);
  DosAnswer writeFile(uint16_t handle, const char* data, uint16_t count);
  // The block written ahead, or nothing where it is written as it comes.
  std::optional<DosAnswer> writeAhead(OpenFile& file, const char* data, uint16_t count,
                                      uint64_t limit);
  // A write's outcome answered as DOS answers it: a full disk cuts it short.
  DosAnswer answerWritten(OpenFile& file, const WriteOutcome<Error>& outcome, uint16_t count);
  // Settles what was written ahead; the host's error that stopped it, or 0.
  Error settle(OpenFile& file);
  DosAnswer answerFailedFlush(Error error, int drive, Flusher flusher, uint16_t count = 0);
  DosAnswer cutAtPosition(uint16_t handle);
  // A file's size as its sized drive counts it.
  void countSize(const OpenFile& file) {
    if (usage_.isSized(file.drive)) usage_.setSize(file.drive, file.id, file.size);
  }

  Host host_;
  SizedDriveUsage usage_;
  bool writesAhead_;
  std::array<std::unique_ptr<OpenFile>, handleCount> files_;
};

template <typename Host>
DosAnswer DosFiles<Host>::openFile(std::string_view path, uint8_t access, bool writing, bool cut) {
  FailedService service = cut ? FailedService::create : FailedService::open;
  typename Host::Target target;
  if (DosAnswer answer = host_.locate(path, service, target); answer.failed) return answer;
  // Refused before the open, so that nothing in the fill file's place is
  // truncated, followed or woken; checked again on the opened file.
  if (host_.refusedUnopened(target, writing)) return host_.fail(dosError::accessDenied);
  // As DOS, no handle refuses the call before a create can cut the file.
  if (!freeHandle()) return host_.fail(dosError::tooManyOpenFiles);
  Opening<OwnedFile, Error> opening = host_.openFile(target, access, cut);
  if (!opening.file.valid()) return host_.answerOpenFailure(target, opening.error, service);
  return adopt(target, std::move(opening.file), writing, cut);
}

template <typename Host>
DosAnswer DosFiles<Host>::adopt(const typename Host::Target& target, OwnedFile file, bool writing,
                                bool cut) {
  FileFacts facts;
  if (Error error =
          host_.examine(target, file.get(), writing, usage_.isSized(target.drive), facts)) {
    return host_.answerError(error, target.drive, FailedService::other, std::nullopt);
  }
  if (facts.refused) return host_.fail(dosError::accessDenied);
  // Held before anything is cut, so another run's file is never touched.
  if (writing && host_.heldByAnother(file.get())) {
    return host_.fail(dosError::accessDenied, dosError::sharingViolation);
  }
  uint64_t size = facts.size;
  if (cut && size != 0) {
    if (Error error = host_.cutAt(file.get(), 0, size)) {
      return host_.answerError(error, target.drive, FailedService::create, std::nullopt);
    }
    size = 0;
  }
  if (Error error = host_.readyForUse(file.get())) {
    return host_.answerError(error, target.drive, FailedService::other, std::nullopt);
  }
  std::optional<uint16_t> handle = freeHandle();
  if (!handle) return host_.fail(dosError::tooManyOpenFiles);
  if (writing) host_.keepFromPrinter(facts.id);
  if (usage_.isSized(target.drive)) {
    usage_.track(target.drive, facts.id, target.name, facts.sizeFound, size);
  }
  files_[*handle] = std::unique_ptr<OpenFile>(
      new OpenFile{std::move(file), target.drive, facts.id, 0, size, host_.newAhead()});
  return DosAnswer::success(*handle);
}

template <typename Host>
std::optional<uint16_t> DosFiles<Host>::freeHandle() const {
  for (uint16_t handle = stdHandle::firstFile; handle < handleCount; ++handle) {
    if (!files_[handle]) return handle;
  }
  return std::nullopt;
}

// The open file of a handle, or null for a standard or unused one.
template <typename Host>
auto DosFiles<Host>::fileOf(uint16_t handle) -> OpenFile* {
  if (handle < stdHandle::firstFile || handle >= handleCount) return nullptr;
  return files_[handle].get();
}

template <typename Host>
DosAnswer DosFiles<Host>::close(uint16_t handle) {
  // The standard devices stay with the host.
  if (handle < stdHandle::firstFile) return DosAnswer::success();
  if (fileOf(handle) == nullptr) return host_.fail(dosError::invalidHandle);
  // The handle is free before the handler can run, whatever close answers.
  std::unique_ptr<OpenFile> file = std::move(files_[handle]);
  Error settled = settle(*file);
  bool givenUp = file->ahead.gaveUp();
  OwnedFile closing = std::move(file->file);
  int drive = file->drive;
  file.reset();
  // A DOS close writes the file's buffers to the disk: the data is on the
  // drive before the close answers.
  Error committed = settled == 0 ? host_.commit(closing.get()) : 0;
  // The writer thread may still be inside a write to a drive given up: the
  // file goes with the process, as a close would wait for the drive and
  // its number must not go to another file meanwhile.
  Error closed = givenUp ? Error{} : host_.closeFile(closing.release());
  if (givenUp) static_cast<void>(closing.release());
  if (settled != 0) return answerFailedFlush(settled, drive, Flusher::close);
  if (committed != 0) return host_.answerError(committed, drive, FailedService::other, 0);
  if (closed != 0) return host_.answerError(closed, drive, FailedService::other, 0);
  return DosAnswer::success();
}

template <typename Host>
DosAnswer DosFiles<Host>::writeFile(uint16_t handle, const char* data, uint16_t count) {
  OpenFile* opened = fileOf(handle);
  if (opened == nullptr) return host_.fail(dosError::invalidHandle);
  OpenFile& file = *opened;
  bool sized = usage_.isSized(file.drive);
  if (writesAhead_ && !sized && file.ahead.takeWritten(data, count)) {
    file.position = file.size = file.position + count;
    return DosAnswer::success(count);
  }
  uint64_t limit =
      sized ? usage_.farthest(file.drive, file.id) : std::numeric_limits<uint64_t>::max();
  size_t allowed = limit > file.position ? std::min<uint64_t>(count, limit - file.position) : 0;
  // A block the drive would cut short is never written ahead: it meets the
  // disk.
  if (writesAhead_ && allowed == count && file.position == file.size) {
    if (std::optional<DosAnswer> answer = writeAhead(file, data, count, limit)) return *answer;
  }
  if (Error error = settle(file))
    return answerFailedFlush(error, file.drive, Flusher::write, count);
  return answerWritten(file, host_.writeAll(file.file.get(), data, allowed), count);
}

template <typename Host>
std::optional<DosAnswer> DosFiles<Host>::writeAhead(OpenFile& file, const char* data,
                                                    uint16_t count, uint64_t limit) {
  using Taken = typename Host::Ahead::Taken;
  switch (file.ahead.take(file.file.get(), file.position, data, count, limit)) {
    case Taken::all:
      file.position = file.size = file.position + count;
      countSize(file);
      return DosAnswer::success(count);
    case Taken::failed: {
      WriteOutcome<Error> met = file.ahead.met();
      if (Error error = settle(file)) {
        return answerFailedFlush(error, file.drive, Flusher::write, count);
      }
      return answerWritten(file, met, count);
    }
    case Taken::declined:
      break;
  }
  return std::nullopt;
}

template <typename Host>
DosAnswer DosFiles<Host>::answerWritten(OpenFile& file, const WriteOutcome<Error>& outcome,
                                        uint16_t count) {
  file.position += outcome.written;
  file.size = std::max(file.size, file.position);
  countSize(file);
  if (outcome.error == 0 || host_.isFull(outcome.error)) {
    return DosAnswer::success(static_cast<uint32_t>(outcome.written));
  }
  return host_.answerError(outcome.error, file.drive, FailedService::other, count);
}

// Bytes are answered ahead of the drive only when a wait gave way to a
// break or an end, so the run is ending; where they, or the cut, failed,
// the file is counted at what it holds.
template <typename Host>
auto DosFiles<Host>::settle(OpenFile& file) -> Error {
  if (!file.ahead.holding() && !file.ahead.gaveUp()) return 0;
  WriteOutcome<Error> settled = file.ahead.settle(file.file.get());
  // Once the drive was given up nothing more is asked of the file.
  if (settled.error == 0 || file.ahead.gaveUp()) return settled.error;
  file.position = file.ahead.end();
  file.size = host_.sizeOf(file.file.get()).value_or(file.position);
  countSize(file);
  return settled.error;
}

// A failure of the bytes answered ahead, or of the cut that settles the
// file, is the flush that failed.
template <typename Host>
DosAnswer DosFiles<Host>::answerFailedFlush(Error error, int drive, Flusher flusher,
                                            uint16_t count) {
  return answerFlushFailure(
      flusher, host_.isFull(error), count, [&](std::optional<uint32_t> valueIfIgnored) {
        return host_.answerError(error, drive, FailedService::other, valueIfIgnored);
      });
}

template <typename Host>
DosAnswer DosFiles<Host>::cutAtPosition(uint16_t handle) {
  OpenFile* opened = fileOf(handle);
  if (opened == nullptr) return host_.fail(dosError::invalidHandle);
  OpenFile& file = *opened;
  if (Error error = settle(file)) return answerFailedFlush(error, file.drive, Flusher::cut);
  if (Error error = host_.cutAt(file.file.get(), file.position, file.size)) {
    return host_.answerError(error, file.drive, FailedService::other, 0);
  }
  // A cut answered but not made leaves more than the caller wrote.
  std::optional<uint64_t> cutTo = host_.sizeOf(file.file.get());
  if (!cutTo || *cutTo != file.position) {
    Error error = cutTo ? Host::cutNotMade : host_.lastError();
    return host_.answerError(error, file.drive, FailedService::other, 0);
  }
  file.size = file.position;
  file.ahead.cutAt();
  countSize(file);
  return DosAnswer::success(0);
}

template <typename Host>
DosAnswer DosFiles<Host>::seekEnd(uint16_t handle) {
  OpenFile* file = fileOf(handle);
  if (file == nullptr) return host_.fail(dosError::invalidHandle);
  if (Error error = settle(*file)) return answerFailedFlush(error, file->drive, Flusher::seekEnd);
  uint64_t end = 0;
  if (Error error = host_.seekEnd(file->file.get(), end)) {
    return host_.answerError(error, file->drive, FailedService::other, std::nullopt);
  }
  file->position = file->size = end;
  constexpr uint64_t largest = std::numeric_limits<uint32_t>::max();
  return DosAnswer::success(static_cast<uint32_t>(std::min(end, largest)));
}

template <typename Host>
DosAnswer DosFiles<Host>::deviceInformation(uint16_t handle) {
  if (handle == stdHandle::aux || handle == stdHandle::printer) {
    return DosAnswer::success(deviceBits::isDevice);
  }
  if (handle > stdHandle::error) {
    OpenFile* file = fileOf(handle);
    if (file == nullptr) return host_.fail(dosError::invalidHandle);
    return DosAnswer::success(static_cast<uint32_t>(file->drive));
  }
  std::optional<uint16_t> information = host_.standardInformation(handle);
  if (!information) return host_.fail(dosError::invalidHandle);
  return DosAnswer::success(*information);
}

}  // namespace padout::platform
