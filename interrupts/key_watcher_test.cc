// The key watcher: what each key press requests, and whether the system
// still sees the key.
#include "interrupts/key_watcher.h"

#include <gtest/gtest.h>

namespace padout {
namespace {

using platform::Key;
using platform::KeyEvent;
using platform::KeyVerdict;

// The fields are key, Ctrl, Alt and character, in that order.
constexpr KeyEvent ctrlWith(Key key) { return {key, true, false, 0}; }
constexpr KeyEvent ctrlAltWith(Key key) { return {key, true, true, 0}; }
constexpr KeyEvent plain(Key key, char character = 0) { return {key, false, false, character}; }

// What a row expects to find noted; `none` means that all three takes must answer false.
enum class Request { none, breaking, pause, echo };

// `paused` is the state before the key and `pausedAfter` the state after it, so a row can show a
// key that is eaten without ending the pause.
struct KeyCase {
  const char* what;
  bool network;  // DOS 3 or later with a network installed
  bool paused;
  KeyEvent event;
  KeyVerdict verdict;
  Request request;
  bool pausedAfter;
};

constexpr auto passOn = KeyVerdict::passOn;
constexpr auto consume = KeyVerdict::consume;
constexpr auto none = Request::none;

// The same key appears in several rows because the verdict depends on the pause and the modifiers.
// Ctrl+NumLock asks for a pause when running but is only eaten when paused.
TEST(KeyWatcher, EachKeyRequestsWhatItsRowSays) {
  const KeyCase cases[] = {
      // what, network, paused, event, verdict, request, paused after
      {"Ctrl+Break asks for a break", false, false, ctrlWith(Key::breakKey), consume,
       Request::breaking, false},
      {"Ctrl+Break in a pause ends it instead", false, true, ctrlWith(Key::breakKey), consume, none,
       false},
      {"Ctrl+NumLock asks for a pause", false, false, ctrlWith(Key::numLock), consume,
       Request::pause, false},
      {"Ctrl+Alt+NumLock does nothing", false, false, ctrlAltWith(Key::numLock), consume, none,
       false},
      {"Ctrl+Alt+NumLock in a pause does nothing", false, true, ctrlAltWith(Key::numLock), consume,
       none, true},
      {"Ctrl+Alt+Break does nothing", false, false, ctrlAltWith(Key::breakKey), consume, none,
       false},
      {"Ctrl+Alt+Break reaches a network", true, false, ctrlAltWith(Key::breakKey), passOn, none,
       false},
      {"Ctrl+Alt+Break in a pause keeps it", false, true, ctrlAltWith(Key::breakKey), consume, none,
       true},
      {"a network changes nothing for Ctrl+Break", true, false, ctrlWith(Key::breakKey), consume,
       Request::breaking, false},
      {"Ctrl+PrtSc asks for the echo and reaches the system", false, false,
       ctrlWith(Key::printScreen), passOn, Request::echo, false},
      {"a letter passes", false, false, plain(Key::other, 'a'), passOn, none, false},
      {"Break without Ctrl passes", false, false, plain(Key::breakKey), passOn, none, false},
      {"NumLock without Ctrl passes", false, false, plain(Key::numLock), passOn, none, false},
      {"PrtSc without Ctrl passes", false, false, plain(Key::printScreen), passOn, none, false},
      {"Alt passes when not paused", false, false, plain(Key::alt), passOn, none, false},
      {"paused: Ctrl passes", false, true, plain(Key::ctrl), passOn, none, true},
      {"paused: Shift passes", false, true, plain(Key::shift), passOn, none, true},
      {"paused: Alt is eaten", false, true, plain(Key::alt), consume, none, true},
      {"paused: Insert is eaten", false, true, plain(Key::insert), consume, none, true},
      {"paused: CapsLock is eaten", false, true, plain(Key::capsLock), consume, none, true},
      {"paused: NumLock is eaten", false, true, plain(Key::numLock), consume, none, true},
      {"paused: Ctrl+NumLock is eaten", false, true, ctrlWith(Key::numLock), consume, none, true},
      {"paused: ScrollLock is eaten", false, true, plain(Key::scrollLock), consume, none, true},
      {"paused: a letter ends the pause", false, true, plain(Key::other, 'x'), consume, none,
       false},
      {"paused: Break without Ctrl ends the pause", false, true, plain(Key::breakKey), consume,
       none, false},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new watcher for each row keeps a request or pause from leaking into the next. The network
    // column goes in as the flag that lets Ctrl+Alt+Break through.
    KeyWatcher watcher(c.network);
    // Puts the watcher in the state the break check sets once it has taken a pause request.
    if (c.paused) watcher.beginPause();
    EXPECT_EQ(watcher.onKey(c.event), c.verdict);
    // Ctrl+NumLock leaves this false: the key only asks, and the pause starts when beginPause is
    // called.
    EXPECT_EQ(watcher.paused(), c.pausedAfter);
    // All three requests are taken in every row, so a key that notes one too many fails as surely
    // as one that notes none. Each take clears its own flag alone, so their order does not matter.
    EXPECT_EQ(watcher.takeBreakRequest(), c.request == Request::breaking);
    EXPECT_EQ(watcher.takePauseRequest(), c.request == Request::pause);
    EXPECT_EQ(watcher.takeEchoRequest(), c.request == Request::echo);
  }
}

// Two requests are noted before either is taken. Taking the break twice must leave the echo
// waiting, and the second take of each must answer false, or one key press would be acted on again
// at the next check.
TEST(KeyWatcher, ARequestIsTakenOnce) {
  KeyWatcher watcher(false);
  watcher.onKey(ctrlWith(Key::breakKey));
  watcher.onKey(ctrlWith(Key::printScreen));
  EXPECT_TRUE(watcher.takeBreakRequest());
  EXPECT_FALSE(watcher.takeBreakRequest());
  EXPECT_TRUE(watcher.takeEchoRequest());
  EXPECT_FALSE(watcher.takeEchoRequest());
}

}  // namespace
}  // namespace padout
