#include "platform/windows/windows_machine.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/shared/frame_period.h"

namespace padout::platform::windows {

namespace {

constexpr auto timePerTurn = std::chrono::nanoseconds(1);
// How long a closing console waits for the run to end before Windows ends
// the process itself.
constexpr DWORD closingWaitMilliseconds = 4000;

HANDLE standard(DWORD which) { return GetStdHandle(which); }

}  // namespace

std::atomic<WindowsMachine*> WindowsMachine::active_{nullptr};
std::atomic<int> WindowsMachine::pendingBreaks_{0};
std::atomic<int> WindowsMachine::terminationSignal_{0};
EndRequests WindowsMachine::endRequests_;

WindowsMachine::WindowsMachine(WindowsDrives drives, std::vector<std::string> arguments,
                               std::optional<std::wstring> printer)
    : console_(standard(STD_INPUT_HANDLE), standard(STD_OUTPUT_HANDLE)),
      video_(console_.display() == INVALID_HANDLE_VALUE ? 0 : console_.rows(),
             console_.display() == INVALID_HANDLE_VALUE ? 0 : console_.columns(),
             // Without a console the cursor counts as standing on the last row,
             // which the grid clamps to.
             console_.startCursor().value_or(CursorPosition{HostVideo::largestSide, 0})),
      display_(console_.display(), console_.window(), console_.defaultAttributes()),
      output_(standard(STD_OUTPUT_HANDLE), console_.outputIsConsole(), video_, display_,
              endRequests_),
      dos_(std::move(drives), output_, vectors_, std::move(arguments), std::move(printer),
           endRequests_),
      keyboard_(*this) {
  pendingBreaks_.store(0);
  terminationSignal_.store(0);
  endRequests_.reset();
  stopFrames_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ended_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  active_.store(this);
  SetConsoleCtrlHandler(&WindowsMachine::onControl, TRUE);
  foundCrashFilter_ = SetUnhandledExceptionFilter(&WindowsMachine::onCrash);
  frameThread_ = std::thread(&WindowsMachine::frames, this);
  // A slow drive's wait shows what the run wrote last, a break's answer too.
  dos_.attendWaitsWith([this] { bringUpToDate(); });
}

WindowsMachine::~WindowsMachine() {
  shutdown();
  WindowsMachine* self = this;
  active_.compare_exchange_strong(self, nullptr);
  for (HANDLE handle : {stopFrames_, ended_}) {
    if (handle != nullptr) CloseHandle(handle);
  }
}

// Runs on a thread of its own that Windows starts for the event. Ctrl+C
// arrives here only where it is not a key (standard input is no console).
BOOL WINAPI WindowsMachine::onControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      pendingBreaks_.fetch_add(1);
      endRequests_.askBreak();
      break;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      terminationSignal_.store(SIGTERM);
      endRequests_.askEnd();
      break;
    default:
      return FALSE;
  }
  WindowsMachine* machine = active_.load();
  if (machine == nullptr) return TRUE;
  machine->raiseAttention();
  // Windows ends the process once a closing event's handler returns: the
  // run gets its chance to close the fill file first.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    WaitForSingleObject(machine->ended_, closingWaitMilliseconds);
  }
  return TRUE;
}

// A crash still leaves the console as it was found.
LONG WINAPI WindowsMachine::onCrash(EXCEPTION_POINTERS*) {
  if (WindowsMachine* machine = active_.load()) {
    machine->console_.restoreModes();
    machine->display_.restoreCursor();
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

void WindowsMachine::frames() {
  while (WaitForSingleObject(stopFrames_, framePeriodMilliseconds) == WAIT_TIMEOUT) {
    raiseAttention();
    // A wait (a write held up, a slow drive) keeps the run from reading
    // keys: the break key is looked for here, each press counted once.
    if (!endRequests_.waiting()) continue;
    for (uint32_t fresh = console_.newBreakKeysWaiting(); fresh > 0; --fresh) {
      endRequests_.askBreak();
    }
  }
}

void WindowsMachine::bringUpToDate() {
  output_.flush();
  display_.drawFrame(video_);
}

void WindowsMachine::attend() {
  clearAttention();
  output_.flush();
  deliverKeys();
  bringUpToDate();
}

void WindowsMachine::deliverKeys() {
  deliverBreaks();
  ConsoleKey keys[64];
  for (size_t count; (count = console_.readKeys(keys, std::size(keys))) > 0;) {
    for (size_t index = 0; index < count; ++index) {
      KeyEvent event = pcKeyOf(keys[index]);
      if (event.key == Key::breakKey && !keys[index].countedWaiting) endRequests_.askBreak();
      deliver(event);
    }
  }
}

// The Ctrl+C events are requests, seen by the key watcher, not keys.
void WindowsMachine::deliverBreaks() {
  for (int breaks = pendingBreaks_.exchange(0); breaks > 0; --breaks) deliver(breakKeyEvent);
}

bool WindowsMachine::deliver(const KeyEvent& event) {
  return deliverKey(vectors_, event, keyboard_.typeAhead());
}

void WindowsMachine::waitForAttention() {
  bringUpToDate();
  while (!attentionPending()) {
    // A key, an event or the frame period: each is worth a look.
    console_.awaitKeys(framePeriodMilliseconds);
    raiseAttention();
  }
}

void WindowsMachine::idle(uint32_t turns) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point end = Clock::now() + turns * timePerTurn;
  for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
    bringUpToDate();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
    Sleep(static_cast<DWORD>(std::clamp<int64_t>(left, 1, framePeriodMilliseconds)));
  }
  bringUpToDate();
}

bool WindowsMachine::waitForOneKey() {
  while (console_.keysOpen() && terminationSignal_.load() == 0) {
    deliverBreaks();
    // One key at a time, so the keys typed after the one taken are left
    // for whoever reads the console next.
    ConsoleKey key;
    if (console_.readKeys(&key, 1) == 1) {
      if (deliver(pcKeyOf(key))) return true;
      continue;
    }
    console_.awaitKeys(framePeriodMilliseconds);
    display_.drawFrame(video_);
  }
  return false;
}

void WindowsMachine::shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  // The files still open are settled after this: the console stays as left.
  dos_.attendWaitsWith(nullptr);
  SetEvent(stopFrames_);
  if (frameThread_.joinable()) frameThread_.join();
  output_.flush();
  display_.finish(video_);
  console_.restoreModes();
  SetUnhandledExceptionFilter(foundCrashFilter_);
  SetEvent(ended_);
  SetConsoleCtrlHandler(&WindowsMachine::onControl, FALSE);
}

void WindowsKeyboard::discardTypeAhead() {
  typeAhead_.clear();
  machine_.console_.discardKeys();
  WindowsMachine::pendingBreaks_.store(0);
}

void WindowsKeyboard::waitForKey() {
  // The prompt must be seen: a window holds it, and the rows it does not
  // show whole are written out.
  machine_.display_.keyPromptWaits();
  machine_.bringUpToDate();
  if (!typeAhead_.empty()) {
    typeAhead_.pop();
    return;
  }
  if (machine_.waitForOneKey()) typeAhead_.pop();
}

}  // namespace padout::platform::windows
