// The in-memory machine is the ground every whole-run test stands on, so its
// disk and console behaviour is checked against what DOS would do.
#include "platform/memory/memory_machine.h"

#include <gtest/gtest.h>

namespace padout::platform::memory {
namespace {

TEST(MemoryMachine, WritesBeyondTheCapacityAreCutShort) {
  MemoryMachine machine;
  machine.drive('C').capacity = 700;
  machine.putFile('C', "other", std::string(100, 'x'));
  Dos& dos = machine.dos();
  DosAnswer created = dos.create("C:\\F", 0);
  ASSERT_FALSE(created.failed);
  uint16_t handle = static_cast<uint16_t>(created.value);
  std::string block(512, '0');
  EXPECT_EQ(dos.write(handle, block.data(), 512).value, 512u);
  EXPECT_EQ(dos.write(handle, block.data(), 512).value, 88u);
  EXPECT_EQ(dos.write(handle, block.data(), 0).value, 0u);
  EXPECT_EQ(machine.file('C', "f")->content.size(), 600u) << "a zero write cuts at the position";
}

TEST(MemoryMachine, ScriptedAnswerHitsOnlyItsOccurrence) {
  MemoryMachine machine;
  machine.putFile('C', "F", "");
  machine.script(Service::open, 2, ScriptedAnswer::failure(4));
  Dos& dos = machine.dos();
  // Each handle is closed before the next open: an open file is held.
  DosAnswer first = dos.open("C:\\F", 1);
  EXPECT_FALSE(first.failed);
  dos.close(static_cast<uint16_t>(first.value));
  EXPECT_TRUE(dos.open("C:\\F", 1).failed);
  EXPECT_EQ(dos.extendedError(), 4);
  EXPECT_FALSE(dos.open("C:\\F", 1).failed);
}

TEST(MemoryMachine, TeletypeWritesAtTheBiosCursorAndScrollsAtTheBottom) {
  MemoryMachine machine;
  machine.setRowText(1, "first");
  machine.setStartCursor(25, 1);
  Dos& dos = machine.dos();
  for (char c : std::string("ab\r\nc\a")) dos.directConsoleOutput(c);
  EXPECT_EQ(machine.rowText(24).substr(0, 3), "ab ");
  EXPECT_EQ(machine.rowText(25).substr(0, 2), "c ");
  EXPECT_EQ(machine.rowText(1).substr(0, 5), "     ");
  EXPECT_EQ(machine.bells(), 1);
}

}  // namespace
}  // namespace padout::platform::memory
