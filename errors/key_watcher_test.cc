// The key watcher: what each key press requests, and whether the system
// still sees the key.
#include "errors/key_watcher.h"

#include <gtest/gtest.h>

namespace padout {
namespace {

using platform::Key;
using platform::KeyEvent;
using platform::KeyVerdict;

// The two flags are Ctrl and Alt, in that order; the last field is the character typed, 0 for keys
// that give none.
constexpr KeyEvent ctrlWith(Key key) { return {key, true, false, 0}; }
constexpr KeyEvent ctrlAltWith(Key key) { return {key, true, true, 0}; }
constexpr KeyEvent plain(Key key, char character = 0) { return {key, false, false, character}; }

// One key press and its full outcome. Every request is listed in every row, so a key that sets one
// flag too many fails as surely as one that sets none.
struct KeyCase {
  const char* what;
  bool network;  // DOS 3 or later with a network installed
  // The state before the key arrives; pausedAfter is the state once it has been handled.
  bool paused;
  KeyEvent event;
  // Tells whether the system still gets the key, independently of the requests: Ctrl+PrtSc makes
  // one and is passed on all the same.
  KeyVerdict verdict;
  bool breakRequest;
  bool pauseRequest;
  bool echoRequest;
  bool pausedAfter;
};

constexpr auto passOn = KeyVerdict::passOn;
constexpr auto consume = KeyVerdict::consume;

// The rows fall into two groups. Outside a pause, only the Ctrl combinations make requests, and
// plain keys pass. In a pause no request is made: shift and lock keys leave it running, and an
// ordinary key ends it and is consumed. A press of Ctrl+NumLock only asks for the pause, so its
// row ends unpaused; the pause starts when the break check calls beginPause().
TEST(KeyWatcher, EachKeyRequestsWhatItsRowSays) {
  const KeyCase cases[] = {
      // what, network, paused, event, verdict, break, pause, echo, paused after
      {"Ctrl+Break asks for a break", false, false, ctrlWith(Key::breakKey), consume, true, false,
       false, false},
      {"Ctrl+Break in a pause ends it instead", false, true, ctrlWith(Key::breakKey), consume,
       false, false, false, false},
      {"Ctrl+NumLock asks for a pause", false, false, ctrlWith(Key::numLock), consume, false, true,
       false, false},
      {"Ctrl+Alt+NumLock does nothing", false, false, ctrlAltWith(Key::numLock), consume, false,
       false, false, false},
      {"Ctrl+Alt+NumLock in a pause does nothing", false, true, ctrlAltWith(Key::numLock), consume,
       false, false, false, true},
      {"Ctrl+Alt+Break does nothing", false, false, ctrlAltWith(Key::breakKey), consume, false,
       false, false, false},
      {"Ctrl+Alt+Break reaches a network", true, false, ctrlAltWith(Key::breakKey), passOn, false,
       false, false, false},
      {"Ctrl+Alt+Break in a pause keeps it", false, true, ctrlAltWith(Key::breakKey), consume,
       false, false, false, true},
      {"Ctrl+PrtSc asks for the echo and reaches the system", false, false,
       ctrlWith(Key::printScreen), passOn, false, false, true, false},
      {"a network changes nothing for Ctrl+Break", true, false, ctrlWith(Key::breakKey), consume,
       true, false, false, false},
      {"a letter passes", false, false, plain(Key::other, 'a'), passOn, false, false, false, false},
      {"Break without Ctrl passes", false, false, plain(Key::breakKey), passOn, false, false, false,
       false},
      {"NumLock without Ctrl passes", false, false, plain(Key::numLock), passOn, false, false, false,
       false},
      {"PrtSc without Ctrl passes", false, false, plain(Key::printScreen), passOn, false, false,
       false, false},
      {"Alt passes when not paused", false, false, plain(Key::alt), passOn, false, false, false,
       false},
      {"paused: Ctrl passes", false, true, plain(Key::ctrl), passOn, false, false, false, true},
      {"paused: Shift passes", false, true, plain(Key::shift), passOn, false, false, false, true},
      {"paused: Alt is eaten", false, true, plain(Key::alt), consume, false, false, false, true},
      {"paused: Insert is eaten", false, true, plain(Key::insert), consume, false, false, false,
       true},
      {"paused: CapsLock is eaten", false, true, plain(Key::capsLock), consume, false, false, false,
       true},
      {"paused: NumLock is eaten", false, true, plain(Key::numLock), consume, false, false, false,
       true},
      {"paused: Ctrl+NumLock is eaten", false, true, ctrlWith(Key::numLock), consume, false, false,
       false, true},
      {"paused: ScrollLock is eaten", false, true, plain(Key::scrollLock), consume, false, false,
       false, true},
      {"paused: a letter ends the pause", false, true, plain(Key::other, 'x'), consume, false,
       false, false, false},
      {"paused: Break without Ctrl ends the pause", false, true, plain(Key::breakKey), consume,
       false, false, false, false},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row needs its own watcher, because a request or pause left over from one row would show
    // up in the next.
    KeyWatcher watcher(c.network);
    // Entering the pause directly leaves no pause request behind, so any request found later comes
    // from the key under test.
    if (c.paused) watcher.beginPause();
    EXPECT_EQ(watcher.onKey(c.event), c.verdict);
    // The state is read before the requests are taken, so it shows the effect of the key alone.
    EXPECT_EQ(watcher.paused(), c.pausedAfter);
    EXPECT_EQ(watcher.takeBreakRequest(), c.breakRequest);
    EXPECT_EQ(watcher.takePauseRequest(), c.pauseRequest);
    EXPECT_EQ(watcher.takeEchoRequest(), c.echoRequest);
  }
}

// Taking a request also clears it, so one press can't end the run or toggle the echo twice. Both
// keys are pressed before anything is taken, which shows that the two requests are kept apart:
// taking the break leaves the echo waiting.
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
