#include "platform/windows/windows_text.h"

#include <windows.h>

#include <vector>

namespace padout::platform::windows {

std::wstring widened(std::string_view utf8) {
  if (utf8.empty()) return {};
  int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string narrowed(std::wstring_view wide) {
  if (wide.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                      nullptr, nullptr);
  return utf8;
}

std::optional<std::string> environmentValue(const wchar_t* name) {
  std::vector<wchar_t> value(256);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) return narrowed({value.data(), length});
    value.resize(length);
  }
}

namespace {

bool isBlank(wchar_t character) { return character == L' ' || character == L'\t'; }

// The program's name ends at its closing quote or at the first blank; no
// backslash in it is special.
size_t programNameEnd(std::wstring_view line) {
  if (!line.empty() && line.front() == L'"') {
    size_t closing = line.find(L'"', 1);
    return closing == std::wstring_view::npos ? line.size() : closing + 1;
  }
  size_t end = 0;
  while (end < line.size() && !isBlank(line[end])) ++end;
  return end;
}

// One argument from `at`, which it moves past: 2n backslashes and a quote
// are n backslashes and a quote that opens or closes, 2n+1 are n and a
// quote kept; other backslashes stay as they are.
std::wstring nextArgument(std::wstring_view line, size_t& at) {
  std::wstring argument;
  bool quoted = false;
  while (at < line.size() && (quoted || !isBlank(line[at]))) {
    size_t backslashes = 0;
    while (at < line.size() && line[at] == L'\\') {
      ++backslashes;
      ++at;
    }
    if (at < line.size() && line[at] == L'"') {
      argument.append(backslashes / 2, L'\\');
      ++at;
      if (backslashes % 2 == 1) {
        argument += L'"';
      } else if (quoted && at < line.size() && line[at] == L'"') {
        // A doubled quote inside quotes is one, and closes them.
        argument += L'"';
        ++at;
        quoted = false;
      } else {
        quoted = !quoted;
      }
      continue;
    }
    argument.append(backslashes, L'\\');
    if (at < line.size() && (quoted || !isBlank(line[at]))) argument += line[at++];
  }
  return argument;
}

}  // namespace

std::vector<std::wstring> argumentsOf(std::wstring_view commandLine) {
  std::vector<std::wstring> arguments;
  size_t at = programNameEnd(commandLine);
  while (true) {
    while (at < commandLine.size() && isBlank(commandLine[at])) ++at;
    if (at == commandLine.size()) return arguments;
    arguments.push_back(nextArgument(commandLine, at));
  }
}

std::wstring currentDirectory() {
  DWORD length = GetCurrentDirectoryW(0, nullptr);
  std::wstring directory(length, L'\0');
  length = GetCurrentDirectoryW(length, directory.data());
  directory.resize(length);
  return directory;
}

}  // namespace padout::platform::windows
