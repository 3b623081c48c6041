/*
 * Decides from the argument list and the console's process count whether the run has a console to
 * itself, and can hold a console open by printing a text and blocking until a key goes down. The
 * two functions share no state and neither calls the other.
 */
#include "platform/windows/console_start.h"

#include "platform/windows/windows_console.h"

namespace padout::platform::windows {

namespace {

class ConsoleHandle {
 public:
  explicit ConsoleHandle(const wchar_t* name)
      : handle_(CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~ConsoleHandle() {
    if (open()) CloseHandle(handle_);
  }
  ConsoleHandle(const ConsoleHandle&) = delete;
  ConsoleHandle& operator=(const ConsoleHandle&) = delete;

  bool open() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

bool isKeyPress(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT) return false;
  const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  // A key without a character, such as F1, still counts; a modifier pressed alone does not.
  return key.bKeyDown && (key.uChar.UnicodeChar != 0 || !isModifierKey(key.wVirtualKeyCode));
}

}  // namespace

bool startedByDoubleClick(const std::vector<std::string>& arguments,
                          const ConsoleProcessList& processList) {
  if (!arguments.empty()) return false;
  // Room for two: a second process is all it takes to tell.
  DWORD processes[2] = {};
  return processList(processes, 2) == 1;
}

void holdTheWindowUntilAKey(std::wstring_view text) {
  // By these names the console is reached even when standard input or output is redirected.
  ConsoleHandle input(L"CONIN$");
  ConsoleHandle output(L"CONOUT$");
  if (!input.open() || !output.open()) return;
  DWORD written = 0;
  WriteConsoleW(output.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  // Only a key pressed once the text is there.
  FlushConsoleInputBuffer(input.get());
  for (;;) {
    INPUT_RECORD record{};
    DWORD read = 0;
    // A failed read ends the wait; otherwise a lost console would loop here.
    if (!ReadConsoleInputW(input.get(), &record, 1, &read) || read == 0) return;
    if (isKeyPress(record)) return;
  }
}

}  // namespace padout::platform::windows
