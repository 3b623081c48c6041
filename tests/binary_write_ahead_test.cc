// The real binary where the drive fails at a byte while the fill is written
// ahead of it: every run ends as where each block meets the drive as it
// comes, to the byte of its output and of its file.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/binary_helpers.h"
#include "tests/child_process.h"
#include "tests/faultfs_mount.h"
#include "tests/mounts.h"
#include "tests/pty_screen.h"
#include "tests/temp_dir.h"

namespace padout::tests {
namespace {

using namespace std::chrono_literals;

// Less free space than the host ever writes ahead in: every block then
// meets the drive as it comes.
const std::vector<std::string> kNothingAhead{"--capacity", "1500000"};

struct Outcome {
  int status = 0;
  std::string output;
  std::string fill;
};

Outcome runWith(const std::vector<std::string>& faultfsOptions, std::vector<std::string> args,
                std::optional<rlim_t> dataLimit = std::nullopt) {
  FaultFsMount drive(PADOUT_FAULTFS, faultfsOptions);
  if (!drive.available()) return {-2, drive.reason(), ""};
  ChildOptions options;
  options.program = PADOUT_BINARY;
  options.dataLimit = dataLimit;
  options.args = std::move(args);
  options.workingDir = drive.path();
  options.env["PADOUT_DRIVES"] = std::nullopt;
  options.env["PADOUT_PRINTER"] = std::nullopt;
  ChildProcess child(options);
  Outcome outcome;
  outcome.status = child.finish(kRunLimit);
  outcome.output = child.output();
  outcome.fill = fileContent(drive.path() + "/" + fillName);
  return outcome;
}

Outcome runOn(const std::vector<std::string>& faultfsOptions, const std::string& count,
              std::optional<rlim_t> dataLimit = std::nullopt) {
  std::vector<std::string> args;
  if (!count.empty()) args = {"/N:" + count};
  return runWith(faultfsOptions, args, dataLimit);
}

struct FaultAt {
  const char* name;
  std::string fault;  // padout_faultfs's --fail-at
  std::string count;  // empty: an unlimited fill
  int status;         // as a check that the fault was met at all
};

void PrintTo(const FaultAt& fault, std::ostream* out) { *out << fault.name; }

class BinaryFaultAtAByte : public testing::TestWithParam<FaultAt> {};

// Runs the fault with the fill written ahead and with every block meeting
// the drive as it comes, on a drive that `pace` may slow down.
void expectAsWhereNothingIsWrittenAhead(const FaultAt& fault,
                                        const std::vector<std::string>& pace) {
  std::vector<std::string> ahead = pace;
  ahead.insert(ahead.end(), {"--fail-at", fault.fault});
  Outcome written = runOn(ahead, fault.count);
  if (written.status == -2) GTEST_SKIP() << written.output;
  std::vector<std::string> asItComes = kNothingAhead;
  asItComes.insert(asItComes.end(), ahead.begin(), ahead.end());
  Outcome direct = runOn(asItComes, fault.count);

  EXPECT_EQ(direct.status, fault.status);
  EXPECT_EQ(written.status, direct.status);
  EXPECT_EQ(written.output.size(), direct.output.size());
  EXPECT_TRUE(written.output == direct.output) << "the output differs";
  EXPECT_EQ(written.fill.size(), direct.fill.size());
  EXPECT_TRUE(allZeros(written.fill));
}

TEST_P(BinaryFaultAtAByte, EndsAsWhereNothingIsWrittenAhead) {
  expectAsWhereNothingIsWrittenAhead(GetParam(), {});
}

// A slow drive keeps the pieces small, so the fault falls in other pieces.
TEST_P(BinaryFaultAtAByte, OnASlowDriveEndsAsWhereNothingIsWrittenAhead) {
  expectAsWhereNothingIsWrittenAhead(GetParam(), {"--rate", "4000000"});
}

// The writer thread's pieces start at 4096 bytes and grow; the fill's
// buffer-sized runs are 512 KiB.
INSTANTIATE_TEST_SUITE_P(
    Places, BinaryFaultAtAByte,
    testing::Values(FaultAt{"FirstByte", "0:EIO", "", 57},
                    FaultAt{"InsideTheFirstBlock", "100:ENOSPC", "", 0},
                    FaultAt{"APiecesStart", "4096:EIO", "", 57},
                    FaultAt{"InsideAPiece", "10000:EIO", "", 57},
                    FaultAt{"APiecesLastByte", "8191:EFBIG", "", 0},
                    FaultAt{"ABuffersStart", "524288:EIO", "", 57},
                    FaultAt{"ShortCount", "700001:SHORT", "", 0},
                    FaultAt{"DriverGone", "30000:ENOTCONN", "", 71},
                    FaultAt{"CountedInItsLastBuffer", "590000:ENOSPC", "600000", 61},
                    FaultAt{"CountedInItsLastBlock", "999999:EFBIG", "1000000", 61},
                    FaultAt{"CountedPastItsEnd", "1000001:EIO", "1000000", 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct TakenMeanwhile {
  const char* name;
  std::string takenAt;           // the byte of the fill at which room goes
  std::vector<std::string> how;  // the drive's other options
  std::string count;             // empty: an unlimited fill
  int status;
};

void PrintTo(const TakenMeanwhile& taken, std::ostream* out) { *out << taken.name; }

class BinaryDriveFilledMeanwhile : public testing::TestWithParam<TakenMeanwhile> {};

// Another program takes room while the fill is written ahead on what the
// drive said it had: the drive then ends the fill where it ends a fill that
// meets it block by block, even where it refuses a large write whole that
// smaller ones would have filled part of.
TEST_P(BinaryDriveFilledMeanwhile, EndsAsWhereEachBlockMeetsTheDrive) {
  const TakenMeanwhile& taken = GetParam();
  const std::string capacity = "67108864";
  const std::string endsAt = "1500000";
  std::vector<std::string> ahead = taken.how;
  ahead.insert(ahead.end(),
               {"--capacity", capacity, "--taken-at",
                taken.takenAt + ":" + std::to_string(std::stoull(capacity) - std::stoull(endsAt))});
  Outcome written = runOn(ahead, taken.count);
  if (written.status == -2) GTEST_SKIP() << written.output;
  std::vector<std::string> asItComes = taken.how;
  asItComes.insert(asItComes.end(), {"--capacity", endsAt});
  Outcome direct = runOn(asItComes, taken.count);

  EXPECT_EQ(direct.status, taken.status);
  EXPECT_EQ(written.status, direct.status);
  EXPECT_TRUE(written.output == direct.output) << "the output differs";
  EXPECT_EQ(written.fill.size(), direct.fill.size());
  EXPECT_TRUE(allZeros(written.fill));
}

const std::vector<std::string> kWholeWrites{"--whole-writes"};
const std::vector<std::string> kSlowWholeWrites{"--whole-writes", "--rate", "4000000"};

INSTANTIATE_TEST_SUITE_P(
    Drives, BinaryDriveFilledMeanwhile,
    testing::Values(TakenMeanwhile{"WritesStoredInPart", "600000", {}, "", 0},
                    TakenMeanwhile{"WritesRefusedWhole", "600000", kWholeWrites, "", 0},
                    TakenMeanwhile{"ByTheWriteThatMeetsTheEnd", "1400000", kWholeWrites, "", 0},
                    TakenMeanwhile{"OnASlowDrive", "600000", kSlowWholeWrites, "", 0},
                    TakenMeanwhile{"Counted", "600000", kWholeWrites, "3000000", 61}),
    [](const auto& info) { return std::string(info.param.name); });

// The close writes the data to the drive before it answers; a drive that
// fails there fails the close: the new file's close, and the fill's own.
TEST(BinaryCommit, AFailureOfTheCommitIsTheClosesFailure) {
  Outcome atTheFill = runOn({"--fail", "fsync:2:EIO"}, "5000");
  if (atTheFill.status == -2) GTEST_SKIP() << atTheFill.output;
  EXPECT_EQ(atTheFill.status, 57);
  Outcome failed = runOn({"--fail", "fsync:*:EIO"}, "5000");
  if (failed.status == -2) GTEST_SKIP() << failed.output;
  EXPECT_EQ(failed.status, 57);
  Outcome committed = runOn({}, "5000");
  EXPECT_EQ(committed.status, 0);
  EXPECT_EQ(committed.fill, std::string(5000, '0'));
}

// Where the write-ahead meets the edges of a drive: a commit that fails
// after the full drive, a drive that refuses a cut or takes it without
// doing it, a transient fault. Each run ends as the run whose blocks meet
// the drive as they come; at the full drive, each file holds its own
// drive's room.
struct DriveEdge {
  const char* name;
  std::vector<std::string> faultfsOptions;
  std::vector<std::string> args;
  bool full;               // ended by the full drive: the file holds the room
  int status;              // as a check that the edge was met at all
  std::size_t filled = 0;  // the file's size where not full
};

void PrintTo(const DriveEdge& edge, std::ostream* out) { *out << edge.name; }

// Room enough for the write-ahead to be at work before the drive is near
// full.
constexpr std::size_t kRoomAhead = 6000000;

class BinaryDriveEdge : public testing::TestWithParam<DriveEdge> {};

TEST_P(BinaryDriveEdge, EndsAsWhereNothingIsWrittenAhead) {
  const DriveEdge& edge = GetParam();
  std::vector<std::string> ahead = edge.faultfsOptions;
  if (edge.full) ahead.insert(ahead.end(), {"--capacity", std::to_string(kRoomAhead)});
  Outcome written = runWith(ahead, edge.args);
  if (written.status == -2) GTEST_SKIP() << written.output;
  std::vector<std::string> asItComes = kNothingAhead;
  asItComes.insert(asItComes.end(), edge.faultfsOptions.begin(), edge.faultfsOptions.end());
  Outcome direct = runWith(asItComes, edge.args);

  EXPECT_EQ(direct.status, edge.status);
  EXPECT_EQ(written.status, direct.status);
  EXPECT_TRUE(written.output == direct.output) << "the output differs";
  EXPECT_EQ(written.fill.size(), edge.full ? kRoomAhead : edge.filled);
  EXPECT_EQ(direct.fill.size(), edge.full ? std::stoul(kNothingAhead[1]) : edge.filled);
  EXPECT_TRUE(allZeros(written.fill)) << "a hole or a stray byte in the file";
  EXPECT_TRUE(allZeros(direct.fill));
}

// The first commit is the new file's, right after its create.
const std::vector<std::string> kCommitFails{"--fail", "fsync:2:EIO"};
const std::vector<std::string> kCommitFailsCached{"--fail", "fsync:2:EIO", "--page-cache"};
const std::vector<std::string> kCutRefused{"--cut", "refuse"};
const std::vector<std::string> kCutIgnored{"--cut", "ignore"};

INSTANTIATE_TEST_SUITE_P(
    Edges, BinaryDriveEdge,
    testing::Values(
        DriveEdge{"CommitFailsAfterTheFullDrive", kCommitFails, {"/S"}, true, 57},
        DriveEdge{"CommitFailsAfterACountCutShort", kCommitFails, {"/S", "/N:9000000"}, true, 57},
        DriveEdge{"CommitFailsAfterACountThatFits",
                  kCommitFails,
                  {"/S", "/N:1000000"},
                  false,
                  57,
                  1000000},
        DriveEdge{"CachedCommitFailsAfterTheFullDrive", kCommitFailsCached, {"/S"}, true, 57},
        DriveEdge{"CachedCommitFailsAfterACountCutShort",
                  kCommitFailsCached,
                  {"/S", "/N:9000000"},
                  true,
                  57},
        DriveEdge{"CachedCommitFailsAfterACountThatFits",
                  kCommitFailsCached,
                  {"/S", "/N:1000000"},
                  false,
                  57,
                  1000000},
        DriveEdge{"CutRefusedOneCharacter", kCutRefused, {"/S", "/N:1"}, false, 0, 1},
        DriveEdge{"CutRefusedOneBlock", kCutRefused, {"/S", "/N:512"}, false, 0, 512},
        DriveEdge{"CutRefusedAMillion", kCutRefused, {"/S", "/N:1000000"}, false, 0, 1000000},
        DriveEdge{"CutRefusedUnlimited", kCutRefused, {"/S"}, true, 0},
        DriveEdge{"CutIgnoredOneCharacter", kCutIgnored, {"/S", "/N:1"}, false, 0, 1},
        DriveEdge{"CutIgnoredOneBlock", kCutIgnored, {"/S", "/N:512"}, false, 0, 512},
        DriveEdge{"CutIgnoredAMillion", kCutIgnored, {"/S", "/N:1000000"}, false, 0, 1000000},
        DriveEdge{"CutIgnoredUnlimited", kCutIgnored, {"/S"}, true, 0},
        // The write at the byte fails once; the drive takes every later one.
        DriveEdge{"TransientFaultWithACutRefused",
                  {"--fail-once-at", "1000000:EIO", "--cut", "refuse"},
                  {"/S"},
                  false,
                  57,
                  1000000},
        DriveEdge{"TransientFaultWithACutIgnored",
                  {"--fail-once-at", "1000000:EIO", "--cut", "ignore"},
                  {"/S"},
                  false,
                  57,
                  1000000}),
    [](const auto& info) { return std::string(info.param.name); });

struct ScreenEnd {
  int status = 0;
  std::string text;
  int bells = 0;
  CursorState cursor;
};

ScreenEnd screenOn(const std::vector<std::string>& faultfsOptions, const std::string& count) {
  FaultFsMount drive(PADOUT_FAULTFS, faultfsOptions);
  if (!drive.available()) return {-2, drive.reason(), 0, {}};
  PtyOptions options = padoutIn(drive.path());
  if (!count.empty()) options.args = {"/N:" + count};
  PtyScreen screen(options);
  int status = screen.waitExit(kRunLimit);
  return {status, screen.screenText(), screen.bellCount(), screen.cursor()};
}

struct FullAtTheCommit {
  const char* name;
  const char* error;
  std::string count;  // empty: an unlimited fill, ended by the capacity
  int status;
};

void PrintTo(const FullAtTheCommit& full, std::ostream* out) { *out << full.name; }

class BinaryFullAtTheCommit : public testing::TestWithParam<FullAtTheCommit> {};

// A drive that takes data into its cache and finds no room only as the
// close writes it out (write-back caches, network file systems) ends the
// run as a drive that found no room for the last block.
TEST_P(BinaryFullAtTheCommit, EndsAsTheFullDriveAtABlockWrite) {
  const FullAtTheCommit& full = GetParam();
  // The first commit is the new file's, right after its create.
  std::vector<std::string> atTheCommit{"--fail", std::string("fsync:2:") + full.error};
  std::vector<std::string> atABlock{"--capacity", full.count.empty() ? "100000" : "4999"};
  if (full.count.empty()) atTheCommit.insert(atTheCommit.end(), atABlock.begin(), atABlock.end());

  Outcome committing = runOn(atTheCommit, full.count);
  if (committing.status == -2) GTEST_SKIP() << committing.output;
  Outcome blockFull = runOn(atABlock, full.count);
  EXPECT_EQ(committing.status, full.status);
  EXPECT_EQ(committing.status, blockFull.status);
  EXPECT_TRUE(committing.output == blockFull.output) << "the output differs";
  EXPECT_EQ(committing.fill.size(), full.count.empty() ? 100000u : 5000u);
  EXPECT_TRUE(allZeros(committing.fill));

  ScreenEnd screenCommitting = screenOn(atTheCommit, full.count);
  ScreenEnd screenBlockFull = screenOn(atABlock, full.count);
  EXPECT_EQ(screenCommitting.status, full.status);
  EXPECT_EQ(screenCommitting.text, screenBlockFull.text);
  EXPECT_EQ(screenCommitting.bells, screenBlockFull.bells);
  EXPECT_EQ(screenCommitting.cursor.row, screenBlockFull.cursor.row);
  EXPECT_EQ(screenCommitting.cursor.col, screenBlockFull.cursor.col);
}

INSTANTIATE_TEST_SUITE_P(Errors, BinaryFullAtTheCommit,
                         testing::Values(FullAtTheCommit{"CountedNoSpace", "ENOSPC", "5000", 61},
                                         FullAtTheCommit{"CountedTooLarge", "EFBIG", "5000", 61},
                                         FullAtTheCommit{"UnlimitedNoSpace", "ENOSPC", "", 0},
                                         FullAtTheCommit{"UnlimitedTooLarge", "EFBIG", "", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A fill, then a delete: what the fill wrote reached the disk before the
// run ended, so none of what was deleted before it is left in the image.
TEST(BinaryCommit, AFillLeavesNothingOfDeletedDataOnTheDisk) {
  TempDir scratch;
  const std::string image = scratch.path() + "/image";
  const std::string point = scratch.path() + "/mount";
  std::filesystem::create_directory(point);
  // Without the file system's own write-back of a file cut to nothing at its
  // close, only the run's commit puts the fill on the disk.
  std::string make = "truncate -s 64M " + image + " && mkfs.ext4 -q -F " + image +
                     " >/dev/null 2>&1 && mount -o loop,noauto_da_alloc " + image + " " + point +
                     " 2>/dev/null";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "cannot make and mount an ext4 image";
  const std::string marker = "padout-old-data:";
  {
    std::string old;
    for (int piece = 0; piece < (1 << 20); ++piece) old += marker;
    std::ofstream(point + "/old") << old;
  }
  std::string deleted = "sync && rm " + point + "/old && sync";
  ASSERT_EQ(std::system(deleted.c_str()), 0);
  ChildOptions options;
  options.program = PADOUT_BINARY;
  // Far from the full drive, where the file system would write back on its
  // own.
  options.args = {"/S", "/N:45000000"};
  options.workingDir = point;
  options.env["PADOUT_DRIVES"] = std::nullopt;
  ChildProcess fill(options);
  EXPECT_EQ(fill.finish(kRunLimit), 0);
  std::filesystem::remove(point + "/" + fillName);
  ASSERT_EQ(std::system(("umount " + point).c_str()), 0);
  std::string disk = fileContent(image);
  EXPECT_EQ(disk.find(marker), std::string::npos) << "deleted data is left in the image";
}

// Short of memory for the pieces and the writer thread's stack, every block
// meets the drive as it comes.
TEST(BinaryShortOfMemory, EndsAsWhereNothingIsWrittenAhead) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own memory does not fit under the limit";
#endif
  Outcome small = runOn({"--fail-at", "2000000:ENOSPC"}, "3000000", rlim_t{716800});
  if (small.status == -2) GTEST_SKIP() << small.output;
  EXPECT_EQ(small.status, 61);
  EXPECT_EQ(small.fill.size(), 2000000u);
  EXPECT_TRUE(allZeros(small.fill));
}

// With less address space than the start-up needs, the run is refused as
// the start-up check refuses a data area that does not fit, never ended by
// an uncaught allocation failure; below that, the system cannot even load
// the program. The limits go up until a run fits.
TEST(BinaryShortOfMemory, AtStartIsRefusedInTheStartUpChecksWords) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own memory does not fit under the limit";
#endif
  TmpfsMount drive(size_t{8} << 20);
  if (!drive.available()) GTEST_SKIP() << drive.reason();
  bool refused = false;
  bool ran = false;
  for (size_t limit = size_t{5} << 20; limit <= (size_t{12} << 20) && !ran; limit += 128 << 10) {
    SCOPED_TRACE(limit);
    PtyOptions options = padoutIn(drive.path());
    options.program = "/usr/bin/prlimit";
    options.args = {"--as=" + std::to_string(limit), PADOUT_BINARY, "/N:3000000"};
    PtyScreen screen(options);
    int status = screen.waitExit(kRunLimit);
    ASSERT_EQ(screen.killedBy(), 0) << screen.screenText();
    if (status == 127) continue;  // the loader's own failure
    std::string fill = drive.path() + "/" + fillName;
    if (status == 0) {
      ran = true;
      EXPECT_EQ(fileContent(fill), std::string(3000000, '0'));
      continue;
    }
    ASSERT_EQ(status, 125) << screen.screenText();
    refused = true;
    CursorState cursor = screen.cursor();
    EXPECT_EQ(screen.rowText(cursor.row - 1), paddedRow("Out of memory")) << screen.screenText();
    EXPECT_EQ(cursor.col, 1);
    EXPECT_TRUE(cursor.visible);
    expectModesRestored(screen);
    EXPECT_FALSE(std::filesystem::exists(fill));
  }
  EXPECT_TRUE(refused) << "no limit met the start-up short of memory";
  EXPECT_TRUE(ran) << "no limit let the run fit";
}

}  // namespace
}  // namespace padout::tests
