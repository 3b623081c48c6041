/*
 * Checks DOS file, handle and error behaviour through a DosFixture, so the same checks can run
 * over different machines. Each case prepares the drive or printer through the fixture, then calls
 * `dos()`, and judges the result by the answer, the extended error and the content the fixture
 * reads back. The order matters: a sized drive or an unplugged printer has to be arranged before
 * the first `dos()`. The cases are reached through the table that `dosContractCases` returns at
 * the end.
 */
#include "tests/dos_contract.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/dos_doubles.h"

namespace padout::tests {
namespace {

using platform::CriticalAnswer;
using platform::DosAnswer;
using platform::normalFileAttribute;
using platform::writeAccess;
namespace dosError = platform::dosError;
namespace stdHandle = platform::stdHandle;

constexpr std::string_view fillName = "FILL$$$$.UP";
constexpr uint16_t invalidHandle = 6;

// Joins a drive letter and a name into a path from the root: 'C' and "LOCKED" give C:\LOCKED. The
// fixture's own calls take the bare name instead.
std::string pathOn(char letter, std::string_view name) {
  return std::string(1, letter) + ":\\" + std::string(name);
}
std::string fillOn(DosFixture& fixture) { return pathOn(fixture.letter(), fillName); }

// Checks the answer's code and the extended error separately because they can differ: a second
// write open answers accessDenied while the extended error says sharingViolation. The extended
// error is read from the DOS afterwards, so call this before any further DOS call.
void expectRefused(DosFixture& fixture, const DosAnswer& answer, uint16_t code, uint16_t extended) {
  EXPECT_TRUE(answer.failed);
  EXPECT_EQ(answer.code(), code);
  EXPECT_EQ(fixture.dos().extendedError(), extended);
}

// The expectation does not stop the test: after a failed call the value is still returned as a
// handle, and later checks may fail as a consequence.
uint16_t handleOf(const DosAnswer& answer) {
  EXPECT_FALSE(answer.failed) << answer.code();
  return static_cast<uint16_t>(answer.value);
}

// Writes blocks until one is short and checks that nothing more fits;
// answers what the drive took.
uint64_t fillUntilShort(platform::Dos& dos, uint16_t handle) {
  const std::string block(512, '0');
  uint64_t total = 0;
  // The bound ends the loop after 51,200,000 bytes on a drive that never fills, so a broken limit
  // fails the test and does not hang it.
  for (int blocks = 0; blocks < 100000; ++blocks) {
    DosAnswer written = dos.write(handle, block.data(), 512);
    EXPECT_FALSE(written.failed) << "a full drive is a short count";
    total += written.value;
    // With 64536 bytes of room, 126 blocks fit whole (64512 bytes) and the next write takes the
    // last 24. Where the room is a multiple of 512, the short write is one that takes 0.
    if (written.value < 512) {
      DosAnswer after = dos.write(handle, block.data(), 512);
      EXPECT_FALSE(after.failed);
      EXPECT_EQ(after.value, 0u) << "nothing more fits";
      return total;
    }
  }
  ADD_FAILURE() << "never short";
  return total;
}

// Opens files until the handles run out, then shows that a closed number is the one given next.
// The fill file is put in place first, so that the refusals can only come from the lack of handles
// and its content shows whether they touched it.
void handlesFiveToNineteenThenTooManyOpenFiles(DosFixture& fixture) {
  fixture.putFile(std::string(fillName), "keep");
  platform::Dos& dos = fixture.dos();
  std::vector<uint16_t> handles;
  for (uint16_t expected = stdHandle::firstFile; expected < stdHandle::count; ++expected) {
    handles.push_back(handleOf(dos.create(
        pathOn(fixture.letter(), "FILE" + std::to_string(expected)), normalFileAttribute)));
    EXPECT_EQ(handles.back(), expected);
  }
  expectRefused(fixture, dos.open(fillOn(fixture), writeAccess), dosError::tooManyOpenFiles,
                dosError::tooManyOpenFiles);
  expectRefused(fixture, dos.create(fillOn(fixture), normalFileAttribute),
                dosError::tooManyOpenFiles, dosError::tooManyOpenFiles);
  // Closing 7 leaves a single free number. Until it is given out again, closing or seeking on it
  // is refused as invalid, and the next open has to answer exactly 7.
  EXPECT_FALSE(dos.close(7).failed);
  expectRefused(fixture, dos.close(7), invalidHandle, invalidHandle);
  expectRefused(fixture, dos.seekEnd(7), invalidHandle, invalidHandle);
  EXPECT_EQ(handleOf(dos.open(fillOn(fixture), writeAccess)), 7);
  // The list still holds 7, which the reopened fill file now owns, so this loop closes that file
  // too.
  for (uint16_t handle : handles) EXPECT_FALSE(dos.close(handle).failed);
  EXPECT_EQ(fixture.fileContent(std::string(fillName)), "keep")
      << "refused before the file was touched";
}

void standardHandlesReachTheOutputOthersAreInvalid(DosFixture& fixture) {
  platform::Dos& dos = fixture.dos();
  EXPECT_EQ(dos.write(stdHandle::output, "ab", 2).value, 2u);
  EXPECT_EQ(dos.write(stdHandle::error, "c", 1).value, 1u);
  // One string for both handles also checks that output and error keep the order of the writes.
  EXPECT_EQ(fixture.standardOutput(), "abc");
  // Covers the input and aux handles, file handles that nothing has opened, and numbers outside
  // the table. The printer handle is left out, as it has a case of its own.
  for (uint16_t handle : {stdHandle::input, stdHandle::aux, stdHandle::firstFile, uint16_t{19},
                          stdHandle::count, uint16_t{0xFFFF}}) {
    SCOPED_TRACE(handle);
    expectRefused(fixture, dos.write(handle, "x", 1), invalidHandle, invalidHandle);
  }
}

void openKeepsTheContentUntilAZeroCountWriteCuts(DosFixture& fixture) {
  const std::string fill(fillName);
  fixture.putFile(fill, "old content");
  platform::Dos& dos = fixture.dos();
  uint16_t handle = handleOf(dos.open(fillOn(fixture), writeAccess));
  EXPECT_FALSE(dos.close(handle).failed);
  EXPECT_EQ(fixture.fileContent(fill), "old content") << "an open cuts nothing";
  // The second open starts at position 0 again. Writing "new" moves it to 3, so the zero-count
  // write cuts "old content" down to its first three bytes.
  handle = handleOf(dos.open(fillOn(fixture), writeAccess));
  EXPECT_EQ(dos.write(handle, "new", 3).value, 3u);
  DosAnswer cut = dos.write(handle, "", 0);
  EXPECT_FALSE(cut.failed);
  EXPECT_EQ(cut.value, 0u);
  EXPECT_FALSE(dos.close(handle).failed);
  EXPECT_EQ(fixture.fileContent(fill), "new") << "cut at the position";
  // Without a write before it the position is 0, so the same call empties the file.
  handle = handleOf(dos.open(fillOn(fixture), writeAccess));
  EXPECT_EQ(dos.write(handle, "", 0).value, 0u);
  EXPECT_FALSE(dos.close(handle).failed);
  EXPECT_EQ(fixture.fileContent(fill), "");
}

void aSizedDriveIsFullAtItsSizeLessItsTree(DosFixture& fixture) {
  const std::string fill(fillName);
  fixture.putFile("SUB/KEPT", std::string(1000, 'k'));
  fixture.putFile(fill, std::string(20000, '0'));  // an old fill is not counted
  fixture.sizeDrive(65536);
  // Only SUB/KEPT counts against the 65536 bytes, which leaves 64536. The directory itself takes
  // nothing, and the 20000 bytes of the old fill come back when it is cut.
  const uint64_t room = 65536 - 1000;
  platform::Dos& dos = fixture.dos();
  // Cutting the file gives its space back, through a new handle as well,
  // and so does a create.
  for (bool creating : {false, false, true}) {
    SCOPED_TRACE(creating ? "created" : "opened and cut");
    uint16_t handle = handleOf(creating ? dos.create(fillOn(fixture), normalFileAttribute)
                                        : dos.open(fillOn(fixture), writeAccess));
    if (!creating) {
      EXPECT_EQ(dos.write(handle, "", 0).value, 0u);
    }
    EXPECT_EQ(fillUntilShort(dos, handle), room);
    EXPECT_FALSE(dos.close(handle).failed);
  }
  EXPECT_EQ(fixture.fileContent(fill), std::string(room, '0'));
}

void aSecondWriteOpenIsASharingViolation(DosFixture& fixture) {
  platform::Dos& dos = fixture.dos();
  uint16_t first = handleOf(dos.create(fillOn(fixture), normalFileAttribute));
  EXPECT_EQ(dos.write(first, "held", 4).value, 4u);
  // The create is tried as well because it would empty the file if it got through; the content
  // check below would then miss "held".
  for (bool creating : {false, true}) {
    SCOPED_TRACE(creating ? "create" : "open");
    DosAnswer second = creating ? dos.create(fillOn(fixture), normalFileAttribute)
                                : dos.open(fillOn(fixture), writeAccess);
    expectRefused(fixture, second, dosError::accessDenied, dosError::sharingViolation);
  }
  EXPECT_FALSE(dos.close(first).failed);
  EXPECT_EQ(fixture.fileContent(std::string(fillName)), "held") << "the holder's file is whole";
  EXPECT_FALSE(dos.close(handleOf(dos.open(fillOn(fixture), writeAccess))).failed)
      << "free once closed";
}

void aPrinterNotReadyEntersTheCriticalHandler(DosFixture& fixture) {
  fixture.unplugPrinter();
  platform::Dos& dos = fixture.dos();
  RecordingHandler handler;
  fixture.setCriticalErrorHandler(&handler);
  // The handler throws when it has no answer set, so one must be given before the write that
  // enters it.
  handler.answer = CriticalAnswer::ignore;
  DosAnswer ignored = dos.write(stdHandle::printer, "ab", 2);
  EXPECT_FALSE(ignored.failed);
  EXPECT_EQ(ignored.value, 2u) << "ignored: the whole count";
  // An assertion that ends the case, since the lines below index the first record.
  ASSERT_EQ(handler.received.size(), 1u);
  EXPECT_FALSE(handler.received[0].diskFailure);
  EXPECT_EQ(handler.received[0].code, platform::criticalCode::notReady);
  EXPECT_EQ(handler.received[0].deviceAttribute, platform::characterDeviceAttribute);
  handler.answer = CriticalAnswer::fail;
  expectRefused(fixture, dos.write(stdHandle::printer, "ab", 2), dosError::failOnCriticalError,
                dosError::failOnCriticalError);
  // One more record for the second write: the handler is entered once per write, and neither
  // answer leads to a retry.
  EXPECT_EQ(handler.received.size(), 2u);
}

// Goes from a missing file through a missing drive and a read-only file to a missing root. The
// root is removed last because the same open answers fileNotFound while the root stands and
// pathNotFound once it is gone.
void eachRefusalAnswersItsCodeAndExtendedError(DosFixture& fixture) {
  const std::string fill(fillName);
  fixture.putFile("LOCKED", "kept");
  fixture.makeReadOnly("LOCKED");
  platform::Dos& dos = fixture.dos();
  const std::string missingDrive = pathOn(fixture.missingLetter(), fillName);
  const std::string locked = pathOn(fixture.letter(), "LOCKED");
  expectRefused(fixture, dos.open(fillOn(fixture), writeAccess), dosError::fileNotFound,
                dosError::fileNotFound);
  expectRefused(fixture, dos.open(missingDrive, writeAccess), dosError::pathNotFound,
                dosError::pathNotFound);
  expectRefused(fixture, dos.create(missingDrive, normalFileAttribute), dosError::pathNotFound,
                dosError::pathNotFound);
  expectRefused(fixture, dos.open(locked, writeAccess), dosError::accessDenied,
                dosError::accessDenied);
  expectRefused(fixture, dos.create(locked, normalFileAttribute), dosError::accessDenied,
                dosError::accessDenied);
  // No open or create before this has succeeded, so 9 is a handle that was never given out.
  expectRefused(fixture, dos.close(9), invalidHandle, invalidHandle);
  EXPECT_EQ(fixture.fileContent("LOCKED"), "kept");
  EXPECT_FALSE(fixture.fileExists(fill)) << "a refused open makes nothing";
  fixture.removeRoot();
  expectRefused(fixture, dos.open(fillOn(fixture), writeAccess), dosError::pathNotFound,
                dosError::pathNotFound);
  expectRefused(fixture, dos.create(fillOn(fixture), normalFileAttribute), dosError::pathNotFound,
                dosError::pathNotFound);
}

}  // namespace

// The table is built on the first call and lives until the program ends, so the reference stays
// good. A new case must be added here to run, under a name that is unique and valid as a test
// name, because `dosContractCaseName` hands it on unchanged.
const std::vector<DosContractCase>& dosContractCases() {
  static const std::vector<DosContractCase> cases = {
      {"HandlesFiveToNineteenThenTooManyOpenFiles", handlesFiveToNineteenThenTooManyOpenFiles},
      {"StandardHandlesReachTheOutputOthersAreInvalid",
       standardHandlesReachTheOutputOthersAreInvalid},
      {"OpenKeepsTheContentUntilAZeroCountWriteCuts", openKeepsTheContentUntilAZeroCountWriteCuts},
      {"ASizedDriveIsFullAtItsSizeLessItsTree", aSizedDriveIsFullAtItsSizeLessItsTree},
      {"ASecondWriteOpenIsASharingViolation", aSecondWriteOpenIsASharingViolation},
      {"APrinterNotReadyEntersTheCriticalHandler", aPrinterNotReadyEntersTheCriticalHandler},
      {"EachRefusalAnswersItsCodeAndExtendedError", eachRefusalAnswersItsCodeAndExtendedError},
  };
  return cases;
}

}  // namespace padout::tests
