/*
 * Checks what a TerminalDisplay writes by its effect on a libvterm screen of 25 by 80. A test
 * changes cells in a HostVideo and has the display draw them into a pipe; the bytes read back are
 * fed to the emulator, whose cells, cursor and bell count are then compared. The display is drawn
 * from the same grid again and again, so a later frame shows what it remembers of the earlier
 * ones. Some tests look at the bytes themselves, since a full repaint would leave the same picture
 * as a frugal one.
 */
#include "platform/posix/terminal_display.h"

#include <fcntl.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/posix/terminfo.h"
#include "tests/read_ready.h"

namespace padout::platform::posix {
namespace {

constexpr int rows = 25;
constexpr int columns = 80;

// A terminal emulator in memory, fed with what the display wrote.
class EmulatedScreen {
 public:
  EmulatedScreen() : terminal_(vterm_new(rows, columns)) {
    vterm_set_utf8(terminal_, 1);
    screen_ = vterm_obtain_screen(terminal_);
    callbacks_.settermprop = &EmulatedScreen::onProperty;
    callbacks_.bell = &EmulatedScreen::onBell;
    // libvterm keeps the pointer to the callbacks and the user pointer, so both must stay at one
    // address while the terminal lives: this object must not be copied or moved.
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~EmulatedScreen() { vterm_free(terminal_); }

  void feed(const std::string& bytes) { vterm_input_write(terminal_, bytes.data(), bytes.size()); }
  // What a shell had left on every row before the program started.
  void fillWithPriorText() {
    for (int row = 0; row < rows; ++row) {
      // Cursor addressing counts from 1, so row 0 is reached by "\x1b[1;1H" and then holds
      // "prior0". No newline is sent, so filling row 24 does not scroll.
      feed("\x1b[" + std::to_string(row + 1) + ";1H" + "prior" + std::to_string(row));
    }
  }
  VTermScreenCell cell(int row, int column) const {
    VTermScreenCell found{};
    vterm_screen_get_cell(screen_, {row, column}, &found);
    return found;
  }
  std::string text(int row, int from = 0, int count = columns) const {
    std::string shown;
    for (int column = from; column < from + count; ++column) {
      // An empty cell holds 0 and reads as a space, so erased cells and written blanks compare
      // equal. Only the first code point is kept, cut to one char, which suits the ASCII text used
      // here.
      uint32_t character = cell(row, column).chars[0];
      shown += character == 0 ? ' ' : static_cast<char>(character);
    }
    return shown;
  }
  VTermPos cursor() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &position);
    return position;
  }
  bool cursorVisible() const { return cursorVisible_; }
  int bells() const { return bells_; }

 private:
  // A C callback has no object, so the user pointer registered in the constructor leads back to
  // it. The answer 1 tells libvterm that the property was handled.
  static int onProperty(VTermProp property, VTermValue* value, void* user) {
    if (property == VTERM_PROP_CURSORVISIBLE) {
      static_cast<EmulatedScreen*>(user)->cursorVisible_ = value->boolean != 0;
    }
    return 1;
  }
  static int onBell(void* user) {
    ++static_cast<EmulatedScreen*>(user)->bells_;
    return 1;
  }

  VTerm* terminal_;
  // Owned by the terminal and freed along with it.
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  bool cursorVisible_ = true;
  int bells_ = 0;
};

// The display draws into a pipe; each frame's bytes are read back whole.
class DisplayTest : public ::testing::Test {
 protected:
  // Without O_NONBLOCK, reading an empty pipe would wait forever while the write end is open, and
  // many tests expect a frame to write nothing.
  void SetUp() override { ASSERT_EQ(pipe2(pipe_, O_NONBLOCK | O_CLOEXEC), 0); }
  void TearDown() override {
    close(pipe_[0]);
    close(pipe_[1]);
  }

  TerminalDisplay display(const std::string& type) { return TerminalDisplay(type, pipe_[1]); }

  // Takes the bytes out of the pipe, so a second call returns only what was written since.
  std::string written() {
    std::string bytes;
    tests::readReady(pipe_[0], bytes);
    return bytes;
  }
  // Draws one frame and shows it on the emulated screen.
  std::string frame(TerminalDisplay& shown) {
    shown.drawFrame(video_);
    std::string bytes = written();
    screen_.feed(bytes);
    return bytes;
  }
  void put(int row, int column, const std::string& text, uint8_t attribute = 0x07) {
    Cell* cells = video_.textPage(0);
    for (char character : text) {
      // Cells lie row after row: row 2, column 3 is index 2 * 80 + 3 = 163. Text running past
      // column 79 would go on in the next row.
      cells[row * columns + column++] = {static_cast<uint8_t>(character), attribute};
    }
  }

  int pipe_[2] = {-1, -1};
  HostVideo video_{rows, columns, {0, 0}};
  EmulatedScreen screen_;
};

TEST_F(DisplayTest, DrawsOnlyChangedCellsAndLeavesUntouchedTextAlone) {
  screen_.fillWithPriorText();
  TerminalDisplay shown = display("xterm");
  put(2, 3, "HELLO");
  put(2, 10, "WORLD");
  frame(shown);

  // Row 2 held "prior2". HELLO covers columns 3 to 7 and so replaces "or2", columns 8 and 9 were
  // blank already, and WORLD fills 10 to 14.
  EXPECT_EQ(screen_.text(2, 0, 16),
            "pri"
            "HELLO"
            "  "
            "WORLD"
            " ");
  for (int row : {0, 1, 3, 24}) {
    EXPECT_EQ(screen_.text(row, 0, 7), ("prior" + std::to_string(row) + "  ").substr(0, 7));
  }
  EXPECT_EQ(frame(shown), "") << "a frame without changes writes nothing";

  put(2, 4, "A");
  std::string bytes = frame(shown);
  EXPECT_EQ(screen_.text(2, 3, 5), "HALLO");
  // A cursor move such as "\x1b[3;5H" takes 6 bytes and the letter one more, which leaves some
  // slack but no room for the row.
  EXPECT_LT(bytes.size(), 20u);
  EXPECT_EQ(bytes.find("WORLD"), std::string::npos);
}

TEST_F(DisplayTest, UnchangedCellsShortOfTheNextChangeAreWrittenWithTheRun) {
  TerminalDisplay shown = display("xterm");
  put(0, 0, "abcdefghij");
  frame(shown);
  put(0, 0, "X");
  // Columns 1 and 2 lie between X and Y, columns 4 to 8 between Y and Z. Two letters are shorter
  // than a cursor move, five need not be.
  put(0, 3, "Y");
  put(0, 9, "Z");
  std::string bytes = frame(shown);
  EXPECT_EQ(screen_.text(0, 0, 10), "XbcYefghiZ");
  EXPECT_NE(bytes.find("XbcY"), std::string::npos) << "a gap of two is rewritten";
  EXPECT_EQ(bytes.find("efghi"), std::string::npos) << "a gap of five is skipped";
}

class ScrollTest : public DisplayTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ScrollTest, ScrollOfTheGridIsDrawnAsATerminalScroll) {
  screen_.fillWithPriorText();
  TerminalDisplay shown = display(GetParam());
  for (int row = 0; row < 24; ++row) put(row, 0, "line" + std::to_string(row));
  frame(shown);

  // The window covers rows 0 to 23. Row 24 stays out of it, so the terminal can match the scroll
  // only with a scroll region.
  video_.scrollUp(1, 0x07, {0, 0, 23, 79});
  put(23, 0, "new");
  std::string bytes = frame(shown);

  Terminfo terminfo(GetParam());
  // Taken from the entry because the sequence belongs to the terminal type. Rows are given from 0;
  // the capability itself adds the one that the terminal counts from.
  std::string region = terminfo.format(terminfo.string("csr"), 0, 23);
  EXPECT_NE(bytes.find(region), std::string::npos);
  // The labels "line1" to "line23" alone come to 9 * 5 + 14 * 6 = 129 bytes, so a repaint could
  // not pass.
  EXPECT_LT(bytes.size(), 60u) << "no repaint of the scrolled rows";
  for (int row = 0; row < 23; ++row) {
    std::string label = "line" + std::to_string(row + 1);
    EXPECT_EQ(screen_.text(row, 0, static_cast<int>(label.size())), label);
  }
  EXPECT_EQ(screen_.text(23, 0, 8), "new     ") << "the row scrolled in is blank";
  EXPECT_EQ(screen_.text(24, 0, 7), "prior24") << "the last row is outside the scroll";
}

TEST_P(ScrollTest, ScrollOfRowsNeverDrawnMovesTheTerminalsOwnText) {
  screen_.fillWithPriorText();
  TerminalDisplay shown = display(GetParam());
  // No cell was put before, so the display has no text of its own to move. Scrolling by two brings
  // "prior2" to row 0 and "prior23" to row 21, and leaves rows 22 and 23 blank.
  video_.scrollUp(2, 0x07, {0, 0, 23, 79});
  frame(shown);
  EXPECT_EQ(screen_.text(0, 0, 6), "prior2");
  EXPECT_EQ(screen_.text(21, 0, 7), "prior23");
  EXPECT_EQ(screen_.text(22, 0, 7), "       ");
  EXPECT_EQ(screen_.text(24, 0, 7), "prior24");
}

INSTANTIATE_TEST_SUITE_P(Terminals, ScrollTest, ::testing::Values("xterm", "vt100"));

TEST_F(DisplayTest, BlankedWindowIsDrawnAsBlankCells) {
  screen_.fillWithPriorText();
  TerminalDisplay shown = display("xterm");
  // A count of 0 blanks the whole window instead of moving it. It has to come before the put, or
  // "kept" would be wiped too.
  video_.scrollUp(0, 0x07, {0, 0, 23, 79});
  put(3, 0, "kept");
  std::string bytes = frame(shown);
  // The window has 24 * 80 = 1920 cells; the bound is a quarter of that, 480 bytes.
  EXPECT_LT(bytes.size(), 24u * 80 / 4) << "blank rows are cleared, not written";
  EXPECT_EQ(screen_.text(3, 0, 8), "kept    ");
  EXPECT_EQ(screen_.text(5, 0, 7), "       ");
  EXPECT_EQ(screen_.text(23, 72, 8), "        ");
  EXPECT_EQ(screen_.text(24, 0, 7), "prior24");
}

TEST_F(DisplayTest, NormalAttributeIsTheTerminalsDefaultColours) {
  TerminalDisplay shown = display("xterm");
  put(0, 0, "B", 0x1E);  // bright yellow on blue
  put(0, 1, "A", 0x07);
  frame(shown);

  VTermScreenCell coloured = screen_.cell(0, 0);
  // The index shares a union with the RGB values and means something only in an indexed colour, so
  // these checks stop the test before it is read.
  ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&coloured.fg));
  ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&coloured.bg));
  // The PC attribute has blue in bit 0 and red in bit 2, the terminal the other way round.
  // Foreground 0xE is the bright bit, shown as bold, plus 6, binary 110, which turns into 011 = 3;
  // background 1 turns into 4.
  EXPECT_EQ(coloured.fg.indexed.idx, 3);
  EXPECT_EQ(coloured.attrs.bold, 1u);
  EXPECT_EQ(coloured.bg.indexed.idx, 4);

  VTermScreenCell plain = screen_.cell(0, 1);
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&plain.fg));
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&plain.bg));
  EXPECT_EQ(plain.attrs.bold, 0u);
}

TEST_F(DisplayTest, TerminalWithoutCursorAddressingGetsOnlyTheRowsWithTextAtTheEnd) {
  for (const char* type : {"dumb", "", "no-such-terminal"}) {
    SCOPED_TRACE(type);
    // The passes share the fixture's grid, so each starts from a new one.
    video_ = HostVideo(rows, columns, {0, 0});
    TerminalDisplay shown = display(type);
    EXPECT_FALSE(shown.drawing());
    EXPECT_EQ(shown.cursorQuery(), "");
    put(3, 3, "text");
    put(3, 70, "  ");
    put(9, 0, "  last \x01");
    video_.setCursorPosition(0, {3, 3});
    // Moves the texts from rows 3 and 9 to rows 2 and 8. The output does not show it, as empty
    // rows are left out.
    video_.scrollUp(1, 0x07, {0, 0, 23, 79});
    shown.drawFrame(video_);
    EXPECT_EQ(written(), "") << "nothing while the run lasts";
    shown.finish(video_);
    // Leading blanks stay, the two blanks at column 70 are dropped as trailing ones, and the
    // control byte 1 comes out as a question mark.
    EXPECT_EQ(written(), "   text\r\n  last ?\r\n");
    shown.finish(video_);
    EXPECT_EQ(written(), "");
  }
}

TEST_F(DisplayTest, CursorLeftOnARowWithTextAfterItGoesToTheNextRow) {
  struct Case {
    CursorPosition cursor;
    int row;
    int column;
  };
  // Text at row 5 from column 0: "*Break*".
  for (Case ending : {Case{{5, 0}, 6, 0}, Case{{5, 6}, 6, 0}, Case{{5, 7}, 5, 7},
                      Case{{6, 0}, 6, 0}, Case{{24, 0}, 24, 0}}) {
    SCOPED_TRACE(std::to_string(ending.cursor.row) + "," + std::to_string(ending.cursor.column));
    video_ = HostVideo(rows, columns, {0, 0});
    // A new emulator for each case, so that no cursor or text is left from the one before.
    EmulatedScreen screen;
    TerminalDisplay shown = display("xterm");
    put(5, 0, "*Break*");
    put(23, 0, "above the last row");
    video_.setCursorPosition(0, ending.cursor);
    shown.drawFrame(video_);
    shown.finish(video_);
    screen.feed(written());
    EXPECT_EQ(screen.cursor().row, ending.row);
    EXPECT_EQ(screen.cursor().col, ending.column);
    EXPECT_TRUE(screen.cursorVisible());
  }
}

TEST_F(DisplayTest, CursorOnTheBottomRowWithTextScrollsTheTerminalOnce) {
  TerminalDisplay shown = display("xterm");
  put(24, 0, "*Break*");
  video_.setCursorPosition(0, {24, 0});
  frame(shown);
  shown.finish(video_);
  screen_.feed(written());
  // Row 24 has no row below it, so moving on scrolls the terminal: the text ends up on row 23 and
  // the cursor at the start of an empty row 24.
  EXPECT_EQ(screen_.text(23, 0, 7), "*Break*");
  EXPECT_EQ(screen_.cursor().row, 24);
  EXPECT_EQ(screen_.cursor().col, 0);
}

TEST_F(DisplayTest, RepaintDrawsEveryCellAgainAndHidesTheCursorAgain) {
  TerminalDisplay shown = display("xterm");
  put(4, 4, "count");
  video_.setCursorPosition(0, {5, 0});
  frame(shown);
  shown.release(video_);
  screen_.feed(written());
  EXPECT_TRUE(screen_.cursorVisible()) << "shown for the stop";
  EXPECT_EQ(screen_.cursor().row, 5);
  screen_.fillWithPriorText();  // the shell wrote while the run stood

  shown.repaintAll();
  frame(shown);
  EXPECT_FALSE(screen_.cursorVisible());
  EXPECT_EQ(screen_.text(4, 0, 12), "    count   ");
  EXPECT_EQ(screen_.text(0, 0, 6), std::string(6, ' ')) << "an untouched cell is drawn blank";
}

TEST_F(DisplayTest, RepaintOfAScreenNeverUsedDrawsNothing) {
  TerminalDisplay shown = display("xterm");
  frame(shown);
  shown.repaintAll();
  // Asking for a repaint is not enough to take the screen; some cell must have been changed first.
  EXPECT_EQ(frame(shown), "");
}

TEST_F(DisplayTest, ResizedTerminalIsRepaintedWithinItsNewSizeOnly) {
  TerminalDisplay shown = display("xterm");
  put(2, 0, "top");
  // Starts at row 20, column 70, outside the new size both ways. The emulator itself keeps its 25
  // by 80, so only the bytes can show a move too far.
  put(20, 70, "far corner");
  video_.setCursorPosition(0, {5, 0});
  frame(shown);
  shown.resize(10, 40);
  std::string bytes = frame(shown);
  EXPECT_EQ(screen_.text(2, 0, 3), "top");
  // Every cursor move of the repaint stays inside 10 rows and 40 columns.
  for (size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
    int row = 0;
    int column = 0;
    char end = 0;
    // Three fields ending in H make a cursor move; colour and scroll region sequences fail the
    // match. Both numbers count from 1, so 10 and 40 are still inside.
    if (std::sscanf(bytes.c_str() + at, "\x1b[%d;%d%c", &row, &column, &end) == 3 && end == 'H') {
      EXPECT_LE(row, 10);
      EXPECT_LE(column, 40);
    }
  }
  EXPECT_EQ(bytes.find("far corner"), std::string::npos);
  EXPECT_NE(bytes.find("top"), std::string::npos) << "the rows that fit are drawn again";
}

TEST_F(DisplayTest, CursorIsHiddenWhileRunningAndShownAtTheBiosCursorAtTheEnd) {
  TerminalDisplay shown = display("xterm");
  video_.setCursorShape({0x27, 0x07});
  // Without a changed cell the display would not take the screen, and the cursor would stay
  // visible.
  put(4, 4, "count");
  frame(shown);
  EXPECT_FALSE(screen_.cursorVisible());

  // No frame follows this move, so finish must read the position from the grid it is given.
  video_.setCursorPosition(0, {19, 0});
  video_.setCursorShape({6, 7});
  shown.finish(video_);
  screen_.feed(written());
  EXPECT_TRUE(screen_.cursorVisible());
  EXPECT_EQ(screen_.cursor().row, 19);
  EXPECT_EQ(screen_.cursor().col, 0);

  shown.finish(video_);
  EXPECT_EQ(written(), "") << "only the first finish acts";
}

TEST_F(DisplayTest, ScreenNeverUsedGetsNothingAtTheEnd) {
  TerminalDisplay shown = display("xterm");
  shown.finish(video_);
  EXPECT_EQ(written(), "");
}

// What a crash writes is kept before each frame from the grid's rows, so
// that one struck while the first frame is written still ends below them.
TEST_F(DisplayTest, TheGridsLastRowWithTextIsKnownBeforeTheFirstFrame) {
  TerminalDisplay shown = display("xterm");
  put(4, 5, "1234 bytes");
  int row = shown.lastRowWithText(video_);
  EXPECT_EQ(row, 4);
  frame(shown);
  // The row was found before the frame and is only passed on here. The bytes are returned, not
  // written to the pipe, so they go straight to the emulator.
  screen_.feed(shown.crashEndBytes(row));
  EXPECT_EQ(screen_.cursor().row, 5);
  EXPECT_EQ(screen_.cursor().col, 0);
  EXPECT_TRUE(screen_.cursorVisible());
}

TEST_F(DisplayTest, BellsRingAtTheNextFrame) {
  TerminalDisplay shown = display("xterm");
  shown.ringBell();
  shown.ringBell();
  EXPECT_EQ(written(), "");
  frame(shown);
  // Two rings before one frame are two bells, not merged into one.
  EXPECT_EQ(screen_.bells(), 2);
  EXPECT_TRUE(screen_.cursorVisible()) << "a bell alone does not take the screen";
}

TEST_F(DisplayTest, BottomRightCellIsLeftAloneWhereWritingItWouldScroll) {
  screen_.fillWithPriorText();
  TerminalDisplay shown = display("ansi");  // automatic margins, no newline glitch
  put(24, 0, "last");
  // On a terminal that wraps as soon as its last column is written, this cell would push the whole
  // screen up a row, and "prior0" would be gone from the top.
  put(24, 79, "!");
  frame(shown);
  EXPECT_EQ(screen_.text(24, 0, 4), "last");
  EXPECT_EQ(screen_.text(0, 0, 6), "prior0") << "the screen did not scroll";
}

}  // namespace
}  // namespace padout::platform::posix
