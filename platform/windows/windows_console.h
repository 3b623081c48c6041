// The console a run draws on and reads keys from: standard output when it
// is a console, otherwise the process's console (CONOUT$) when it has one;
// keys from standard input when it is a console.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/vectors.h"
#include "platform/video.h"

namespace padout::platform::windows {

// A key as the console gives it; character 0 for keys without one that
// still count as a key pressed (arrows, function keys, Insert).
struct ConsoleKey {
  wchar_t character = 0;
  WORD virtualKey = 0;
  DWORD controlState = 0;
  // A Ctrl+C already counted as a request while it waited unread.
  bool countedWaiting = false;
};

// The Ctrl+C presses among the first `size` input records.
uint32_t breakPressesAmong(const INPUT_RECORD* records, size_t size);

// Each Ctrl+C press counted once as a request, though it may be looked at
// many times while it waits unread and is then read: the presses counted
// are always the first ones waiting, as looks and reads both start at the
// front of the keys.
class BreakKeyTally {
 public:
  // `waiting` presses are among the keys looked at; those not counted yet.
  uint32_t newlyWaiting(uint32_t waiting);
  // A press read from the front: whether it is yet to be counted.
  bool readIsNew();
  void discarded() { counted_ = 0; }

 private:
  uint32_t counted_ = 0;
};

// A press of a key alone that only changes what the next key means (Shift,
// Ctrl, Alt, the locks, the Windows keys).
bool isModifierKey(WORD virtualKey);

// The PC key a console key stands for: Ctrl+C is the break key, as the
// console hands it over in key mode.
KeyEvent pcKeyOf(const ConsoleKey& key);

class WindowsConsole {
 public:
  // Puts a key console into key mode at once: no line editing, no echo,
  // and processed input off, so that Ctrl+C arrives as a key.
  WindowsConsole(HANDLE input, HANDLE output);
  ~WindowsConsole();
  WindowsConsole(const WindowsConsole&) = delete;
  WindowsConsole& operator=(const WindowsConsole&) = delete;

  bool outputIsConsole() const { return outputIsConsole_; }
  // INVALID_HANDLE_VALUE: there is no console to draw on.
  HANDLE display() const { return display_; }
  // The visible window of the console's buffer; 0 when there is none.
  int rows() const { return window_.Bottom - window_.Top + 1; }
  int columns() const { return window_.Right - window_.Left + 1; }
  SMALL_RECT window() const { return window_; }
  // Where the console's cursor stood at start, inside the window.
  std::optional<CursorPosition> startCursor() const { return startCursor_; }
  WORD defaultAttributes() const { return defaultAttributes_; }

  // The input mode back as it was found. Idempotent.
  void restoreModes();

  bool keysOpen() const { return keys_ != INVALID_HANDLE_VALUE; }
  // The keys waiting, without blocking.
  size_t readKeys(ConsoleKey* keys, size_t size);
  // Waits at most `milliseconds` for console input.
  void awaitKeys(int milliseconds);
  // Throws away the keys typed so far.
  void discardKeys();
  // The Ctrl+C presses waiting among the keys that were not counted
  // before, the keys left where they are: for another thread, while the
  // run cannot read them.
  uint32_t newBreakKeysWaiting();

 private:
  void findDisplay(HANDLE output);
  void enterKeyMode(HANDLE input);

  HANDLE keys_ = INVALID_HANDLE_VALUE;
  HANDLE display_ = INVALID_HANDLE_VALUE;
  HANDLE ownedDisplay_ = INVALID_HANDLE_VALUE;
  bool outputIsConsole_ = false;
  SMALL_RECT window_{0, 0, -1, -1};
  std::optional<CursorPosition> startCursor_;
  WORD defaultAttributes_ = 0x07;
  std::optional<DWORD> foundInputMode_;
  // A look and a read from two threads see the keys alike.
  std::mutex keysLock_;
  BreakKeyTally breakKeys_;
};

}  // namespace padout::platform::windows
