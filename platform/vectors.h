// The interrupt vectors through which the program installs its handlers and
// later puts the previous ones back.
#pragma once

#include <cstdint>

namespace padout::platform {

// What DOS's critical-error call (INT 24h) hands its handler.
struct CriticalError {
  bool diskFailure = true;       // AH bit 7 clear
  uint8_t code = 0;              // DI low byte
  uint16_t deviceAttribute = 0;  // the failing device header's attribute word
  uint8_t drive = 2;             // AL, for disk failures
};

// The failure codes of a critical error (DI's low byte).
namespace criticalCode {
constexpr uint8_t writeProtected = 0x00;
constexpr uint8_t unknownUnit = 0x01;
constexpr uint8_t notReady = 0x02;
constexpr uint8_t unknownMedia = 0x07;
constexpr uint8_t outOfPaper = 0x09;
constexpr uint8_t writeFault = 0x0A;
constexpr uint8_t generalFailure = 0x0C;
}  // namespace criticalCode

// A character device's header attribute word: bit 15 set.
constexpr uint16_t characterDeviceAttribute = 0x8000;

enum class CriticalAnswer : uint8_t { ignore = 0, retry = 1, abort = 2, fail = 3 };

class CriticalErrorHandler {
 public:
  virtual ~CriticalErrorHandler() = default;
  // Entered inside the failing DOS call. Either answers, or abandons the call
  // by throwing, which unwinds through the layer.
  virtual CriticalAnswer onCriticalError(const CriticalError& error) = 0;
};

// A PC key as the keyboard interrupt sees it.
enum class Key : uint8_t {
  other,
  breakKey,     // Ctrl+Break on a PC, the interrupt key of a terminal
  numLock,      // with Ctrl: the pause key
  printScreen,  // with Ctrl: the printer-echo key
  ctrl,
  shift,
  alt,
  insert,
  capsLock,
  scrollLock,
};

struct KeyEvent {
  Key key = Key::other;
  bool ctrl = false;
  bool alt = false;
  char character = 0;  // for Key::other
};

enum class KeyVerdict : uint8_t { passOn, consume };

class KeyboardHandler {
 public:
  virtual ~KeyboardHandler() = default;
  virtual KeyVerdict onKey(const KeyEvent& event) = 0;
};

// The processor's divide-error and overflow interrupts.
class ArithmeticHandler {
 public:
  virtual ~ArithmeticHandler() = default;
  [[noreturn]] virtual void onArithmeticFault(uint8_t vector) = 0;
};

namespace vector {
constexpr uint8_t divideError = 0x00;
constexpr uint8_t overflow = 0x04;
}  // namespace vector

// INT 21h functions 35h and 25h for the vectors the program replaces.
class Vectors {
 public:
  virtual ~Vectors() = default;
  virtual CriticalErrorHandler* criticalErrorHandler() = 0;
  virtual void setCriticalErrorHandler(CriticalErrorHandler* handler) = 0;
  virtual KeyboardHandler* keyboardHandler() = 0;
  virtual void setKeyboardHandler(KeyboardHandler* handler) = 0;
  virtual ArithmeticHandler* arithmeticHandler(uint8_t vector) = 0;
  virtual void setArithmeticHandler(uint8_t vector, ArithmeticHandler* handler) = 0;
};

}  // namespace padout::platform
