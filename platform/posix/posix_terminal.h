// The controlling terminal: where the display draws, its size, where its
// cursor stood at start, and the keys typed on it.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/video.h"

namespace padout::platform::posix {

// Where the program's standard streams and terminal are; tests put pipes
// and pseudo-terminals here.
struct TerminalStreams {
  int input = STDIN_FILENO;
  int output = STDOUT_FILENO;
  // Opened when standard output is not a terminal; empty: never.
  std::string controllingTerminal = "/dev/tty";
  // The terminfo type; empty: $TERM.
  std::string type;
};

class PosixTerminal {
 public:
  // Puts a key terminal in standard input into key mode at once; without
  // one, turns the display terminal's echo off.
  explicit PosixTerminal(const TerminalStreams& streams);
  ~PosixTerminal();
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  bool outputIsTerminal() const { return outputIsTerminal_; }
  // -1: there is no terminal to draw on.
  int displayFd() const { return displayFd_; }
  const std::string& type() const { return type_; }
  // The display terminal's size; 0 when unknown.
  int rows() const { return rows_; }
  int columns() const { return columns_; }

  // Sends `query` and reads the answer, CSI row;column R, for a short while.
  // 0-based; nothing when the terminal does not answer in time. An answer
  // may still come for a while after that: in the keys, where the reader
  // drops it, or where no key is read, and takeLateAnswer drops it.
  std::optional<CursorPosition> askCursorPosition(const std::string& query);
  bool lateAnswerAwaited();
  // Looks for a late answer where no key is read; once a frame.
  void takeLateAnswer();
  // The reader of the keys dropped the late answer.
  void lateAnswerTaken() { endLateAnswer(); }

  // The modes of the key terminal back as they were found at start.
  // Idempotent.
  void restoreModes();
  // Key mode again after a stop, when the run is in the foreground.
  void retake() { enterKeyMode(); }
  // The size again, after a resize.
  void measure();
  // Neither a background job nor a terminal of another session, which
  // only the foreground may change or read.
  bool inForeground() const;

  // Keys are read now.
  bool keysOpen() const { return keysCanCome() && inKeyMode_; }
  // There is a key terminal that has not hung up, perhaps in the background.
  bool keysCanCome() const { return keyFd_ >= 0 && !keysClosed_; }
  // The key bytes waiting, without blocking.
  size_t readKeys(char* buffer, size_t size);
  // Waits at most `milliseconds` for a key; false on a timeout, a signal or
  // a terminal that is gone.
  bool awaitKeys(int milliseconds);
  // Throws away the keys typed so far.
  void discardKeys();

 private:
  void findDisplay(const TerminalStreams& streams);
  void enterKeyMode();
  // The key terminal, or without one the display terminal.
  int modesFd() const;
  int replyFd() const;
  std::optional<CursorPosition> readReply(int fd);
  void endLateAnswer();

  int keyFd_ = -1;
  int displayFd_ = -1;
  int ownedFd_ = -1;
  bool outputIsTerminal_ = false;
  bool keysClosed_ = false;
  bool inKeyMode_ = false;
  std::string type_;
  int rows_ = 0;
  int columns_ = 0;
  // Taken the first time key mode is entered, given back at every stop and
  // at the end.
  std::optional<termios> foundKeyModes_;
  // Keys typed before the cursor answer came.
  std::string earlyKeys_;
  // While a late answer is looked for, until then (monotonic
  // milliseconds), 0 otherwise; what came meanwhile where no key is read;
  // the modes to put back once it came, when the terminal it comes on was
  // set only for it.
  int64_t lateAnswerUntil_ = 0;
  std::string lateBytes_;
  std::optional<termios> lateAnswerModes_;
};

}  // namespace padout::platform::posix
