// Whole runs that end through the break key, a signal, the fatal report or a
// start-up refusal, with keys pressed at chosen break checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/memory/memory_machine.h"
#include "tests/fill_name.h"
#include "tests/program_probe.h"

namespace padout {
namespace {

using platform::Key;
using platform::KeyEvent;
using platform::memory::MemoryMachine;
using platform::memory::ScriptedAnswer;
using platform::memory::Service;

const std::string keyPrompt = "Hit any key to return to system";

constexpr KeyEvent ctrlBreak{Key::breakKey, true, false, 0};
constexpr KeyEvent ctrlNumLock{Key::numLock, true, false, 0};
constexpr KeyEvent ctrlPrtSc{Key::printScreen, true, false, 0};
constexpr KeyEvent letter{Key::other, false, false, 'x'};

std::string blankRow() { return std::string(80, ' '); }

// rowText gives back whole 80-column rows, so an expected text is filled with blanks to that
// width: "*Break*" has 7 characters and gains 73. The min keeps the subtraction from wrapping
// round for a text longer than 80, which comes back unchanged.
std::string padded(const std::string& text) {
  return text + std::string(80 - std::min<size_t>(80, text.size()), ' ');
}

// The count of the step in progress, from the progress line on row 5.
int shownCount(const MemoryMachine& machine) { return std::stoi(machine.rowText(5).substr(4, 11)); }

size_t fillSize(const MemoryMachine& machine) {
  const platform::memory::MemoryFile* file = machine.file('C', fillName);
  return file == nullptr ? 0 : file->content.size();
}

// Whether a screen row is the fatal report's line for an error number: the
// text, its location, the failure point as XXXX:XXXX in upper-case hex.
bool isReportLine(const std::string& row, const std::string& text) {
  const std::string lead = text + " in line No line number in module PADOUT   at address ";
  if (row.size() < lead.size() + 9 || row.compare(0, lead.size(), lead) != 0) return false;
  const std::string point = row.substr(lead.size(), 9);
  for (size_t index = 0; index < point.size(); ++index) {
    bool hexDigit = (point[index] >= '0' && point[index] <= '9') ||
                    (point[index] >= 'A' && point[index] <= 'F');
    // The colon belongs at index 4 and hex digits elsewhere: 1A2B:0042 passes, while 1a2b:0042
    // fails at index 1 because of its lower-case letter.
    if (index == 4 ? point[index] != ':' : !hexDigit) return false;
  }
  return row.find_first_not_of(' ', lead.size() + 9) == std::string::npos;
}

TEST(BreakKey, UnlimitedFillShowsBreakBelowTheCountAndKeepsEveryCharacter) {
  MemoryMachine machine;
  // The first argument is the break check at which the key arrives. By check 700 the fill has
  // passed 512 characters, so the break finds one block in the file and a part-filled buffer.
  machine.pressKey(700, ctrlBreak);
  Program program(machine);
  EXPECT_EQ(program.run(), 130);
  int steps = shownCount(machine);
  EXPECT_GT(steps, 512) << "one block out and some characters still buffered";
  // Screen count and file agree only if the end writes out the buffered rest: a run stopped at
  // step 690 would otherwise leave 512 characters in the file.
  EXPECT_EQ(machine.file('C', fillName)->content, std::string(steps, '0'));
  EXPECT_EQ(machine.rowText(6), padded("*Break*"));
  EXPECT_EQ(machine.rowText(7), padded(keyPrompt));
  EXPECT_EQ(machine.rowText(20), blankRow()) << "a break never reaches the handler";
  EXPECT_EQ(machine.bells(), 0);
  EXPECT_EQ(machine.keyWaits(), 1);
  EXPECT_EQ(machine.idleTurns(), 200u * 1000u);
  EXPECT_EQ(machine.openHandles(), 0u);
}

// The end after the counted fill's close is a step of its own: a break that
// arrives while the last block goes out is taken before the normal end.
TEST(BreakKey, ArrivingDuringTheCountedFillsCloseIsTakenBeforeTheEnd) {
  MemoryMachine machine;
  machine.setCommandTail("/N:3");
  Program program(machine);
  bool pressed = false;
  // Three characters stay in the buffer until the close writes them, so the file reaching size 3
  // is the sign that the last block has gone out. The flag keeps the hook from pressing the key
  // again on later calls.
  machine.onAttend = [&] {
    if (pressed || fillSize(machine) != 3) return;
    pressed = true;
    // Using the current count of break checks puts the key where the run stands, whatever number
    // of checks came before the close.
    machine.pressKey(machine.breakChecks(), ctrlBreak);
  };
  EXPECT_EQ(program.run(), 130);
  EXPECT_TRUE(pressed) << "no break check after the close";
  EXPECT_EQ(machine.rowText(6), padded("*Break*"));
  EXPECT_EQ(machine.rowText(7), padded(keyPrompt));
  EXPECT_EQ(machine.file('C', fillName)->content, "000");
  EXPECT_EQ(machine.openHandles(), 0u);
}

struct BrokenRun {
  int steps;
  std::string printed;
};

// A run with keys pressed, ended by the break key at `breakAt`.
BrokenRun runUntilBreak(const std::vector<std::pair<int, KeyEvent>>& keys, int breakAt) {
  MemoryMachine machine;
  for (const auto& [check, key] : keys) machine.pressKey(check, key);
  // This break must come when no pause is on. In a pause the break key just ends the pause, and
  // the run goes on without showing *Break*.
  machine.pressKey(breakAt, ctrlBreak);
  Program program(machine);
  EXPECT_EQ(program.run(), 130);
  EXPECT_EQ(machine.rowText(6), padded("*Break*"));
  return {shownCount(machine), machine.printed()};
}

// A break check spent in a pause advances no step. Both runs end at check 80, so the steps missing
// from the paused run count the checks the pause lasted.
TEST(PauseKey, LastsUntilAKeyThatEndsIt) {
  const int unpaused = runUntilBreak({}, 80).steps;
  struct Case {
    const char* what;
    std::vector<std::pair<int, KeyEvent>> keys;
    // The check of the key that ends the pause minus the check of Ctrl-NumLock, for instance 43 -
    // 40 = 3 for the letter.
    int checksPaused;
  };
  const Case cases[] = {
      {"a letter ends it", {{40, ctrlNumLock}, {43, letter}}, 3},
      {"eaten and passed keys do not",
       {{40, ctrlNumLock},
        {41, {Key::alt, false, false, 0}},
        {42, {Key::numLock, false, false, 0}},
        {43, {Key::shift, false, false, 0}},
        {44, {Key::scrollLock, false, false, 0}},
        {45, {Key::insert, false, false, 0}},
        {46, {Key::capsLock, false, false, 0}},
        {47, {Key::ctrl, false, false, 0}},
        {48, letter}},
       8},
      {"the break key ends it without a break", {{40, ctrlNumLock}, {42, ctrlBreak}}, 2},
      {"the echo key, on then off, does not end it",
       {{40, ctrlNumLock}, {41, ctrlPrtSc}, {42, ctrlPrtSc}, {44, letter}},
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BrokenRun run = runUntilBreak(c.keys, 80);
    EXPECT_EQ(run.steps, unpaused - c.checksPaused);
    // In the echo case the second press at check 42 turns printing off before steps resume at 44.
    // Were it lost, the progress lines after the pause would reach the printer.
    EXPECT_EQ(run.printed, "") << "each echo request is taken in the pause";
  }
}

TEST(PrinterEchoKey, PrintsTheProgressLinesBetweenTwoPresses) {
  MemoryMachine machine;
  machine.drive('C').capacity = 2000;
  machine.pressKey(20, ctrlPrtSc);
  machine.pressKey(30, ctrlPrtSc);
  Program program(machine);
  EXPECT_EQ(program.run(), 0);
  const std::string& printed = machine.printed();
  ASSERT_FALSE(printed.empty());
  // The first printed number is read back rather than fixed, so the test does not depend on which
  // step check 20 falls in. It sits in the first 10 columns, and stoi skips the blank before it.
  int first = std::stoi(printed.substr(0, 10));
  std::string expected;
  for (int step = first; step < first + 10; ++step) {
    // The number with a blank on either side fills a field of 10 columns: step 19 takes 4
    // characters and gets 6 more blanks before the word.
    std::string number = " " + std::to_string(step) + " ";
    expected += number + std::string(10 - number.size(), ' ') + "bytes\r\n";
  }
  EXPECT_EQ(printed, expected);
}

TEST(PrinterEchoKey, NoPrinterMakesTheHandlersMessageFailIntoTheFatalReport) {
  MemoryMachine machine;
  machine.setPrinterReady(false);
  // With the echo on, output goes to the printer as well. That write fails, the program's error
  // handler starts its message, and the message fails on the same printer, which leads to the
  // fatal report.
  machine.pressKey(20, ctrlPrtSc);
  Program program(machine);
  EXPECT_EQ(program.run(), 24);
  // The general message rings two bells, so the handler had already begun when the second failure
  // came.
  EXPECT_EQ(machine.bells(), 2);
  // The message's first character stands on the screen before its printer
  // write fails.
  EXPECT_EQ(machine.rowText(20), padded("A"));
  EXPECT_TRUE(isReportLine(machine.rowText(21), "Device timeout")) << machine.rowText(21);
  EXPECT_EQ(machine.rowText(23), padded(keyPrompt));
  EXPECT_EQ(machine.keyWaits(), 1);
  EXPECT_EQ(machine.openHandles(), 0u);
}

TEST(FatalReport, FailingCloseInTheHandlerReplacesItsMessage) {
  struct Case {
    const char* what;
    ScriptedAnswer blockFailure;
  };
  const Case cases[] = {
      {"row 3, not ready", ScriptedAnswer::criticalError(0x02)},
      {"row 4, unknown media", ScriptedAnswer::criticalError(0x07)},
      {"row 5, access denied", ScriptedAnswer::failure(5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryMachine machine;
    // With the file already there, no new one is created, and so no close of a freshly created
    // handle comes before the handler's.
    machine.putFile('C', fillName, "");
    // Write 1 is the cut, write 2 the first block; close 1 is the handler's.
    machine.script(Service::write, 2, c.blockFailure);
    machine.script(Service::close, 1, ScriptedAnswer::criticalError(0x02));
    Program program(machine);
    // The unknown media case tells the two numbers apart: its own failure would give 72, while the
    // failing close gives 71.
    EXPECT_EQ(program.run(), 71) << "the report's number, not the first one";
    EXPECT_EQ(machine.rowText(20), blankRow()) << "the handler's message is not shown";
    EXPECT_EQ(machine.bells(), 0);
    EXPECT_TRUE(isReportLine(machine.rowText(21), "Disk not ready")) << machine.rowText(21);
    EXPECT_EQ(machine.rowText(22), blankRow());
    EXPECT_EQ(machine.rowText(23), padded(keyPrompt));
    EXPECT_EQ(machine.keyWaits(), 1);
    EXPECT_EQ(machine.openHandles(), 0u);
  }
}

TEST(FatalReport, FailingCloseAtTheEndFollowsTheGeneralMessage) {
  MemoryMachine machine;
  machine.putFile('C', fillName, "");
  // A write-protected disk gets the general message, which is shown with the file still open. The
  // close then fails after the message, whereas the failures in the test above make the handler
  // close first.
  machine.script(Service::write, 2, ScriptedAnswer::criticalError(0x00));
  machine.script(Service::close, 1, ScriptedAnswer::criticalError(0x02));
  Program program(machine);
  // The later failure decides the status: the write alone would have given 70.
  EXPECT_EQ(program.run(), 71);
  EXPECT_EQ(machine.rowText(20), padded("An error has occurred"));
  EXPECT_EQ(machine.bells(), 2);
  EXPECT_TRUE(isReportLine(machine.rowText(22), "Disk not ready")) << machine.rowText(22);
  EXPECT_EQ(machine.rowText(24), padded(keyPrompt));
  EXPECT_EQ(machine.keyWaits(), 1);
}

// The end was asked for, so the clean-up's failure is reported and the run
// still ends as the break or the signal asked, for a caller to see.
TEST(FatalReport, BreakWithNoRoomForTheBufferedCharacters) {
  struct Case {
    const char* what;
    std::function<void(MemoryMachine&)> ask;
    int status;
    std::string row9;
    int keyWaits;
  };
  const Case cases[] = {
      {"break key", [](MemoryMachine& m) { m.pressKey(100, ctrlBreak); }, 130, keyPrompt, 1},
      {"SIGTERM", [](MemoryMachine& m) { m.signalAt(100, 15); }, 143, "", 0},
      {"SIGHUP", [](MemoryMachine& m) { m.signalAt(100, 1); }, 129, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryMachine machine;
    machine.drive('C').capacity = 0;
    c.ask(machine);
    Program program(machine);
    EXPECT_EQ(program.run(), c.status);
    EXPECT_EQ(machine.rowText(6), padded("*Break*"));
    EXPECT_TRUE(isReportLine(machine.rowText(7), "Disk full")) << machine.rowText(7);
    EXPECT_EQ(machine.rowText(8), blankRow());
    EXPECT_EQ(machine.rowText(9), padded(c.row9));
    EXPECT_EQ(machine.rowText(10), blankRow());
    EXPECT_EQ(machine.keyWaits(), c.keyWaits) << "the key prompt comes once, after both";
    EXPECT_EQ(fillSize(machine), 0u);
    EXPECT_EQ(machine.openHandles(), 0u);
  }
}

TEST(FatalReport, FailurePointIsTheSameForTheSameFailure) {
  std::string lines[2];
  // A fresh machine and program are built in each turn, so the failure point may not rest on
  // anything that differs from one run to the next, such as the address of an object.
  for (std::string& line : lines) {
    MemoryMachine machine;
    machine.drive('C').capacity = 0;
    machine.pressKey(100, ctrlBreak);
    Program program(machine);
    program.run();
    line = machine.rowText(7);
  }
  EXPECT_EQ(lines[0], lines[1]);
}

// A critical error is met inside a system call; the report names that
// call, so the cut, the data write and the close of one file differ.
TEST(FatalReport, CriticalErrorNamesTheCallThatMetIt) {
  struct Case {
    const char* what;
    Service service;
    int occurrence;
  };
  // The break ends the fill before a block is full, so the close at the end
  // makes write 1 (the cut), write 2 (the data) and close 1.
  const Case cases[] = {
      {"cut", Service::write, 1}, {"data write", Service::write, 2}, {"close", Service::close, 1}};
  std::vector<std::string> points;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryMachine machine;
    machine.putFile('C', fillName, "");
    machine.script(c.service, c.occurrence, ScriptedAnswer::criticalError(0x02));
    machine.pressKey(100, ctrlBreak);
    Program program(machine);
    EXPECT_EQ(program.run(), 130) << "the break asked for the end";
    std::string report = machine.rowText(7);
    ASSERT_TRUE(isReportLine(report, "Disk not ready")) << report;
    std::string point = report.substr(report.find(" at address ") + 12, 9);
    EXPECT_EQ(std::count(points.begin(), points.end(), point), 0) << point;
    points.push_back(point);
  }
}

TEST(KeyPrompt, AbsentWhenInputOrOutputIsRedirected) {
  struct Case {
    bool input;
    bool output;
  };
  for (Case c : {Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(testing::Message() << "input " << c.input << ", output " << c.output);
    MemoryMachine machine;
    machine.redirectInput(c.input);
    machine.redirectOutput(c.output);
    machine.pressKey(50, ctrlBreak);
    Program program(machine);
    EXPECT_EQ(program.run(), 130);
    EXPECT_EQ(machine.keyWaits(), 0);
    EXPECT_EQ(machine.idleTurns(), 0u);
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(machine.rowText(row).find("Hit any key"), std::string::npos);
    }
    // With the output redirected, the text lands in the file without the padding of a screen row,
    // so the end of the output is compared instead of a row.
    if (c.output) {
      EXPECT_EQ(machine.output().find("Hit any key"), std::string::npos);
      EXPECT_TRUE(machine.output().ends_with("bytes\r\n*Break*")) << "the break goes to the file";
    } else {
      EXPECT_EQ(machine.rowText(6), padded("*Break*"));
    }
  }
}

TEST(TerminationSignal, EndsLikeABreakWithoutThePrompt) {
  for (int signal : {15, 1}) {
    SCOPED_TRACE(signal);
    MemoryMachine machine;
    machine.signalAt(700, signal);
    Program program(machine);
    // Signal 15 must give 143 and signal 1 must give 129.
    EXPECT_EQ(program.run(), 128 + signal);
    int steps = shownCount(machine);
    EXPECT_EQ(machine.file('C', fillName)->content, std::string(steps, '0'));
    EXPECT_EQ(machine.rowText(6), padded("*Break*"));
    EXPECT_EQ(machine.rowText(7), blankRow());
    EXPECT_EQ(machine.keyWaits(), 0);
    EXPECT_EQ(machine.openHandles(), 0u);
  }
}

TEST(TerminationSignal, EndsAPause) {
  MemoryMachine machine;
  machine.pressKey(40, ctrlNumLock);
  // No key is sent to end the pause begun at check 40, so the signal must be noticed inside the
  // pause itself. If it were left for the next step, the run would not end.
  machine.signalAt(45, 15);
  Program program(machine);
  EXPECT_EQ(program.run(), 143);
  EXPECT_EQ(machine.keyWaits(), 0);
}

struct StartUpCase {
  const char* what;
  std::function<void(MemoryMachine&)> arrange;
  std::string output;  // redirected, so byte for byte
};

TEST(StartUpChecks, EachRefusalShowsItsTextAndEndsBeforeAnythingElse) {
  // Builds an arrange function that scripts one answer to a memory request. The inner lambda
  // copies occurrence and answer, because it is called after resize has returned.
  auto resize = [](int occurrence, ScriptedAnswer answer) {
    return [=](MemoryMachine& m) { m.script(Service::resizeProgramBlock, occurrence, answer); };
  };
  // Being granted the largest block counts as an error too. Code 7 gives the arena text at either
  // request, 8 gives it at the second, and 9 gives the heap text at either.
  const StartUpCase cases[] = {
      {"DOS 1",
       [](MemoryMachine& m) {
         m.setVersion({1, 25});
       },
       ""},
      {"DOS 2.00",
       [](MemoryMachine& m) {
         m.setVersion({2, 0});
       },
       "\r\nRequires DOS 2.10 or later\r\n"},
      {"DOS 2.09",
       [](MemoryMachine& m) {
         m.setVersion({2, 9});
       },
       "\r\nRequires DOS 2.10 or later\r\n"},
      {"data area too small", [](MemoryMachine& m) { m.setDataAreaFits(false); },
       "\r\nOut of memory\r\n"},
      {"largest block granted", resize(1, ScriptedAnswer::success(0)),
       "\r\nDOS memory-arena error\r\n"},
      {"memory chain damaged", resize(1, ScriptedAnswer::failure(7)),
       "\r\nDOS memory-arena error\r\n"},
      {"other failure of the first request", resize(1, ScriptedAnswer::failure(9)),
       "\r\nFar heap corrupt\r\n"},
      {"second request refused", resize(2, ScriptedAnswer::failure(8)),
       "\r\nDOS memory-arena error\r\n"},
      {"chain damaged at the second request", resize(2, ScriptedAnswer::failure(7)),
       "\r\nDOS memory-arena error\r\n"},
      {"other failure of the second request", resize(2, ScriptedAnswer::failure(9)),
       "\r\nFar heap corrupt\r\n"},
  };
  for (const StartUpCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryMachine machine;
    machine.redirectOutput();
    c.arrange(machine);
    Program program(machine);
    EXPECT_EQ(program.run(), 125);
    EXPECT_EQ(machine.output(), c.output);
    EXPECT_EQ(machine.keyWaits(), 0);
    EXPECT_EQ(machine.breakChecks(), 0) << "nothing of the run has started";
    EXPECT_EQ(machine.vectors().criticalErrorHandler(), nullptr);
    EXPECT_TRUE(machine.breakCheckingState());
    EXPECT_EQ(machine.file('C', fillName), nullptr);
  }
}

TEST(StartUpChecks, PassOnDos210AndAskForAllMemory) {
  // 2.10 is the lowest version let through. 3.0 has a minor number below 10, so it would be
  // refused if the minor were compared without regard to the major.
  for (platform::DosVersion version : {platform::DosVersion{2, 10}, platform::DosVersion{3, 0}}) {
    MemoryMachine machine;
    machine.setVersion(version);
    machine.drive('C').capacity = 100;
    machine.setCommandTail("/S");
    Program program(machine);
    EXPECT_EQ(program.run(), 0);
    EXPECT_EQ(fillSize(machine), 100u);
    // Taking the first two trace entries also pins the order: the memory requests come before
    // other traced calls. The second asks for the 40960 that the machine named when it refused
    // 65535.
    const std::vector<std::string> resizes{machine.trace()[0], machine.trace()[1]};
    EXPECT_EQ(resizes, (std::vector<std::string>{"resize 65535", "resize 40960"}));
  }
}

// Handlers that stand where the program's go, to see that each comes back.
struct ForeignCritical : platform::CriticalErrorHandler {
  platform::CriticalAnswer onCriticalError(const platform::CriticalError&) override {
    throw std::logic_error("the program's critical-error handler was not in place");
  }
};
struct ForeignKeyboard : platform::KeyboardHandler {
  platform::KeyVerdict onKey(const KeyEvent&) override { return platform::KeyVerdict::passOn; }
};
struct ForeignArithmetic : platform::ArithmeticHandler {
  [[noreturn]] void onArithmeticFault(uint8_t) override {
    throw std::logic_error("the program's arithmetic handler was not in place");
  }
};

struct EndCase {
  const char* what;
  std::function<void(MemoryMachine&, Program&)> arrange;
  int status;
};

TEST(MachineState, EveryEndPutsBackTheVectorsAndBreakChecking) {
  const EndCase cases[] = {
      {"counted fill", [](MemoryMachine& m, Program&) { m.setCommandTail("/N:5"); }, 0},
      {"full drive", [](MemoryMachine& m, Program&) { m.drive('C').capacity = 600; }, 0},
      {"handler's message", [](MemoryMachine& m, Program&) { m.setCommandTail("/D:Q"); }, 76},
      {"critical error",
       [](MemoryMachine& m, Program&) {
         m.script(Service::open, 1, ScriptedAnswer::criticalError(0x02));
       },
       71},
      {"overflow", [](MemoryMachine&, Program& p) { ProgramProbe::fillCount(p) = 2147483647 - 10; },
       6},
      {"fatal report",
       [](MemoryMachine& m, Program&) {
         m.putFile('C', fillName, "");
         m.script(Service::write, 2, ScriptedAnswer::criticalError(0x02));
         m.script(Service::close, 1, ScriptedAnswer::criticalError(0x02));
       },
       71},
      {"fatal report after a break",
       [](MemoryMachine& m, Program&) {
         m.drive('C').capacity = 0;
         m.pressKey(100, ctrlBreak);
       },
       130},
      {"break key", [](MemoryMachine& m, Program&) { m.pressKey(30, ctrlBreak); }, 130},
      {"signal", [](MemoryMachine& m, Program&) { m.signalAt(30, 15); }, 143},
      {"help screen", [](MemoryMachine& m, Program&) { m.setCommandTail(" /?"); }, 0},
      {"start-up refusal", [](MemoryMachine& m, Program&) { m.setDataAreaFits(false); }, 125},
  };
  for (bool breakCheckingAtStart : {true, false}) {
    for (const EndCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", break checking " << breakCheckingAtStart);
      MemoryMachine machine;
      ForeignCritical critical;
      ForeignKeyboard keyboard;
      ForeignArithmetic divide;
      ForeignArithmetic overflow;
      platform::Vectors& vectors = machine.vectors();
      vectors.setCriticalErrorHandler(&critical);
      vectors.setKeyboardHandler(&keyboard);
      vectors.setArithmeticHandler(platform::vector::divideError, &divide);
      vectors.setArithmeticHandler(platform::vector::overflow, &overflow);
      machine.dos().setBreakChecking(breakCheckingAtStart);
      Program program(machine);
      c.arrange(machine, program);
      EXPECT_EQ(program.run(), c.status);
      EXPECT_EQ(vectors.criticalErrorHandler(), &critical);
      EXPECT_EQ(vectors.keyboardHandler(), &keyboard);
      EXPECT_EQ(vectors.arithmeticHandler(platform::vector::divideError), &divide);
      EXPECT_EQ(vectors.arithmeticHandler(platform::vector::overflow), &overflow);
      EXPECT_EQ(machine.breakCheckingState(), breakCheckingAtStart);
    }
  }
}

}  // namespace
}  // namespace padout
