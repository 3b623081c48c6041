#include "fillfile/fill_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "common/run_error.h"
#include "fillfile/critical_error_handler.h"
#include "platform/memory/memory_machine.h"
#include "tests/raised_by.h"

namespace padout {
namespace {

using platform::memory::MemoryMachine;
using platform::memory::ScriptedAnswer;
using platform::memory::Service;

// Two versions for the two branches of the error mapping: on DOS 2 the extended error is never
// asked for, so a sharing violation there comes out as plain 75.
constexpr platform::DosVersion dos2{2, 11};
constexpr platform::DosVersion dos3{3, 30};

TEST(FillPath, DriveTextAndRoot) {
  // Empty text adds no colon, which leaves the path to the current drive.
  EXPECT_EQ(fillPath(""), "\\fill$$$$.Up");
  EXPECT_EQ(fillPath("a"), "a:\\fill$$$$.Up");
}

// "a:\fill$$$$.Up" has a colon in second place and is only raised. The path made from empty text
// has 'f' there, so the current drive, C on this machine, is put in front. One FillFile serves
// both opens, as a close leaves it ready for the next.
TEST(FillFileOpen, SystemPathIsRaisedAndRootedOnTheRightDrive) {
  MemoryMachine machine;
  machine.addDrive('A', 4096);
  FillFile fill(machine.dos(), true);
  fill.open(fillPath("a"));
  fill.closeAll();
  fill.open(fillPath(""));
  fill.closeAll();
  EXPECT_EQ(machine.trace()[0], "open A:\\FILL$$$$.UP");
  EXPECT_NE(std::find(machine.trace().begin(), machine.trace().end(), "open C:\\FILL$$$$.UP"),
            machine.trace().end());
  ASSERT_NE(machine.file('A', "FILL$$$$.UP"), nullptr);
  EXPECT_EQ(machine.file('A', "FILL$$$$.UP")->name, "FILL$$$$.UP");
}

// The first open finds nothing, so the file is created, its handle closed, and the same path
// opened again for writing. Both handles get number 5, since the first is free again by then.
TEST(FillFileOpen, NewFileIsCreatedClosedAndOpenedAgain) {
  MemoryMachine machine;
  FillFile fill(machine.dos(), true);
  fill.open(fillPath(""));
  EXPECT_TRUE(fill.isOpen());
  const std::vector<std::string> expected{"open C:\\FILL$$$$.UP", "create C:\\FILL$$$$.UP",
                                          "close 5", "open C:\\FILL$$$$.UP"};
  EXPECT_EQ(machine.trace(), expected);
  // The cut is still to come: the close writes it, though nothing was filled.
  fill.closeAll();
  const std::vector<std::string> closed{"write 5 0", "seekEnd 5", "close 5"};
  // Skips the four calls that open made.
  EXPECT_EQ(std::vector<std::string>(machine.trace().begin() + 4, machine.trace().end()), closed);
}

// `occurrence` counts calls of one service from 1, so open 2 is the reopen after a create.
// `number` is the run error expected.
struct OpenFailure {
  const char* what;
  platform::DosVersion version;
  Service service;
  int occurrence;
  ScriptedAnswer answer;
  int number;
};

// A scripted failure holds the DOS code and, where given, the extended error. Code 5 with 32 on
// DOS 3 gives 70 from an open, while code 5 with 82 from the create gives 67.
TEST(FillFileOpen, FailureTables) {
  const OpenFailure cases[] = {
      {"first open: path not found", dos3, Service::open, 1, ScriptedAnswer::failure(3), 76},
      {"first open: access denied", dos3, Service::open, 1, ScriptedAnswer::failure(5), 75},
      {"first open: sharing violation", dos3, Service::open, 1, ScriptedAnswer::failure(5, 32), 70},
      {"first open: lock violation", dos3, Service::open, 1, ScriptedAnswer::failure(5, 33), 70},
      {"first open: DOS 2 knows no violation", dos2, Service::open, 1,
       ScriptedAnswer::failure(5, 32), 75},
      {"first open: too many open files", dos3, Service::open, 1, ScriptedAnswer::failure(4), 67},
      {"create: directory full", dos3, Service::create, 1, ScriptedAnswer::failure(5, 82), 67},
      {"create: access denied", dos3, Service::create, 1, ScriptedAnswer::failure(5, 5), 75},
      {"create: access denied on DOS 2", dos2, Service::create, 1, ScriptedAnswer::failure(5, 5),
       67},
      {"create: file not found", dos3, Service::create, 1, ScriptedAnswer::failure(2), 53},
      {"create: other", dos3, Service::create, 1, ScriptedAnswer::failure(4), 67},
      {"close of the new handle", dos3, Service::close, 1, ScriptedAnswer::failure(5, 5), 75},
      {"close of the new handle: sharing", dos3, Service::close, 1, ScriptedAnswer::failure(5, 32),
       70},
      {"close of the new handle: DOS 2", dos2, Service::close, 1, ScriptedAnswer::failure(5, 32),
       75},
      // Nothing of the fill was written yet: no full drive for the run.
      {"close of the new handle: disk full", dos3, Service::close, 1,
       ScriptedAnswer::failure(5, 39), 75},
      {"second open: access denied", dos3, Service::open, 2, ScriptedAnswer::failure(5, 33), 70},
      {"second open: file not found", dos3, Service::open, 2, ScriptedAnswer::failure(2), 53},
      {"second open: other", dos3, Service::open, 2, ScriptedAnswer::failure(4), 67},
  };
  for (const OpenFailure& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryMachine machine;
    machine.setVersion(c.version);
    machine.script(c.service, c.occurrence, c.answer);
    // The flag must agree with the version set on the machine, because FillFile goes by the flag
    // alone.
    FillFile fill(machine.dos(), c.version.major >= 3);
    EXPECT_EQ(raisedBy([&] { fill.open(fillPath("")); }), c.number);
    EXPECT_FALSE(fill.isOpen());
    // In these rows only code 5 needs the extended error to choose a number, and only from DOS 3
    // on; the other codes map straight to theirs.
    EXPECT_EQ(machine.calls(Service::extendedError) > 0,
              c.version.major >= 3 && c.answer.code == 5);
    // Only the second-open rows get here. The create and its close have gone through by then, and
    // open has no step that removes the file again.
    if (c.service != Service::create && c.occurrence == 2) {
      ASSERT_NE(machine.file('C', "FILL$$$$.UP"), nullptr) << "the created file stays";
      EXPECT_EQ(machine.file('C', "FILL$$$$.UP")->content, "");
    }
  }
}

// The drive character goes to the system as it stands, "Q:", "1:" or "#:", and its path-not-found
// answer becomes 76.
TEST(FillFileOpen, DriveThatNamesNoDriveGivesPathNotFound) {
  for (const char* drive : {"q", "1", "#"}) {
    MemoryMachine machine;
    FillFile fill(machine.dos(), true);
    EXPECT_EQ(raisedBy([&] { fill.open(fillPath(drive)); }), 76) << drive;
  }
}

// The open asks for write access, so the refusal comes before the pending cut could touch the old
// content.
TEST(FillFileOpen, ReadOnlyFillFileIsRefused) {
  MemoryMachine machine;
  machine.putFile('C', "FILL$$$$.UP", "old").readOnly = true;
  FillFile fill(machine.dos(), true);
  EXPECT_EQ(raisedBy([&] { fill.open(fillPath("")); }), 75);
  EXPECT_EQ(machine.file('C', "FILL$$$$.UP")->content, "old");
}

// The 513th character sends the cut and the first 512 bytes. The 1025th sends the second block, of
// which 1000 - 512 = 488 bytes fit, and that short count raises 61.
TEST(FillFileReuse, OldContentIsCutBeforeAnyNewDataAndTheEntryStays) {
  MemoryMachine machine;
  machine.drive('C').capacity = 1000;
  platform::memory::MemoryFile& old = machine.putFile('C', "fill$$$$.up", std::string(900, 'x'));
  old.attributes = 0x20;
  FillFile fill(machine.dos(), true);
  fill.open(fillPath(""));
  EXPECT_EQ(machine.file('C', "FILL$$$$.UP")->content.size(), 900u) << "not cut at the open";
  EXPECT_EQ(raisedBy([&] {
              for (int i = 0; i < 1100; ++i) fill.write('0');
            }),
            61)
      << "the old 900 bytes made room before the first block";
  const platform::memory::MemoryFile* reused = machine.file('C', "FILL$$$$.UP");
  // A file created through the raised path would be named in capitals, so the small letters show
  // that the old entry was reused.
  EXPECT_EQ(reused->name, "fill$$$$.up");
  EXPECT_EQ(reused->attributes, 0x20);
  EXPECT_EQ(reused->content, std::string(1000, '0'));
  const std::vector<std::string> writes{"write 5 0", "write 5 512", "write 5 512"};
  std::vector<std::string> seen;
  for (const std::string& call : machine.trace()) {
    // A find limited to position 0 is a prefix test, which leaves opens and closes out of the
    // comparison.
    if (call.rfind("write", 0) == 0) seen.push_back(call);
  }
  EXPECT_EQ(seen, writes);
}

// The buffer is tested before a character is stored, so 512 characters stay in it until the 513th
// or the close. With none at all, the close still sends the cut but no data block.
TEST(FillFileBlocks, BlockLeavesOnlyWhenTheNextCharacterArrives) {
  const std::pair<int, std::vector<std::string>> cases[] = {
      {0, {"write 5 0", "seekEnd 5", "close 5"}},
      {1, {"write 5 0", "write 5 1", "seekEnd 5", "close 5"}},
      {512, {"write 5 0", "write 5 512", "seekEnd 5", "close 5"}},
      {513, {"write 5 0", "write 5 512", "write 5 1", "seekEnd 5", "close 5"}},
  };
  for (const auto& [characters, calls] : cases) {
    MemoryMachine machine;
    machine.putFile('C', "FILL$$$$.UP", "stale");
    FillFile fill(machine.dos(), true);
    fill.open(fillPath(""));
    for (int i = 0; i < characters; ++i) fill.write('0');
    fill.closeAll();
    // The file exists, so open left just one call to skip.
    std::vector<std::string> afterOpen(machine.trace().begin() + 1, machine.trace().end());
    EXPECT_EQ(afterOpen, calls) << characters;
    EXPECT_EQ(machine.file('C', "FILL$$$$.UP")->content, std::string(characters, '0'));
    EXPECT_NO_THROW(fill.closeAll()) << "a second close does nothing";
    EXPECT_EQ(machine.trace().size(), calls.size() + 1);
  }
}

// With k = 1 the drive holds 612 bytes: block one fits, block two stores 100 and raises 61. The
// file keeps those 100 bytes, as nothing rolls a short block back.
TEST(FillFileBlocks, FullDriveAfterKBlocksKeepsWhatTheSystemStored) {
  for (int k : {0, 1, 3}) {
    MemoryMachine machine;
    machine.drive('C').capacity = 512 * k + 100;
    FillFile fill(machine.dos(), true);
    fill.open(fillPath(""));
    int written = 0;
    int number = raisedBy([&] {
      // Only the raise ends this loop. It comes before the count goes up, so the character that
      // triggered the failing block is not counted: 1024 for k = 1.
      for (;;) {
        fill.write('0');
        ++written;
      }
    });
    EXPECT_EQ(number, 61);
    EXPECT_EQ(written, 512 * (k + 1)) << "61 in the write of character 512 x (k+1) + 1";
    EXPECT_FALSE(fill.isOpen()) << "released at once";
    // The handle is closed before the error is raised, so a caller that catches it has nothing
    // left to close.
    EXPECT_EQ(machine.openHandles(), 0u);
    EXPECT_EQ(machine.file('C', "FILL$$$$.UP")->content, std::string(512 * k + 100, '0'));
    EXPECT_NO_THROW(fill.closeAll());
  }
}

// `duringClose` chooses whether the failing call runs inside write or inside closeAll, and
// `staysOpen` tells whether the handle outlives the error.
struct WriteFailure {
  const char* what;
  bool duringClose;
  Service service;
  int occurrence;
  ScriptedAnswer answer;
  int number;
  bool staysOpen;
};

TEST(FillFileBlocks, FailureTables) {
  // With an existing file, write 1 is the cut and write 2 the first block.
  const WriteFailure cases[] = {
      {"block refused inside write", false, Service::write, 2, ScriptedAnswer::failure(5), 75,
       true},
      {"block refused inside write, lock", false, Service::write, 2, ScriptedAnswer::failure(5, 33),
       70, true},
      {"cut refused inside write", false, Service::write, 1, ScriptedAnswer::failure(5), 75, true},
      {"short block inside write", false, Service::write, 2, ScriptedAnswer::shortCount(100), 61,
       false},
      {"block refused inside close", true, Service::write, 2, ScriptedAnswer::failure(5), 75,
       false},
      {"short block inside close", true, Service::write, 2, ScriptedAnswer::shortCount(10), 61,
       false},
      {"move to the end fails", true, Service::seekEnd, 1, ScriptedAnswer::failure(6), 63, false},
      {"close fails", true, Service::close, 1, ScriptedAnswer::failure(5, 32), 70, false},
      // Data the drive took into its cache finds no room as it is written out.
      {"move to the end meets the full drive", true, Service::seekEnd, 1,
       ScriptedAnswer::failure(5, 39), 61, false},
      {"close meets the full drive", true, Service::close, 1, ScriptedAnswer::failure(5, 39), 61,
       false},
  };
  for (const WriteFailure& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryMachine machine;
    machine.putFile('C', "FILL$$$$.UP", "old");
    machine.script(c.service, c.occurrence, c.answer);
    FillFile fill(machine.dos(), true);
    fill.open(fillPath(""));
    // 300 characters fit in the buffer, so the cut and the block both wait for closeAll; 513 force
    // them out inside write.
    int characters = c.duringClose ? 300 : 513;
    int number = raisedBy([&] {
      for (int i = 0; i < characters; ++i) fill.write('0');
      fill.closeAll();
    });
    EXPECT_EQ(number, c.number);
    // A refused write releases the file only when closeAll is under way. A short block releases it
    // in either place.
    EXPECT_EQ(fill.isOpen(), c.staysOpen);
    if (c.staysOpen) {
      size_t before = machine.trace().size();
      fill.closeAll();
      std::vector<std::string> rest(machine.trace().begin() + static_cast<long>(before),
                                    machine.trace().end());
      // A refused data block counts as written out; a refused cut keeps it.
      std::vector<std::string> expected{"seekEnd 5", "close 5"};
      // The block's count is cleared before its write, so a refused block is not sent again. A
      // refused cut stops before that point with 512 characters still buffered; the 513th was
      // never stored.
      if (c.occurrence == 1) expected.insert(expected.begin(), "write 5 512");
      EXPECT_EQ(rest, expected);
    }
    EXPECT_NO_THROW(fill.closeAll());
    EXPECT_EQ(machine.openHandles(), 0u);
  }
}

// What the drive took before it was full must still reach its disk: the
// close's critical error is the run's answer, and the handle is closed once.
TEST(FillFileRelease, TheCloseAfterTheFullDriveAnswersItsCriticalError) {
  MemoryMachine machine;
  machine.putFile('C', "FILL$$$$.UP", "old");
  machine.script(Service::write, 2, ScriptedAnswer::shortCount(10));
  machine.script(Service::close, 1, ScriptedAnswer::criticalError(2));
  FillFile fill(machine.dos(), true);
  CriticalErrorHandler handler(machine.dos(), fill, true);
  machine.vectors().setCriticalErrorHandler(&handler);
  fill.open(fillPath(""));
  int number = raisedBy([&] {
    for (int i = 0; i < 300; ++i) fill.write('0');
    fill.closeAll();
  });
  EXPECT_EQ(number, 71) << "the full drive hid the failed close";
  EXPECT_EQ(std::count(machine.trace().begin(), machine.trace().end(), "close 5"), 1);
  EXPECT_FALSE(fill.isOpen());
}

}  // namespace
}  // namespace padout
