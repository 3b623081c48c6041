#include "cmdline/help_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline/read_options.h"
#include "common/program_end.h"
#include "platform/memory/memory_machine.h"
#include "tests/fill_name.h"
#include "tests/program_probe.h"

namespace padout {
namespace {

using platform::memory::MemoryMachine;

std::string padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

std::string withoutTrailingBlanks(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The column of a row's first character that is not a blank (0 for a blank
// row), and the length of its text.
int textColumn(const std::string& row) {
  size_t first = row.find_first_not_of(' ');
  return first == std::string::npos ? 0 : static_cast<int>(first) + 1;
}
size_t textLength(const std::string& row) { return withoutTrailingBlanks(row).size(); }

// The rows of the page as a whole run shows them for "/?".
std::string shownRow(int row) {
  MemoryMachine machine;
  machine.setCommandTail("/?");
  Program(machine).run();
  return machine.rowText(row);
}

// The page's rows by their properties: the blank rows, where each text
// begins, what it names, the two rules, the notice.
void expectHelpPage(const MemoryMachine& machine) {
  auto row = [&](int number) { return machine.rowText(number); };
  for (int blank : {2, 4, 7, 11, 16, 18, 20, 23, 24, 25}) {
    EXPECT_EQ(row(blank), std::string(80, ' ')) << "row " << blank;
  }
  EXPECT_TRUE(row(1).starts_with("PADout ")) << row(1);
  EXPECT_NE(row(1).find("Drive Space Fill Utility"), std::string::npos) << row(1);
  EXPECT_EQ(textLength(row(1)), 51u);
  EXPECT_TRUE(row(3).starts_with("PADOUT ")) << row(3);
  size_t at = 0;
  for (const char* option : {"</F>", "</S>", "</?>", "</D:dd>", "</N:nnn>"}) {
    at = row(3).find(option, at);
    ASSERT_NE(at, std::string::npos) << option << " in its place on the usage row";
  }
  // Each option at column 5, its explanation from column 14.
  for (const auto& [number, option] :
       {std::pair<int, std::string>{5, "/F"}, {6, "/S"}, {8, "/D:dd"}, {9, "/N:nnn"}}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(textColumn(row(number)), 5);
    EXPECT_EQ(row(number).substr(4, option.size() + 1), option + " ");
    EXPECT_EQ(row(number).find_first_not_of(' ', 4 + option.size()), 13u);
  }
  EXPECT_EQ(textColumn(row(10)), 14);
  EXPECT_NE(row(10).find("\\FILL$$$.UP"), std::string::npos) << row(10);
  for (int rule : {12, 15}) EXPECT_EQ(row(rule), padded(std::string(60, '-'))) << rule;
  EXPECT_TRUE(row(13).starts_with("Note:  ")) << row(13);
  EXPECT_NE(row(13).find("FILL$$$.UP yourself.  "), std::string::npos) << row(13);
  EXPECT_EQ(textLength(row(13)), 61u);
  EXPECT_EQ(textColumn(row(14)), 8) << "under the word after \"Note:\"";
  EXPECT_TRUE(withoutTrailingBlanks(row(14)).ends_with("whatever drive you sepcify.")) << row(14);
  for (int notice : {17, 19, 21, 22}) EXPECT_EQ(textColumn(row(notice)), 1) << notice;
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
  EXPECT_TRUE(machine.output().starts_with("PADout ")) << "from the page's first row";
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
  for (int row : {17, 19, 21, 22}) {
    EXPECT_LE(lines[row - 1].size(), 80u) << row;
    EXPECT_EQ(lines[row - 1].find('\t'), std::string::npos) << row;
  }
}

// The page is the same on every host but for its last notice row, which
// names where that host keeps the full documents.
TEST(HelpScreen, OnlyTheLastNoticeRowNamesTheHost) {
  auto page = [](platform::HostFamily host) {
    MemoryMachine machine;
    machine.setHostFamily(host);
    machine.setCommandTail("/?");
    EXPECT_EQ(Program(machine).run(), 0);
    expectHelpPage(machine);
    std::vector<std::string> rows;
    for (int row = 1; row <= 25; ++row) rows.push_back(machine.rowText(row));
    return rows;
  };
  std::vector<std::string> posix = page(platform::HostFamily::posix);
  std::vector<std::string> windows = page(platform::HostFamily::windows);
  for (int row = 1; row <= 25; ++row) {
    if (row == 22) continue;
    EXPECT_EQ(posix[row - 1], windows[row - 1]) << "row " << row;
  }
  EXPECT_NE(posix[21].find("man padout"), std::string::npos) << posix[21];
  EXPECT_EQ(windows[21].find("man "), std::string::npos) << windows[21];
  EXPECT_NE(windows[21].find("README"), std::string::npos) << windows[21];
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
  EXPECT_EQ(machine.rowText(1), shownRow(1));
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
