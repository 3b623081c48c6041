#include <algorithm>
#include <cstdint>

#include "platform/case_mapping.h"
#include "platform/memory/memory_machine.h"
#include "platform/shared/dos_path.h"
#include "platform/vectors.h"

namespace padout::platform::memory {

namespace {

using dosError::failOnCriticalError;

}  // namespace

const MemoryFile* MemoryMachine::file(char letter, const std::string& name) const {
  auto drive = drives_.find(letter);
  if (drive == drives_.end()) return nullptr;
  auto found = drive->second.files.find(raisedLetters(name));
  return found == drive->second.files.end() ? nullptr : &found->second;
}

// The drive must exist, as at() throws otherwise. An existing file gets the new name and content
// but keeps its other fields, such as readOnly.
MemoryFile& MemoryMachine::putFile(char letter, const std::string& name, std::string content) {
  MemoryFile& put = drives_.at(letter).files[raisedLetters(name)];
  put.name = name;
  put.content = std::move(content);
  return put;
}

// Ignoring the error counts as success but carries no byte count, so the write paths fill that in
// themselves. Without a handler, or with any other answer, the call fails.
DosAnswer MemoryMachine::enterCriticalError(const CriticalError& error) {
  trace_.push_back("critical " + std::to_string(error.code));
  CriticalErrorHandler* handler = vectors_.criticalErrorHandler();
  if (handler == nullptr) return fail(failOnCriticalError);
  CriticalAnswer answer = handler->onCriticalError(error);
  if (answer == CriticalAnswer::ignore) return DosAnswer::success();
  return fail(failOnCriticalError);
}

std::optional<DosAnswer> MemoryMachine::answerScripted(Service service, uint16_t handle,
                                                       const char* data, uint16_t count) {
  std::optional<ScriptedAnswer> answer = scripted(service);
  if (!answer) return std::nullopt;
  switch (answer->kind) {
    case ScriptedAnswer::Kind::failure:
      return fail(answer->code, answer->extendedError);
    case ScriptedAnswer::Kind::critical: {
      DosAnswer result = enterCriticalError(answer->critical);
      if (!result.failed && service == Service::write) result.value = count;
      return result;
    }
    case ScriptedAnswer::Kind::shortCount:
      return files_.write(handle, data,
                          static_cast<uint16_t>(std::min<uint32_t>(answer->count, count)));
    case ScriptedAnswer::Kind::success:
      return DosAnswer::success(answer->count);
  }
  return std::nullopt;
}

MemoryFileCalls::OwnedFile& MemoryFileCalls::OwnedFile::operator=(OwnedFile&& other) noexcept {
  if (this != &other) {
    reset();
    machine_ = other.machine_;
    file_ = std::exchange(other.file_, 0);
  }
  return *this;
}

void MemoryFileCalls::OwnedFile::reset() {
  if (file_ != 0) machine_->openFiles_.erase(std::exchange(file_, 0));
}

DosAnswer MemoryFileCalls::locate(std::string_view path, FailedService service, Target& target) {
  std::optional<DosPath> read = readDosPath(path, machine_->currentDrive());
  if (!read) return fail(dosError::pathNotFound);
  target.drive = read->drive;
  target.letter = static_cast<char>('A' + read->drive);
  auto drive = machine_->drives_.find(target.letter);
  if (drive == machine_->drives_.end() || !drive->second.rootExists) {
    return fail(dosError::pathNotFound);
  }
  target.name = raisedLetters(read->name);
  if (service == FailedService::open && drive->second.files.count(target.name) == 0) {
    return fail(dosError::fileNotFound);
  }
  return DosAnswer::success();
}

bool MemoryFileCalls::refusedUnopened(const Target& target, bool writing) const {
  const MemoryFile* file = machine_->file(target.letter, target.name);
  return file != nullptr && file->readOnly && writing;
}

Opening<MemoryFileCalls::OwnedFile, int> MemoryFileCalls::openFile(const Target& target, uint8_t,
                                                                   bool create) {
  for (const auto& [number, open] : machine_->openFiles_) {
    if (open.drive == target.letter && open.key == target.name) return {{}, sharingViolation};
  }
  MemoryFile& opened = machine_->drives_.at(target.letter).files[target.name];
  if (create && opened.name.empty()) opened.name = target.name;
  machine_->created_ = create ? &opened : nullptr;
  int number = ++machine_->lastFileNumber_;
  machine_->openFiles_[number] = {target.letter, target.name, 0};
  return {OwnedFile(*machine_, number), 0};
}

int MemoryFileCalls::examine(const Target& target, int file, bool writing, bool,
                             FileFacts& facts) const {
  const MemoryFile& found = machine_->fileOf(machine_->openFiles_.at(file));
  facts.id = {static_cast<uint64_t>(target.letter), reinterpret_cast<uintptr_t>(&found)};
  facts.size = found.content.size();
  facts.sizeFound = facts.size;
  facts.refused = found.readOnly && writing;
  return 0;
}

WriteOutcome<int> MemoryFileCalls::writeAll(int file, const char* data, size_t count) {
  MemoryMachine::OpenFile& open = machine_->openFiles_.at(file);
  MemoryDrive& drive = machine_->drives_.at(open.drive);
  MemoryFile& target = machine_->fileOf(open);
  uint64_t end = open.position + count;
  uint64_t growth = end > target.content.size() ? end - target.content.size() : 0;
  uint64_t room = drive.capacity - std::min(drive.capacity, drive.used());
  uint64_t stored = growth <= room ? count : count - (growth - room);
  if (target.content.size() < open.position + stored) {
    target.content.resize(open.position + stored, '\0');
  }
  std::copy_n(data, stored, target.content.begin() + static_cast<long>(open.position));
  open.position += stored;
  return {static_cast<size_t>(stored), stored < count ? diskFull : 0};
}

std::optional<uint64_t> MemoryFileCalls::sizeOf(int file) const {
  return machine_->fileOf(machine_->openFiles_.at(file)).content.size();
}

int MemoryFileCalls::cutAt(int file, uint64_t position, uint64_t) {
  MemoryMachine::OpenFile& open = machine_->openFiles_.at(file);
  machine_->fileOf(open).content.resize(position, '\0');
  open.position = position;
  return 0;
}

int MemoryFileCalls::seekEnd(int file, uint64_t& end) {
  MemoryMachine::OpenFile& open = machine_->openFiles_.at(file);
  open.position = end = machine_->fileOf(open).content.size();
  return 0;
}

int MemoryFileCalls::closeFile(int file) {
  machine_->openFiles_.erase(file);
  return 0;
}

DosAnswer MemoryFileCalls::fail(uint16_t code, uint16_t extended) {
  return machine_->fail(code, extended);
}

DosAnswer MemoryFileCalls::answerError(int error, int drive, FailedService service,
                                       std::optional<uint32_t> valueIfIgnored) {
  ErrorClass kind = ErrorClass::deviceError;
  if (error == diskFull) kind = ErrorClass::diskFull;
  if (error == sharingViolation) kind = ErrorClass::sharingViolation;
  return answerErrorClass(machine_->failures_, machine_->vectors_, kind, service, drive,
                          valueIfIgnored);
}

std::optional<uint16_t> MemoryFileCalls::standardInformation(uint16_t handle) const {
  if (handle == stdHandle::input) {
    return static_cast<uint16_t>(
        machine_->inputRedirected_ ? 0 : deviceBits::isDevice | deviceBits::consoleInput);
  }
  if (handle == stdHandle::output) {
    if (machine_->outputToNull_) {
      return static_cast<uint16_t>(deviceBits::isDevice | deviceBits::nullDevice);
    }
    return static_cast<uint16_t>(
        machine_->outputRedirected_ ? 0 : deviceBits::isDevice | deviceBits::consoleOutput);
  }
  return std::nullopt;
}

DosAnswer MemoryMachine::open(std::string_view path, uint8_t access) {
  trace_.push_back("open " + std::string(path));
  if (auto answer = answerScripted(Service::open, 0, nullptr, 0)) return *answer;
  return files_.open(path, access);
}

DosAnswer MemoryMachine::create(std::string_view path, uint16_t attribute) {
  trace_.push_back("create " + std::string(path));
  if (auto answer = answerScripted(Service::create, 0, nullptr, 0)) return *answer;
  DosAnswer created = files_.create(path);
  if (!created.failed) created_->attributes = static_cast<uint8_t>(attribute);
  return created;
}

DosAnswer MemoryMachine::close(uint16_t handle) {
  trace_.push_back("close " + std::to_string(handle));
  // As on the host, the handle is gone whatever the close answers.
  DosAnswer closed = files_.close(handle);
  if (auto answer = answerScripted(Service::close, handle, nullptr, 0)) return *answer;
  return closed;
}

DosAnswer MemoryMachine::writePrinter(const char* data, uint16_t count) {
  if (auto answer = answerScripted(Service::printerWrite, stdHandle::printer, data, count)) {
    return *answer;
  }
  if (!printerReady_) {
    DosAnswer result =
        enterCriticalError({false, criticalCode::notReady, characterDeviceAttribute, 0});
    if (!result.failed) result.value = count;
    return result;
  }
  printed_.append(data, count);
  return DosAnswer::success(count);
}

DosAnswer MemoryMachine::write(uint16_t handle, const char* data, uint16_t count) {
  if (handle == stdHandle::output || handle == stdHandle::error) {
    if (keepOutput_) output_.append(data, count);
    return DosAnswer::success(count);
  }
  if (handle == stdHandle::printer) return writePrinter(data, count);
  if (std::optional<int> drive = files_.driveOf(handle);
      drive && drives_.at(static_cast<char>('A' + *drive)).discardsData) {
    return DosAnswer::success(count);
  }
  trace_.push_back("write " + std::to_string(handle) + " " + std::to_string(count));
  if (onFileWrite) onFileWrite();
  if (auto answer = answerScripted(Service::write, handle, data, count)) return *answer;
  return files_.write(handle, data, count);
}

DosAnswer MemoryMachine::seekEnd(uint16_t handle) {
  trace_.push_back("seekEnd " + std::to_string(handle));
  if (auto answer = answerScripted(Service::seekEnd, handle, nullptr, 0)) return *answer;
  return files_.seekEnd(handle);
}

DosAnswer MemoryMachine::expectSize(uint16_t handle, uint32_t bytes) {
  DosAnswer expected = files_.expectSize(handle, bytes);
  if (!expected.failed) expectedSizes_.push_back({handle, bytes, trace_.size()});
  return expected;
}

uint16_t MemoryMachine::extendedError() {
  ++calls_[Service::extendedError];
  return failures_.extendedError();
}

void MemoryMachine::diskReset() {
  trace_.push_back("diskReset");
  // The answer is dropped because the call returns nothing, but a scripted critical error still
  // reaches the handler.
  answerScripted(Service::diskReset, 0, nullptr, 0);
}

DosAnswer MemoryMachine::deviceInformation(uint16_t handle) {
  return files_.deviceInformation(handle);
}

void MemoryMachine::directConsoleOutput(char character) {
  if (outputRedirected_) {
    output_ += character;
    return;
  }
  // Moves down without touching the column. On the last row the screen scrolls and the cursor's
  // row stays.
  auto lineFeed = [&] {
    if (cursor_.row + 1 < rows_) {
      ++cursor_.row;
    } else {
      scrollUp(1, normalAttribute,
               {0, 0, static_cast<uint8_t>(rows_ - 1), static_cast<uint8_t>(columns_ - 1)});
    }
  };
  switch (character) {
    case '\a':
      ++bells_;
      return;
    case '\r':
      cursor_.column = 0;
      return;
    case '\n':
      lineFeed();
      return;
    case '\b':
      if (cursor_.column > 0) --cursor_.column;
      return;
    default:
      break;
  }
  cell(cursor_.row, cursor_.column) = {static_cast<uint8_t>(character), normalAttribute};
  // Wraps as soon as the last column is filled: with 80 columns, a character at column 79 leaves
  // the cursor at column 0 one row down, scrolling if need be.
  if (++cursor_.column == columns_) {
    cursor_.column = 0;
    lineFeed();
  }
}

DosAnswer MemoryMachine::resizeProgramBlock(uint16_t paragraphs) {
  trace_.push_back("resize " + std::to_string(paragraphs));
  if (auto answer = answerScripted(Service::resizeProgramBlock, 0, nullptr, 0)) return *answer;
  return failures_.resizeProgramBlock(paragraphs);
}

}  // namespace padout::platform::memory
