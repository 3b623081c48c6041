// A line redrawn by its changed digits must leave exactly what its five
// operations leave: every cell, the cursor, and every redirected byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "console/console.h"
#include "platform/memory/memory_machine.h"

namespace padout {
namespace {

using platform::memory::MemoryMachine;

struct Twin {
  explicit Twin(bool redirected) {
    for (MemoryMachine* machine : {&fast, &plain}) {
      machine->redirectOutput(redirected);
      machine->setRowText(5, "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX");
    }
    // The console learns at construction whether output is redirected.
    fastConsole = std::make_unique<Console>(fast);
    plainConsole = std::make_unique<Console>(plain);
  }
  void both(const std::function<void(Console&)>& step) {
    step(*fastConsole);
    step(*plainConsole);
  }
  // The progress line on the fast console, its five operations on the plain
  // one.
  void line(int row, int column, int32_t count, bool zone, std::string_view text) {
    fastConsole->progressLine(row, column, count, zone, text);
    Console& console = *plainConsole;
    console.placeCursor(row, column);
    console.writeNumber(count);
    if (zone) console.nextZone();
    console.writeText(text);
    console.endLine();
  }
  void expectSame(const std::string& when) {
    for (int row = 1; row <= 25; ++row) {
      ASSERT_EQ(fast.rowText(row), plain.rowText(row)) << when << ", row " << row;
    }
    ASSERT_EQ(fastConsole->row(), plainConsole->row()) << when;
    ASSERT_EQ(fastConsole->column(), plainConsole->column()) << when;
    ASSERT_EQ(fast.output(), plain.output()) << when;
    ASSERT_EQ(fast.printed(), plain.printed()) << when;
  }

  MemoryMachine fast;
  MemoryMachine plain;
  std::unique_ptr<Console> fastConsole;
  std::unique_ptr<Console> plainConsole;
};

std::vector<int32_t> countsAcrossDigitGrowth() {
  std::vector<int32_t> counts;
  for (int32_t start : {1, 95, 995, 9999995, 99999995, 999999995, 2147483640}) {
    for (int32_t count = start; count < start + 7 && count > 0; ++count) counts.push_back(count);
  }
  return counts;
}

TEST(LineReplay, SameCellsCursorAndBytesAsThePlainPath) {
  for (bool redirected : {false, true}) {
    Twin twin(redirected);
    twin.both([](Console& c) { c.clearScreen(); });
    int step = 0;
    for (int32_t count : countsAcrossDigitGrowth()) {
      ++step;
      twin.line(5, 5, count, true, "bytes");
      twin.expectSame("fill " + std::to_string(count));
      // Something else between two lines: the next line must not trust
      // what it drew before.
      switch (step % 9) {
        case 2:
          twin.both([](Console& c) { c.writeDirect("*"); });
          break;
        case 4:
          twin.both([](Console& c) {
            c.placeCursor(5, 9);
            c.writeText("zz");
          });
          break;
        case 5:
          twin.both([](Console& c) {
            c.placeCursor(5, 5);
            c.endLine();
          });
          break;
        case 7:
          twin.both([](Console& c) {
            c.beep();
            c.placeCursor(2, 2);
          });
          break;
        case 6:
          twin.line(5, 5, count, false, " bytes");
          break;
        case 8:
          twin.both([](Console& c) { c.togglePrinterEcho(); });
          break;
        default:
          break;
      }
      twin.expectSame("after the interruption of step " + std::to_string(step));
    }
  }
}

TEST(LineReplay, ProgressLineIsItsFiveOperations) {
  for (bool redirected : {false, true}) {
    Twin twin(redirected);
    twin.both([](Console& c) { c.clearScreen(); });
    for (int32_t count : {1, 2, 3, 9, 10}) {
      twin.line(5, 5, count, true, "bytes");
      twin.expectSame("count " + std::to_string(count));
    }
    if (redirected) {
      EXPECT_EQ(twin.fast.output().substr(0, 21), " 1" + std::string(12, ' ') + "bytes\r\n");
    }
  }
}

TEST(LineReplay, LinesThatWrapOrScrollTakeThePlainPathEveryTime) {
  for (bool redirected : {false, true}) {
    Twin twin(redirected);
    twin.both([](Console& c) { c.clearScreen(); });
    for (int32_t count = 1; count < 30; ++count) {
      twin.line(24, 70, count, true, "bytes");
      twin.expectSame("bottom right " + std::to_string(count));
      twin.line(25, 78, count, false, " bytes");
      twin.expectSame("last row " + std::to_string(count));
    }
  }
}

// Lines advanced together, in pieces of many sizes, some of them left due
// across a single line or other output, some crossing buffers and line
// forms: the same screen and the same bytes as one line at a time.
TEST(LineBatch, LinesAdvancedTogetherAreTheLinesOneAtATime) {
  struct Piece {
    int32_t lines;
    bool finish;          // as a run's end would
    int32_t singles = 1;  // lines one at a time after it
  };
  const Piece pieces[] = {{1, true},    {7, false},   {2993, false},      {3000, false},
                          {1, false},   {6000, true}, {512, false},       {12345, true},
                          {2999, true}, {1, false},   {9000, true, 3500}, {4000, false}};
  for (bool redirected : {false, true}) {
    for (bool zone : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << (redirected ? "redirected" : "screen") << (zone ? ", fill" : ", counted"));
      std::string_view text = zone ? "bytes" : " bytes";
      Twin twin(redirected);
      twin.both([](Console& c) { c.clearScreen(); });
      for (int32_t start : {995, 99990, 9999000}) {
        int32_t count = start;
        twin.line(5, 5, count, zone, text);
        int step = 0;
        for (const Piece& piece : pieces) {
          int32_t ahead = twin.fastConsole->linesAhead(5, 5, count + 1, zone, text);
          int32_t lines = std::min(piece.lines, ahead);
          if (lines > 0) {
            twin.fastConsole->advanceLines(lines);
            for (int32_t line = 1; line <= lines; ++line) {
              Console& console = *twin.plainConsole;
              console.placeCursor(5, 5);
              console.writeNumber(count + line);
              if (zone) console.nextZone();
              console.writeText(text);
              console.endLine();
            }
            count += lines;
          }
          if (piece.finish) twin.fastConsole->finishLines();
          // A line on its own, or a beep, after lines still due.
          if (++step % 3 == 0) twin.both([](Console& c) { c.beep(); });
          for (int32_t single = 0; single < piece.singles; ++single) {
            twin.line(5, 5, ++count, zone, text);
          }
          twin.expectSame("after " + std::to_string(count));
        }
      }
    }
  }
}

}  // namespace
}  // namespace padout
