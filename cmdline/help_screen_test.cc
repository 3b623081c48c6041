#include "cmdline/help_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline/read_options.h"
#include "tests/program_probe.h"
#include "common/program_end.h"
#include "platform/memory/memory_machine.h"

namespace padout {
namespace {

using platform::memory::MemoryMachine;

const std::string fillName = "FILL$$$$.UP";
const std::string rule(60, '-');

// The page as it must stand; the notice rows are the project's own words
// and only have to be there.
const std::vector<std::string> quotedRows = {
    "PADout .......... Drive Space Fill Utility ........",
    "",
    "PADOUT </F> </S> </?> </D:dd> </N:nnn>",
    "",
    "    /F       This will fill the specified drive.",
    "    /S       Quiet mode with no screen displays or sounds.",
    "",
    "    /D:dd    This is the target drive dd.",
    "    /N:nnn   This is the number of bytes that you want the",
    "             \\FILL$$$.UP file to be.",
    "",
    rule,
    "Note:  You must delete the file FILL$$$.UP yourself.  It will",
    "       reside in the root dir of whatever drive you sepcify.",
    rule,
    "",
};
const int noticeRows[] = {17, 19, 21, 22};
const int blankNoticeGaps[] = {18, 20};

std::string padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

std::string withoutTrailingBlanks(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void expectHelpPage(const MemoryMachine& machine) {
  for (size_t row = 1; row <= quotedRows.size(); ++row) {
    EXPECT_EQ(machine.rowText(static_cast<int>(row)), padded(quotedRows[row - 1])) << "row " << row;
  }
  for (int row : noticeRows) {
    EXPECT_NE(machine.rowText(row), std::string(80, ' ')) << "notice row " << row;
    EXPECT_NE(machine.rowText(row)[0], ' ') << "notice row " << row;
  }
  for (int row : blankNoticeGaps) EXPECT_EQ(machine.rowText(row), std::string(80, ' ')) << row;
  for (int row = 23; row <= 25; ++row) {
    EXPECT_EQ(machine.rowText(row), std::string(80, ' ')) << "row " << row;
  }
}

TEST(HelpScreen, ShowsThePageAndEndsWithoutTouchingTheDrive) {
  for (std::string tail : {"/?", "/S /?", "/N:100 /?", "/F /?", "/? /N:1E400", "/D:A /?"}) {
    SCOPED_TRACE(tail);
    MemoryMachine machine;
    for (int row = 1; row <= 25; ++row)
      machine.setRowText(row, "old text of row " + std::to_string(row));
    machine.setCommandTail(tail);
    Program program(machine);
    EXPECT_EQ(program.run(), 0);
    expectHelpPage(machine);
    EXPECT_TRUE(machine.cursorVisible());
    EXPECT_EQ(machine.biosCursor().row, 23);
    EXPECT_EQ(machine.biosCursor().column, 1);
    EXPECT_EQ(machine.file('C', fillName), nullptr);
    EXPECT_EQ(machine.bells(), 0);
    EXPECT_EQ(machine.output(), "");
  }
}

TEST(HelpScreen, RedirectedOutputGetsTheRowsWithCarriageReturnLineFeed) {
  MemoryMachine shown;
  shown.setCommandTail("/?");
  ASSERT_EQ(Program(shown).run(), 0);
  std::string expected;
  for (int row = 1; row <= 22; ++row)
    expected += withoutTrailingBlanks(shown.rowText(row)) + "\r\n";

  MemoryMachine machine;
  machine.setRowText(3, "old text");
  machine.redirectOutput();
  machine.setCommandTail("/S /?");
  EXPECT_EQ(Program(machine).run(), 0);
  EXPECT_EQ(machine.output(), expected);
  EXPECT_TRUE(machine.output().starts_with(quotedRows[0] + "\r\n\r\n" + quotedRows[2] + "\r\n"));
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(machine.rowText(row), std::string(80, ' ')) << row;
  EXPECT_TRUE(machine.cursorVisible());
  EXPECT_EQ(machine.biosCursor().row, 1);
  EXPECT_EQ(machine.biosCursor().column, 1);
  EXPECT_EQ(machine.file('C', fillName), nullptr);
}

TEST(HelpScreen, NoticeRowsAreOneScreenRowEach) {
  MemoryMachine machine;
  machine.redirectOutput();
  machine.setCommandTail("/?");
  ASSERT_EQ(Program(machine).run(), 0);
  // Splitting the output at its line ends gives back exactly 22 rows, none
  // wrapped by the fit rule.
  std::vector<std::string> lines;
  const std::string& output = machine.output();
  for (size_t from = 0; from < output.size();) {
    const size_t end = output.find("\r\n", from);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(output.substr(from, end - from));
    from = end + 2;
  }
  ASSERT_EQ(lines.size(), 22u);
  for (int row : noticeRows) {
    EXPECT_LE(lines[row - 1].size(), 80u) << row;
    EXPECT_EQ(lines[row - 1].find('\t'), std::string::npos) << row;
  }
}

// Each row is one step of the flow: a termination signal at the check before
// row 3 leaves exactly rows 1 and 2 on the screen.
TEST(HelpScreen, ChecksForABreakBeforeEveryRow) {
  MemoryMachine machine;
  machine.setCommandTail("/?");
  // Checks 1 and 2 are the split and the test pass of the one piece.
  machine.signalAt(5, 15);
  Program program(machine);
  int status = -1;
  try {
    ProgramProbe::readOptions(program);
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  EXPECT_EQ(status, 128 + 15);
  EXPECT_EQ(machine.rowText(1), padded(quotedRows[0]));
  EXPECT_EQ(machine.rowText(2), std::string(80, ' '));
  EXPECT_EQ(machine.rowText(3).substr(0, 7), "*Break*");
  EXPECT_EQ(machine.rowText(4), std::string(80, ' '));
}

// The end after the last row is a step too: a break noted once the page
// stands is taken there.
TEST(HelpScreen, ChecksForABreakBeforeTheEnd) {
  MemoryMachine machine;
  machine.setCommandTail("/?");
  Program program(machine);
  bool pressed = false;
  machine.onAttend = [&] {
    if (pressed || machine.rowText(22) == std::string(80, ' ')) return;
    pressed = true;
    machine.pressKey(machine.breakChecks(), {platform::Key::breakKey, true, false, 0});
  };
  EXPECT_EQ(program.run(), 130);
  EXPECT_TRUE(pressed) << "no break check after the last row";
  EXPECT_EQ(machine.rowText(23).substr(0, 8), "*Break* ");
}

}  // namespace
}  // namespace padout
