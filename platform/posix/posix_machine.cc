#include "platform/posix/posix_machine.h"

#include "platform/posix/monotonic_clock.h"
#include "platform/posix/terminfo.h"
#include "platform/shared/frame_period.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace padout::platform::posix {

namespace {

constexpr int64_t nanosecondsPerTurn = 1;

// The keys whose sequences the terminal's entry gives; Insert by name.
std::vector<KnownKeySequence> knownKeys(const std::string& type) {
  static constexpr const char* others[] = {
      "kcuu1", "kcud1", "kcuf1", "kcub1", "khome", "kend", "kpp",  "knp", "kdch1", "kf1",
      "kf2",   "kf3",   "kf4",   "kf5",   "kf6",   "kf7",  "kf8",  "kf9", "kf10",  "kf11",
      "kf12",  "kcbt",  "kb2",   "kLFT",  "kRIT",  "kHOM", "kEND", "kIC", "kDC"};
  Terminfo terminfo(type);
  std::vector<KnownKeySequence> known;
  if (std::string insert = terminfo.string("kich1"); !insert.empty()) {
    known.push_back({insert, Key::insert});
  }
  for (const char* name : others) {
    if (std::string bytes = terminfo.string(name); !bytes.empty()) {
      known.push_back({bytes, std::string(name) == "kIC" ? Key::insert : Key::other});
    }
  }
  return known;
}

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

PosixMachine::PosixMachine(DriveMap drives, const std::vector<std::string>& arguments,
                           const TerminalStreams& streams,
                           std::optional<DriveDirectories> directories,
                           std::optional<std::string> printer)
    : signals_(*this),
      terminal_(streams),
      display_(terminal_.type(), terminal_.displayFd(), terminal_.rows(), terminal_.columns()),
      video_(terminal_.rows(), terminal_.columns(), startCursor(terminal_, display_)),
      output_(terminal_.outputIsTerminal(), video_, display_, streams.output),
      dos_(std::move(drives), output_, vectors_, arguments, WriteAheadMode::on,
           std::move(directories), std::move(printer)),
      keyboard_(*this),
      keys_(knownKeys(terminal_.type())) {
  PosixSignals::keepCursorShowForCrash(terminal_.displayFd(), display_.cursorShowBytes());
  interruptsSeen_ = PosixSignals::interruptCount();
}

PosixMachine::~PosixMachine() { shutdown(); }

CursorPosition PosixMachine::startCursor(PosixTerminal& terminal, TerminalDisplay& display) {
  std::optional<CursorPosition> answered = terminal.askCursorPosition(display.cursorQuery());
  if (answered) display.noteStartColumn(answered->column);
  // Without an answer the cursor counts as standing on the last row, which
  // the grid clamps to.
  return answered.value_or(CursorPosition{HostVideo::largestSide, 0});
}

int PosixMachine::terminationSignal() { return PosixSignals::terminationSignal(); }

void PosixMachine::bringUpToDate() {
  attendJobControl();
  terminal_.takeLateAnswer();
  output_.flush();
  // A crash leaves the cursor below the text, as every other end does;
  // also one that comes while the frame is drawn, or right after.
  keepCrashRow(std::max(display_.lastRowWithText(), display_.lastRowWithText(video_)));
  display_.drawFrame(video_);
  keepCrashRow(display_.lastRowWithText());
}

void PosixMachine::keepCrashRow(int row) {
  if (row == crashRow_) return;
  crashRow_ = row;
  PosixSignals::keepCursorShowForCrash(terminal_.displayFd(), display_.crashEndBytes(row));
}

void PosixMachine::attendJobControl() {
  repaintAfterInterrupt();
  if (PosixSignals::stopRequested()) stop();
  if (PosixSignals::takeContinued()) takeTerminalAgain();
  if (PosixSignals::takeResize()) {
    terminal_.measure();
    display_.resize(terminal_.rows(), terminal_.columns());
  }
}

// The terminal's interrupt and quit keys throw away the output it still
// held, part of a frame perhaps: what it shows is not known any more.
void PosixMachine::repaintAfterInterrupt() {
  uint32_t interrupts = PosixSignals::interruptCount();
  bool quit = PosixSignals::terminationSignal() == SIGQUIT;
  if (interrupts == interruptsSeen_ && quit == quitSeen_) return;
  interruptsSeen_ = interrupts;
  quitSeen_ = quit;
  display_.repaintAll();
}

// The terminal as it was found, for the shell, while the process stands.
// A write held up on the way takes the stop itself.
void PosixMachine::stop() {
  output_.flush();
  if (!PosixSignals::stopRequested()) return;
  display_.release(video_);
  if (PosixSignals::takeStopRequest()) stopProcess();
}

void PosixMachine::stopProcess() {
  stopping_ = true;
  terminal_.restoreModes();
  PosixSignals::stopProcess();
  takeTerminalAgain();
  stopping_ = false;
}

// A held-up terminal takes no cursor move; any other held-up output leaves
// the display free to give the terminal back as a stop at a frame does.
void PosixMachine::onStopWhileBlocked(int blockedFd) {
  if (stopping_ || !PosixSignals::takeStopRequest()) return;
  stopping_ = true;
  if (blockedFd != terminal_.displayFd()) display_.release(video_);
  stopProcess();
}

// Whoever had the terminal meanwhile left its own modes and text on it.
void PosixMachine::takeTerminalAgain() {
  PosixSignals::takeContinued();
  terminal_.retake();
  display_.repaintAll();
}

void PosixMachine::attend() {
  clearAttention();
  output_.flush();
  deliverKeys();
  bringUpToDate();
}

void PosixMachine::deliverKeys() {
  deliverBreaks();
  awaitLateAnswer();
  char bytes[64];
  for (size_t count; (count = terminal_.readKeys(bytes, sizeof bytes)) > 0;) {
    for (size_t index = 0; index < count; ++index) {
      if (!keys_.pending()) heldSince_ = nowMilliseconds();
      keys_.push(bytes[index]);
    }
  }
  takeHeldKey();
  noteLateAnswer();
  while (keys_.ready()) deliver(keys_.take());
}

void PosixMachine::awaitLateAnswer() { keys_.awaitCursorAnswer(terminal_.lateAnswerAwaited()); }

void PosixMachine::noteLateAnswer() {
  if (!keys_.cursorAnswerAwaited() && terminal_.lateAnswerAwaited()) terminal_.lateAnswerTaken();
}

// A key's first bytes with nothing after them for a while: a lone Esc.
void PosixMachine::takeHeldKey() {
  if (keys_.pending() && nowMilliseconds() - heldSince_ >= KeyDecoder::escapeWaitMilliseconds) {
    keys_.flush();
  }
}

// The interrupt key is a request, seen by the key watcher, not a key.
void PosixMachine::deliverBreaks() {
  for (int breaks = PosixSignals::takeBreaks(); breaks > 0; --breaks) deliver(breakKeyEvent);
}

bool PosixMachine::deliver(const KeyEvent& event) {
  return deliverKey(vectors_, event, keyboard_.typeAhead());
}

void PosixMachine::waitForAttention() {
  bringUpToDate();
  while (!attentionPending()) {
    // A key, a signal or the frame period: each is worth a look.
    terminal_.awaitKeys(framePeriodMilliseconds);
    raiseAttention();
  }
}

void PosixMachine::idle(uint32_t turns) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  timespec end = after(now, static_cast<int64_t>(turns) * nanosecondsPerTurn);
  int64_t frame = framePeriodMilliseconds * 1000000LL;
  while (before(now, end)) {
    bringUpToDate();
    timespec wake = std::min(after(now, frame), end, before);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
    clock_gettime(CLOCK_MONOTONIC, &now);
  }
  bringUpToDate();
}

// Reads a byte at a time, so the keys typed after the one taken are left
// for whoever reads the terminal next.
bool PosixMachine::waitForOneKey() {
  while (PosixSignals::terminationSignal() == 0) {
    deliverBreaks();
    if (!terminal_.keysCanCome()) return false;
    // Continued in the background, the wait goes on without reading keys
    // until the run is in the foreground again.
    if (!terminal_.keysOpen() && terminal_.inForeground()) {
      terminal_.retake();
      if (!terminal_.keysOpen()) return false;
    }
    awaitLateAnswer();
    char byte = 0;
    bool read = terminal_.readKeys(&byte, 1) == 1;
    if (read) {
      if (!keys_.pending()) heldSince_ = nowMilliseconds();
      keys_.push(byte);
    }
    takeHeldKey();
    noteLateAnswer();
    while (keys_.ready()) {
      if (deliver(keys_.take())) {
        keys_.clear();
        return true;
      }
    }
    if (read) continue;
    terminal_.awaitKeys(keys_.pending() ? KeyDecoder::escapeWaitMilliseconds
                                        : framePeriodMilliseconds);
    attendJobControl();
    display_.drawFrame(video_);
  }
  return false;
}

void PosixMachine::shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  output_.flush();
  display_.finish(video_);
  terminal_.restoreModes();
  signals_.restore();
}

void PosixKeyboard::discardTypeAhead() {
  typeAhead_.clear();
  machine_.keys_.clear();
  machine_.terminal_.discardKeys();
  PosixSignals::dropBreaks();
}

void PosixKeyboard::waitForKey() {
  // The prompt must be seen: a window holds it, and the rows it does not
  // show whole are written out; a terminal that shows nothing while the run
  // lasts gets the plain lines now.
  machine_.display_.keyPromptWaits();
  machine_.bringUpToDate();
  machine_.display_.writePlainLines(machine_.video_);
  if (!typeAhead_.empty()) {
    typeAhead_.pop();
    return;
  }
  if (machine_.waitForOneKey()) typeAhead_.pop();
}

}  // namespace padout::platform::posix
