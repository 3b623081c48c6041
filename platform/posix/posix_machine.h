// The POSIX host as the machine the program runs on: the video grid shown
// on the terminal, DOS on host directories, keys and signals turned into the
// keyboard events of a PC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/posix/posix_dos.h"
#include "platform/posix/posix_signals.h"
#include "platform/posix/posix_standard_output.h"
#include "platform/posix/posix_terminal.h"
#include "platform/posix/terminal_display.h"
#include "platform/shared/drive_map.h"
#include "platform/shared/host_video.h"
#include "platform/shared/key_decoder.h"
#include "platform/shared/key_delivery.h"
#include "platform/shared/vector_table.h"

namespace padout::platform::posix {

class PosixMachine;

class PosixKeyboard : public Keyboard {
 public:
  explicit PosixKeyboard(PosixMachine& machine) : machine_(machine) {}
  void discardTypeAhead() override;
  void waitForKey() override;
  bool networkInstalled() override { return false; }
  TypeAhead& typeAhead() { return typeAhead_; }

 private:
  PosixMachine& machine_;
  TypeAhead typeAhead_;
};

class PosixMachine : public Machine, private SignalListener {
 public:
  PosixMachine(DriveMap drives, const std::vector<std::string>& arguments,
               const TerminalStreams& streams = {},
               std::optional<DriveDirectories> directories = std::nullopt,
               std::optional<std::string> printer = std::nullopt);
  ~PosixMachine() override;
  PosixMachine(const PosixMachine&) = delete;
  PosixMachine& operator=(const PosixMachine&) = delete;

  Dos& dos() override { return dos_; }
  Video& video() override { return video_; }
  Keyboard& keyboard() override { return keyboard_; }
  Vectors& vectors() override { return vectors_; }
  void attend() override;
  void waitForAttention() override;
  void idle(uint32_t turns) override;
  int terminationSignal() override;
  HostFamily hostFamily() const override { return HostFamily::posix; }

  // The last frame and cursor, output flushed, terminal modes, timer and
  // signal dispositions back as found. Idempotent.
  void shutdown();

 private:
  friend class PosixKeyboard;

  void onSignalNoted() override { raiseAttention(); }
  void onStopWhileBlocked(int blockedFd) override;
  void onWaitingForDrive() override { bringUpToDate(); }
  static CursorPosition startCursor(PosixTerminal& terminal, TerminalDisplay& display);
  void bringUpToDate();
  void keepCrashRow(int row);
  // A stop asked for, a continue, a resize: each taken before a frame.
  void attendJobControl();
  void repaintAfterInterrupt();
  void stop();
  void stopProcess();
  void takeTerminalAgain();
  void deliverKeys();
  // The key reader drops a late cursor answer while the terminal awaits one.
  void awaitLateAnswer();
  void noteLateAnswer();
  void takeHeldKey();
  void deliverBreaks();
  // True when the key went into the type-ahead.
  bool deliver(const KeyEvent& event);
  // Blocks for one key; false when none can come.
  bool waitForOneKey();

  VectorTable vectors_;
  PosixSignals signals_;
  PosixTerminal terminal_;
  TerminalDisplay display_;
  HostVideo video_;
  PosixStandardOutput output_;
  PosixDos dos_;
  PosixKeyboard keyboard_;
  KeyDecoder keys_;
  // When the decoder began to hold a key's first bytes.
  int64_t heldSince_ = 0;
  uint32_t interruptsSeen_ = 0;
  bool quitSeen_ = false;
  // The row the crash's cursor goes below.
  int crashRow_ = -1;
  bool shutDown_ = false;
  bool stopping_ = false;
};

}  // namespace padout::platform::posix
