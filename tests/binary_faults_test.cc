// The real binary on drives that fail: a read-only mount, and a file system
// that fails chosen operations or runs out of room.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/binary_helpers.h"
#include "tests/faultfs_mount.h"
#include "tests/mounts.h"
#include "tests/pty_screen.h"

namespace padout::tests {
namespace {

using namespace std::chrono_literals;

const std::string kOldContent = "old content";

// How a run that meets a failure ends on the terminal.
struct Ending {
  int exitStatus;
  std::string message;  // row 20; empty for a silent end
  int bells;
};

void expectEnding(PtyScreen& screen, const Ending& expected) {
  ASSERT_EQ(screen.waitExit(kRunLimit), expected.exitStatus);
  EXPECT_EQ(screen.rowText(20), paddedRow(expected.message));
  EXPECT_EQ(screen.bellCount(), expected.bells);
  CursorState cursor = screen.cursor();
  EXPECT_EQ(cursor.row, expected.message.empty() ? 20 : 21);
  EXPECT_EQ(cursor.col, 1);
  EXPECT_TRUE(cursor.visible);
}

const Ending kWriteProtected{70, "An error has occurred", 2};

class BinaryReadOnlyDrive : public testing::TestWithParam<bool> {};

TEST_P(BinaryReadOnlyDrive, IsAnErrorAndNothingIsWritten) {
  bool withOldFill = GetParam();
  TempDir source;
  if (withOldFill) std::ofstream(source.path() + "/" + fillName) << kOldContent;
  ReadOnlyMount drive(source.path());
  if (!drive.available()) GTEST_SKIP() << drive.reason();
  PtyScreen screen(padoutIn(drive.path()));

  expectEnding(screen, kWriteProtected);

  std::vector<std::filesystem::path> entries{std::filesystem::directory_iterator(source.path()),
                                             {}};
  EXPECT_EQ(entries.size(), withOldFill ? 1u : 0u);
  if (withOldFill) {
    EXPECT_EQ(fileContent(source.path() + "/" + fillName), kOldContent);
  }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutOldFill, BinaryReadOnlyDrive, testing::Bool(),
                         [](const auto& info) { return info.param ? "OldFill" : "NoFill"; });

struct FaultCase {
  const char* name;
  std::vector<std::string> faultfsOptions;
  bool oldFill;  // a fill file stands on the drive before the run
  Ending ending;
  // What the fill file holds afterwards: a size of zeros, the old content
  // untouched, or no file at all.
  std::optional<std::size_t> filledBytes;
  bool keepsOldContent = false;
};

void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.name; }

const Ending kSilentEnd{0, "", 0};
const Ending kIoError{57, "An error has occurred", 2};
const Ending kNotReady{71, "Drive not Ready", 1};
const Ending kMediaError{72, "Media error", 1};

// A failure from byte 1024 on, whatever the writes' sizes, leaves the two
// blocks before it.
const FaultCase kFaultCases[] = {
    {"WriteIoError", {"--fail-at", "1024:EIO"}, false, kIoError, 1024},
    {"WriteNoMedium", {"--fail-at", "1024:ENOMEDIUM"}, false, kNotReady, 1024},
    {"WriteMediumType", {"--fail-at", "1024:EMEDIUMTYPE"}, false, kMediaError, 1024},
    {"WriteNoSpace", {"--fail-at", "2048:ENOSPC"}, false, kSilentEnd, 2048},
    // A FUSE driver that died: the drive is gone.
    {"WriteNotConnected", {"--fail-at", "1024:ENOTCONN"}, false, kNotReady, 1024},
    {"CapacityReached", {"--capacity", "100000"}, false, kSilentEnd, 100000},
    // A short count is only a full drive once the rest finds no room.
    {"ShortWriteThenCapacity",
     {"--capacity", "50000", "--short-write", "3:100"},
     false,
     kSilentEnd,
     50000},
    {"CreateNoMedium", {"--fail", "create:1:ENOMEDIUM"}, false, kNotReady, std::nullopt},
    {"OpenNoMedium", {"--fail", "open:1:ENOMEDIUM"}, true, kNotReady, std::nullopt, true},
};

class BinaryFaultyDrive : public testing::TestWithParam<FaultCase> {};

TEST_P(BinaryFaultyDrive, EndsAsTheFailureDemands) {
  const FaultCase& fault = GetParam();
  FaultFsMount drive(PADOUT_FAULTFS, fault.faultfsOptions);
  if (!drive.available()) GTEST_SKIP() << drive.reason();
  std::string fillPath = drive.path() + "/" + fillName;
  if (fault.oldFill) std::ofstream(fillPath) << kOldContent;
  PtyScreen screen(padoutIn(drive.path()));

  expectEnding(screen, fault.ending);

  if (fault.keepsOldContent) {
    EXPECT_EQ(fileContent(fillPath), kOldContent);
  } else if (fault.filledBytes) {
    std::string fill = fileContent(fillPath);
    EXPECT_EQ(fill.size(), *fault.filledBytes);
    EXPECT_TRUE(allZeros(fill));
  } else {
    EXPECT_FALSE(std::filesystem::exists(fillPath));
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, BinaryFaultyDrive, testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace padout::tests
