#include "platform/posix/host_machine.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace padout::platform::posix {

namespace {

constexpr char pauseKey = 0x13;         // Ctrl+S
constexpr char printerEchoKey = 0x10;   // Ctrl+P
constexpr int64_t nanosecondsPerTurn = 1;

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

void TypeAhead::push(char key) {
  if (count_ == capacity) {
    first_ = (first_ + 1) % capacity;
    --count_;
  }
  keys_[(first_ + count_++) % capacity] = key;
}

char TypeAhead::pop() {
  char key = keys_[first_];
  first_ = (first_ + 1) % capacity;
  --count_;
  return key;
}

HostMachine::HostMachine(DriveMap drives, std::vector<std::string> arguments,
                         TerminalStreams streams, std::optional<DriveDirectories> directories)
    : signals_(*this),
      terminal_(streams),
      display_(terminal_.type(), terminal_.displayFd(), terminal_.rows(), terminal_.columns()),
      video_(terminal_.rows(), terminal_.columns(), startCursor(terminal_, display_)),
      output_(terminal_.outputIsTerminal(), video_, display_, streams.output),
      dos_(std::move(drives), output_, vectors_, std::move(arguments), WriteGathering::on,
           std::move(directories)),
      keyboard_(*this) {
  HostSignals::keepCursorShowForCrash(terminal_.displayFd(), display_.cursorShowBytes());
}

HostMachine::~HostMachine() { shutdown(); }

CursorPosition HostMachine::startCursor(HostTerminal& terminal,
                                        const TerminalDisplay& display) {
  std::optional<CursorPosition> answered = terminal.askCursorPosition(display.cursorQuery());
  // Without an answer the cursor counts as standing on the last row, which
  // the grid clamps to.
  return answered.value_or(CursorPosition{HostVideo::largestSide, 0});
}

int HostMachine::terminationSignal() { return HostSignals::terminationSignal(); }

void HostMachine::bringUpToDate() {
  attendJobControl();
  output_.flush();
  display_.drawFrame(video_);
  // A crash leaves the cursor below the text, as every other end does.
  if (int row = display_.lastRowWithText(); row != crashRow_) {
    crashRow_ = row;
    HostSignals::keepCursorShowForCrash(terminal_.displayFd(), display_.crashEndBytes(row));
  }
}

void HostMachine::attendJobControl() {
  if (HostSignals::stopRequested()) stop();
  if (HostSignals::takeContinued()) takeTerminalAgain();
  if (HostSignals::takeResize()) {
    terminal_.measure();
    display_.resize(terminal_.rows(), terminal_.columns());
  }
}

// The terminal as it was found, for the shell, while the process stands.
// A write held up on the way takes the stop itself.
void HostMachine::stop() {
  output_.flush();
  if (!HostSignals::stopRequested()) return;
  display_.release(video_);
  if (HostSignals::takeStopRequest()) stopProcess();
}

void HostMachine::stopProcess() {
  stopping_ = true;
  terminal_.restoreModes();
  HostSignals::stopProcess();
  takeTerminalAgain();
  stopping_ = false;
}

// A held-up terminal takes no cursor move; any other held-up output leaves
// the display free to give the terminal back as a stop at a frame does.
void HostMachine::onStopWhileBlocked(int blockedFd) {
  if (stopping_ || !HostSignals::takeStopRequest()) return;
  stopping_ = true;
  if (blockedFd != terminal_.displayFd()) display_.release(video_);
  stopProcess();
}

// Whoever had the terminal meanwhile left its own modes and text on it.
void HostMachine::takeTerminalAgain() {
  HostSignals::takeContinued();
  terminal_.retake();
  display_.repaintAll();
}

void HostMachine::attend() {
  clearAttention();
  output_.flush();
  deliverKeys();
  bringUpToDate();
}

void HostMachine::deliverKeys() {
  for (int breaks = HostSignals::takeBreaks(); breaks > 0; --breaks) {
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
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
    clock_gettime(CLOCK_MONOTONIC, &now);
  }
  bringUpToDate();
}

bool HostMachine::waitForOneKey() {
  while (HostSignals::terminationSignal() == 0) {
    // The interrupt key ends the wait as any key does.
    if (HostSignals::takeOneBreak()) return true;
    if (!terminal_.keysCanCome()) return false;
    // Continued in the background, the wait goes on without reading keys
    // until the run is in the foreground again.
    if (!terminal_.keysOpen() && terminal_.inForeground()) {
      terminal_.retake();
      if (!terminal_.keysOpen()) return false;
    }
    char key = 0;
    if (terminal_.readKeys(&key, 1) == 1) return true;
    terminal_.awaitKeys(HostSignals::framePeriodMilliseconds);
    attendJobControl();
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
  signals_.restore();
}

void HostKeyboard::discardTypeAhead() {
  typeAhead_.clear();
  machine_.terminal_.discardKeys();
  HostSignals::dropBreaks();
}

void HostKeyboard::waitForKey() {
  machine_.bringUpToDate();
  // The wait is the end for a terminal that shows nothing while the run
  // lasts: the prompt must be seen.
  machine_.display_.writePlainLines(machine_.video_);
  if (!typeAhead_.empty()) {
    typeAhead_.pop();
    return;
  }
  machine_.waitForOneKey();
}

}  // namespace padout::platform::posix
