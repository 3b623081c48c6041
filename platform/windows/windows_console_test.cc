#include "platform/windows/windows_console.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/shared/end_requests.h"
#include "platform/shared/key_delivery.h"

namespace padout::platform::windows {
namespace {

// A console key record, and the PC key it must be.
struct ConsoleCase {
  const char* name;
  ConsoleKey key;
  Key expected;
  bool ctrl;
  bool alt;
  char character;
};

// gtest finds this by argument lookup and prints the case's name in a failure instead of the
// struct's raw bytes.
void PrintTo(const ConsoleCase& test, std::ostream* out) { *out << test.name; }

// The console's Ctrl+C, Ctrl+S and Ctrl+P are the break, pause and echo
// requests a terminal's are, never keys the prompt takes; Insert is Insert,
// which a pause keeps to.
class ConsoleKeyMapping : public testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleKeyMapping, IsThePcKeyATerminalGivesToo) {
  const ConsoleCase& test = GetParam();
  KeyEvent event = pcKeyOf(test.key);
  EXPECT_EQ(event.key, test.expected);
  EXPECT_EQ(event.ctrl, test.ctrl);
  EXPECT_EQ(event.alt, test.alt);
  EXPECT_EQ(event.character, test.character);
  // Ctrl+S comes out as numLock and Ctrl+P as printScreen, so these two and the break key are the
  // ones isTypedKey must turn down.
  bool request = test.expected == Key::breakKey || test.expected == Key::numLock ||
                 test.expected == Key::printScreen;
  EXPECT_EQ(isTypedKey(event), !request);
}

constexpr DWORD leftCtrl = LEFT_CTRL_PRESSED;
constexpr DWORD rightCtrl = RIGHT_CTRL_PRESSED;
constexpr DWORD leftAlt = LEFT_ALT_PRESSED;

// BeyondAscii, 0xE9, is above 0x7F and so gives character 0, just as Arrow does. The names become
// part of the test names, so they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Keys, ConsoleKeyMapping,
    testing::Values(ConsoleCase{"CtrlC", {0x03, 'C', leftCtrl}, Key::breakKey, true, false, 0},
                    ConsoleCase{"CtrlS", {0x13, 'S', rightCtrl}, Key::numLock, true, false, 0},
                    ConsoleCase{"CtrlP", {0x10, 'P', leftCtrl}, Key::printScreen, true, false, 0},
                    ConsoleCase{"Insert", {0, VK_INSERT, 0}, Key::insert, false, false, 0},
                    ConsoleCase{
                        "CtrlInsert", {0, VK_INSERT, rightCtrl}, Key::insert, true, false, 0},
                    ConsoleCase{"AltInsert", {0, VK_INSERT, leftAlt}, Key::insert, false, true, 0},
                    ConsoleCase{"Letter", {L'a', 'A', 0}, Key::other, false, false, 'a'},
                    ConsoleCase{"AltLetter", {L'a', 'A', leftAlt}, Key::other, false, true, 'a'},
                    ConsoleCase{"BeyondAscii", {0x00E9, 0, 0}, Key::other, false, false, 0},
                    ConsoleCase{"Arrow", {0, VK_LEFT, 0}, Key::other, false, false, 0}),
    [](const testing::TestParamInfo<ConsoleCase>& info) { return std::string(info.param.name); });

// The console's input as the frame thread looks at it and the run reads it,
// the breaks asked for counted in the run's requests.
class BreakKeyConsole {
 public:
  explicit BreakKeyConsole(EndRequests& requests) : requests_(requests) {}

  void type(wchar_t character, bool down = true, WORD repeats = 1) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = repeats;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    records_.push_back(record);
  }
  // A frame while the run waits: the front of the keys looked at, as a
  // console's peek shows them.
  void look() {
    std::vector<INPUT_RECORD> front(records_.begin(),
                                    records_.begin() + std::min<size_t>(records_.size(), 64));
    for (uint32_t fresh = tally_.newlyWaiting(breakPressesAmong(front.data(), front.size()));
         fresh > 0; --fresh) {
      requests_.askBreak();
    }
  }
  // The run reads every key waiting.
  void readAll() {
    for (; !records_.empty(); records_.pop_front()) {
      for (uint32_t press = breakPressesAmong(&records_.front(), 1); press > 0; --press) {
        if (tally_.readIsNew()) requests_.askBreak();
      }
    }
  }
  void discard() {
    records_.clear();
    tally_.discarded();
  }

 private:
  EndRequests& requests_;
  std::deque<INPUT_RECORD> records_;
  BreakKeyTally tally_;
};

struct BreakCountCase {
  const char* name;
  // c: a Ctrl+C press, C: one held for two, u: a Ctrl+C let go, a: a
  // letter, s: sixty-four letters; f: a frame looks, r: the run reads,
  // d: the keys are discarded.
  const char* steps;
  uint32_t breaks;
};

void PrintTo(const BreakCountCase& test, std::ostream* out) { *out << test.name; }

// A Ctrl+C left unread through a slow close is one request, however many
// frames look at it and whether or not the run reads it afterwards; only
// another press is a second.
class BreakKeyCounting : public testing::TestWithParam<BreakCountCase> {};

TEST_P(BreakKeyCounting, CountsEachPressOnce) {
  EndRequests requests;
  EndRequests::Wait wait(requests);
  BreakKeyConsole console(requests);
  for (const char* step = GetParam().steps; *step != 0; ++step) {
    switch (*step) {
      case 'c':
        console.type(0x03);
        break;
      case 'C':
        console.type(0x03, true, 2);
        break;
      case 'u':
        console.type(0x03, false);
        break;
      case 'a':
        console.type(L'a');
        break;
      case 's':
        for (int letter = 0; letter < 64; ++letter) console.type(L'a');
        break;
      case 'f':
        console.look();
        break;
      case 'r':
        console.readAll();
        break;
      case 'd':
        console.discard();
        break;
      default:
        FAIL() << "no step " << *step;
    }
  }
  EXPECT_EQ(wait.asksSince(), GetParam().breaks);
}

INSTANTIATE_TEST_SUITE_P(Presses, BreakKeyCounting,
                         testing::Values(BreakCountCase{"OneLookedAtManyFrames", "cuffff", 1},
                                         BreakCountCase{"OneLookedAtThenRead", "cffrf", 1},
                                         BreakCountCase{"OneReadUnlookedAt", "cr", 1},
                                         BreakCountCase{"OneBehindLetters", "aacfaffr", 1},
                                         BreakCountCase{"ASecondWhileTheFirstWaits", "cfcff", 2},
                                         BreakCountCase{"ASecondAfterTheFirstIsRead", "cfrcfr", 2},
                                         BreakCountCase{"ASecondReadBeforeALook", "cfcr", 2},
                                         BreakCountCase{"OneHeldForTwo", "Cffr", 2},
                                         BreakCountCase{"ASecondAfterADiscard", "cfdcf", 2},
                                         BreakCountCase{"OneBeyondTheFrontLookedAt", "scfrcf", 2},
                                         BreakCountCase{"OnlyLetters", "aafr", 0}),
                         [](const testing::TestParamInfo<BreakCountCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace padout::platform::windows
