// The DOS services the program uses, answered as DOS answers them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace padout::platform {

// DOS answers most calls with the carry flag and one register: a value
// (handle, byte count, position) or a failure code.
struct DosAnswer {
  bool failed = false;
  uint32_t value = 0;
  // A second register where a call answers two, as 4Ah names the largest
  // block it could give.
  uint16_t secondary = 0;

  static DosAnswer success(uint32_t value = 0) { return {false, value, 0}; }
  static DosAnswer failure(uint16_t code, uint16_t secondary = 0) {
    return {true, code, secondary};
  }
  uint16_t code() const { return static_cast<uint16_t>(value); }
};

namespace dosError {
constexpr uint16_t fileNotFound = 2;
constexpr uint16_t pathNotFound = 3;
constexpr uint16_t tooManyOpenFiles = 4;
constexpr uint16_t accessDenied = 5;
constexpr uint16_t invalidHandle = 6;
constexpr uint16_t memoryArenaDamaged = 7;
constexpr uint16_t notEnoughMemory = 8;
constexpr uint16_t sharingViolation = 32;
constexpr uint16_t lockViolation = 33;
// No room left on the disk for what a call had to write (DOS 4 and later).
constexpr uint16_t diskFull = 39;
constexpr uint16_t cannotMake = 82;
// What a call answers after its critical error was failed, or could not be
// ignored.
constexpr uint16_t failOnCriticalError = 0x53;
}  // namespace dosError

// The handles every program starts with.
namespace stdHandle {
constexpr uint16_t input = 0;
constexpr uint16_t output = 1;
constexpr uint16_t error = 2;
constexpr uint16_t aux = 3;
constexpr uint16_t printer = 4;
// The first handle a file gets.
constexpr uint16_t firstFile = 5;
// One past the last handle: a program has 20.
constexpr uint16_t count = 20;
}  // namespace stdHandle

// Bits of the device information word (function 44h, subfunction 00h).
namespace deviceBits {
constexpr uint16_t consoleInput = 0x01;
constexpr uint16_t consoleOutput = 0x02;
constexpr uint16_t nullDevice = 0x04;
constexpr uint16_t isDevice = 0x80;
}  // namespace deviceBits

struct DosVersion {
  uint8_t major = 5;
  uint8_t minor = 0;
};

constexpr uint8_t writeAccess = 0x01;
constexpr uint16_t normalFileAttribute = 0;

// INT 21h. A call that meets a critical device error enters the installed
// critical-error handler inside the call (see vectors.h).
class Dos {
 public:
  virtual ~Dos() = default;

  // 19h: 0 is A.
  virtual uint8_t currentDrive() = 0;
  // 30h.
  virtual DosVersion version() = 0;
  // 3Dh: answers a handle.
  virtual DosAnswer open(std::string_view path, uint8_t access) = 0;
  // 3Ch: creates or truncates; answers a handle.
  virtual DosAnswer create(std::string_view path, uint16_t attribute) = 0;
  // 3Eh.
  virtual DosAnswer close(uint16_t handle) = 0;
  // 40h: answers the count written, which is short on a full disk. A count
  // of 0 cuts or extends the file at its position.
  virtual DosAnswer write(uint16_t handle, const char* data, uint16_t count) = 0;
  // 42h from the end with offset 0: answers the new position.
  virtual DosAnswer seekEnd(uint16_t handle) = 0;
  // The layer's own, no INT 21h call, answered as a file service: the size
  // the program means the file to reach, written from its start. A host
  // that writes ahead of the program never writes past it; a DOS, which
  // writes only what it is given, has nothing to do.
  virtual DosAnswer expectSize(uint16_t handle, uint32_t bytes) = 0;
  // 59h: the extended error of the last failing call (DOS 3 and later).
  virtual uint16_t extendedError() = 0;
  // 0Dh.
  virtual void diskReset() = 0;
  // 4400h: answers the device information word.
  virtual DosAnswer deviceInformation(uint16_t handle) = 0;
  // 06h: one character to standard output.
  virtual void directConsoleOutput(char character) = 0;
  // 3300h / 3301h.
  virtual bool breakChecking() = 0;
  virtual void setBreakChecking(bool on) = 0;
  // 4Ah on the program's own block: answers failure 8 with the largest
  // size in `value` when the request is too large.
  virtual DosAnswer resizeProgramBlock(uint16_t paragraphs) = 0;
  // Whether the data area and its stack fit the memory DOS gave the program.
  virtual bool dataAreaFits() = 0;
  // The command tail from the program segment prefix, at offset 81h: the
  // characters after the program name, ended by a carriage return.
  virtual std::string commandTail() = 0;
};

}  // namespace padout::platform
