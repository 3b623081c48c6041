/*
 * Checks readDosPath against a table of accepted and refused paths, then leadingDrive on narrow
 * and wide text.
 */
#include "platform/shared/dos_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace padout::platform {
namespace {

// No row names C by letter, so a drive of 2 can only come from this fallback.
constexpr int current = 2;

struct PathCase {
  // A view carries its own length, so one row can hold a null character: its 6 counts E, colon,
  // backslash, A, the null and B.
  std::string_view path;
  std::optional<int> drive;  // nothing: path not found
  std::string_view name;
};

TEST(DosPathTest, ReadsOnlyANameInADrivesRoot) {
  const PathCase cases[] = {
      {"E:\\FILL$$$$.UP", 4, "FILL$$$$.UP"},
      {"e:\\fill", 4, "fill"},
      {"\\NAME", current, "NAME"},
      {"Z:\\A.B", 25, "A.B"},
      {"E:NAME", std::nullopt, {}},
      {"NAME", std::nullopt, {}},
      {"1:\\NAME", std::nullopt, {}},
      {"E:\\", std::nullopt, {}},
      {"E:\\SUB\\NAME", std::nullopt, {}},
      {"E:\\SUB/NAME", std::nullopt, {}},
      {"E:\\NAME:STREAM", std::nullopt, {}},
      {"E:\\..", std::nullopt, {}},
      {"E:\\.", std::nullopt, {}},
      {std::string_view("E:\\A\0B", 6), std::nullopt, {}},
      {"", std::nullopt, {}},
  };
  for (const PathCase& path : cases) {
    SCOPED_TRACE(path.path);
    std::optional<DosPath> read = readDosPath(path.path, current);
    // A mismatch ends the whole test here, so neither optional is dereferenced empty below.
    ASSERT_EQ(read.has_value(), path.drive.has_value());
    if (!read) continue;
    EXPECT_EQ(read->drive, *path.drive);
    EXPECT_EQ(read->name, path.name);
  }
}

TEST(DosPathTest, ALeadingDriveIsALetterBeforeAColonInEitherWidth) {
  EXPECT_EQ(leadingDrive(std::string_view("c:\\x")), 2);
  EXPECT_EQ(leadingDrive(std::wstring_view(L"D:")), 3);
  EXPECT_EQ(leadingDrive(std::wstring_view(L"\\\\server\\share")), std::nullopt);
  // '@' comes just before 'A' in ASCII, which tests the lower edge of the letter range.
  EXPECT_EQ(leadingDrive(std::string_view("@:\\")), std::nullopt);
  EXPECT_EQ(leadingDrive(std::string_view("C")), std::nullopt);
}

}  // namespace
}  // namespace padout::platform
