/*
 * Runs the double-click check over a table of argument lists and process counts, with a lambda in
 * place of the Windows call, so the result does not depend on the console the test runs in.
 */
#include "platform/windows/console_start.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace padout::platform::windows {
namespace {

struct StartCase {
  const char* what;
  std::vector<std::string> arguments;
  // What GetConsoleProcessList answers: the processes attached, which is
  // more than the room given when they do not fit, or 0 with no console.
  DWORD attached;
  bool doubleClick;
};

TEST(ConsoleStart, ADoubleClickIsNoArgumentAndAConsoleOfItsOwn) {
  const std::vector<StartCase> cases = {
      {"Explorer, a shortcut, start", {}, 1, true},
      {"typed in cmd", {}, 2, false},
      {"cmd started by another program", {}, 3, false},
      {"a batch file's cmd and a pipe's others", {}, 7, false},
      {"no console: output to a file, a service", {}, 0, false},
      {"a shortcut with an option", {"/D:E"}, 1, false},
      {"a shortcut with an empty argument", {""}, 1, false},
      {"typed with an option", {"/N:5"}, 2, false},
  };
  for (const StartCase& each : cases) {
    SCOPED_TRACE(each.what);
    DWORD roomGiven = 0;
    ConsoleProcessList standIn = [&](DWORD* processes, DWORD size) {
      roomGiven = size;
      // Bounded by both numbers: with room for 2 and 7 attached it writes 100 and 101, yet answers
      // 7.
      for (DWORD index = 0; index < size && index < each.attached; ++index) {
        processes[index] = 100 + index;
      }
      return each.attached;
    };
    EXPECT_EQ(startedByDoubleClick(each.arguments, standIn), each.doubleClick);
    if (each.arguments.empty()) {
      EXPECT_GE(roomGiven, 1u);
    }
  }
}

}  // namespace
}  // namespace padout::platform::windows
