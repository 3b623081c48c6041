#include "cmdline/read_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/program_end.h"
#include "common/run_error.h"
#include "platform/memory/memory_machine.h"
#include "tests/program_probe.h"

namespace padout {
namespace {

using platform::memory::MemoryMachine;

// How reading one command line ended, and the settings it left.
struct Reading {
  std::string fillRequested;
  std::string quiet;
  std::string driveLetter;
  int32_t byteCount = 0;
  uint16_t error = 0;      // the RunError raised, or 0
  bool helpShown = false;  // ended through the help screen
  // Compares every field, so a case that expects one option also proves that the others stayed at
  // their defaults.
  bool operator==(const Reading&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Reading& reading) {
  return out << "{fill '" << reading.fillRequested << "', quiet '" << reading.quiet << "', drive '"
             << reading.driveLetter << "', count " << reading.byteCount << ", error "
             << reading.error << ", help " << reading.helpShown << "}";
}

Reading readLine(const std::string& tail) {
  MemoryMachine machine;
  machine.setCommandTail(tail);
  Program program(machine);
  Reading reading;
  try {
    ProgramProbe::readOptions(program);
  } catch (const RunError& error) {
    reading.error = error.code;
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 0);
    // A program end alone does not count as help: the title must stand in row 1, or the flag stays
    // false and the case fails.
    reading.helpShown = machine.rowText(1).starts_with("PADout ");
  }
  // Read after the handlers, so that settings stored before an error or the help screen are seen
  // too: "/S /N:3000000000" leaves quiet at "y" beside error 6.
  const RunSettings& settings = ProgramProbe::settings(program);
  reading.fillRequested = settings.fillRequested;
  reading.quiet = settings.quiet;
  reading.driveLetter = settings.driveLetter;
  reading.byteCount = settings.byteCount;
  return reading;
}

Reading settings(std::string fill, std::string quiet, std::string drive, int32_t count) {
  return {std::move(fill), std::move(quiet), std::move(drive), count, 0, false};
}
// Also the expected result of a count that reads as 0: "/N:0.5" rounds to 0, which the settings
// cannot tell from a line without a count.
const Reading none = settings("", "", "", 0);
Reading fill() { return settings("fill", "", "", 0); }
Reading quiet() { return settings("", "y", "", 0); }
Reading drive(std::string letter) { return settings("", "", std::move(letter), 0); }
Reading count(int32_t byteCount) { return settings("", "", "", byteCount); }
// The second argument holds what the pieces ahead of the failing one had stored. In "/D:A
// /N:100000% /D:B" that is drive A, and B is never reached.
Reading failedWith(uint16_t error, Reading before = none) {
  before.error = error;
  return before;
}
Reading help(Reading before = none) {
  before.helpShown = true;
  return before;
}

struct LineCase {
  std::string tail;
  Reading reading;
};

void expectReadings(const std::vector<LineCase>& cases) {
  for (const LineCase& c : cases) {
    // The tail goes into the message because all cases of a table fail at this same line.
    EXPECT_EQ(readLine(c.tail), c.reading) << "command tail \"" << c.tail << "\"";
  }
}

TEST(ReadOptions, LinesWithoutSlashAreNotExamined) {
  expectReadings({
      {"", none},
      {"     ", none},
      {"HELLO", none},
      {"F S D:A N:5", none},
  });
}

// A value option needs more than three characters, so "/D:" and "/N:" alone change nothing. The
// drive is the last character of its piece, hence ":" for "/D:C:".
TEST(ReadOptions, EachOptionInEitherCase) {
  expectReadings({
      {"/F", fill()},
      {"/s", quiet()},
      {"/d:a", drive("A")},
      {"/n:&h10", count(16)},
      {"   /f /s /d:b /n:12abc   ", settings("fill", "y", "B", 12)},
      {"/D:AB", drive("B")},
      {"/D:C:", drive(":")},
      {"/D:", none},
      {"/N:", none},
      {"/N:-5", count(-5)},
      {"/N:&HFFFF", count(-1)},
      {"/N:1E3", count(1000)},
      {"/N:2.5", count(2)},
      {"/N:3.5", count(4)},
      {"/N:0.5", none},
      {"/N:ABC", none},
      {"/N:&H", none},
      {"/FILL", none},
      {"/", none},
  });
}

// "/N:" is too short to be tested and keeps the earlier 5, while "/N:ABC" is read as 0 and stored
// over it.
TEST(ReadOptions, LaterPiecesReplaceValuesAndMarkersStay) {
  expectReadings({
      {"/D:A /D:B", drive("B")},
      {"/N:5 /N:7", count(7)},
      {"/N:5 /N:", count(5)},
      {"/N:5 /N:ABC", none},
      {"/F /F", fill()},
      {"/N:9 /S /F /D:Z", settings("fill", "y", "Z", 9)},
      {"/D:Z /F /N:9 /S", settings("fill", "y", "Z", 9)},
  });
}

// The number of "/" decides how many pieces are cut, and each single space ends one. "/F  /S" has
// two, so the pieces are "/F " and a lone space, and "/S" is never cut off. With a third "/"
// further on, it is.
TEST(ReadOptions, PiecesAreCutAtSpacesOnlyAndCountedBySlashes) {
  expectReadings({
      // One piece holds both options, and the second piece is empty.
      {"/F/S", none},
      {"/N:5/F", count(5)},
      {"/D:A/", drive("/")},
      // The extra space is a piece of its own and pushes /S out of reach.
      {"/F  /S", fill()},
      {"/F  /S  /D:A", settings("fill", "y", "", 0)},
      // A word takes the only piece.
      {"X /F", none},
      {"X /F /S", fill()},
      // A tab is no separator, and trimming leaves it in the piece.
      {"/F\t/S", none},
      {"/F\t", none},
      {"/S /F\t", quiet()},
      // Whatever follows the last piece is ignored.
      {"/N:1 2", count(1)},
      {"/N:1 /S trailing words", settings("", "y", "", 1)},
  });
}

// All pieces are cut before the first is tested, so the eleventh raises error 9 while the settings
// are still untouched, even with "/?" on the line. Slashes inside a piece count as well: "/D:/"
// uses up two of the ten.
TEST(ReadOptions, TheEleventhSlashFailsBeforeAnyPieceIsTested) {
  expectReadings({
      {"/F /S /F /S /F /S /F /S /F /S", settings("fill", "y", "", 0)},
      {"/F /S /F /S /F /S /F /S /D:/", settings("fill", "y", "/", 0)},
      {"/F /S /F /S /F /S /F /S /F /S /F", failedWith(9)},
      {"/S /F /S /F /S /F /S /F /S /D:/ /?", failedWith(9)},
      {"/N:5 /S /F /S /F /S /F /S /F /D://", failedWith(9)},
      {"///////////", failedWith(9)},
  });
}

// Pieces act from left to right and the first that ends the reading wins: help hides a bad count
// after it, and a bad count hides help after it.
TEST(ReadOptions, HelpAndCountErrorsActWhenTheirPieceIsReached) {
  expectReadings({
      {"/?", help()},
      {"/S /?", help(quiet())},
      {"/N:100 /F /?", help(settings("fill", "", "", 100))},
      {"/? /N:1E400", help()},
      {"/? /S", help()},
      {"/N:1E400 /?", failedWith(6)},
      {"/N:3000000000", failedWith(6)},
      {"/S /N:3000000000", failedWith(6, quiet())},
      {"/N:3000000000 /S", failedWith(6)},
      {"/D:A /N:100000% /D:B", failedWith(13, drive("A"))},
      {"/N:7 /N:2147483647.5", failedWith(6, count(7))},
  });
}

// The help words of other tools are taken as "/?" is, in any case and at
// any piece; longer or shorter words, or one glued to another option, are
// not.
TEST(ReadOptions, HelpWordsShowTheHelpScreenAsTheQuestionMarkDoes) {
  expectReadings({
      {"/h", help()},
      {"/H", help()},
      {"/help", help()},
      {"/HELP", help()},
      {"/HeLp", help()},
      {"  /help  ", help()},
      {"/F /N:5 /help", help(settings("fill", "", "", 5))},
      {"/S /h /N:1E400", help(quiet())},
      {"/N:1E400 /h", failedWith(6)},
      {"/HE", none},
      {"/HELPS", none},
      {"/HLP", none},
      {"/F/H", none},
      {"/H/F", none},
      {"X /HELP", none},
      {"HELP", none},
  });
}

TEST(ReadOptions, CommandTailStopsAtCarriageReturnOrZeroAndHolds127Characters) {
  // Of these 128 characters the last, "c", lies beyond the limit, so the drive comes from the "b"
  // before it. The case with two leading spaces expects B as well: if those spaces used up part of
  // the 127, the piece would end in "a" and give A.
  const std::string longDrive = "/D:" + std::string(123, 'a') + "bc";
  ASSERT_EQ(longDrive.size(), 128u);
  // Tails with a zero inside pass their length, since a string built from the bare literal would
  // end at the zero. The "2" stands in a literal of its own because "\02" would be a single
  // character.
  expectReadings({
      {"/F\r/S", fill()},
      {std::string("/F /S\0 /D:A", 11), settings("fill", "y", "", 0)},
      {std::string("/N:1\0"
                   "2",
                   6),
       count(1)},
      {longDrive, drive("B")},
      {"  " + longDrive.substr(0, 127), drive("B")},
      // Bytes of 128 and above are neither raised nor separators.
      {"/D:\xe4", drive("\xe4")},
      {"/d:~", drive("~")},
      // Only spaces are skipped and trimmed, never tabs.
      {"\t/F", none},
  });
}

// A break must be able to stop the reading at any piece of either pass.
TEST(ReadOptions, ChecksForABreakBeforeEveryPieceOfBothPasses) {
  // Cutting and testing each check once per piece, so the number is twice the count of "/": three
  // make 6. Without a "/" the reader returns before either pass.
  for (const auto& [tail, checks] : {std::pair{"", 0}, {"/F", 2}, {"/F /S /D:A", 6}, {"X /F", 2}}) {
    MemoryMachine machine;
    machine.setCommandTail(tail);
    Program program(machine);
    ProgramProbe::readOptions(program);
    EXPECT_EQ(machine.breakChecks(), checks) << tail;
  }
}

// Whole runs: what the settings read from the line do to the drive and the
// screen.
TEST(ReadOptionsRun, ASettingReachesTheFill) {
  MemoryMachine machine;
  machine.addDrive('A', 1 << 16);
  // Lower case on purpose: the letter must arrive as A and "&h10" as 16, which the file's length
  // then shows.
  machine.setCommandTail("/d:a /n:&h10");
  Program program(machine);
  EXPECT_EQ(program.run(), 0);
  ASSERT_NE(machine.file('A', "FILL$$$$.UP"), nullptr);
  EXPECT_EQ(machine.file('A', "FILL$$$$.UP")->content, std::string(16, '0'));
  // The fill must have gone to the named drive and not to C as well.
  EXPECT_EQ(machine.file('C', "FILL$$$$.UP"), nullptr);
}

// Whether the message and bells appear depends on "/S" having been tested before the error. "/S
// /N:3000000000" is silent, but the same pieces the other way round are not. Nor is the line with
// eleven "/", which fails before its "/S" is tested.
TEST(ReadOptionsRun, ErrorsEndThroughTheTrapBeforeAnyFile) {
  struct Case {
    std::string tail;
    int status;
    std::string row20;
    int bells;
  };
  const Case cases[] = {
      {"/N:3000000000", 6, "An error has occurred", 2},
      {"/S /N:3000000000", 6, "", 0},
      {"/N:3000000000 /S", 6, "An error has occurred", 2},
      {"/S /F /S /F /S /F /S /F /S /F /S", 9, "An error has occurred", 2},
      {"/N:1.5%", 13, "An error has occurred", 2},
  };
  for (const Case& c : cases) {
    MemoryMachine machine;
    machine.setCommandTail(c.tail);
    Program program(machine);
    EXPECT_EQ(program.run(), c.status) << c.tail;
    // The row is compared over its full 80 columns, so an empty expected text demands a blank row.
    EXPECT_EQ(machine.rowText(20), c.row20 + std::string(80 - c.row20.size(), ' ')) << c.tail;
    EXPECT_EQ(machine.bells(), c.bells) << c.tail;
    EXPECT_EQ(machine.file('C', "FILL$$$$.UP"), nullptr) << c.tail;
  }
}

}  // namespace
}  // namespace padout
