// The error trap's handler, row by row, in whole runs.
#include <gtest/gtest.h>

#include <functional>

#include "platform/memory/memory_machine.h"
#include "tests/program_probe.h"

namespace padout {
namespace {

using platform::memory::MemoryMachine;
using platform::memory::ScriptedAnswer;
using platform::memory::Service;

// One run of the program: `arrange` sets up the failure, the rest is what the run must leave
// behind. An empty message means that row 20 stays blank.
struct HandlerCase {
  const char* what;
  std::function<void(MemoryMachine&, Program&)> arrange;
  int status;
  std::string message;
  int bells;
};

TEST(ErrorHandler, EachRowEndsWithItsMessageBellsAndStatus) {
  const HandlerCase cases[] = {
      {"61 ends an unlimited fill", [](MemoryMachine& m, Program&) { m.drive('C').capacity = 10; },
       0, "", 0},
      {"61 cuts a counted fill short",
       [](MemoryMachine& m, Program&) {
         // The same full disk as in the row above, but a counted fill did not get all it asked
         // for, so the status is 61 and not 0.
         m.drive('C').capacity = 10;
         m.setCommandTail("/N:20");
       },
       61, "", 0},
      {"quiet: no message for any number",
       [](MemoryMachine& m, Program&) { m.setCommandTail("/S /D:q"); }, 76, "", 0},
      {"71 drive not ready",
       [](MemoryMachine& m, Program&) {
         m.script(Service::open, 1, ScriptedAnswer::criticalError(2));
       },
       71, "Drive not Ready", 1},
      {"72 unknown media",
       [](MemoryMachine& m, Program&) {
         m.script(Service::open, 1, ScriptedAnswer::criticalError(7));
       },
       72, "Media error", 1},
      {"75 read-only fill file",
       [](MemoryMachine& m, Program&) { m.putFile('C', "FILL$$$$.UP", "").readOnly = true; }, 75,
       "Invalid Drive", 1},
      {"76 no such drive", [](MemoryMachine& m, Program&) { m.setCommandTail("/D:q"); }, 76,
       "Invalid Drive", 1},
      {"76 drive root missing", [](MemoryMachine& m, Program&) { m.drive('C').rootExists = false; },
       76, "Invalid Drive", 1},
      {"other numbers: too many files",
       [](MemoryMachine& m, Program&) { m.script(Service::open, 1, ScriptedAnswer::failure(4)); },
       67, "An error has occurred", 2},
      {"other numbers: write-protected",
       [](MemoryMachine& m, Program&) {
         // The first write is the cut, so the second is the first block of fill characters.
         m.script(Service::write, 2, ScriptedAnswer::criticalError(0));
       },
       70, "An error has occurred", 2},
  };
  for (const HandlerCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryMachine machine;
    Program program(machine);
    // The program already exists here, so a row can only arrange what run() itself reads.
    c.arrange(machine, program);
    EXPECT_EQ(program.run(), c.status);
    EXPECT_EQ(machine.bells(), c.bells);
    std::string row20 = machine.rowText(20);
    EXPECT_EQ(row20.substr(0, c.message.size()), c.message);
    // Past the message the row must be blank; with an empty message the search starts at column 0
    // and covers the whole row.
    EXPECT_EQ(row20.find_first_not_of(' ', c.message.size()), std::string::npos);
    EXPECT_EQ(machine.openHandles(), 0u) << "the file is closed on every path";
    EXPECT_TRUE(machine.cursorVisible() || ProgramProbe::settings(program).isQuiet());
    // A message is followed by a line end, which moves the cursor from row 20 to 21; without one
    // it stays where handleError placed it.
    EXPECT_EQ(machine.biosCursor().row, c.message.empty() ? 20 : 21);
    EXPECT_EQ(machine.biosCursor().column, 1);
    // takeEndSteps prompts only while the pending code is not 0, and a normal end sets it to 0
    // first.
    EXPECT_EQ(machine.keyWaits(), 0) << "the handler's end shows no key prompt";
  }
}

// The refusal comes in the middle of the fill, with the file open and one block already written.
// The handler must still close the file, and closing must not add to it.
TEST(ErrorHandler, RefusedBlockInsideAStepLeavesTheFileForTheHandlersClose) {
  MemoryMachine machine;
  // Write 1 is the cut, 2 the first block; the second block is refused.
  machine.script(Service::write, 3, ScriptedAnswer::failure(5));
  Program program(machine);
  // The fill is unlimited, yet the status is 75: only a full disk counts as success.
  EXPECT_EQ(program.run(), 75);
  EXPECT_EQ(machine.rowText(20).substr(0, 13), "Invalid Drive");
  // Exactly the first block of 512 characters; nothing of the refused one.
  EXPECT_EQ(machine.file('C', "FILL$$$$.UP")->content, std::string(512, '0'));
}

// The cursor starts on row 8, so ending on row 20 shows that the handler places it before it looks
// at the quiet setting.
TEST(ErrorHandler, QuietRunStillPlacesTheCursorAtRowTwenty) {
  MemoryMachine machine;
  machine.setStartCursor(8, 1);
  machine.script(Service::open, 1, ScriptedAnswer::failure(4));
  machine.setCommandTail("/S");
  Program program(machine);
  EXPECT_EQ(program.run(), 67);
  EXPECT_EQ(machine.rowText(20), std::string(80, ' '));
  EXPECT_EQ(machine.biosCursor().row, 20);
  EXPECT_EQ(machine.bells(), 0);
}

// Never called: the trap only needs a handler that is not null.
void standInHandler(Program&) {}

TEST(ErrorTrap, ArmingAgainChangesNothing) {
  ErrorTrap trap;
  trap.arm(&standInHandler);
  EXPECT_TRUE(trap.takes(61));
  // As while the handler runs: a further error must not enter it again, and arming again must not
  // reopen the trap.
  trap.handling = true;
  trap.arm(&standInHandler);
  EXPECT_TRUE(trap.handling);
  EXPECT_FALSE(trap.takes(61));
  ErrorTrap unarmed;
  EXPECT_FALSE(unarmed.takes(61));
  EXPECT_FALSE(trap.takes(0x0100));
}

}  // namespace
}  // namespace padout
