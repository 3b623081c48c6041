// The command line split as Windows' own splitter splits it.
#include "platform/windows/windows_text.h"

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace padout::platform::windows {
namespace {

// The list starts at index 1 because argumentsOf leaves out the program's name. The array and its
// strings are one block that LocalFree releases, so each string is copied first; a failed split
// yields an empty list.
std::vector<std::wstring> windowsSplit(const std::wstring& line) {
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> arguments;
  for (int index = 1; split != nullptr && index < count; ++index) arguments.push_back(split[index]);
  LocalFree(split);
  return arguments;
}

TEST(CommandLineTest, SplitsAsWindowsDoes) {
  const std::wstring lines[] = {
      L"padout.exe",
      L"padout.exe /N:5 /D:T",
      L"padout.exe   /N:5\t\t/D:T   ",
      L"\"C:\\Program Files\\padout.exe\" /N:5",
      L"\"C:\\odd\\\"padout.exe /N:5",
      L"\"C:\\unclosed name",
      L"C:\\tools\\padout.exe a\\\\b c\\",
      L"p \"a b\" c",
      L"p a\\\"b a\\\\\"b\" c a\\\\\\\"b",
      L"p \"a\\\\\" b",
      L"p \"a\"\"b\" \"\"\"\" \"\"\"\"\"\"",
      L"p \"\" x \"\"",
      L"p \"unclosed  arg",
      L"p ab\"c d\"e\\f",
      L"p \"\"a\"\" b\"c\"d",
      L"p \"a\"\"\"b\" c",
      L"p a\"\"\"b \"a\\\\\"\"b\" \"\\\"\" x",
      L"p \\\\server\\share \"\\\\server\\with space\\\\\"",
  };
  // Windows itself supplies the expected result, so a new case needs only its line. For example,
  // a\\"b" gives a\b: two backslashes halve to one and the quote opens.
  for (const std::wstring& line : lines) {
    SCOPED_TRACE(narrowed(line));
    EXPECT_EQ(argumentsOf(line), windowsSplit(line));
  }
}

}  // namespace
}  // namespace padout::platform::windows
