// The signals of a run: the process-wide flags their handlers set, the
// dispositions and frame timer installed and put back, and what a crash
// still puts right before the process dies.
#pragma once

#include <signal.h>
#include <sys/time.h>
#include <termios.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/shared/end_requests.h"

namespace padout::platform::posix {

// Told of every signal a handler notes, so a waiting flow looks again.
class SignalListener {
 public:
  virtual ~SignalListener() = default;
  // Runs inside the handler: async-signal-safe only.
  virtual void onSignalNoted() = 0;
  // A stop was asked for while a write to `blockedFd` is held up.
  virtual void onStopWhileBlocked(int blockedFd) = 0;
  // A wait for the drive goes on: the screen brought up to date, a stop
  // taken.
  virtual void onWaitingForDrive() = 0;
};

class PosixSignals {
 public:
  // The handlers restart nothing: a blocked call returns at the next signal,
  // the frame timer's included, and its caller looks at the flags.
  explicit PosixSignals(SignalListener& listener);
  ~PosixSignals() { restore(); }
  PosixSignals(const PosixSignals&) = delete;
  PosixSignals& operator=(const PosixSignals&) = delete;
  void restore();

  static int takeBreaks() { return pendingBreaks_.exchange(0); }
  static bool takeOneBreak();
  static void dropBreaks() { pendingBreaks_.store(0); }
  // Grows with every break key, taken or not.
  static uint32_t interruptCount() { return interrupts_.load(); }
  // SIGTERM, SIGHUP or SIGQUIT asked the run to end; 0: none.
  static int terminationSignal() { return terminationSignal_.load(); }
  // The breaks and ending signals as a wait that may hold the run up reads
  // them.
  static const EndRequests& endRequests() { return endRequests_; }
  static bool stopRequested() { return stopRequested_.load(); }
  static bool takeStopRequest() { return stopRequested_.exchange(false); }
  // From a write held up: a stop asked for is honoured there and then.
  static void attendStopWhileBlocked(int blockedFd);
  // From a wait for the drive, once a frame.
  static void attendWhileWaiting();
  static bool takeContinued() { return continued_.exchange(false); }
  static bool takeResize() { return resized_.exchange(false); }

  // Ends the process by `signal` at its default action, SIGQUIT without a
  // core file; returns when the signal is ignored, as it was found.
  static void endProcessBy(int signal);

  // Stops the process as the terminal's stop key would, when job control
  // lets it; returns once it goes on.
  static void stopProcess();

  // What a crash puts back: the terminal's modes on `fd`, and the bytes
  // that show the cursor written to `displayFd`. Empty: nothing.
  static void keepForCrash(int fd, const termios& modes);
  static void forgetModesForCrash();
  static void keepCursorShowForCrash(int displayFd, const std::string& bytes);

 private:
  static void onSignal(int signal);
  static void onCrash(int signal);
  void install(int signal, void (*handler)(int), int flags, bool keepIgnored);

  static constexpr std::array<int, 15> changed = {SIGPIPE, SIGXFSZ,  SIGTTOU, SIGTTIN, SIGINT,
                                                  SIGTERM, SIGHUP,   SIGQUIT, SIGALRM, SIGTSTP,
                                                  SIGCONT, SIGWINCH, SIGSEGV, SIGBUS,  SIGABRT};

  static std::atomic<SignalListener*> listener_;
  static std::atomic<int> pendingBreaks_;
  static std::atomic<uint32_t> interrupts_;
  static std::atomic<int> terminationSignal_;
  static EndRequests endRequests_;
  static std::atomic<bool> stopRequested_;
  static std::atomic<bool> continued_;
  static std::atomic<bool> resized_;

  std::array<struct sigaction, changed.size()> found_{};
  std::array<bool, changed.size()> replaced_{};
  itimerval foundTimer_{};
  stack_t foundStack_{};
  bool installed_ = false;
};

}  // namespace padout::platform::posix
