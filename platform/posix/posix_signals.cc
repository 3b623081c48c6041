#include "platform/posix/posix_signals.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/shared/frame_period.h"

namespace padout::platform::posix {

namespace {

// Read inside the crash handler, so plain memory behind one atomic each.
struct CrashRestore {
  std::atomic<int> modesFd{-1};
  termios modes{};
  std::atomic<int> displayFd{-1};
  std::array<char, 64> show{};
  size_t showLength = 0;
};

CrashRestore crashRestore;

// A stack of its own for the crash handler, so that a stack overflow
// still reaches it.
alignas(16) char crashStack[64 * 1024];

bool isCrash(int signal) { return signal == SIGSEGV || signal == SIGBUS || signal == SIGABRT; }

}  // namespace

std::atomic<SignalListener*> PosixSignals::listener_{nullptr};
std::atomic<int> PosixSignals::pendingBreaks_{0};
std::atomic<uint32_t> PosixSignals::interrupts_{0};
std::atomic<int> PosixSignals::terminationSignal_{0};
EndRequests PosixSignals::endRequests_;
std::atomic<bool> PosixSignals::stopRequested_{false};
std::atomic<bool> PosixSignals::continued_{false};
std::atomic<bool> PosixSignals::resized_{false};

PosixSignals::PosixSignals(SignalListener& listener) {
  listener_.store(&listener);
  pendingBreaks_.store(0);
  terminationSignal_.store(0);
  endRequests_.reset();
  stopRequested_.store(false);
  continued_.store(false);
  resized_.store(false);
  stack_t own{};
  own.ss_sp = crashStack;
  own.ss_size = sizeof crashStack;
  sigaltstack(&own, &foundStack_);
  for (size_t index = 0; index < changed.size(); ++index) {
    int signal = changed[index];
    sigaction(signal, nullptr, &found_[index]);
    if (signal == SIGPIPE || signal == SIGXFSZ || signal == SIGTTOU || signal == SIGTTIN) {
      // A write that would stop or kill the run fails instead.
      install(signal, SIG_IGN, 0, false);
    } else if (isCrash(signal)) {
      install(signal, &PosixSignals::onCrash, SA_RESETHAND | SA_ONSTACK, false);
    } else {
      // Whoever started us ignoring these (nohup, a script's background
      // job) keeps them ignored.
      bool keepIgnored =
          signal == SIGHUP || signal == SIGINT || signal == SIGQUIT || signal == SIGTSTP;
      install(signal, &PosixSignals::onSignal, 0, keepIgnored);
    }
  }
  long period = framePeriodMilliseconds * 1000L;
  itimerval frames{{0, period}, {0, period}};
  setitimer(ITIMER_REAL, &frames, &foundTimer_);
  installed_ = true;
}

void PosixSignals::install(int signal, void (*handler)(int), int flags, bool keepIgnored) {
  size_t index =
      static_cast<size_t>(std::find(changed.begin(), changed.end(), signal) - changed.begin());
  if (keepIgnored && found_[index].sa_handler == SIG_IGN) return;
  struct sigaction wanted {};
  sigemptyset(&wanted.sa_mask);
  wanted.sa_flags = flags;
  wanted.sa_handler = handler;
  sigaction(signal, &wanted, nullptr);
  replaced_[index] = true;
}

void PosixSignals::restore() {
  if (!installed_) return;
  installed_ = false;
  // The timer stops before its signal gets back a disposition that may
  // end the process.
  setitimer(ITIMER_REAL, &foundTimer_, nullptr);
  for (size_t index = 0; index < changed.size(); ++index) {
    if (replaced_[index]) sigaction(changed[index], &found_[index], nullptr);
    replaced_[index] = false;
  }
  // A wait for a drive after this, the machine perhaps gone, has no one to
  // tell.
  listener_.store(nullptr);
  sigaltstack(&foundStack_, nullptr);
  forgetModesForCrash();
  crashRestore.displayFd.store(-1);
}

void PosixSignals::onSignal(int signal) {
  switch (signal) {
    case SIGINT:
      pendingBreaks_.fetch_add(1);
      interrupts_.fetch_add(1);
      endRequests_.askBreak();
      break;
    case SIGTERM:
    case SIGHUP:
    case SIGQUIT:
      terminationSignal_.store(signal);
      endRequests_.askEnd();
      break;
    case SIGTSTP:
      stopRequested_.store(true);
      break;
    case SIGCONT:
      continued_.store(true);
      break;
    case SIGWINCH:
      resized_.store(true);
      break;
    default:
      break;
  }
  if (SignalListener* listener = listener_.load()) listener->onSignalNoted();
}

// Async-signal-safe calls only: the program's state may be anything.
void PosixSignals::onCrash(int signal) {
  int saved = errno;
  int modesFd = crashRestore.modesFd.load();
  if (modesFd >= 0) tcsetattr(modesFd, TCSANOW, &crashRestore.modes);
  int displayFd = crashRestore.displayFd.load();
  if (displayFd >= 0) {
    ssize_t ignored = ::write(displayFd, crashRestore.show.data(), crashRestore.showLength);
    (void)ignored;
  }
  errno = saved;
  // The disposition is the default again: the same signal ends the process.
  raise(signal);
}

void PosixSignals::stopProcess() {
  struct sigaction standard {};
  sigemptyset(&standard.sa_mask);
  standard.sa_handler = SIG_DFL;
  struct sigaction mine {};
  sigaction(SIGTSTP, &standard, &mine);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigset_t found;
  sigprocmask(SIG_UNBLOCK, &stop, &found);
  // Delivered before raise returns; an orphaned process group is not
  // stopped, as the terminal's own stop key would not stop it.
  raise(SIGTSTP);
  sigprocmask(SIG_SETMASK, &found, nullptr);
  sigaction(SIGTSTP, &mine, nullptr);
}

void PosixSignals::endProcessBy(int signal) {
  struct sigaction now {};
  if (sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) return;
  if (signal == SIGQUIT) {
    // The start directory is often the drive: no core file lands in it.
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    core.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &core);
  }
  struct sigaction standard {};
  sigemptyset(&standard.sa_mask);
  standard.sa_handler = SIG_DFL;
  sigaction(signal, &standard, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
}

void PosixSignals::attendStopWhileBlocked(int blockedFd) {
  SignalListener* listener = listener_.load();
  if (listener != nullptr && stopRequested_.load()) listener->onStopWhileBlocked(blockedFd);
}

void PosixSignals::attendWhileWaiting() {
  if (SignalListener* listener = listener_.load()) listener->onWaitingForDrive();
}

bool PosixSignals::takeOneBreak() {
  int pending = pendingBreaks_.load();
  while (pending > 0 && !pendingBreaks_.compare_exchange_weak(pending, pending - 1)) {
  }
  return pending > 0;
}

void PosixSignals::keepForCrash(int fd, const termios& modes) {
  crashRestore.modesFd.store(-1);
  crashRestore.modes = modes;
  crashRestore.modesFd.store(fd);
}

void PosixSignals::forgetModesForCrash() { crashRestore.modesFd.store(-1); }

void PosixSignals::keepCursorShowForCrash(int displayFd, const std::string& bytes) {
  crashRestore.displayFd.store(-1);
  crashRestore.showLength = std::min(bytes.size(), crashRestore.show.size());
  std::memcpy(crashRestore.show.data(), bytes.data(), crashRestore.showLength);
  if (crashRestore.showLength > 0) crashRestore.displayFd.store(displayFd);
}

}  // namespace padout::platform::posix
