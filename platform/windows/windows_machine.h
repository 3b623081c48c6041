// The Windows host as the machine the program runs on: the video grid shown
// in the console, DOS on Windows drives, console keys and control events
// turned into the keyboard events of a PC.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "platform/shared/end_requests.h"
#include "platform/shared/host_video.h"
#include "platform/shared/key_delivery.h"
#include "platform/shared/vector_table.h"
#include "platform/windows/console_display.h"
#include "platform/windows/windows_console.h"
#include "platform/windows/windows_dos.h"
#include "platform/windows/windows_drives.h"
#include "platform/windows/windows_output.h"

namespace padout::platform::windows {

class WindowsMachine;

class WindowsKeyboard : public Keyboard {
 public:
  explicit WindowsKeyboard(WindowsMachine& machine) : machine_(machine) {}
  void discardTypeAhead() override;
  void waitForKey() override;
  bool networkInstalled() override { return false; }
  TypeAhead& typeAhead() { return typeAhead_; }

 private:
  WindowsMachine& machine_;
  TypeAhead typeAhead_;
};

class WindowsMachine : public Machine {
 public:
  WindowsMachine(WindowsDrives drives, std::vector<std::string> arguments,
                 std::optional<std::wstring> printer);
  ~WindowsMachine() override;
  WindowsMachine(const WindowsMachine&) = delete;
  WindowsMachine& operator=(const WindowsMachine&) = delete;

  Dos& dos() override { return dos_; }
  Video& video() override { return video_; }
  Keyboard& keyboard() override { return keyboard_; }
  Vectors& vectors() override { return vectors_; }
  void attend() override;
  void waitForAttention() override;
  void idle(uint32_t turns) override;
  int terminationSignal() override { return terminationSignal_.load(); }
  HostFamily hostFamily() const override { return HostFamily::windows; }

  // The last frame and cursor, output flushed, console modes back as found,
  // the frame thread and the control handler gone. Idempotent.
  void shutdown();

 private:
  friend class WindowsKeyboard;

  static BOOL WINAPI onControl(DWORD event);
  static LONG WINAPI onCrash(EXCEPTION_POINTERS* exception);
  void frames();
  void bringUpToDate();
  void deliverKeys();
  void deliverBreaks();
  // True when the key went into the type-ahead.
  bool deliver(const KeyEvent& event);
  // Blocks for one key; false when none can come.
  bool waitForOneKey();

  static std::atomic<WindowsMachine*> active_;
  static std::atomic<int> pendingBreaks_;
  static std::atomic<int> terminationSignal_;
  // What a wait or a held-up write gives way to.
  static EndRequests endRequests_;

  VectorTable vectors_;
  WindowsConsole console_;
  HostVideo video_;
  ConsoleDisplay display_;
  WindowsOutput output_;
  WindowsDos dos_;
  WindowsKeyboard keyboard_;
  HANDLE stopFrames_ = nullptr;
  HANDLE ended_ = nullptr;
  LPTOP_LEVEL_EXCEPTION_FILTER foundCrashFilter_ = nullptr;
  std::thread frameThread_;
  bool shutDown_ = false;
};

}  // namespace padout::platform::windows
