#include "platform/windows/windows_console.h"

#include <algorithm>
#include <iterator>

#include "platform/shared/key_delivery.h"

namespace padout::platform::windows {

namespace {

constexpr wchar_t breakCharacter = 0x03;  // Ctrl+C

bool isBreakPress(const INPUT_RECORD& record) {
  return record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
         record.Event.KeyEvent.uChar.UnicodeChar == breakCharacter;
}

WORD pressesOf(const KEY_EVENT_RECORD& key) { return std::max<WORD>(key.wRepeatCount, 1); }

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

}  // namespace

bool isModifierKey(WORD virtualKey) {
  switch (virtualKey) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
      return true;
    default:
      return false;
  }
}

uint32_t breakPressesAmong(const INPUT_RECORD* records, size_t size) {
  uint32_t presses = 0;
  for (size_t index = 0; index < size; ++index) {
    if (isBreakPress(records[index])) presses += pressesOf(records[index].Event.KeyEvent);
  }
  return presses;
}

uint32_t BreakKeyTally::newlyWaiting(uint32_t waiting) {
  uint32_t fresh = waiting > counted_ ? waiting - counted_ : 0;
  counted_ += fresh;
  return fresh;
}

bool BreakKeyTally::readIsNew() {
  if (counted_ == 0) return true;
  --counted_;
  return false;
}

KeyEvent pcKeyOf(const ConsoleKey& key) {
  bool ctrl = (key.controlState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  bool alt = (key.controlState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  if (key.character == breakCharacter) return breakKeyEvent;
  // Insert carries no character, so only its virtual key tells it from the arrows, which end as
  // Key::other.
  if (key.character == 0 && key.virtualKey == VK_INSERT) return KeyEvent{Key::insert, ctrl, alt, 0};
  // A character beyond ASCII is a whole key with no one byte of its own, as
  // a terminal's UTF-8 is.
  KeyEvent event = characterKey(key.character < 0x80 ? static_cast<char>(key.character) : 0);
  // Alt is kept for plain keys alone; a Ctrl+S request comes out the same with or without it.
  if (event.key == Key::other) event.alt = alt;
  return event;
}

WindowsConsole::WindowsConsole(HANDLE input, HANDLE output) {
  findDisplay(output);
  enterKeyMode(input);
}

WindowsConsole::~WindowsConsole() {
  restoreModes();
  if (ownedDisplay_ != INVALID_HANDLE_VALUE) CloseHandle(ownedDisplay_);
}

void WindowsConsole::findDisplay(HANDLE output) {
  outputIsConsole_ = isConsole(output);
  if (outputIsConsole_) {
    display_ = output;
  } else {
    // CONOUT$ reaches the console even when standard output is redirected. The handle is held
    // apart from display_ so that the destructor closes this one and never the caller's.
    ownedDisplay_ =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (isConsole(ownedDisplay_)) display_ = ownedDisplay_;
  }
  CONSOLE_SCREEN_BUFFER_INFO buffer{};
  if (display_ == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(display_, &buffer)) {
    // window_ keeps its initial {0, 0, -1, -1} here, which makes rows() and columns() 0.
    display_ = INVALID_HANDLE_VALUE;
    return;
  }
  window_ = buffer.srWindow;
  defaultAttributes_ = buffer.wAttributes;
  int row = buffer.dwCursorPosition.Y - window_.Top;
  int column = buffer.dwCursorPosition.X - window_.Left;
  startCursor_ = CursorPosition{static_cast<uint8_t>(std::clamp(row, 0, 254)),
                                static_cast<uint8_t>(std::clamp(column, 0, 254))};
}

void WindowsConsole::enterKeyMode(HANDLE input) {
  DWORD found = 0;
  if (input == INVALID_HANDLE_VALUE || input == nullptr || !GetConsoleMode(input, &found)) return;
  keys_ = input;
  DWORD wanted =
      found & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
  // The old mode is remembered only once the change has taken, so restoreModes has nothing to undo
  // otherwise.
  if (SetConsoleMode(input, wanted)) foundInputMode_ = found;
}

void WindowsConsole::restoreModes() {
  if (!foundInputMode_) return;
  SetConsoleMode(keys_, *foundInputMode_);
  foundInputMode_.reset();
}

size_t WindowsConsole::readKeys(ConsoleKey* keys, size_t size) {
  std::lock_guard lock(keysLock_);
  size_t count = 0;
  DWORD waiting = 0;
  while (count < size && keysOpen() && GetNumberOfConsoleInputEvents(keys_, &waiting) &&
         waiting > 0) {
    INPUT_RECORD record{};
    DWORD read = 0;
    if (!ReadConsoleInputW(keys_, &record, 1, &read) || read == 0) break;
    if (record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (!key.bKeyDown || (key.uChar.UnicodeChar == 0 && isModifierKey(key.wVirtualKeyCode)))
      continue;
    // Every press read leaves the tally, the ones with no room here too.
    for (WORD repeat = 0; repeat < pressesOf(key); ++repeat) {
      bool counted = isBreakPress(record) && !breakKeys_.readIsNew();
      if (count < size) {
        keys[count++] = {key.uChar.UnicodeChar, key.wVirtualKeyCode, key.dwControlKeyState,
                         counted};
      }
    }
  }
  return count;
}

uint32_t WindowsConsole::newBreakKeysWaiting() {
  std::lock_guard lock(keysLock_);
  INPUT_RECORD records[64];
  DWORD read = 0;
  if (!keysOpen() || !PeekConsoleInputW(keys_, records, std::size(records), &read)) return 0;
  return breakKeys_.newlyWaiting(breakPressesAmong(records, read));
}

void WindowsConsole::awaitKeys(int milliseconds) {
  // Without a key console the full time is slept, so a polling caller does not spin.
  if (!keysOpen()) {
    Sleep(static_cast<DWORD>(milliseconds));
    return;
  }
  // The handle is signalled by any unread record, a mouse move or key release too, so waking does
  // not promise that readKeys finds a key.
  WaitForSingleObject(keys_, static_cast<DWORD>(milliseconds));
}

void WindowsConsole::discardKeys() {
  std::lock_guard lock(keysLock_);
  if (keysOpen()) FlushConsoleInputBuffer(keys_);
  breakKeys_.discarded();
}

}  // namespace padout::platform::windows
