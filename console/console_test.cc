/*
 * Checks the console against a MemoryMachine, which holds the screen's rows, the cursor, the
 * redirected output and the printer's text in memory. The start cursor and the redirection are set
 * before the Console is built, as its constructor reads them; then a test writes through the
 * console and compares what the machine holds with text worked out by hand. Places are 1-based,
 * and the expected numbers rest on a screen of 25 rows and 80 columns.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include "common/run_error.h"
#include "platform/memory/memory_machine.h"

namespace padout {
namespace {

using platform::memory::MemoryMachine;

std::string columns(const std::string& row, int from, int to) {
  return row.substr(from - 1, to - from + 1);
}

void countedLine(Console& console, int32_t count) {
  console.placeCursor(5, 5);
  console.writeNumber(count);
  console.writeText(" bytes");
  console.endLine();
}

// The text has no leading blank here; the zone jump makes the gap, whose width depends on the
// number's length.
void fillLine(Console& console, int32_t count) {
  console.placeCursor(5, 5);
  console.writeNumber(count);
  console.nextZone();
  console.writeText("bytes");
  console.endLine();
}

// fromColumn5 is row 5 from column 5 on, and whatever stands after it must be blank.
struct ProgressCase {
  bool fillLoop;
  int32_t count;
  std::string fromColumn5;
};

TEST(ConsoleProgressLine, RowFiveAndCursorForBothLoops) {
  // 9999999 takes nine characters, columns 5 to 13, and one blank reaches the zone at column 15.
  // 10000000 takes ten and ends at column 14, just where a zone ends, so a whole zone of blanks
  // follows and the text moves to column 29.
  const ProgressCase cases[] = {
      {false, 1, " 1  bytes"},
      {false, 123456, " 123456  bytes"},
      {true, 1, " 1        bytes"},
      {true, 123456, " 123456   bytes"},
      {true, 9999999, " 9999999  bytes"},
      {true, 10000000, " 10000000               bytes"},
      {true, 2147483647, " 2147483647             bytes"},
  };
  for (const ProgressCase& c : cases) {
    MemoryMachine machine;
    // The old prompt fills columns 1 to 4 and is not cleared, so that a write left of column 5
    // would show.
    machine.setRowText(5, "C:\\>");
    Console console(machine);
    console.placeCursor(1, 1);
    if (c.fillLoop) {
      fillLine(console, c.count);
    } else {
      countedLine(console, c.count);
    }
    std::string row = machine.rowText(5);
    SCOPED_TRACE(c.count);
    EXPECT_EQ(columns(row, 1, 4), "C:\\>") << "columns 1 to 4 are never written";
    EXPECT_EQ(columns(row, 5, 4 + static_cast<int>(c.fromColumn5.size())), c.fromColumn5);
    EXPECT_EQ(row.find_first_not_of(' ', 4 + c.fromColumn5.size()), std::string::npos);
    EXPECT_EQ(console.row(), 6);
    EXPECT_EQ(console.column(), 1);
  }
}

// The longer number jumps to column 29 while the shorter line's word still stands at 15 to 19. It
// goes because nextZone writes real blanks into the cells instead of only moving the column.
TEST(ConsoleProgressLine, ZoneJumpLeavesNoTrailOfTheShorterLine) {
  MemoryMachine machine;
  Console console(machine);
  console.clearScreen();
  fillLine(console, 9999999);
  EXPECT_EQ(columns(machine.rowText(5), 15, 19), "bytes");
  fillLine(console, 10000000);
  std::string row = machine.rowText(5);
  EXPECT_EQ(columns(row, 15, 28), std::string(14, ' '));
  EXPECT_EQ(columns(row, 29, 33), "bytes");
}

TEST(ConsoleNumberText, SignDigitsAndTrailingBlank) {
  const std::pair<int32_t, std::string> cases[] = {
      {0, " 0 "}, {-5, "-5 "}, {-2147483647 - 1, "-2147483648 "}, {42, " 42 "}};
  for (const auto& [value, text] : cases) {
    MemoryMachine machine;
    Console console(machine);
    console.clearScreen();
    console.writeNumber(value);
    EXPECT_EQ(machine.rowText(1).substr(0, text.size() + 1), text + " ");
    EXPECT_EQ(console.column(), 1 + static_cast<int>(text.size()));
  }
}

TEST(ConsoleLines, TwentyTwoLinesFillRowsOneToTwentyTwo) {
  MemoryMachine machine;
  Console console(machine);
  console.clearScreen();
  for (int line = 1; line <= 22; ++line) {
    console.writeText("line " + std::to_string(line));
    console.endLine();
  }
  EXPECT_EQ(machine.rowText(1).substr(0, 7), "line 1 ");
  EXPECT_EQ(machine.rowText(22).substr(0, 8), "line 22 ");
  EXPECT_EQ(console.row(), 23);
  EXPECT_EQ(console.column(), 1);
}

TEST(ConsoleLines, EightyCharactersThenLineEndMoveOneRow) {
  MemoryMachine machine;
  Console console(machine);
  console.clearScreen();
  console.writeText(std::string(80, 'x'));
  EXPECT_EQ(console.column(), 81) << "a pending wrap, not a new row";
  console.endLine();
  EXPECT_EQ(console.row(), 2);
  console.writeText("");
  console.endLine();
  EXPECT_EQ(console.row(), 3) << "an empty line is the line end alone";
}

// Column 75 leaves six cells, too few for eight characters, so row 3 stays blank there. The 85
// characters start in column 1, where no line end comes first, and split into 80 and 5.
TEST(ConsoleLines, FitRuleMovesAWholeTextToTheNextLine) {
  MemoryMachine machine;
  Console console(machine);
  console.clearScreen();
  console.placeCursor(3, 75);
  console.writeText("abcdefgh");
  EXPECT_EQ(machine.rowText(3).substr(74), "      ");
  EXPECT_EQ(machine.rowText(4).substr(0, 8), "abcdefgh");
  console.placeCursor(7, 1);
  console.writeText(std::string(85, 'y'));
  EXPECT_EQ(machine.rowText(7), std::string(80, 'y')) << "too long for any line: wraps";
  EXPECT_EQ(machine.rowText(8).substr(0, 6), "yyyyy ");
}

TEST(ConsoleLines, LineEndOnRowTwentyFourScrollsAndKeepsTheLastRow) {
  MemoryMachine machine;
  Console console(machine);
  console.clearScreen();
  // Set after clearScreen, which would blank them.
  machine.setRowText(1, "top");
  machine.setRowText(2, "second");
  machine.setRowText(25, "last row");
  console.placeCursor(24, 1);
  console.writeText("bottom");
  console.endLine();
  EXPECT_EQ(machine.rowText(1).substr(0, 6), "second");
  EXPECT_EQ(machine.rowText(23).substr(0, 6), "bottom");
  EXPECT_EQ(machine.rowText(24), std::string(80, ' '));
  EXPECT_EQ(machine.rowText(25).substr(0, 8), "last row");
  EXPECT_EQ(console.row(), 24);
  console.placeCursor(25, 1);
  console.endLine();
  EXPECT_EQ(console.row(), 24) << "from the last row too, the area scrolls";
  EXPECT_EQ(machine.rowText(25).substr(0, 8), "last row");
}

// Row 25 can be asked for although it never scrolls. The first placement at 3, 3 gives a known
// place that a refused one must leave alone.
TEST(ConsoleCursor, PlaceCursorRange) {
  const std::tuple<int, int, bool> cases[] = {{25, 1, true},  {24, 80, true}, {1, 1, true},
                                              {26, 1, false}, {0, 1, false},  {1, 0, false},
                                              {1, 81, false}};
  for (const auto& [row, column, valid] : cases) {
    MemoryMachine machine;
    Console console(machine);
    console.placeCursor(3, 3);
    try {
      console.placeCursor(row, column);
      EXPECT_TRUE(valid) << row << "," << column;
      EXPECT_EQ(console.row(), row);
    } catch (const RunError& error) {
      EXPECT_FALSE(valid) << row << "," << column;
      EXPECT_EQ(error.code, 5);
      EXPECT_EQ(console.row(), 3) << "the cursor stays";
    }
  }
}

TEST(ConsoleScreen, ClearScreenBlanksEverythingAndHomesTheCursor) {
  MemoryMachine machine;
  machine.setRowText(3, "old text");
  machine.setRowText(25, "old last row");
  Console console(machine);
  console.clearScreen();
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(machine.rowText(row), std::string(80, ' ')) << row;
    EXPECT_EQ(machine.attributeAt(row, 80), 0x07) << row;
  }
  EXPECT_EQ(console.row(), 1);
  EXPECT_EQ(console.column(), 1);
}

// The constructor moves the console to row 24 and puts the scroll off to the first write. Rows 2
// to 24 then go up by one, row 25 stays, and the text starts in column 11 of row 24.
TEST(ConsoleScreen, CursorOnTheLastRowAtStartScrollsAtFirstUse) {
  MemoryMachine machine;
  machine.setRowText(2, "prompt two");
  machine.setRowText(24, "row 24");
  machine.setRowText(25, "C:\\>padout");
  machine.setStartCursor(25, 11);
  Console console(machine);
  EXPECT_EQ(machine.rowText(1), std::string(80, ' ')) << "nothing shown at start";
  console.writeText("hello");
  EXPECT_EQ(machine.rowText(1).substr(0, 10), "prompt two");
  EXPECT_EQ(machine.rowText(23).substr(0, 6), "row 24");
  EXPECT_EQ(machine.rowText(24).substr(0, 15), "          hello");
  EXPECT_EQ(machine.rowText(25).substr(0, 10), "C:\\>padout");
}

TEST(ConsoleScreen, CursorHiddenWhileRunningAndGivenBackAtTheEnd) {
  MemoryMachine machine;
  machine.setStartCursor(10, 1);
  platform::CursorShape startShape = machine.cursorShape();
  Console console(machine);
  console.placeCursor(20, 1);
  EXPECT_FALSE(machine.cursorVisible());
  console.writeText("An error has occurred");
  console.endLine();
  console.restoreCursor();
  EXPECT_TRUE(machine.cursorVisible());
  EXPECT_EQ(machine.cursorShape(), startShape);
  EXPECT_EQ(machine.biosCursor().row, 21);
  EXPECT_EQ(machine.biosCursor().column, 1);
}

// A bell does not count as use of the screen, so restoreCursor returns before it touches the
// cursor's place or shape.
TEST(ConsoleScreen, UnusedScreenLeavesTheCursorAlone) {
  MemoryMachine machine;
  machine.setStartCursor(7, 9);
  Console console(machine);
  console.beep();
  console.restoreCursor();
  EXPECT_EQ(machine.biosCursor().row, 7);
  EXPECT_EQ(machine.biosCursor().column, 9);
  EXPECT_EQ(machine.bells(), 1);
}

// writeDirect starts from row_ and column_ but leaves them, so the column is still 1 after seven
// characters. directLineEnd then moves the console to row 7, and the next text starts there.
TEST(ConsoleDirect, WritesAtTheConsolesPlaceWithoutMovingIt) {
  MemoryMachine machine;
  Console console(machine);
  console.clearScreen();
  console.placeCursor(6, 1);
  console.writeDirect("*Break*");
  EXPECT_EQ(machine.rowText(6).substr(0, 8), "*Break* ");
  EXPECT_EQ(console.column(), 1);
  console.directLineEnd();
  console.writeDirect("Hit any key");
  EXPECT_EQ(machine.rowText(7).substr(0, 12), "Hit any key ");
  EXPECT_EQ(console.row(), 7);
}

// The teletype moves the BIOS cursor past the text; the end puts the cursor
// back at the console's own place, as after a break with no key prompt.
TEST(ConsoleDirect, EndShowsTheCursorAtTheConsolesPlaceNotAfterTheText) {
  MemoryMachine machine;
  Console console(machine);
  console.clearScreen();
  console.placeCursor(6, 1);
  console.writeDirect("*Break*");
  console.restoreCursor();
  EXPECT_EQ(machine.biosCursor().row, 6);
  EXPECT_EQ(machine.biosCursor().column, 1);
  EXPECT_TRUE(machine.cursorVisible());
}

// The placed column 5 plays no part here. From output column 1 the number takes three characters
// and 11 blanks reach the zone, so with its own trailing blank 12 stand before the word. The bells
// are bytes in the output too.
TEST(ConsoleRedirected, ProgressLinesAndBellsByteForByte) {
  MemoryMachine machine;
  machine.redirectOutput();
  Console console(machine);
  console.clearScreen();
  countedLine(console, 1);
  fillLine(console, 1);
  console.beep();
  console.beep();
  EXPECT_EQ(machine.output(),
            std::string(" 1  bytes\r\n") + " 1" + std::string(12, ' ') + "bytes\r\n\a\a");
  EXPECT_EQ(machine.rowText(5), std::string(80, ' ')) << "nothing of it reaches the screen";
  EXPECT_EQ(machine.bells(), 0);
}

TEST(ConsoleRedirected, OutputColumnDrivesTheFitRule) {
  MemoryMachine machine;
  machine.redirectOutput();
  Console console(machine);
  console.writeText(std::string(75, 'a'));
  console.writeText("bcdefgh");
  EXPECT_EQ(machine.output(), std::string(75, 'a') + "\r\nbcdefgh");
}

// Neither the bell nor direct text goes through putText, so neither is printed; the line with 8
// comes after the echo is off.
TEST(ConsolePrinterEcho, EchoesScreenTextUntilToggledOff) {
  MemoryMachine machine;
  Console console(machine);
  console.clearScreen();
  console.togglePrinterEcho();
  countedLine(console, 7);
  console.beep();
  console.writeDirect("direct");
  console.togglePrinterEcho();
  countedLine(console, 8);
  EXPECT_EQ(machine.printed(), " 7  bytes\r\n");
}

// With the echo on, each character is put on the screen and then printed. The first print fails,
// so the a is there and the b is not. The error is 57, not the 5 of the scripted answer.
TEST(ConsolePrinterEcho, RefusedPrinterWriteRaises57AfterTheScreen) {
  MemoryMachine machine;
  machine.script(platform::memory::Service::printerWrite, 1,
                 platform::memory::ScriptedAnswer::failure(5));
  Console console(machine);
  console.clearScreen();
  console.togglePrinterEcho();
  try {
    console.writeText("ab");
    FAIL() << "the printer write was refused";
  } catch (const RunError& error) {
    EXPECT_EQ(error.code, 57);
  }
  EXPECT_EQ(machine.rowText(1).substr(0, 2), "a ");
}

}  // namespace
}  // namespace padout
