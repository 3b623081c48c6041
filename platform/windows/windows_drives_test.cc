/*
 * Checks how drive letters are resolved on Windows: a setting string is parsed into a drive map,
 * which is combined with a start directory and a bit mask of the letters Windows has. The tests
 * then read back roots, sizes, the current drive and which letters exist. Drives are numbered from
 * A as 0, and the mask uses the same numbers as bit positions.
 */
#include "platform/windows/windows_drives.h"

#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace padout::platform::windows {
namespace {

constexpr int driveA = 0;
constexpr int driveC = 2;
constexpr int driveD = 3;
constexpr uint32_t lettersCDZ = (1u << 2) | (1u << 3) | (1u << 25);

// Sizes without a directory to measure: what the setting's syntax makes.
DriveMap mapOf(const char* setting) {
  return measuredDrivesFromSetting(setting, "D:\\work", "fill$$$$.Up");
}

struct Setting {
  const char* setting;
  int drive;
  std::wstring root;
  std::optional<uint64_t> size;
};

// GoogleTest finds this overload by argument type and names a failing case by its setting.
void PrintTo(const Setting& setting, std::ostream* out) { *out << setting.setting; }

class WindowsSettingTest : public ::testing::TestWithParam<Setting> {};

TEST_P(WindowsSettingTest, MapsWindowsDirectories) {
  WindowsDrives drives(mapOf(GetParam().setting), L"D:\\work", lettersCDZ);
  EXPECT_EQ(drives.root(GetParam().drive), GetParam().root);
  const MappedDrive* mapped = drives.mapped(GetParam().drive);
  // Fatal, because the next line dereferences the pointer.
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(mapped->size, GetParam().size);
  EXPECT_EQ(drives.mapped(driveC), nullptr) << "C: stays the real one";
  EXPECT_EQ(drives.root(driveC), L"C:\\");
}

// Each expected root ends in a backslash, added where the setting has none, while a forward slash
// inside the path is kept. K and M are powers of 1024, so 1440K is 1474560 bytes; without a suffix
// there is no size.
INSTANTIATE_TEST_SUITE_P(
    Settings, WindowsSettingTest,
    ::testing::Values(Setting{"A=D:\\floppy:1440K", driveA, L"D:\\floppy\\", 1440 * 1024},
                      Setting{"A=E:", driveA, L"E:\\", std::nullopt},
                      Setting{"A=E:\\", driveA, L"E:\\", std::nullopt},
                      Setting{"a=floppy:1M", driveA, L"D:\\work\\floppy\\", 1u << 20},
                      Setting{"A=\\\\server\\share\\dir", driveA, L"\\\\server\\share\\dir\\",
                              std::nullopt},
                      Setting{"D=D:/mnt:2K", driveD, L"D:/mnt\\", 2048}));

struct Start {
  const wchar_t* directory;
  uint8_t drive;
  std::wstring root;
};

void PrintTo(const Start& start, std::ostream* out) {
  // The cast keeps only ASCII intact, which is all the directories below contain.
  for (const wchar_t* c = start.directory; *c != 0; ++c) *out << static_cast<char>(*c);
}

class StartDirectoryTest : public ::testing::TestWithParam<Start> {};

// A network path takes the last letter neither Windows (C:, D:, Z:) nor
// the setting (Y:) gives.
TEST_P(StartDirectoryTest, GivesTheCurrentDrive) {
  WindowsDrives drives(mapOf("Y=D:\\y"), GetParam().directory, lettersCDZ);
  EXPECT_EQ(drives.currentDrive(), GetParam().drive);
  EXPECT_EQ(drives.root(GetParam().drive), GetParam().root);
  EXPECT_TRUE(drives.exists(GetParam().drive, lettersCDZ));
}

// In the network cases Z (25) is in the mask and Y (24) in the setting, so X (23) is taken.
INSTANTIATE_TEST_SUITE_P(
    Directories, StartDirectoryTest,
    ::testing::Values(Start{L"D:\\work\\deep", 3, L"D:\\"}, Start{L"c:\\", 2, L"C:\\"},
                      Start{L"\\\\?\\D:\\long", 3, L"D:\\"},
                      Start{L"\\\\server\\share\\dir\\sub", 23, L"\\\\server\\share\\"},
                      Start{L"\\\\?\\UNC\\server\\share", 23, L"\\\\server\\share\\"}));

TEST(WindowsDrives, OnlyMappedLettersAndWindowsOwnExist) {
  WindowsDrives drives(mapOf("A=D:\\floppy"), L"D:\\", lettersCDZ);
  EXPECT_TRUE(drives.exists(driveA, lettersCDZ));
  EXPECT_TRUE(drives.exists(driveD, lettersCDZ));
  EXPECT_FALSE(drives.exists(1, lettersCDZ));
  // With all 32 bits set, only a range check can reject 26, the number after Z.
  EXPECT_FALSE(drives.exists(26, ~0u));
}

// A Windows user reads a path with doubled backslashes as another path.
TEST(WindowsDrives, AMalformedSettingQuotesItsPathsAsWindowsShowsThem) {
  try {
    mapOf("A=H:\\sized\\dir:12Q");
    FAIL() << "accepted";
  } catch (const DriveMapError& error) {
    // The C++ escapes stand for single backslashes, so a message that doubled them would not
    // match.
    EXPECT_NE(std::string(error.what()).find("\"A=H:\\sized\\dir:12Q\""), std::string::npos)
        << error.what();
  }
}

TEST(ShareRoot, IsTheServerAndShareOfANetworkPathOnly) {
  EXPECT_EQ(shareRootOf(L"\\\\srv\\data\\a\\b"), L"\\\\srv\\data");
  EXPECT_EQ(shareRootOf(L"//srv/data"), L"\\\\srv\\data");
  EXPECT_EQ(shareRootOf(L"\\\\srv"), L"");
  EXPECT_EQ(shareRootOf(L"\\\\srv\\"), L"");
  EXPECT_EQ(shareRootOf(L"D:\\srv\\data"), L"");
  // Split like a network path, this would give a server "?" and a share "D:".
  EXPECT_EQ(shareRootOf(L"\\\\?\\D:\\x"), L"");
}

}  // namespace
}  // namespace padout::platform::windows
