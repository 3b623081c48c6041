// The critical-error handler: the number each device error gives, what the
// operation under way is left with, and the messages of whole runs.
#include "fillfile/critical_error_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "console/console.h"
#include "platform/memory/memory_machine.h"
#include "tests/fill_name.h"
#include "tests/program_probe.h"
#include "tests/raised_by.h"

namespace padout {
namespace {

using platform::CriticalError;
using platform::memory::MemoryMachine;
using platform::memory::ScriptedAnswer;
using platform::memory::Service;

const std::string systemPath = "C:\\FILL$$$$.UP";

long countOf(const std::vector<std::string>& trace, const std::string& entry) {
  return std::count(trace.begin(), trace.end(), entry);
}

std::vector<std::string> traceFrom(const MemoryMachine& machine, size_t start) {
  return {machine.trace().begin() + static_cast<long>(start), machine.trace().end()};
}

// The fill file with the handler installed, as the program has them.
struct Rig {
  // The fill file and the handler learn of DOS 3 or later through the flag, so the machine's
  // version can be set after they are constructed.
  explicit Rig(platform::DosVersion version = {5, 0})
      : dos3OrLater(version.major >= 3),
        fillFile(machine.dos(), dos3OrLater),
        handler(machine.dos(), fillFile, dos3OrLater) {
    machine.setVersion(version);
    machine.vectors().setCriticalErrorHandler(&handler);
  }
  // What 59h answers until the next failing call.
  void leaveExtendedError(uint16_t code) {
    // Makes one seekEnd fail with the code, so that a later extended-error call reports it. The
    // handle 0 does not matter, as the scripted answer decides the result.
    machine.script(Service::seekEnd, 1, ScriptedAnswer::failure(code));
    machine.dos().seekEnd(0);
  }

  // The order of these members is the order of construction: fillFile needs machine and
  // dos3OrLater, and handler needs the three before it.
  MemoryMachine machine;
  bool dos3OrLater;
  FillFile fillFile;
  CriticalErrorHandler handler;
};

struct NumberCase {
  const char* what;
  uint8_t code;
  bool disk;
  uint16_t attribute;
  platform::DosVersion version;
  uint16_t extended;  // 0: none left by an earlier call
  int number;
};

constexpr platform::DosVersion dos2{2, 11};
constexpr platform::DosVersion dos3{3, 30};
constexpr platform::DosVersion dos5{5, 0};
constexpr uint16_t blockDevice = 0x0080;
constexpr uint16_t characterDevice = 0x8000;

TEST(CriticalErrorHandler, EachRowOfTheTableGivesItsNumber) {
  // The rows with 32 or 33 on DOS 3 or later give 70 whatever the device error: code 0x09 alone
  // would give 27. On DOS 2 the same values are not read, so 0x0C falls to the general 57 and 0x02
  // to 71.
  const NumberCase cases[] = {
      {"sharing violation", 0x0C, true, 0, dos3, 32, 70},
      {"lock violation", 0x0C, true, 0, dos5, 33, 70},
      {"violation beats not ready", 0x02, true, 0, dos3, 32, 70},
      {"violation beats out of paper", 0x09, false, characterDevice, dos3, 33, 70},
      {"DOS 2 reads no sharing violation", 0x0C, true, 0, dos2, 32, 57},
      {"DOS 2 reads no lock violation", 0x02, true, 0, dos2, 33, 71},
      {"another extended error changes nothing", 0x02, true, 0, dos3, 21, 71},
      {"write-protected", 0x00, true, 0, dos5, 0, 70},
      {"write-protected on DOS 2", 0x00, true, 0, dos2, 0, 70},
      {"unknown unit", 0x01, true, 0, dos5, 0, 68},
      {"unknown unit, character device", 0x01, false, characterDevice, dos5, 0, 68},
      {"out of paper", 0x09, false, characterDevice, dos5, 0, 27},
      {"write fault", 0x0A, false, characterDevice, dos5, 0, 25},
      {"write fault on a disk", 0x0A, true, 0, dos5, 0, 25},
      {"drive not ready", 0x02, true, 0, dos5, 0, 71},
      {"not ready, block device reported as non-disk", 0x02, false, blockDevice, dos5, 0, 71},
      {"unknown media", 0x07, true, 0, dos5, 0, 72},
      {"unknown media, block device reported as non-disk", 0x07, false, blockDevice, dos5, 0, 72},
      {"unknown command", 0x03, true, 0, dos5, 0, 57},
      {"CRC error", 0x04, true, 0, dos5, 0, 57},
      {"bad request length", 0x05, true, 0, dos5, 0, 57},
      {"seek error", 0x06, true, 0, dos5, 0, 57},
      {"sector not found", 0x08, true, 0, dos5, 0, 57},
      {"read fault", 0x0B, true, 0, dos5, 0, 57},
      {"general failure", 0x0C, true, 0, dos5, 0, 57},
      {"invalid disk change", 0x0F, true, 0, dos5, 0, 57},
      {"printer not ready", 0x02, false, characterDevice, dos5, 0, 24},
      {"unknown media on a character device", 0x07, false, characterDevice, dos5, 0, 57},
      {"general failure on a character device", 0x0C, false, characterDevice, dos5, 0, 57},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(c.version);
    if (c.extended != 0) rig.leaveExtendedError(c.extended);
    int extendedBefore = rig.machine.calls(Service::extendedError);
    EXPECT_EQ(raisedBy([&] {
                rig.handler.onCriticalError({c.disk, c.code, c.attribute, 2});
              }),
              c.number);
    // The call for extended errors came with DOS 3, so the handler makes it once there and not at
    // all on DOS 2.
    EXPECT_EQ(rig.machine.calls(Service::extendedError),
              extendedBefore + (rig.dos3OrLater ? 1 : 0));
    EXPECT_EQ(countOf(rig.machine.trace(), "diskReset"), c.code == 0x00 ? 1 : 0);
  }
}

TEST(CriticalErrorHandler, OwnDiskResetIsAnsweredIgnoreAndTheGuardClearsAgain) {
  Rig rig;
  // Unguarded, this critical error would decide the number (71).
  rig.machine.script(Service::diskReset, 1, ScriptedAnswer::criticalError(0x02));
  // Code 0 starts the disk reset, which meets the scripted error and calls the handler again. The
  // guard makes that inner call answer ignore, and the outer one goes on to raise 70.
  EXPECT_EQ(raisedBy([&] { rig.handler.onCriticalError({true, 0x00, 0, 2}); }), 70);
  EXPECT_EQ(countOf(rig.machine.trace(), "diskReset"), 1);
  // Had the guard stayed set, this call would answer ignore and raise nothing.
  EXPECT_EQ(raisedBy([&] {
              rig.handler.onCriticalError({true, 0x02, 0, 2});
            }),
            71)
      << "a critical error after the reset is handled again";
}

TEST(CriticalErrorHandlerLeaves, TheOpenNotOpen) {
  // The machine starts without a fill file, so the open finds none and goes on to the create. An
  // error at either call must leave no handle.
  for (Service service : {Service::open, Service::create}) {
    Rig rig;
    rig.machine.script(service, 1, ScriptedAnswer::criticalError(0x02));
    EXPECT_EQ(raisedBy([&] { rig.fillFile.open(systemPath); }), 71);
    EXPECT_FALSE(rig.fillFile.isOpen());
    EXPECT_EQ(rig.machine.openHandles(), 0u);
    EXPECT_EQ(countOf(rig.machine.trace(), "open " + systemPath), 1) << "nothing is retried";
  }
}

TEST(CriticalErrorHandlerLeaves, TheFreshlyCreatedHandleClosedASecondTime) {
  Rig rig;
  // The file does not exist yet, so close 1 is the close that follows the create.
  rig.machine.script(Service::close, 1, ScriptedAnswer::criticalError(0x02));
  EXPECT_EQ(raisedBy([&] { rig.fillFile.open(systemPath); }), 71);
  // Handle 5 comes from the create. Its close meets the critical error, the handler closes 5 once
  // more, and the trace ends there: the error is raised instead of opening the file again.
  const std::vector<std::string> expected{"open " + systemPath, "create " + systemPath, "close 5",
                                          "critical 2", "close 5"};
  EXPECT_EQ(rig.machine.trace(), expected);
  EXPECT_FALSE(rig.fillFile.isOpen());
  ASSERT_NE(rig.machine.file('C', fillName), nullptr) << "the created file stays";
  EXPECT_EQ(rig.machine.file('C', fillName)->content, "");
}

TEST(CriticalErrorHandlerLeaves, NoThirdCloseWhenTheSecondCloseFailsToo) {
  Rig rig;
  // Occurrence 0 applies the answer to the closes in general, not to one of them, so the handler's
  // own second close fails as well.
  rig.machine.script(Service::close, 0, ScriptedAnswer::criticalError(0x02));
  EXPECT_EQ(raisedBy([&] { rig.fillFile.open(systemPath); }), 71);
  // The first close calls the handler, whose second close meets another error. closingAgain_ is
  // set by then, so that one is answered with ignore; without it a third close would follow.
  EXPECT_EQ(countOf(rig.machine.trace(), "close 5"), 2);
  EXPECT_FALSE(rig.fillFile.isOpen());
}

TEST(CriticalErrorHandlerLeaves, TheFileOpenWithAnEmptyBufferAfterADataWriteInAStep) {
  Rig rig;
  rig.fillFile.open(systemPath);
  // Write 1 is the cut, write 2 the first block.
  rig.machine.script(Service::write, 2, ScriptedAnswer::criticalError(0x02));
  EXPECT_EQ(raisedBy([&] {
              // 513 is one more than a block of 512, so the loop is sure to send the first block
              // out.
              for (int character = 0; character < 513; ++character) rig.fillFile.write('0');
            }),
            71);
  EXPECT_TRUE(rig.fillFile.isOpen());
  // From here on the trace shows closeAll alone. No write may appear in it: the characters of the
  // failed block are dropped, not tried again.
  size_t before = rig.machine.trace().size();
  rig.fillFile.closeAll();
  const std::vector<std::string> closeOnly{"seekEnd 5", "close 5"};
  EXPECT_EQ(traceFrom(rig.machine, before), closeOnly) << "nothing more is written";
  EXPECT_EQ(rig.machine.openHandles(), 0u);
  EXPECT_EQ(rig.machine.file('C', fillName)->content, "");
}

TEST(CriticalErrorHandlerLeaves, TheFileReleasedAfterABlockWriteOrCloseInCloseAll) {
  struct Case {
    const char* what;
    Service service;
    std::vector<std::string> afterFailure;
  };
  const Case cases[] = {
      {"block write", Service::write, {"close 5"}},
      {"close", Service::close, {"close 5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    // An existing file is opened without a create and the extra close that goes with it.
    rig.machine.putFile('C', fillName, "old");
    rig.fillFile.open(systemPath);
    // Ten characters stay in the buffer, so closeAll is the one to write them.
    rig.fillFile.write("0000000000");
    // With an existing file, write 1 is the cut and close 1 the file's own.
    rig.machine.script(c.service, c.service == Service::write ? 2 : 1,
                       ScriptedAnswer::criticalError(0x07));
    EXPECT_EQ(raisedBy([&] { rig.fillFile.closeAll(); }), 72);
    EXPECT_FALSE(rig.fillFile.isOpen());
    EXPECT_EQ(rig.machine.openHandles(), 0u);
    // What follows the critical entry is the clean-up. When the block write fails, the close is
    // the file's first; when the close itself fails, it is the second try for the same handle.
    auto critical = std::find(rig.machine.trace().begin(), rig.machine.trace().end(), "critical 7");
    ASSERT_NE(critical, rig.machine.trace().end());
    EXPECT_EQ(std::vector<std::string>(critical + 1, rig.machine.trace().end()), c.afterFailure)
        << "the release closes once and writes nothing";
    size_t before = rig.machine.trace().size();
    // raisedBy gives 0 when nothing is raised.
    EXPECT_EQ(raisedBy([&] { rig.fillFile.closeAll(); }), 0);
    EXPECT_EQ(rig.machine.trace().size(), before) << "a released file needs no close";
  }
}

TEST(CriticalErrorHandlerLeaves, TheFileUntouchedAfterAPrinterWrite) {
  Rig rig;
  rig.fillFile.open(systemPath);
  rig.fillFile.write("000");
  rig.machine.setPrinterReady(false);
  Console console(rig.machine);
  console.togglePrinterEcho();
  size_t before = rig.machine.trace().size();
  // The fill file has nothing under way during a printer write, so the handler closes nothing. Not
  // ready on a character device gives 24, where a disk would give 71.
  EXPECT_EQ(raisedBy([&] { console.writeText("x"); }), 24);
  EXPECT_EQ(traceFrom(rig.machine, before), std::vector<std::string>{"critical 2"});
  EXPECT_TRUE(rig.fillFile.isOpen());
  // The three characters are still in the buffer and reach the file here.
  rig.fillFile.closeAll();
  EXPECT_EQ(rig.machine.file('C', fillName)->content, "000");
}

struct RunCase {
  const char* what;
  std::function<void(MemoryMachine&, Program&)> arrange;
  int status;
  std::string message;
  int bells;
};

TEST(CriticalErrorRuns, EndWithTheTrapsMessage) {
  // 71 and 72 have messages of their own with one bell; the other numbers here share the general
  // text with two. In the counted fill the media error is put on close 2, because close 1 belongs
  // to the newly created handle. In the last case the failed open leaves 32 as its extended error,
  // which turns code 0x0C from 57 into 70.
  const RunCase cases[] = {
      {"not ready at the open",
       [](MemoryMachine& m, Program&) {
         m.script(Service::open, 1, ScriptedAnswer::criticalError(0x02));
       },
       71, "Drive not Ready", 1},
      {"not ready at a data write inside a step",
       [](MemoryMachine& m, Program&) {
         m.script(Service::write, 2, ScriptedAnswer::criticalError(0x02));
       },
       71, "Drive not Ready", 1},
      {"unknown media at the close of a counted fill",
       [](MemoryMachine& m, Program&) {
         m.setCommandTail("/N:20");
         m.script(Service::close, 2, ScriptedAnswer::criticalError(0x07));
       },
       72, "Media error", 1},
      {"write-protected at the cut",
       [](MemoryMachine& m, Program&) {
         m.script(Service::write, 1, ScriptedAnswer::criticalError(0x00));
       },
       70, "An error has occurred", 2},
      {"CRC error at the create",
       [](MemoryMachine& m, Program&) {
         m.script(Service::create, 1, ScriptedAnswer::criticalError(0x04));
       },
       57, "An error has occurred", 2},
      {"sharing violation on DOS 3",
       [](MemoryMachine& m, Program&) {
         m.script(Service::open, 1, ScriptedAnswer::failure(2, 32));
         m.script(Service::create, 1, ScriptedAnswer::criticalError(0x0C));
       },
       70, "An error has occurred", 2},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryMachine machine;
    Program program(machine);
    c.arrange(machine, program);
    EXPECT_EQ(program.run(), c.status);
    EXPECT_EQ(machine.rowText(20), c.message + std::string(80 - c.message.size(), ' '));
    EXPECT_EQ(machine.bells(), c.bells);
    EXPECT_EQ(machine.openHandles(), 0u);
    // The handler's message ends the run without the key prompt, which goes with the fatal report
    // and the break key.
    EXPECT_EQ(machine.keyWaits(), 0);
  }
}

TEST(CriticalErrorRuns, SharingViolationOnDos2IsADeviceError) {
  MemoryMachine machine;
  machine.setVersion(dos2);
  // On DOS 3 or later this same script gives 70, as in the sharing case above. Here the 32 is left
  // behind but not read.
  machine.script(Service::open, 1, ScriptedAnswer::failure(2, 32));
  machine.script(Service::create, 1, ScriptedAnswer::criticalError(0x0C));
  Program program(machine);
  EXPECT_EQ(program.run(), 57);
  EXPECT_EQ(machine.rowText(20).substr(0, 22), "An error has occurred ");
  EXPECT_EQ(machine.calls(Service::extendedError), 0);
}

TEST(CriticalErrorRuns, WriteProtectedDiskIsResetBeforeTheEnd) {
  MemoryMachine machine;
  machine.script(Service::write, 2, ScriptedAnswer::criticalError(0x00));
  Program program(machine);
  EXPECT_EQ(program.run(), 70);
  const auto& trace = machine.trace();
  // The entry right after the critical one must be the reset, before the handler makes another DOS
  // call.
  auto critical = std::find(trace.begin(), trace.end(), "critical 0");
  ASSERT_NE(critical, trace.end());
  EXPECT_EQ(*(critical + 1), "diskReset");
  EXPECT_EQ(machine.file('C', fillName)->content, "") << "the failing block is lost";
}

}  // namespace
}  // namespace padout
