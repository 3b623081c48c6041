#include "driver/program.h"

#include <gtest/gtest.h>

#include "platform/memory/memory_machine.h"

namespace padout {
namespace {

using platform::memory::MemoryMachine;

TEST(ProgramSmoke, UnlimitedFillFillsDrive) {
  MemoryMachine machine;
  machine.drive('C').capacity = 2000;
  Program program(machine);
  EXPECT_EQ(program.run(), 0);
  const auto* file = machine.file('C', "FILL$$$$.UP");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->content, std::string(2000, '0'));
  EXPECT_EQ(machine.rowText(5).substr(0, 20), "     2001    bytes  ");
}

}  // namespace
}  // namespace padout
