/*
 * Runs the machine on a POSIX terminal, turning signals and typed bytes into key events for the
 * installed handler. The signal handler touches only atomics: it counts breaks, notes a
 * termination signal and raises attention. The program's own flow then calls attend, which
 * delivers the breaks and keys and redraws the screen. Characters the handler passes on wait in
 * the type-ahead ring until waitForKey takes them. Signals and the frame timer are installed at
 * construction, and shutdown undoes the terminal and signal state once.
 */
#include "platform/host/host_machine.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace padout::platform::host {

namespace {

constexpr char pauseKey = 0x13;         // Ctrl+S
constexpr char printerEchoKey = 0x10;   // Ctrl+P
constexpr int64_t nanosecondsPerTurn = 1;

// Carries whole seconds out of the nanosecond sum, keeping tv_nsec below 1000000000 as the clock
// calls require: 0.9 s plus 600000000 ns gives a total of 1500000000, so one second more and
// 500000000 ns.
timespec after(timespec from, int64_t nanoseconds) {
  int64_t total = from.tv_nsec + nanoseconds;
  from.tv_sec += static_cast<time_t>(total / 1000000000);
  from.tv_nsec = static_cast<long>(total % 1000000000);
  return from;
}

bool before(const timespec& left, const timespec& right) {
  return left.tv_sec < right.tv_sec ||
         (left.tv_sec == right.tv_sec && left.tv_nsec < right.tv_nsec);
}

}  // namespace

std::atomic<HostMachine*> HostMachine::active_{nullptr};
std::atomic<int> HostMachine::pendingBreaks_{0};
std::atomic<int> HostMachine::terminationSignal_{0};

void TypeAhead::push(char key) {
  // A full ring gives up its oldest key. Were capacity 4, with first_ 0 and count_ 4, first_ moves
  // to 1, count_ to 3, and the new key lands in slot (1 + 3) % 4 = 0, the one just freed.
  if (count_ == capacity) {
    first_ = (first_ + 1) % capacity;
    --count_;
  }
  keys_[(first_ + count_++) % capacity] = key;
}

// The caller must have checked that the ring is not empty.
char TypeAhead::pop() {
  char key = keys_[first_];
  first_ = (first_ + 1) % capacity;
  --count_;
  return key;
}

HostSignals::HostSignals(HostMachine& machine) {
  HostMachine::active_.store(&machine);
  HostMachine::pendingBreaks_.store(0);
  HostMachine::terminationSignal_.store(0);
  for (size_t index = 0; index < changed.size(); ++index) {
    int signal = changed[index];
    struct sigaction wanted {};
    sigemptyset(&wanted.sa_mask);
    wanted.sa_flags = SA_RESTART;
    // Ignoring these two makes a write to a closed pipe or past the file size limit fail with an
    // error code instead of ending the process.
    bool ignored = signal == SIGPIPE || signal == SIGXFSZ;
    wanted.sa_handler = ignored ? SIG_IGN : &HostMachine::onSignal;
    sigaction(signal, nullptr, &found_[index]);
    // A hangup ignored by whoever started us (nohup) stays ignored.
    if (signal == SIGHUP && found_[index].sa_handler == SIG_IGN) continue;
    sigaction(signal, &wanted, nullptr);
  }
  long period = framePeriodMilliseconds * 1000L;
  // The period is in microseconds and setitimer refuses a tv_usec of 1000000 or more, so the frame
  // period must stay under a second.
  itimerval frames{{0, period}, {0, period}};
  setitimer(ITIMER_REAL, &frames, &foundTimer_);
  installed_ = true;
}

void HostSignals::restore() {
  if (!installed_) return;
  installed_ = false;
  // The timer stops before its signal gets back a disposition that may
  // end the process.
  setitimer(ITIMER_REAL, &foundTimer_, nullptr);
  for (size_t index = 0; index < changed.size(); ++index) {
    sigaction(changed[index], &found_[index], nullptr);
  }
}

void HostMachine::onSignal(int signal) {
  HostMachine* machine = active_.load();
  if (signal == SIGINT) pendingBreaks_.fetch_add(1);
  if (signal == SIGTERM || signal == SIGHUP) terminationSignal_.store(signal);
  if (machine != nullptr) machine->raiseAttention();
}

HostMachine::HostMachine(DriveMap drives, std::vector<std::string> arguments,
                         TerminalStreams streams)
    : signals_(*this),
      terminal_(streams),
      display_(terminal_.type(), terminal_.displayFd(), terminal_.rows(), terminal_.columns()),
      video_(terminal_.rows(), terminal_.columns(), startCursor(terminal_, display_)),
      output_(terminal_.outputIsTerminal(), video_, display_, streams.output),
      dos_(std::move(drives), output_, vectors_, std::move(arguments)),
      keyboard_(*this) {}

HostMachine::~HostMachine() {
  shutdown();
  HostMachine* self = this;
  // Clears the pointer only while it still names this machine. The exchange overwrites its
  // expected value on failure, hence the local copy.
  active_.compare_exchange_strong(self, nullptr);
}

CursorPosition HostMachine::startCursor(HostTerminal& terminal,
                                        const TerminalDisplay& display) {
  std::optional<CursorPosition> answered = terminal.askCursorPosition(display.cursorQuery());
  // Without an answer the cursor counts as standing on the last row, which
  // the grid clamps to.
  return answered.value_or(CursorPosition{HostVideo::largestSide, 0});
}

int HostMachine::terminationSignal() { return terminationSignal_.load(); }

void HostMachine::bringUpToDate() {
  output_.flush();
  display_.drawFrame(video_);
}

void HostMachine::attend() {
  // Cleared before the work, so that a signal arriving meanwhile raises the flag again and is not
  // lost.
  clearAttention();
  output_.flush();
  deliverKeys();
  bringUpToDate();
}

void HostMachine::deliverKeys() {
  for (int breaks = pendingBreaks_.exchange(0); breaks > 0; --breaks) {
    deliver({Key::breakKey, true, false, 0});
  }
  char keys[64];
  for (size_t count; (count = terminal_.readKeys(keys, sizeof keys)) > 0;) {
    for (size_t index = 0; index < count; ++index) {
      if (keys[index] == pauseKey) {
        deliver({Key::numLock, true, false, 0});
      } else if (keys[index] == printerEchoKey) {
        deliver({Key::printScreen, true, false, 0});
      } else {
        deliver({Key::other, false, false, keys[index]});
      }
    }
  }
}

void HostMachine::deliver(const KeyEvent& event) {
  KeyboardHandler* handler = vectors_.keyboardHandler();
  KeyVerdict verdict = handler != nullptr ? handler->onKey(event) : KeyVerdict::passOn;
  // Special keys that are passed on, or find no handler, are dropped; only characters enter the
  // ring.
  if (verdict == KeyVerdict::passOn && event.key == Key::other) {
    keyboard_.typeAhead().push(event.character);
  }
}

void HostMachine::waitForAttention() {
  bringUpToDate();
  while (!attentionPending()) {
    // A key, a signal or the frame period: each is worth a look.
    terminal_.awaitKeys(HostSignals::framePeriodMilliseconds);
    raiseAttention();
  }
}

void HostMachine::idle(uint32_t turns) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  timespec end = after(now, static_cast<int64_t>(turns) * nanosecondsPerTurn);
  int64_t frame = HostSignals::framePeriodMilliseconds * 1000000LL;
  while (before(now, end)) {
    bringUpToDate();
    timespec wake = std::min(after(now, frame), end, before);
    // SA_RESTART does not resume this sleep, and the frame timer interrupts it. Since the wake
    // time is absolute, repeating the call does not lengthen the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
    clock_gettime(CLOCK_MONOTONIC, &now);
  }
  bringUpToDate();
}

// Swallows one key without calling the handler. Returns false when input has closed or a
// termination signal came, so the wait cannot hang.
bool HostMachine::waitForOneKey() {
  while (terminal_.keysOpen() && terminationSignal_.load() == 0) {
    // The interrupt key ends the wait as any key does.
    if (pendingBreaks_.load() > 0) {
      pendingBreaks_.fetch_sub(1);
      return true;
    }
    char key = 0;
    if (terminal_.readKeys(&key, 1) == 1) return true;
    terminal_.awaitKeys(HostSignals::framePeriodMilliseconds);
    display_.drawFrame(video_);
  }
  return false;
}

void HostMachine::shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  output_.flush();
  display_.finish(video_);
  terminal_.restoreModes();
  // Last, so that signals during the steps above still meet the program's own handlers.
  signals_.restore();
}

void HostKeyboard::discardTypeAhead() {
  typeAhead_.clear();
  // Unread keys can wait in three places: the ring, the terminal's input and the break count. All
  // three are emptied.
  machine_.terminal_.discardKeys();
  HostMachine::pendingBreaks_.store(0);
}

void HostKeyboard::waitForKey() {
  machine_.bringUpToDate();
  if (!typeAhead_.empty()) {
    typeAhead_.pop();
    return;
  }
  machine_.waitForOneKey();
}

}  // namespace padout::platform::host
