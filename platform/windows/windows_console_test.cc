/*
 * Feeds hand-made console keys to pcKeyOf and checks each field of the event that comes back. No
 * console is opened, so the cases run anywhere the Windows headers and gtest do. Each row of the
 * table becomes a test of its own, and the same body also checks whether isTypedKey accepts the
 * event.
 */
#include "platform/windows/windows_console.h"

#include <string>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace padout::platform::windows
