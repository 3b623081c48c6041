/*
 * Checks the room arithmetic of sized drives and the walk that measures them, with no real file
 * system. The room tests build a DriveMap with its start usage already set, track some files and
 * ask how far one may grow. The measuring tests pass plain functions as the host's tree; their
 * walk logs its calls in a shared vector and throws for one particular root.
 */
#include "platform/shared/sized_drive_usage.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace padout::platform {
namespace {

constexpr int driveD = 3;
const std::string fillName = "FILL$$$$.UP";

// Maps D as though it had been measured, so the room tests need no tree.
DriveMap sizedDrive(uint64_t size, uint64_t startUsage) {
  DriveMap drives;
  drives.map(driveD, {"/d", size, startUsage, fillName});
  return drives;
}

struct Opened {
  FileId id;
  std::string name;
  std::optional<uint64_t> sizeFound;
  uint64_t size;
};

struct RoomCase {
  const char* what;
  uint64_t driveSize;
  uint64_t startUsage;
  std::vector<Opened> opened;
  uint64_t farthest;  // of file {1, 1}
};
void PrintTo(const RoomCase& room, std::ostream* out) { *out << room.what; }

class SizedDriveRoom : public testing::TestWithParam<RoomCase> {};

TEST_P(SizedDriveRoom, GrowsAsFarAsTheDriveLessWhatOthersHold) {
  DriveMap drives = sizedDrive(GetParam().driveSize, GetParam().startUsage);
  SizedDriveUsage usage(drives);
  // Order matters where a case opens one id twice: only the first opening sets what the start
  // counted.
  for (const Opened& file : GetParam().opened) {
    usage.track(driveD, file.id, file.name, file.sizeFound, file.size);
  }
  EXPECT_EQ(usage.farthest(driveD, {1, 1}), GetParam().farthest);
}

// Traced for OtherFilesGrownCount: 300 at start, less the 50 counted of B, plus its 250 now, is
// 500 used and leaves 500. In TreeLargerThanTheDriveLeavesNone the room is 0, so the answer is the
// file's own 40.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizedDriveRoom,
    testing::Values(
        RoomCase{"NewFile", 1000, 300, {{{1, 1}, "NEW", std::nullopt, 0}}, 700},
        // What the tree held of a file cut on opening is free again.
        RoomCase{"CutFileGivesBackItsStartSize", 1000, 300, {{{1, 1}, "OLD", 100, 0}}, 800},
        // The start usage never held an old fill file: kept, it still takes room.
        RoomCase{
            "OldFillFileLeftOutOfTheStart", 1000, 300, {{{1, 1}, "fill$$$$.up", 500, 500}}, 700},
        // Opened again by another name, the file keeps what the start counted.
        RoomCase{"SecondNameCountsOnce",
                 1000,
                 300,
                 {{{1, 1}, "OLD", 100, 0}, {{1, 1}, "OTHER", 0, 0}},
                 800},
        RoomCase{"OtherFilesGrownCount",
                 1000,
                 300,
                 {{{1, 1}, "NEW", std::nullopt, 0}, {{1, 2}, "B", 50, 250}},
                 500},
        RoomCase{"SameIndexOnAnotherVolumeIsAnotherFile",
                 1000,
                 0,
                 {{{1, 1}, "NEW", std::nullopt, 0}, {{2, 1}, "B", std::nullopt, 400}},
                 600},
        RoomCase{"TreeLargerThanTheDriveLeavesNone", 1000, 1200, {{{1, 1}, "A", 0, 40}}, 40},
        // A tree that shrank below nothing still gives no more than the size.
        RoomCase{"NeverMoreThanTheSize", 1000, 0, {{{1, 1}, "A", 100, 0}}, 1000}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(SizedDriveUsage, GrowingNeverShrinksAndASetSizeDoes) {
  DriveMap drives = sizedDrive(1000, 0);
  SizedDriveUsage usage(drives);
  usage.track(driveD, {1, 1}, "NEW", std::nullopt, 0);
  usage.track(driveD, {1, 2}, "B", std::nullopt, 0);
  usage.grewTo(driveD, {1, 2}, 300);
  // A write that ends inside the file leaves its size at 300.
  usage.grewTo(driveD, {1, 2}, 100);
  EXPECT_EQ(usage.farthest(driveD, {1, 1}), 700u);
  // Unlike grewTo(), this can lower the size: 200 bytes come back.
  usage.setSize(driveD, {1, 2}, 100);
  EXPECT_EQ(usage.farthest(driveD, {1, 1}), 900u);
  EXPECT_TRUE(usage.isSized(driveD));
  EXPECT_FALSE(usage.isSized(driveD + 1));
}

// A host tree whose walk answers from what the test sets.
std::vector<std::string> walked;
bool missingRoot(int, const std::string& root) { return root == "/missing"; }
uint64_t walk(int drive, const std::string& root, std::string_view leftOut) {
  walked.push_back(std::to_string(drive) + " " + root + " " + std::string(leftOut));
  // The backslash and the escape character test how the refusal shows the name.
  if (root == "/locked") throw UnreadableTree{"/locked/in\\x\x1b", 13};
  return 123;
}
std::string described(int error) { return "code " + std::to_string(error); }
const HostTree testTree{&missingRoot, &walk, &described};

TEST(MeasureSizedDrives, WalksEachSizedRootLeavingOutTheFillFile) {
  // Shared between the tests, so what an earlier one logged must go.
  walked.clear();
  DriveMap drives;
  drives.map(0, {"/a", 1000});
  drives.map(1, {"/b", std::nullopt});
  drives.map(2, {"/missing", 1000});
  measureSizedDrives(drives, "fill$$$$.up", testTree);
  // One entry only: drive 1 has no size and drive 2's root is missing. The name passed in small
  // letters arrives raised.
  EXPECT_EQ(walked, std::vector<std::string>{"0 /a FILL$$$$.UP"});
  EXPECT_EQ(drives.find(0)->startUsage, 123u);
  EXPECT_EQ(drives.find(1)->usageLeavesOut, "");
  // A missing root is left for the file services, still leaving the name out.
  EXPECT_EQ(drives.find(2)->startUsage, 0u);
  EXPECT_EQ(drives.find(2)->usageLeavesOut, fillName);
}

TEST(MeasureSizedDrives, AnUnreadableTreeIsRefusedNamingTheDriveAndDirectory) {
  struct Host {
    bool backslashSeparates;
    const char* shown;
  };
  // Where the backslash is an ordinary character it is shown doubled; the control character is
  // shown as \x1B on both hosts.
  for (Host host : {Host{false, "/locked/in\\\\x\\x1B"}, Host{true, "/locked/in\\x\\x1B"}}) {
    HostTree tree = testTree;
    tree.backslashSeparates = host.backslashSeparates;
    DriveMap drives;
    drives.map(4, {"/locked", 1000});
    try {
      measureSizedDrives(drives, fillName, tree);
      ADD_FAILURE() << "measured a tree it could not read";
    } catch (const DriveMapError& error) {
      // Drive 4 is E, counting from A as 0.
      EXPECT_EQ(error.what(), "PADOUT_DRIVES: drive E: cannot read \"" + std::string(host.shown) +
                                  "\" (code 13), so its free space is not known");
    }
  }
}

}  // namespace
}  // namespace padout::platform
