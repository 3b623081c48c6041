// Whole runs of the program on the in-memory machine.
#include "tests/fill_name.h"
#include "tests/program_probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <regex>
#include <thread>

#include "platform/memory/memory_machine.h"

namespace padout {
namespace {

using platform::memory::MemoryMachine;

// A redirected line starts at output column 1, whatever the screen cursor.
std::string redirectedFillLine(int32_t count) {
  // The text is padded to the next multiple of 14 columns: for 1537, " 1537 " is 6 characters and
  // gets 8 spaces, so "bytes" starts at column 15.
  std::string line = " " + std::to_string(count) + " ";
  line.append(14 - line.size() % 14, ' ');
  return line + "bytes";
}

// The other file leaves 4000 bytes free. Seven blocks of 512 take 3584, and the eighth, written on
// step 4097, finds room for only 416, so the count shown passes the bytes that fit.
TEST(UnlimitedFill, FillsTheDriveToTheLastByteAndEndsSilently) {
  MemoryMachine machine;
  machine.drive('C').capacity = 5000;
  machine.putFile('C', "notes.txt", std::string(1000, 'n'));
  Program program(machine);
  EXPECT_EQ(program.run(), 0);
  ASSERT_NE(machine.file('C', fillName), nullptr);
  EXPECT_EQ(machine.file('C', fillName)->content, std::string(4000, '0'));
  // The step that met the full drive is the first one past the whole blocks.
  EXPECT_EQ(machine.rowText(5).substr(0, 19), "     4097     bytes");
  // A blank row 20 and no bell show that a full drive is the normal end of an unlimited fill, with
  // no message.
  EXPECT_EQ(machine.rowText(20), std::string(80, ' '));
  EXPECT_EQ(machine.bells(), 0);
  EXPECT_TRUE(machine.cursorVisible());
  EXPECT_EQ(machine.biosCursor().row, 20);
  EXPECT_EQ(machine.biosCursor().column, 1);
  EXPECT_EQ(machine.openHandles(), 0u);
}

// In 1100 bytes two blocks fit (1024); the third is written on step 1537 and gets only 76. That
// step still prints its line, so 1537 lines are expected although the file holds 1100 bytes.
TEST(UnlimitedFill, RedirectedOutputIsOneLinePerStepAndNothingElse) {
  MemoryMachine machine;
  machine.drive('C').capacity = 1100;
  machine.redirectOutput();
  Program program(machine);
  EXPECT_EQ(program.run(), 0);
  std::string expected;
  for (int32_t step = 1; step <= 1537; ++step) expected += redirectedFillLine(step) + "\r\n";
  EXPECT_EQ(machine.output(), expected);
  EXPECT_EQ(machine.file('C', fillName)->content.size(), 1100u);
}

// Starting 1000 below the largest int32_t leaves exactly 1000 steps before the count can't grow.
// One block of 512 is written on the way and the other 488 characters wait for the close.
TEST(UnlimitedFill, CounterPassingTheLargestCountGivesOverflow) {
  for (bool quiet : {false, true}) {
    MemoryMachine machine;
    machine.drive('C').capacity = 1 << 20;
    Program program(machine);
    ProgramProbe::fillCount(program) = 2147483647 - 1000;
    // The command tail may be set after the Program is built, because the options are read only
    // inside run().
    if (quiet) machine.setCommandTail("/S");
    EXPECT_EQ(program.run(), 6);
    // Every count up to 2,147,483,647 handed its character over; the last
    // partial block is written by the close at the end.
    EXPECT_EQ(machine.file('C', fillName)->content, std::string(1000, '0'));
    EXPECT_EQ(machine.trace().back(), "close 5");
    if (quiet) {
      EXPECT_EQ(machine.bells(), 0);
      EXPECT_EQ(machine.rowText(5), std::string(80, ' '));
    } else {
      // Ten digits make the text 16 columns long, past the first stop at 14, so "bytes" moves on
      // to the stop at 28.
      EXPECT_EQ(machine.rowText(5).substr(0, 33), "     2147483647             bytes");
      EXPECT_EQ(machine.rowText(20).substr(0, 22), "An error has occurred ");
      EXPECT_EQ(machine.bells(), 2);
    }
  }
}

// The cursor starts on row 10 and must still end on row 20, so the quiet switch suppresses the
// screen text but not the final cursor move.
TEST(UnlimitedFill, QuietRunNeverTouchesTheScreenButEndsAtRowTwenty) {
  MemoryMachine machine;
  machine.drive('C').capacity = 700;
  machine.setRowText(3, "earlier output");
  machine.setStartCursor(10, 1);
  Program program(machine);
  machine.setCommandTail("/S");
  EXPECT_EQ(program.run(), 0);
  EXPECT_EQ(machine.rowText(3).substr(0, 14), "earlier output");
  EXPECT_EQ(machine.rowText(5), std::string(80, ' '));
  EXPECT_EQ(machine.biosCursor().row, 20);
  EXPECT_EQ(machine.file('C', fillName)->content.size(), 700u);
}

// One count with the write calls it must cause, in order. Each trace entry names the handle and
// the number of bytes.
struct CountedCase {
  int32_t count;
  std::vector<std::string> writes;
};

// A host that writes ahead of the steps is told the count once the file
// is open and before anything is written to it, so that it never writes
// past it; an unlimited fill has no count to tell.
TEST(CountedFill, TellsTheSystemTheCountBeforeTheFirstWrite) {
  const struct {
    const char* tail;
    std::optional<uint32_t> told;
  } cases[] = {{"/N:1", 1}, {"/N:512", 512}, {"/N:1000", 1000}, {"/N:-5", 0}, {"", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    MemoryMachine machine;
    machine.drive('C').capacity = 5000;
    machine.setCommandTail(c.tail);
    Program program(machine);
    program.run();
    const auto& told = machine.expectedSizes();
    if (!c.told) {
      EXPECT_TRUE(told.empty());
      continue;
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].bytes, *c.told);
    EXPECT_EQ(told[0].handle, 5);
    const auto& trace = machine.trace();
    ASSERT_GE(trace.size(), told[0].atCall);
    EXPECT_EQ(trace[told[0].atCall - 1], "open C:\\FILL$$$$.UP");
    for (size_t call = 0; call < told[0].atCall; ++call) {
      EXPECT_NE(trace[call].rfind("write 5", 0), 0u) << "written before the count was told";
    }
  }
}

// A block goes out only when a further character needs its room. So 512 characters are written by
// the close alone, while for 513 the last step writes 512 and the close writes the remaining 1.
// The leading write of 0 bytes empties the old file, and for -5 it is the only one.
TEST(CountedFill, WritesExactlyTheCountInBlocks) {
  const CountedCase cases[] = {
      {1, {"write 5 0", "write 5 1"}},
      {512, {"write 5 0", "write 5 512"}},
      {513, {"write 5 0", "write 5 512", "write 5 1"}},
      {-5, {"write 5 0"}},
  };
  for (const CountedCase& c : cases) {
    SCOPED_TRACE(c.count);
    MemoryMachine machine;
    machine.putFile('C', fillName, "old content");
    Program program(machine);
    machine.setCommandTail("/N:" + std::to_string(c.count));
    EXPECT_EQ(program.run(), 0);
    EXPECT_EQ(machine.file('C', fillName)->content, std::string(std::max(c.count, 0), '0'));
    std::vector<std::string> writes;
    for (const std::string& call : machine.trace()) {
      // Only the writes are kept, since the trace also records other calls, such as the closes.
      if (call.rfind("write", 0) == 0) writes.push_back(call);
    }
    EXPECT_EQ(writes, c.writes);
    if (c.count > 0) {
      // The counted line has two spaces before "bytes" however long the number is, unlike the
      // unlimited line with its 14-column stops.
      std::string line = "     " + std::to_string(c.count) + "  bytes ";
      EXPECT_EQ(machine.rowText(5).substr(0, line.size()), line);
      EXPECT_EQ(machine.biosCursor().row, 6);
    } else {
      EXPECT_EQ(machine.rowText(5), std::string(80, ' ')) << "no progress line";
      // With no step run, the cursor stays where clearing the screen left it.
      EXPECT_EQ(machine.biosCursor().row, 1);
    }
    EXPECT_EQ(machine.biosCursor().column, 1);
    EXPECT_TRUE(machine.cursorVisible());
  }
}

// A counted fill opens its file first, so a missing drive leaves the old screen in place under the
// message. Swapping the two steps in countedFill() would wipe row 1 and fail here.
TEST(CountedFill, OpensTheFileBeforeClearingTheScreen) {
  MemoryMachine machine;
  machine.setRowText(1, "kept");
  Program program(machine);
  machine.setCommandTail("/N:3 /D:q");
  EXPECT_EQ(program.run(), 76);
  EXPECT_EQ(machine.rowText(1).substr(0, 4), "kept") << "the open failed first";
  EXPECT_EQ(machine.rowText(20).substr(0, 14), "Invalid Drive ");
}

// The second block, due on step 1025, finds 88 bytes of room. The end is as silent as that of an
// unlimited fill, and only status 61 tells that the count was not reached.
TEST(CountedFill, FullDriveCutsItShortSilentlyWithStatus61) {
  MemoryMachine machine;
  machine.drive('C').capacity = 600;
  Program program(machine);
  machine.setCommandTail("/N:5000");
  EXPECT_EQ(program.run(), 61);
  EXPECT_EQ(machine.file('C', fillName)->content, std::string(600, '0'));
  EXPECT_EQ(machine.rowText(20), std::string(80, ' '));
  EXPECT_EQ(machine.bells(), 0);
}

// Of 600 characters, 512 are written on step 513 and 88 wait for the close, where 38 fit. All the
// steps have run by then, so the row shows 600 while the file holds 550.
TEST(CountedFill, FullDriveMetByTheLastBlockAtTheClose) {
  MemoryMachine machine;
  machine.drive('C').capacity = 550;
  Program program(machine);
  machine.setCommandTail("/N:600");
  EXPECT_EQ(program.run(), 61);
  EXPECT_EQ(machine.file('C', fillName)->content, std::string(550, '0'));
  EXPECT_EQ(machine.rowText(5).substr(0, 14), "     600  byte");
}

struct RunEnd {
  int status;
  std::string file;
  std::vector<std::string> rows;
  std::string output;
  int cursorRow;
  int cursorColumn;
  std::vector<std::string> trace;
  int bells;
  int keyWaits;
};

// A whole run and what it meets on the way.
struct RunCase {
  const char* what;
  uint64_t capacity;
  int32_t count = 0;       // 0: the unlimited fill
  int32_t countStart = 0;  // where the unlimited fill's count starts
  // Called once the capacity and the redirection are set and before the Program is built, so it
  // can script answers for the whole run.
  std::function<void(MemoryMachine&)> arrange = [](MemoryMachine&) {};
};

enum class Output { screen, file, nullDevice };

RunEnd runCase(const RunCase& run, bool singleSteps, Output output, bool quiet) {
  MemoryMachine machine;
  machine.drive('C').capacity = run.capacity;
  machine.redirectOutput(output == Output::file);
  if (output == Output::nullDevice) machine.redirectOutputToNull();
  run.arrange(machine);
  // Without a break check that wants attention, the steps that only change
  // the count's digits run together.
  machine.countBreakChecks(singleSteps);
  // A count of 0 is the unlimited fill.
  machine.setCommandTail("/N:" + std::to_string(run.count) + (quiet ? " /S" : ""));
  Program program(machine);
  ProgramProbe::fillCount(program) = run.countStart;
  int status = program.run();
  const platform::memory::MemoryFile* file = machine.file('C', fillName);
  RunEnd end{status,
             file != nullptr ? file->content : "<none>",
             {},
             machine.output(),
             machine.biosCursor().row,
             machine.biosCursor().column,
             machine.trace(),
             machine.bells(),
             machine.keyWaits()};
  for (int row = 1; row <= 25; ++row) end.rows.push_back(machine.rowText(row));
  return end;
}

RunEnd runCase(const RunCase& run, bool singleSteps, bool redirected, bool quiet) {
  return runCase(run, singleSteps, redirected ? Output::file : Output::screen, quiet);
}

RunEnd runToTheEnd(bool singleSteps, bool redirected, uint64_t capacity, int32_t count) {
  return runCase({"", capacity, count}, singleSteps, redirected, false);
}

// Files and outputs are compared as plain booleans, so a mismatch prints a short message instead
// of contents that can exceed a million characters.
void expectSameEnd(const RunEnd& together, const RunEnd& single) {
  EXPECT_EQ(together.status, single.status);
  EXPECT_TRUE(together.file == single.file) << "the files differ";
  EXPECT_EQ(together.rows, single.rows);
  EXPECT_TRUE(together.output == single.output) << "the redirected output differs";
  EXPECT_EQ(together.cursorRow, single.cursorRow);
  EXPECT_EQ(together.cursorColumn, single.cursorColumn);
  EXPECT_EQ(together.trace, single.trace) << "the DOS calls differ";
  EXPECT_EQ(together.bells, single.bells);
}

// Row 5 on the screen in the unlimited fill: four columns the line never
// writes, then the line from column 5.
std::string screenFillRow(int64_t count) {
  std::string row = "     " + std::to_string(count) + " ";
  // At exactly 14 columns a full 14 spaces are added, never none: seven digits give 13 columns and
  // one space, while eight digits give 14 and push "bytes" on to column 29.
  row.append(14 - (row.size() % 14), ' ');
  row += "bytes";
  row.resize(80, ' ');
  return row;
}

// The counts lie on both sides of the places where a run of steps may have to stop: a new digit (9
// and 10, 99 and 100) and a block edge (511 to 513, and 1025 as two blocks and one). The last pair
// runs out of room at the close, with 488 characters left for 188 bytes.
TEST(StepRuns, EndExactlyAsSingleStepsDo) {
  const std::pair<uint64_t, int32_t> cases[] = {
      {5000, 0},    {150000, 0},      {2000, 1},   {2000, 9},   {2000, 10},
      {2000, 99},   {2000, 100},      {2000, 511}, {2000, 512}, {2000, 513},
      {4000, 1025}, {200000, 100001}, {700, 1000},
  };
  for (bool redirected : {false, true}) {
    for (const auto& [capacity, count] : cases) {
      SCOPED_TRACE("capacity " + std::to_string(capacity) + ", count " + std::to_string(count));
      RunEnd single = runToTheEnd(true, redirected, capacity, count);
      RunEnd together = runToTheEnd(false, redirected, capacity, count);
      EXPECT_EQ(together.status, single.status);
      EXPECT_EQ(together.file, single.file);
      EXPECT_EQ(together.rows, single.rows);
      EXPECT_EQ(together.output, single.output);
      EXPECT_EQ(together.cursorRow, single.cursorRow);
      EXPECT_EQ(together.cursorColumn, single.cursorColumn);
    }
  }
}

// Runs that cross blocks and line forms, and every way a block write can
// end the run inside one, against the step-by-step loop.
TEST(StepRuns, AcrossBlocksEndExactlyAsSingleStepsDo) {
  using platform::memory::ScriptedAnswer;
  using platform::memory::Service;
  auto atWrite = [](int occurrence, ScriptedAnswer answer) {
    return [=](MemoryMachine& machine) { machine.script(Service::write, occurrence, answer); };
  };
  auto atClose = [](int occurrence, ScriptedAnswer answer) {
    return [=](MemoryMachine& machine) { machine.script(Service::close, occurrence, answer); };
  };
  const ScriptedAnswer notReady = ScriptedAnswer::criticalError(0x02);
  const RunCase cases[] = {
      {"unlimited, past a million", 1100000},
      {"counted, past a million", 2 << 20, 1000001},
      {"full drive inside a block", 300077},
      {"full drive at a block's end", 512 * 600},
      {"full drive in a counted fill", 100000, 200000},
      {"refused block", 1 << 20, 0, 0, atWrite(300, ScriptedAnswer::failure(5))},
      {"drive not ready", 1 << 20, 0, 0, atWrite(300, ScriptedAnswer::criticalError(0x02))},
      {"short block", 1 << 20, 0, 0, atWrite(300, ScriptedAnswer::shortCount(100))},
      {"refused block, counted", 1 << 20, 400000, 0,
       atWrite(301, ScriptedAnswer::criticalError(0x0C))},
      {"counter overflow", 1 << 20, 0, INT32_MAX - 3000},
      // The first write is the open's cut, the first close the new file's.
      {"refused first block", 1 << 20, 0, 0, atWrite(2, ScriptedAnswer::failure(5))},
      {"short last block, counted", 1 << 20, 100000, 0,
       atWrite(197, ScriptedAnswer::shortCount(100))},
      {"drive not ready at the close, counted", 1 << 20, 100000, 0, atClose(2, notReady)},
      {"commit fails after the full drive", 300077, 0, 0, atClose(2, notReady)},
  };
  for (const RunCase& run : cases) {
    for (bool redirected : {false, true}) {
      for (bool quiet : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << run.what << (redirected ? ", redirected" : "") << (quiet ? ", quiet" : ""));
        RunEnd single = runCase(run, true, redirected, quiet);
        RunEnd together = runCase(run, false, redirected, quiet);
        expectSameEnd(together, single);
      }
    }
  }
}

// Redirected output with every progress line taken out: the lines that
// hold a count and "bytes" alone.
std::string withoutProgressLines(const std::string& output) {
  static const std::regex progressLine("[ -][0-9]+ +bytes ?");
  std::string kept;
  size_t start = 0;
  for (size_t end; (end = output.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = output.substr(start, end - start);
    if (!std::regex_match(line, progressLine)) kept += line + "\r\n";
  }
  return kept + output.substr(start);
}

// Output to the null device gets no progress lines, and is in every other
// way output redirected to a file: the same end, screen, file, DOS calls
// and key prompt, and the same messages sent to it.
TEST(NullDeviceOutput, EndsAsOutputToAFileWithoutTheProgressLines) {
  using platform::memory::ScriptedAnswer;
  using platform::memory::Service;
  auto atWrite = [](int occurrence, ScriptedAnswer answer) {
    return [=](MemoryMachine& machine) { machine.script(Service::write, occurrence, answer); };
  };
  auto breakAt = [](int check) {
    return [=](MemoryMachine& machine) {
      machine.pressKey(check, {platform::Key::breakKey, true, false, 0});
    };
  };
  const RunCase cases[] = {
      {"unlimited to the full drive", 300077},
      {"counted, done", 1 << 20, 100000},
      {"counted, cut short", 100000, 200000},
      {"drive not ready", 1 << 20, 0, 0, atWrite(300, ScriptedAnswer::criticalError(0x02))},
      {"refused block, counted", 1 << 20, 400000, 0,
       atWrite(301, ScriptedAnswer::criticalError(0x0C))},
      {"break key", 1 << 20, 0, 0, breakAt(70000)},
      {"break key, counted", 1 << 20, 400000, 0, breakAt(900)},
      {"termination signal", 1 << 20, 0, 0,
       [](MemoryMachine& machine) { machine.signalAt(5000, 15); }},
      {"counter overflow", 1 << 20, 0, INT32_MAX - 3000},
  };
  for (const RunCase& run : cases) {
    for (bool singleSteps : {false, true}) {
      SCOPED_TRACE(testing::Message() << run.what << (singleSteps ? ", single steps" : ""));
      RunEnd toFile = runCase(run, singleSteps, Output::file, false);
      RunEnd toNull = runCase(run, singleSteps, Output::nullDevice, false);
      EXPECT_EQ(toNull.status, toFile.status);
      EXPECT_TRUE(toNull.file == toFile.file) << "the files differ";
      EXPECT_EQ(toNull.rows, toFile.rows);
      EXPECT_EQ(toNull.cursorRow, toFile.cursorRow);
      EXPECT_EQ(toNull.cursorColumn, toFile.cursorColumn);
      EXPECT_EQ(toNull.trace, toFile.trace) << "the DOS calls differ";
      EXPECT_EQ(toNull.bells, toFile.bells);
      EXPECT_EQ(toNull.keyWaits, toFile.keyWaits);
      std::string messages = withoutProgressLines(toFile.output);
      EXPECT_TRUE(toNull.output == messages)
          << toNull.output.size() << " bytes sent to the null device, not the " << messages.size()
          << " of the messages";
    }
  }
}

// Data the drive took into its cache can find no room only as the close
// writes it out: the run then ends as where its last block found none.
TEST(FullDriveAtTheClose, EndsAsWhereTheLastBlockFoundNoRoom) {
  using platform::memory::ScriptedAnswer;
  using platform::memory::Service;
  // The first close is the new file's, right after its create.
  auto fullAtTheClose = [](MemoryMachine& machine) {
    machine.script(Service::close, 2, ScriptedAnswer::failure(5, 39));
  };
  // 3000 steps are five blocks (2560) and 440 characters left for the close. The matching drive of
  // 2999 bytes has room for 439 of them, so it falls one byte short at the same moment.
  constexpr int32_t stepsToOverflow = 3000;
  struct Case {
    // The two runs must end alike though the room runs out differently: here the close itself is
    // refused, and in atTheLastBlock the write before it is cut short.
    RunCase atTheClose;
    RunCase atTheLastBlock;
    size_t filled;  // what the close's drive holds: the whole fill
  };
  const Case cases[] = {
      {{"counted", 1 << 20, 600, 0, fullAtTheClose}, {"counted", 550, 600}, 600},
      // Only the counter ends an unlimited fill before the drive does, and
      // the last block is written by the end's close.
      {{"unlimited", 1 << 20, 0, INT32_MAX - stepsToOverflow, fullAtTheClose},
       {"unlimited", stepsToOverflow - 1, 0, INT32_MAX - stepsToOverflow},
       stepsToOverflow},
  };
  for (const Case& c : cases) {
    for (bool redirected : {false, true}) {
      for (bool quiet : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.atTheClose.what << (redirected ? ", redirected" : "")
                                        << (quiet ? ", quiet" : ""));
        RunEnd closing = runCase(c.atTheClose, true, redirected, quiet);
        RunEnd lastBlock = runCase(c.atTheLastBlock, true, redirected, quiet);
        // Without this check, two runs that both ended normally would pass as equal.
        EXPECT_NE(closing.status, 0);
        EXPECT_EQ(closing.status, lastBlock.status);
        EXPECT_EQ(closing.rows, lastBlock.rows);
        EXPECT_TRUE(closing.output == lastBlock.output) << "the redirected output differs";
        EXPECT_EQ(closing.cursorRow, lastBlock.cursorRow);
        EXPECT_EQ(closing.cursorColumn, lastBlock.cursorColumn);
        EXPECT_EQ(closing.bells, lastBlock.bells);
        // The files are not compared with each other, because the refused close leaves the whole
        // fill in place and the smaller drive holds less.
        EXPECT_EQ(closing.file, std::string(c.filled, '0'));
      }
    }
  }
}

// A signal that arrives in the middle of a run is acted on at the next
// block at the latest, and the file then holds exactly the count shown.
TEST(StepRuns, ASignalInTheMiddleOfARunEndsItWithTheFileAtTheCountShown) {
  for (bool redirected : {false, true}) {
    SCOPED_TRACE(redirected ? "redirected" : "on the screen");
    MemoryMachine machine;
    machine.drive('C').capacity = 4 << 20;
    machine.redirectOutput(redirected);
    machine.countBreakChecks(false);
    Program program(machine);
    constexpr int signalledAtWrite = 1000;
    int writes = 0;
    // The hook raises the signal from inside the 1000th write, at the very next break check. The
    // request for attention is what makes a run of joined steps stop and look.
    machine.onFileWrite = [&] {
      if (++writes != signalledAtWrite) return;
      machine.signalAt(machine.breakChecks() + 1, 15);
      machine.requestAttention();
    };
    // 143 is 128 plus the signal number 15.
    EXPECT_EQ(program.run(), 143);
    const std::string& file = machine.file('C', fillName)->content;
    // The first write cuts the file; each one after it is a block, written
    // at the step that hands over the character after it.
    const size_t handedOverAtSignal = (signalledAtWrite - 1) * 512 + 1;
    EXPECT_GE(file.size(), handedOverAtSignal);
    // A file 512 or more bytes longer would mean that another block had been filled before the
    // signal was noticed.
    EXPECT_LT(file.size(), handedOverAtSignal + 512) << "not acted on within the block";
    EXPECT_EQ(file, std::string(file.size(), '0'));
    if (redirected) {
      std::string lastLine = redirectedFillLine(static_cast<int32_t>(file.size())) + "\r\n";
      EXPECT_TRUE(machine.output().ends_with(lastLine + "*Break*")) << "the count shown last";
    } else {
      EXPECT_EQ(machine.rowText(5), screenFillRow(static_cast<int64_t>(file.size())));
    }
  }
}

// The count a row shows in that form, or -1 when it shows anything else.
int64_t countOfFillRow(const std::string& row) {
  size_t end = row.find_first_not_of("0123456789", 5);
  // These tests come first because std::stoll throws when it is given no digits.
  if (row.compare(0, 5, "     ") != 0 || end == 5 || end == std::string::npos) return -1;
  int64_t count = std::stoll(row.substr(5, end - 5));
  return row == screenFillRow(count) ? count : -1;
}

TEST(StepRuns, EveryFrameShowsTheStateAfterAWholeStep) {
  MemoryMachine machine;
  machine.drive('C').capacity = 8 << 20;
  machine.countBreakChecks(false);
  Program program(machine);
  int frames = 0;
  int64_t lastCount = 0;
  machine.onAttend = [&] {
    const platform::memory::MemoryFile* file = machine.file('C', fillName);
    if (file == nullptr || !ProgramProbe::fillFile(program).isOpen()) return;
    std::string row = machine.rowText(5);
    if (row == std::string(80, ' ')) return;  // before the first step's line
    int64_t count = countOfFillRow(row);
    ASSERT_GE(count, 1) << row;
    ++frames;
    int64_t handedOver = static_cast<int64_t>(file->content.size()) + FillFile::blockSize -
                         ProgramProbe::fillFile(program).roomInBuffer();
    ASSERT_EQ(count, handedOver) << "the screen and the file tell of different steps";
    ASSERT_GE(count, lastCount);
    lastCount = count;
  };
  std::atomic<bool> done{false};
  std::atomic<int> requests{0};
  std::thread frameTimer([&] {
    while (!done.load()) {
      machine.requestAttention();
      requests.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  // On a loaded machine the timer may not run before the fill is over: the
  // blocks wait for its requests until a frame fell inside the fill.
  machine.onFileWrite = [&] {
    for (int from = requests.load(); frames == 0 && requests.load() < from + 2;) {
      std::this_thread::yield();
    }
  };
  int status = program.run();
  done.store(true);
  frameTimer.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(machine.file('C', fillName)->content.size(), 8u << 20);
  EXPECT_GT(frames, 0) << "no frame fell inside the fill";
}

}  // namespace
}  // namespace padout
