#include "platform/posix/posix_drives.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/descriptor_limit.h"
#include "tests/fill_name.h"
#include "tests/temp_dir.h"

namespace padout::platform::posix {
namespace {

using TempDirectory = tests::TempDir;

// The setting, then each drive with a size measured, as the program's
// start reads them.
DriveMap measuredDrivesFromSetting(const char* setting, const std::string& startDirectory,
                                   std::string_view fillFileName) {
  DriveMap drives = drivesFromSetting(setting, startDirectory);
  measureSizedDrives(drives, DriveDirectories(drives), fillFileName);
  return drives;
}

constexpr int driveA = 0;
constexpr int driveC = 2;
constexpr int driveD = 3;

struct Mapping {
  int drive;
  std::string root;
  std::optional<uint64_t> size;
};

// `expected` is the complete map: a letter left out of it must be unmapped, so a row that does not
// remap C: has to list it too.
struct GoodCase {
  const char* setting;
  std::vector<Mapping> expected;
};

class GoodSettingTest : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodSettingTest, MapsTheLettersGiven) {
  DriveMap drives = measuredDrivesFromSetting(GetParam().setting, "/start", fillName);
  std::vector<bool> expectedMapped(DriveMap::letters, false);
  for (const Mapping& mapping : GetParam().expected) {
    expectedMapped[mapping.drive] = true;
    const MappedDrive* found = drives.find(mapping.drive);
    ASSERT_NE(found, nullptr) << "drive " << mapping.drive;
    EXPECT_EQ(found->root, mapping.root);
    EXPECT_EQ(found->size, mapping.size);
  }
  for (int drive = 0; drive < DriveMap::letters; ++drive) {
    if (!expectedMapped[drive]) {
      EXPECT_EQ(drives.find(drive), nullptr) << "drive " << drive;
    }
  }
}

// Sizes are expected in bytes: 1440K is 1440 * 1024 = 1474560, 2m is 2097152 and 12K is 12288. A
// size of 0 is still a size, unlike the nullopt of a drive without one. In "/a:K" no digit comes
// before the K, so that text stays in the directory name.
INSTANTIATE_TEST_SUITE_P(
    Settings, GoodSettingTest,
    ::testing::Values(
        GoodCase{nullptr, {{driveC, "/start", std::nullopt}}},
        GoodCase{"", {{driveC, "/start", std::nullopt}}},
        GoodCase{"A=/srv/floppy:1440K;D=/mnt/data",
                 {{driveA, "/srv/floppy", 1440 * 1024},
                  {driveC, "/start", std::nullopt},
                  {driveD, "/mnt/data", std::nullopt}}},
        GoodCase{"c=/other:2m;", {{driveC, "/other", 2u << 20}}},
        GoodCase{";;d=/x:7;", {{driveC, "/start", std::nullopt}, {driveD, "/x", 7}}},
        GoodCase{"D=/x:1g", {{driveC, "/start", std::nullopt}, {driveD, "/x", 1ull << 30}}},
        GoodCase{"D=/x:0", {{driveC, "/start", std::nullopt}, {driveD, "/x", 0}}},
        // Only the text after the last colon can be a size.
        GoodCase{"D=/a:b:12K", {{driveC, "/start", std::nullopt}, {driveD, "/a:b", 12288}}},
        GoodCase{"D=/a:12K:b",
                 {{driveC, "/start", std::nullopt}, {driveD, "/a:12K:b", std::nullopt}}},
        GoodCase{"D=/a:", {{driveC, "/start", std::nullopt}, {driveD, "/a:", std::nullopt}}},
        GoodCase{"D=/a:K", {{driveC, "/start", std::nullopt}, {driveD, "/a:K", std::nullopt}}},
        GoodCase{"D=data:1K", {{driveC, "/start", std::nullopt}, {driveD, "/start/data", 1024}}},
        GoodCase{"Z=/z", {{driveC, "/start", std::nullopt}, {25, "/z", std::nullopt}}}));

class MalformedSettingTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MalformedSettingTest, IsRejectedWithOneLine) {
  try {
    measuredDrivesFromSetting(GetParam(), "/start", fillName);
    FAIL() << "accepted";
  } catch (const DriveMapError& error) {
    std::string message = error.what();
    EXPECT_NE(message.find("PADOUT_DRIVES"), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

// 17179869184G is 2^34 * 2^30 = 2^64, one more than a uint64_t holds, though its digits alone
// would fit; the twenty nines overflow without a suffix. "A=/ok;B" shows that one bad entry
// refuses the whole setting. The last rows count on the host having no directory such as "/a:12T",
// which would make them valid.
INSTANTIATE_TEST_SUITE_P(Settings, MalformedSettingTest,
                         ::testing::Values("D", "D/mnt", "=/mnt", "DD=/mnt", "1=/mnt", "D:=/mnt",
                                           " D=/mnt", "D=", "D=:1440K", "D=/a;D=/b", "d=/a;D=/b",
                                           "D=/a:99999999999999999999", "D=/a:17179869184G",
                                           "A=/ok;B",
                                           // Begins as a size, but is none.
                                           "D=/a:12T", "D=/a:1.5K", "D=/a:-5", "D=/a:+5",
                                           "D=/a:5KK", "D=/a:5 K"));

// A text that would be a malformed size names the directory it is part of
// when that directory exists.
TEST(DirectorySetting, ThatLooksLikeABadSizeIsTakenWhenTheDirectoryExists) {
  TempDirectory start;
  std::filesystem::create_directory(start / "x:12T");
  std::string setting = "D=" + (start / "x:12T").string() + ";E=x:12T";
  DriveMap drives = measuredDrivesFromSetting(setting.c_str(), start.path(), fillName);
  for (int drive : {driveD, driveD + 1}) {
    const MappedDrive* mapped = drives.find(drive);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped->root, (start / "x:12T").string());
    EXPECT_EQ(mapped->size, std::nullopt);
  }
}

struct EscapeCase {
  const char* setting;
  const char* shown;  // as the refusal quotes it
};

class RefusalQuoteTest : public ::testing::TestWithParam<EscapeCase> {};

// Nothing from the environment reaches the terminal as a control.
TEST_P(RefusalQuoteTest, ShowsControlCharactersEscaped) {
  try {
    measuredDrivesFromSetting(GetParam().setting, "/start", fillName);
    FAIL() << "accepted";
  } catch (const DriveMapError& error) {
    std::string message = error.what();
    EXPECT_NE(message.find(std::string("\"") + GetParam().shown + "\""), std::string::npos)
        << message;
    EXPECT_TRUE(std::none_of(message.begin(), message.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    })) << message;
  }
}

// Each setting has to be malformed, since the quote is read from the refusal: the first fails by
// its letter, the others by the size -5. Literals are split before "2J" because a hex escape takes
// in every hex digit that follows it.
INSTANTIATE_TEST_SUITE_P(
    Settings, RefusalQuoteTest,
    ::testing::Values(EscapeCase{"\x1b[2J=/a", "\\x1B[2J=/a"},
                      EscapeCase{"D=/a\n\t\x7f:-5", "D=/a\\x0A\\x09\\x7F:-5"},
                      // A C1 control, written in UTF-8 or as one byte.
                      EscapeCase{"D=/a\xc2\x9b"
                                 "2J:-5",
                                 "D=/a\\xC2\\x9B2J:-5"},
                      EscapeCase{"D=/a\x9b"
                                 "2J:-5",
                                 "D=/a\\x9B2J:-5"},
                      // Not UTF-8: overlong, a surrogate, a cut sequence.
                      EscapeCase{"D=/\xc0\xaf:-5", "D=/\\xC0\\xAF:-5"},
                      EscapeCase{"D=/\xed\xa0\x80:-5", "D=/\\xED\\xA0\\x80:-5"},
                      EscapeCase{"D=/\xe2\x82:-5", "D=/\\xE2\\x82:-5"},
                      // Letters of other scripts are shown as they are.
                      EscapeCase{"D=/caf\xc3\xa9\xe2\x82\xac:-5", "D=/caf\xc3\xa9\xe2\x82\xac:-5"},
                      // So that an escape cannot be forged.
                      EscapeCase{"D=/a\\x1B\"b:-5", "D=/a\\\\x1B\\\"b:-5"}));

TEST(SizedDriveMeasure, CountsTheTreeAndLeavesAMissingRootToTheFileServices) {
  TempDirectory tree;
  const std::string& root = tree.path();
  std::filesystem::create_directory(root + "/sub");
  std::ofstream(root + "/sub/a") << std::string(700, 'a');
  std::string setting = "D=" + root + ":4K;E=" + root + "/missing:4K;F=" + root;
  DriveMap drives = measuredDrivesFromSetting(setting.c_str(), "/start", fillName);
  EXPECT_EQ(drives.find(driveD)->startUsage, 700u);
  EXPECT_EQ(drives.find(driveD + 1)->startUsage, 0u);
  EXPECT_EQ(drives.find(driveD + 2)->startUsage, 0u) << "a drive without a size is not read";
}

TEST(SizedDriveMeasure, ATreeThatCannotBeReadIsRefusedNamingTheDirectory) {
  TempDirectory tree;
  const std::string root = tree.path() + "/drive\x1b]2\x07";
  std::filesystem::create_directory(root);
  std::string setting = "D=" + root + ":4K";
  // Looked at only once descriptors can be had again, which checks of the
  // sanitizers may need.
  std::exception_ptr refusal;
  {
    DescriptorLimit noneLeft(0);
    try {
      measuredDrivesFromSetting(setting.c_str(), "/start", fillName);
    } catch (...) {
      refusal = std::current_exception();
    }
  }
  try {
    ASSERT_TRUE(refusal) << "accepted";
    std::rethrow_exception(refusal);
  } catch (const DriveMapError& error) {
    std::string message = error.what();
    EXPECT_NE(message.find("\"" + tree.path() + "/drive\\x1B]2\\x07\""), std::string::npos)
        << message;
    EXPECT_EQ(message.find('\x1b'), std::string::npos);
    EXPECT_EQ(message.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace padout::platform::posix
