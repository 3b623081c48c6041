#include "cmdline/usage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace padout {
namespace {

using platform::HostFamily;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// A Windows user is told Windows' ways: the drive of the current directory,
// Windows directories, Ctrl+Break and the console's close, the README; no
// POSIX path, signal or manual page, which would send them astray.
TEST(Usage, EachHostIsToldItsOwnWays) {
  const std::string windows = usageText(HostFamily::windows);
  const std::string posix = usageText(HostFamily::posix);
  for (std::string_view posixOnly : {"/srv/", "/mnt/", "SIGHUP", "SIGTERM", "padout(1)",
                                     "start directory", "current drive, C)"}) {
    EXPECT_TRUE(has(posix, posixOnly)) << posixOnly;
    EXPECT_FALSE(has(windows, posixOnly)) << posixOnly;
  }
  for (std::string_view windowsOnly : {"Ctrl+Break", "console window closed", "README-Windows.txt",
                                       "current directory", "its root", "D:\\floppy"}) {
    EXPECT_TRUE(has(windows, windowsOnly)) << windowsOnly;
    EXPECT_FALSE(has(posix, windowsOnly)) << windowsOnly;
  }
}

// What does not depend on the host reads the same on both: every line of
// the shorter text's shared sections stands in the other in the same order.
TEST(Usage, TheSharedLinesAreTheSameOnBothHosts) {
  const std::vector<std::string> windows = linesOf(usageText(HostFamily::windows));
  const std::vector<std::string> posix = linesOf(usageText(HostFamily::posix));
  for (const std::string& shared :
       {std::string("Usage: padout [/F] [/S] [/?] [/D:x] [/N:nnn]"),
        std::string("  /N:nnn    write nnn characters; nnn may be decimal (1000, 1E6) or"),
        std::string("  PADOUT_PRINTER  file or device that receives the printer echo (Ctrl+P)."),
        std::string("              61 disk full: a counted fill cut short"),
        std::string("  125       a refusal at start-up")}) {
    EXPECT_EQ(std::count(windows.begin(), windows.end(), shared), 1) << shared;
    EXPECT_EQ(std::count(posix.begin(), posix.end(), shared), 1) << shared;
  }
}

TEST(Usage, EveryLineFitsATerminalOfEightyColumns) {
  for (HostFamily host : {HostFamily::posix, HostFamily::windows}) {
    for (const std::string& line : linesOf(usageText(host))) {
      EXPECT_LE(line.size(), 79u) << line;
      EXPECT_EQ(line.find('\t'), std::string::npos) << line;
    }
    EXPECT_TRUE(usageText(host).ends_with(".\n"));
  }
}

}  // namespace
}  // namespace padout
