// The in-memory machine the tests run the program on: drives with a
// capacity, scripted answers and faults at any call, a video memory to read
// back, keys pressed at chosen break checks, the DOS version chosen per test.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/machine.h"
#include "platform/shared/dos_files.h"
#include "platform/shared/drive_map.h"
#include "platform/shared/failure_answers.h"
#include "platform/shared/key_delivery.h"
#include "platform/shared/vector_table.h"

namespace padout::platform::memory {

enum class Service {
  open,
  create,
  close,
  write,
  seekEnd,
  extendedError,
  diskReset,
  printerWrite,
  resizeProgramBlock,
};

// What a scripted call does instead of its own work.
struct ScriptedAnswer {
  enum class Kind { failure, shortCount, critical, success } kind = Kind::failure;
  uint16_t code = 0;           // failure code
  uint16_t extendedError = 0;  // what 59h answers afterwards (0: the code)
  uint32_t count = 0;          // short count: bytes stored and answered; success value
  CriticalError critical;

  static ScriptedAnswer failure(uint16_t code, uint16_t extended = 0) {
    return {Kind::failure, code, extended, 0, {}};
  }
  static ScriptedAnswer shortCount(uint32_t stored) { return {Kind::shortCount, 0, 0, stored, {}}; }
  static ScriptedAnswer criticalError(uint8_t code, bool disk = true,
                                      uint16_t deviceAttribute = 0) {
    return {Kind::critical, 0, 0, 0, CriticalError{disk, code, deviceAttribute, 2}};
  }
  static ScriptedAnswer success(uint32_t value) { return {Kind::success, 0, 0, value, {}}; }
};

struct MemoryFile {
  std::string name;
  std::string content;
  bool readOnly = false;
  uint8_t attributes = 0;
};

struct MemoryDrive {
  uint64_t capacity = 1 << 20;
  // A drive whose root is missing answers path not found.
  bool rootExists = true;
  // Takes every write whole, keeps nothing and traces nothing, for
  // benchmarks.
  bool discardsData = false;
  std::map<std::string, MemoryFile> files;  // by upper-case name
  uint64_t used() const;
};

class MemoryMachine;

// The in-memory machine's calls under the DOS file services: its files,
// held by number, each with its own position. A file opened twice is a
// sharing violation, as DOS's exclusive open; a drive takes what its
// capacity leaves room for.
class MemoryFileCalls {
 public:
  using File = int;  // 0: none
  using Error = int;
  // A file that the machine forgets when it goes.
  class OwnedFile {
   public:
    OwnedFile() = default;
    OwnedFile(MemoryMachine& machine, int file) : machine_(&machine), file_(file) {}
    ~OwnedFile() { reset(); }
    OwnedFile(OwnedFile&& other) noexcept
        : machine_(other.machine_), file_(std::exchange(other.file_, 0)) {}
    OwnedFile& operator=(OwnedFile&& other) noexcept;
    int get() const { return file_; }
    bool valid() const { return file_ != 0; }
    int release() { return std::exchange(file_, 0); }

   private:
    void reset();

    MemoryMachine* machine_ = nullptr;
    int file_ = 0;
  };
  using Ahead = NothingAhead<int, int>;
  struct Target {
    int drive = 0;
    char letter = 0;
    std::string name;  // raised: the drive's key for it
  };

  static constexpr Error diskFull = 1;
  static constexpr Error sharingViolation = 2;
  static constexpr Error cutNotMade = 3;

  explicit MemoryFileCalls(MemoryMachine& machine) : machine_(&machine) {}

  DosAnswer locate(std::string_view path, FailedService service, Target& target);
  bool refusedUnopened(const Target& target, bool writing) const;
  Opening<OwnedFile, int> openFile(const Target& target, uint8_t access, bool create);
  DosAnswer answerOpenFailure(const Target& target, int error, FailedService service) {
    return answerError(error, target.drive, service, std::nullopt);
  }
  int examine(const Target& target, int file, bool writing, bool identified,
              FileFacts& facts) const;
  static bool heldByAnother(int) { return false; }
  static int readyForUse(int) { return 0; }
  static void keepFromPrinter(FileId) {}
  static Ahead newAhead() { return {}; }
  WriteOutcome<int> writeAll(int file, const char* data, size_t count);
  std::optional<uint64_t> sizeOf(int file) const;
  static int lastError() { return 0; }
  int cutAt(int file, uint64_t position, uint64_t size);
  int seekEnd(int file, uint64_t& end);
  static int commit(int) { return 0; }
  int closeFile(int file);
  static bool isFull(int error) { return error == diskFull; }
  DosAnswer fail(uint16_t code, uint16_t extended = 0);
  DosAnswer answerError(int error, int drive, FailedService service,
                        std::optional<uint32_t> valueIfIgnored);
  std::optional<uint16_t> standardInformation(uint16_t handle) const;

 private:
  MemoryMachine* machine_;
};

class MemoryMachine : public Machine, private Dos, private Video, private Keyboard {
 public:
  explicit MemoryMachine(int rows = 25, int columns = 80);

  Dos& dos() override { return *this; }
  Video& video() override { return *this; }
  Keyboard& keyboard() override { return *this; }
  Vectors& vectors() override { return vectors_; }
  void attend() override;
  void waitForAttention() override;
  void idle(uint32_t turns) override { idleTurns_ += turns; }
  int terminationSignal() override { return terminationSignal_; }
  HostFamily hostFamily() const override { return hostFamily_; }

  // Drives and files.
  MemoryDrive& addDrive(char letter, uint64_t capacity);
  MemoryDrive& drive(char letter) { return drives_.at(letter); }
  // The file of that name on that drive, matched as DOS matches, or null.
  const MemoryFile* file(char letter, const std::string& name) const;
  MemoryFile& putFile(char letter, const std::string& name, std::string content);
  size_t openHandles() const { return openFiles_.size(); }

  // Answers and faults, by service and 1-based occurrence (0: every one).
  void script(Service service, int occurrence, ScriptedAnswer answer);
  int calls(Service service) const;
  // Every DOS call in order, e.g. "open C:\NOTES.TXT", "write 5 512".
  const std::vector<std::string>& trace() const { return trace_; }
  // The sizes the program said it means its files to reach, in order, each
  // with the length of the trace when it said so; the layer's own service,
  // so never in the trace.
  struct ExpectedSize {
    uint16_t handle;
    uint32_t bytes;
    size_t atCall;
  };
  const std::vector<ExpectedSize>& expectedSizes() const { return expectedSizes_; }

  void setVersion(DosVersion version) { version_ = version; }
  void setDataAreaFits(bool fits) { dataAreaFits_ = fits; }
  void setCommandTail(std::string tail) { commandTail_ = std::move(tail); }
  void setHostFamily(HostFamily family) { hostFamily_ = family; }

  // Screen, 1-based.
  std::string rowText(int row) const;
  uint8_t attributeAt(int row, int column) const;
  CursorPosition biosCursor() const;  // 1-based
  bool cursorVisible() const { return !shape_.hidden(); }
  CursorShape cursorShape() const { return shape_; }
  void setRowText(int row, const std::string& text);
  void setStartCursor(int row, int column);
  int bells() const { return bells_; }

  // Standard handles.
  void redirectOutput(bool redirected = true) { outputRedirected_ = redirected; }
  // Standard output redirected to the null device; what is sent there is
  // still kept in output().
  void redirectOutputToNull() {
    outputRedirected_ = true;
    outputToNull_ = true;
  }
  void redirectInput(bool redirected = true) { inputRedirected_ = redirected; }
  const std::string& output() const { return output_; }
  // Off, what goes to standard output is taken and dropped, for benchmarks.
  void keepOutput(bool on) { keepOutput_ = on; }
  void setPrinterReady(bool ready) { printerReady_ = ready; }
  const std::string& printed() const { return printed_; }

  // Asks for the break check's slow path from any thread, as a frame timer
  // would; `onAttend` then runs inside it, where a frame would be drawn.
  void requestAttention() { raiseAttention(); }
  std::function<void()> onAttend;
  // Runs at each write to a file, before it is answered.
  std::function<void()> onFileWrite;

  // Keys and signals, delivered at the given break check (1-based).
  void pressKey(int atCheck, KeyEvent event);
  void signalAt(int atCheck, int signal);
  int breakChecks() const { return checks_; }
  // Off, break checks stay on their fast path and are no longer counted.
  void countBreakChecks(bool on) {
    if (on) {
      raiseAttention();
    } else {
      clearAttention();
    }
    countChecks_ = on;
  }
  int keyWaits() const { return keyWaits_; }
  uint64_t idleTurns() const { return idleTurns_; }
  bool breakCheckingState() const { return breakChecking_; }

 private:
  friend class MemoryFileCalls;

  struct OpenFile {
    char drive;
    std::string key;
    uint64_t position = 0;
  };
  struct Scripted {
    Service service;
    int occurrence;
    ScriptedAnswer answer;
  };

  // Dos.
  uint8_t currentDrive() override { return 2; }
  DosVersion version() override { return version_; }
  DosAnswer open(std::string_view path, uint8_t access) override;
  DosAnswer create(std::string_view path, uint16_t attribute) override;
  DosAnswer close(uint16_t handle) override;
  DosAnswer write(uint16_t handle, const char* data, uint16_t count) override;
  DosAnswer seekEnd(uint16_t handle) override;
  DosAnswer expectSize(uint16_t handle, uint32_t bytes) override;
  uint16_t extendedError() override;
  void diskReset() override;
  DosAnswer deviceInformation(uint16_t handle) override;
  void directConsoleOutput(char character) override;
  bool breakChecking() override { return breakChecking_; }
  void setBreakChecking(bool on) override { breakChecking_ = on; }
  DosAnswer resizeProgramBlock(uint16_t paragraphs) override;
  bool dataAreaFits() override { return dataAreaFits_; }
  std::string commandTail() override { return commandTail_ + '\r'; }

  // Video.
  VideoMode videoMode() override;
  std::optional<uint8_t> fontRowsLessOne() override;
  CursorState readCursor(uint8_t page) override;
  void setCursorPosition(uint8_t page, CursorPosition position) override;
  void setCursorShape(CursorShape shape) override { shape_ = shape; }
  void scrollUp(uint8_t lines, uint8_t attribute, Window window) override;
  void writeCharacterAndAttribute(uint8_t page, uint8_t character, uint8_t attribute,
                                  uint16_t count) override;
  Cell* textPage(uint8_t) override { return cells_.data(); }

  // Keyboard.
  void discardTypeAhead() override { typeAhead_.clear(); }
  void waitForKey() override;
  bool networkInstalled() override { return false; }

  std::optional<ScriptedAnswer> scripted(Service service);
  std::optional<DosAnswer> answerScripted(Service service, uint16_t handle, const char* data,
                                          uint16_t count);
  DosAnswer fail(uint16_t code, uint16_t extended = 0) { return failures_.fail(code, extended); }
  DosAnswer enterCriticalError(const CriticalError& error);
  MemoryFile& fileOf(const OpenFile& open) { return drives_.at(open.drive).files.at(open.key); }
  DosAnswer writePrinter(const char* data, uint16_t count);
  void deliverKey(const KeyEvent& event);
  Cell& cell(int row0, int column0) { return cells_[row0 * columns_ + column0]; }
  const Cell& cell(int row0, int column0) const { return cells_[row0 * columns_ + column0]; }

  VectorTable vectors_;
  int rows_;
  int columns_;
  std::vector<Cell> cells_;
  CursorPosition cursor_;
  CursorShape shape_;
  int bells_ = 0;

  std::map<char, MemoryDrive> drives_;
  std::map<int, OpenFile> openFiles_;  // by the file services' number
  int lastFileNumber_ = 0;
  MemoryFile* created_ = nullptr;  // by the last create
  std::vector<Scripted> scripts_;
  std::map<Service, int> calls_;
  std::vector<std::string> trace_;
  std::vector<ExpectedSize> expectedSizes_;
  FailureAnswers failures_;
  DosVersion version_{5, 0};
  bool dataAreaFits_ = true;
  bool breakChecking_ = true;
  std::string commandTail_;

  bool outputRedirected_ = false;
  bool outputToNull_ = false;
  bool inputRedirected_ = false;
  bool printerReady_ = true;
  std::string output_;
  std::string printed_;

  std::multimap<int, KeyEvent> keys_;
  std::map<int, int> signals_;
  TypeAhead typeAhead_;
  int checks_ = 0;
  int keyWaits_ = 0;
  uint64_t idleTurns_ = 0;
  int terminationSignal_ = 0;
  HostFamily hostFamily_ = HostFamily::posix;
  bool countChecks_ = true;
  bool keepOutput_ = true;
  DriveMap noDriveMapped_;
  // Last: its files go while the drives stand.
  DosFiles<MemoryFileCalls> files_;
};

}  // namespace padout::platform::memory
