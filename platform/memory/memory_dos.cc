#include <algorithm>

#include "platform/case_mapping.h"
#include "platform/memory/memory_machine.h"
#include "platform/vectors.h"

namespace padout::platform::memory {

namespace {

using dosError::failOnCriticalError;
using dosError::invalidHandle;

}  // namespace

const MemoryFile* MemoryMachine::file(char letter, const std::string& name) const {
  auto drive = drives_.find(letter);
  if (drive == drives_.end()) return nullptr;
  auto found = drive->second.files.find(raisedLetters(name));
  return found == drive->second.files.end() ? nullptr : &found->second;
}

MemoryFile& MemoryMachine::putFile(char letter, const std::string& name, std::string content) {
  MemoryFile& put = drives_.at(letter).files[raisedLetters(name)];
  put.name = name;
  put.content = std::move(content);
  return put;
}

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
    case ScriptedAnswer::Kind::shortCount: {
      auto open = handles_.find(handle);
      if (open == handles_.end()) return fail(invalidHandle);
      return storeData(open->second, data,
                       static_cast<uint16_t>(std::min<uint32_t>(answer->count, count)));
    }
    case ScriptedAnswer::Kind::success:
      return DosAnswer::success(answer->count);
  }
  return std::nullopt;
}

std::optional<MemoryMachine::Located> MemoryMachine::locate(std::string_view path,
                                                            DosAnswer& failure) {
  failure = fail(dosError::pathNotFound);
  if (path.size() < 4 || path[1] != ':' || path[2] != '\\') return std::nullopt;
  auto drive = drives_.find(path[0]);
  if (drive == drives_.end() || !drive->second.rootExists) return std::nullopt;
  return Located{&drive->second, path[0], raisedLetters(path.substr(3))};
}

std::optional<DosAnswer> MemoryMachine::refusedOpen(const Located& located) {
  if (handles_.size() >= stdHandle::count - stdHandle::firstFile) {
    return fail(dosError::tooManyOpenFiles);
  }
  // A file open for writing is held against every other open.
  for (const auto& [handle, open] : handles_) {
    if (open.drive == located.letter && open.key == located.key) {
      return fail(dosError::accessDenied, dosError::sharingViolation);
    }
  }
  return std::nullopt;
}

uint16_t MemoryMachine::newHandle() {
  uint16_t handle = stdHandle::firstFile;
  while (handles_.count(handle) != 0) ++handle;
  return handle;
}

DosAnswer MemoryMachine::open(std::string_view path, uint8_t) {
  trace_.push_back("open " + std::string(path));
  if (auto answer = answerScripted(Service::open, 0, nullptr, 0)) return *answer;
  DosAnswer failure;
  auto located = locate(path, failure);
  if (!located) return failure;
  if (auto refused = refusedOpen(*located)) return *refused;
  auto found = located->drive->files.find(located->key);
  if (found == located->drive->files.end()) return fail(dosError::fileNotFound);
  if (found->second.readOnly) return fail(dosError::accessDenied);
  uint16_t handle = newHandle();
  handles_[handle] = {located->letter, located->key, 0};
  return DosAnswer::success(handle);
}

DosAnswer MemoryMachine::create(std::string_view path, uint16_t attribute) {
  trace_.push_back("create " + std::string(path));
  if (auto answer = answerScripted(Service::create, 0, nullptr, 0)) return *answer;
  DosAnswer failure;
  auto located = locate(path, failure);
  if (!located) return failure;
  if (auto refused = refusedOpen(*located)) return *refused;
  MemoryFile& created = located->drive->files[located->key];
  if (created.readOnly) return fail(dosError::accessDenied);
  if (created.name.empty()) created.name = located->key;
  created.content.clear();
  created.attributes = static_cast<uint8_t>(attribute);
  uint16_t handle = newHandle();
  handles_[handle] = {located->letter, located->key, 0};
  return DosAnswer::success(handle);
}

DosAnswer MemoryMachine::close(uint16_t handle) {
  trace_.push_back("close " + std::to_string(handle));
  // As on the host, the handle is gone whatever the close answers.
  bool known = handles_.erase(handle) != 0;
  if (auto answer = answerScripted(Service::close, handle, nullptr, 0)) return *answer;
  return known ? DosAnswer::success() : fail(invalidHandle);
}

DosAnswer MemoryMachine::storeData(OpenFile& open, const char* data, uint16_t count) {
  MemoryDrive& drive = drives_.at(open.drive);
  MemoryFile& target = drive.files.at(open.key);
  if (count == 0) {
    target.content.resize(open.position, '\0');
    return DosAnswer::success(0);
  }
  uint64_t end = open.position + count;
  uint64_t growth = end > target.content.size() ? end - target.content.size() : 0;
  uint64_t room = drive.capacity - std::min(drive.capacity, drive.used());
  uint64_t stored = growth <= room ? count : count - (growth - room);
  if (target.content.size() < open.position + stored) {
    target.content.resize(open.position + stored, '\0');
  }
  std::copy_n(data, stored, target.content.begin() + static_cast<long>(open.position));
  open.position += stored;
  return DosAnswer::success(static_cast<uint32_t>(stored));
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
  if (auto open = handles_.find(handle);
      open != handles_.end() && drives_.at(open->second.drive).discardsData) {
    return DosAnswer::success(count);
  }
  trace_.push_back("write " + std::to_string(handle) + " " + std::to_string(count));
  if (onFileWrite) onFileWrite();
  if (auto answer = answerScripted(Service::write, handle, data, count)) return *answer;
  auto open = handles_.find(handle);
  if (open == handles_.end()) return fail(invalidHandle);
  return storeData(open->second, data, count);
}

DosAnswer MemoryMachine::seekEnd(uint16_t handle) {
  trace_.push_back("seekEnd " + std::to_string(handle));
  if (auto answer = answerScripted(Service::seekEnd, handle, nullptr, 0)) return *answer;
  auto open = handles_.find(handle);
  if (open == handles_.end()) return fail(invalidHandle);
  const MemoryFile& target = drives_.at(open->second.drive).files.at(open->second.key);
  open->second.position = target.content.size();
  return DosAnswer::success(static_cast<uint32_t>(open->second.position));
}

DosAnswer MemoryMachine::expectSize(uint16_t handle, uint32_t bytes) {
  if (handles_.find(handle) == handles_.end()) return fail(invalidHandle);
  expectedSizes_.push_back({handle, bytes, trace_.size()});
  return DosAnswer::success();
}

uint16_t MemoryMachine::extendedError() {
  ++calls_[Service::extendedError];
  return failures_.extendedError();
}

void MemoryMachine::diskReset() {
  trace_.push_back("diskReset");
  answerScripted(Service::diskReset, 0, nullptr, 0);
}

DosAnswer MemoryMachine::deviceInformation(uint16_t handle) {
  if (handle == stdHandle::input) {
    return DosAnswer::success(inputRedirected_ ? 0
                                               : deviceBits::isDevice | deviceBits::consoleInput);
  }
  if (handle == stdHandle::output) {
    return DosAnswer::success(outputRedirected_ ? 0
                                                : deviceBits::isDevice | deviceBits::consoleOutput);
  }
  return fail(invalidHandle);
}

void MemoryMachine::directConsoleOutput(char character) {
  if (outputRedirected_) {
    output_ += character;
    return;
  }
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
