/*
 * Runs DriveMap::fromEnvironment over two tables of settings, with /start as the start directory
 * and the default POSIX style. Good settings must map exactly the listed drives, so each row also
 * names C:, which is mapped even when the setting leaves it out. Malformed settings must throw
 * DriveMapError with a one-line message naming the variable.
 */
#include "platform/host/drive_map.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace padout::platform::host {
namespace {

constexpr int driveA = 0;
constexpr int driveC = 2;
constexpr int driveD = 3;

struct Mapping {
  int drive;
  std::string root;
  // nullopt expects no size at all, which differs from a size of 0.
  std::optional<uint64_t> size;
};

struct GoodCase {
  const char* setting;
  std::vector<Mapping> expected;
};

class GoodSettingTest : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodSettingTest, MapsTheLettersGiven) {
  DriveMap drives = DriveMap::fromEnvironment(GetParam().setting, "/start");
  std::vector<bool> expectedMapped(DriveMap::letters, false);
  for (const Mapping& mapping : GetParam().expected) {
    expectedMapped[mapping.drive] = true;
    const MappedDrive* found = drives.find(mapping.drive);
    // ASSERT rather than EXPECT, to leave the test before a null pointer is dereferenced below.
    ASSERT_NE(found, nullptr) << "drive " << mapping.drive;
    EXPECT_EQ(found->root, mapping.root);
    EXPECT_EQ(found->size, mapping.size);
  }
  // Letters outside the row must stay unmapped, so a stray mapping fails too.
  for (int drive = 0; drive < DriveMap::letters; ++drive) {
    if (!expectedMapped[drive]) {
      EXPECT_EQ(drives.find(drive), nullptr) << "drive " << drive;
    }
  }
}

// In /a:, /a:K and /a:12T the text after the colon is no size and stays in the directory. 25 is Z,
// the last index.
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
        GoodCase{"D=/a:12T",
                 {{driveC, "/start", std::nullopt}, {driveD, "/a:12T", std::nullopt}}},
        GoodCase{"D=data:1K", {{driveC, "/start", std::nullopt}, {driveD, "/start/data", 1024}}},
        GoodCase{"Z=/z", {{driveC, "/start", std::nullopt}, {25, "/z", std::nullopt}}}));

class MalformedSettingTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MalformedSettingTest, IsRejectedWithOneLine) {
  try {
    DriveMap::fromEnvironment(GetParam(), "/start");
    // Reached only when the setting was accepted without a throw.
    FAIL() << "accepted";
  } catch (const DriveMapError& error) {
    std::string message = error.what();
    EXPECT_NE(message.find("PADOUT_DRIVES"), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

// D: and a leading space each make the letter part two characters long. A repeat counts across
// case, as with d and D. 99999999999999999999 overflows while its digits are read; 17179869184G
// passes that step, but 2^34 times 2^30 is one more than 64 bits hold. The last setting fails
// although its first entry is good.
INSTANTIATE_TEST_SUITE_P(Settings, MalformedSettingTest,
                         ::testing::Values("D", "D/mnt", "=/mnt", "DD=/mnt", "1=/mnt",
                                           "D:=/mnt", " D=/mnt", "D=", "D=:1440K",
                                           "D=/a;D=/b", "d=/a;D=/b",
                                           "D=/a:99999999999999999999",
                                           "D=/a:17179869184G", "A=/ok;B"));

}  // namespace
}  // namespace padout::platform::host
