/*
 * Runs PosixStandardOutput against a real pipe and a 25 by 80 grid. As a terminal, characters must
 * land in the grid and no byte may reach the pipe before the display draws a frame. Redirected,
 * bytes must leave the grid alone and wait in the buffer for a flush, or for more data than it
 * should hold. Output and display share the pipe's write end, so written() sees what either sends,
 * and takes it out of the pipe.
 */
#include "platform/posix/posix_standard_output.h"
#include "tests/read_ready.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace padout::platform::posix {
namespace {

// Room for more than the buffer, so that nothing blocks.
struct RoomyPipe {
  RoomyPipe() {
    EXPECT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    // Nothing reads while a test writes, and "head" plus 0xFFFF bytes make 65539, more than the
    // 65536 a Linux pipe holds by default.
    EXPECT_GT(fcntl(ends[1], F_SETPIPE_SZ, 1 << 20), 0);
  }
  ~RoomyPipe() {
    close(ends[0]);
    close(ends[1]);
  }
  int ends[2] = {-1, -1};
};

class StandardOutputTest : public ::testing::Test {
 protected:
  std::string written() {
    std::string bytes;
    tests::readReady(pipe_[0], bytes);
    return bytes;
  }
  void type(StandardOutput& output, const std::string& text) {
    for (char character : text) output.directConsoleOutput(character);
  }
  std::string rowText(int row, int from, int count) {
    std::string text;
    for (int column = from; column < from + count; ++column) {
      Cell cell = video_.textPage(0)[row * 80 + column];
      // A dot marks a cell nobody wrote, which keeps it apart from a written space.
      text += cell == untouchedCell ? '.' : static_cast<char>(cell.character);
    }
    return text;
  }
  CursorPosition cursor() { return video_.readCursor(0).position; }

  RoomyPipe roomy_;
  // Members are built in this order: the pipe must exist before display_ takes its write end.
  int* pipe_ = roomy_.ends;
  HostVideo video_{25, 80, {3, 5}};
  TerminalDisplay display_{"xterm", pipe_[1]};
};

TEST_F(StandardOutputTest, TerminalOutputIsWrittenAtTheBiosCursorAsTheTeletypeWould) {
  PosixStandardOutput output(true, video_, display_, pipe_[1]);
  type(output, "abc\bX\rZ\n!");
  // From column 5, "abc" fills 5 to 7, the backspace returns to 7 and X replaces c. The carriage
  // return puts Z in column 0, and the line feed goes down with the column at 1.
  EXPECT_EQ(rowText(3, 0, 9), "Z....abX.");
  EXPECT_EQ(video_.textPage(0)[3 * 80 + 5].attribute, normalAttribute);
  EXPECT_EQ(rowText(4, 0, 3), ".!.") << "a line feed keeps the column";
  EXPECT_EQ(cursor(), (CursorPosition{4, 2}));
  EXPECT_EQ(written(), "") << "nothing bypasses the grid";
}

TEST_F(StandardOutputTest, CharacterInTheLastColumnWrapsToTheNextRow) {
  PosixStandardOutput output(true, video_, display_, pipe_[1]);
  video_.setCursorPosition(0, {3, 79});
  type(output, "ab");
  EXPECT_EQ(rowText(3, 79, 1), "a");
  EXPECT_EQ(rowText(4, 0, 1), "b");
  EXPECT_EQ(cursor(), (CursorPosition{4, 1}));
}

TEST_F(StandardOutputTest, LineFeedOnTheBottomRowScrollsTheWholeScreen) {
  PosixStandardOutput output(true, video_, display_, pipe_[1]);
  video_.setCursorPosition(0, {0, 0});
  type(output, "top");
  video_.setCursorPosition(0, {24, 0});
  type(output, "bottom\r\n");
  EXPECT_EQ(rowText(0, 0, 3), "...");
  EXPECT_EQ(rowText(23, 0, 6), "bottom");
  // Spaces, not dots: the row scrolled in counts as written.
  EXPECT_EQ(rowText(24, 0, 6), "      ");
  EXPECT_EQ(cursor(), (CursorPosition{24, 0}));
  ASSERT_EQ(video_.scrolls().size(), 1u);
  EXPECT_EQ(video_.scrolls()[0].window.bottom, 24);
}

TEST_F(StandardOutputTest, BellReachesTheTerminalAtTheNextFrame) {
  PosixStandardOutput output(true, video_, display_, pipe_[1]);
  type(output, "\a");
  EXPECT_EQ(written(), "");
  display_.drawFrame(video_);
  // The bell is all that comes out, since no cell changed and the cursor stayed put.
  EXPECT_EQ(written(), "\a");
  EXPECT_EQ(cursor(), (CursorPosition{3, 5}));
}

TEST_F(StandardOutputTest, RedirectedOutputKeepsItsOrderUntilFlushed) {
  PosixStandardOutput output(false, video_, display_, pipe_[1]);
  type(output, "one\a");
  output.write("two", 3);
  type(output, "\r\n");
  EXPECT_EQ(written(), "");
  output.flush();
  EXPECT_EQ(written(), "one\atwo\r\n");
  EXPECT_EQ(rowText(3, 0, 10), "..........") << "the grid is not touched";
}

TEST_F(StandardOutputTest, FullBufferIsWrittenOutBeforeItOverflows) {
  PosixStandardOutput output(false, video_, display_, pipe_[1]);
  std::string expected;
  // Goes 100 bytes past the buffer; the running alphabet makes a lost or swapped byte show up in
  // the comparison.
  for (size_t index = 0; index < PosixStandardOutput::bufferSize + 100; ++index) {
    char character = static_cast<char>('a' + index % 26);
    output.write(&character, 1);
    expected += character;
  }
  std::string early = written();
  // Exactly one full buffer has left; the last 100 bytes wait for the flush.
  EXPECT_EQ(early.size(), PosixStandardOutput::bufferSize);
  output.flush();
  EXPECT_EQ(early + written(), expected);
}

TEST_F(StandardOutputTest, WriteLargerThanTheBufferArrivesWholeAndInOrder) {
  PosixStandardOutput output(false, video_, display_, pipe_[1]);
  output.write("head", 4);
  std::string large(PosixStandardOutput::bufferSize * 2, 'x');
  output.write(large.data(), large.size());
  output.write("tail", 4);
  output.flush();
  EXPECT_EQ(written(), "head" + large + "tail");
}

// The largest piece one DOS write hands over is not copied into the buffer
// first: it goes out at once, after what was buffered before it.
TEST_F(StandardOutputTest, APieceOfHalfTheBufferOrMoreGoesOutAtOnceInOrder) {
  PosixStandardOutput output(false, video_, display_, pipe_[1]);
  output.write("head", 4);
  std::string piece(0xFFFF, 'x');
  output.write(piece.data(), piece.size());
  EXPECT_EQ(written(), "head" + piece) << "before any flush";
  output.write("tail", 4);
  EXPECT_EQ(written(), "") << "a small piece waits for the flush";
  output.flush();
  EXPECT_EQ(written(), "tail");
}

}  // namespace
}  // namespace padout::platform::posix
