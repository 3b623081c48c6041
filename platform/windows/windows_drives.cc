/*
 * Turns a drive setting into a drive map, measures the trees behind sized drives, and settles
 * which letter the current directory counts as. The small path and tree functions are handed to
 * the shared mapping and measuring code through two tables, windowsPaths and windowsTree. Setting
 * text is parsed first and measured second; the finished map then goes to WindowsDrives, which may
 * add one mapping for a network share before root() turns letters into directories.
 */
#include "platform/windows/windows_drives.h"

#include <windows.h>

#include <utility>

#include "platform/case_mapping.h"
#include "platform/shared/dos_path.h"
#include "platform/shared/sized_drive_usage.h"
#include "platform/windows/windows_text.h"

namespace padout::platform::windows {

namespace {

constexpr int driveC = 2;

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Turns \\?\C:\work into C:\work so that the drive letter leads. The UNC form stays whole because
// shareRootOf reads it itself.
std::wstring_view withoutLongPrefix(std::wstring_view path) {
  if (path.starts_with(L"\\\\?\\") && !path.starts_with(L"\\\\?\\UNC\\")) path.remove_prefix(4);
  return path;
}

// treeUsage appends its * and child names directly, so a directory must pass through here first.
std::wstring withSeparator(std::wstring directory) {
  if (directory.empty() || !isSeparator(directory.back())) directory += L'\\';
  return directory;
}

// A letter of its own (E: is that drive's root), or a network path.
bool isAbsolutePath(std::string_view path) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 2 && path[1] == ':') return true;
  return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

std::string joinedPath(const std::string& directory, std::string_view name) {
  bool ends = !directory.empty() && (directory.back() == '\\' || directory.back() == '/');
  return directory + (ends ? "" : "\\") + std::string(name);
}

bool isDirectoryPath(const std::string& path) {
  DWORD attributes = GetFileAttributesW(widened(path).c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
  // as a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

constexpr HostPaths windowsPaths{&isAbsolutePath, &joinedPath, &isDirectoryPath, false, true};

// Bytes of the plain files in the tree, reparse points neither counted nor
// followed, the file named `leftOut` (raised) in the root left out.
uint64_t treeUsage(const std::wstring& directory, const std::string* leftOut) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileExW((directory + L"*").c_str(), FindExInfoBasic, &entry,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    // A drive's root has no "." entry: empty, it has nothing to find.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return 0;
    throw UnreadableTree{narrowed(directory), static_cast<int>(GetLastError())};
  }
  uint64_t usage = 0;
  do {
    std::wstring_view name = entry.cFileName;
    if (name == L"." || name == L".." || (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      // In a do-while this still runs FindNextFileW, so the search moves on.
      continue;
    }
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Null below the root: a file of the same name in a subdirectory is counted.
      usage += treeUsage(directory + std::wstring(name) + L"\\", nullptr);
    } else if (leftOut == nullptr || raisedLetters(narrowed(name)) != *leftOut) {
      // Widened before the shift, which would overflow 32 bits: high 1 and low 5 give 4294967301.
      usage += (uint64_t{entry.nFileSizeHigh} << 32) | entry.nFileSizeLow;
    }
  } while (FindNextFileW(search, &entry));
  // Read before FindClose, which may change the last error.
  DWORD ended = GetLastError();
  FindClose(search);
  // Any other ending means a listing cut short, whose sum would be too small.
  if (ended != ERROR_NO_MORE_FILES) {
    throw UnreadableTree{narrowed(directory), static_cast<int>(ended)};
  }
  return usage;
}

bool isMissing(int, const std::string& root) { return !isDirectoryPath(root); }

uint64_t rootUsage(int, const std::string& root, std::string_view leftOut) {
  std::string raised(leftOut);
  return treeUsage(withSeparator(widened(root)), &raised);
}

// The code round-trips through the int it was kept in.
std::string describedError(int error) {
  // A code above the int range is kept as a negative number; the cast prints -1 as 4294967295.
  return "error " + std::to_string(static_cast<DWORD>(error));
}

const HostTree windowsTree{&isMissing, &rootUsage, &describedError, true};

}  // namespace

// A root that does not exist is left for the file services to answer as a
// path not found.
DriveMap measuredDrivesFromSetting(const char* padoutDrives, const std::string& startDirectory,
                                   std::string_view fillFileName) {
  DriveMap drives = DriveMap::fromSetting(padoutDrives, startDirectory, windowsPaths);
  measureSizedDrives(drives, fillFileName, windowsTree);
  return drives;
}

std::wstring shareRootOf(std::wstring_view path) {
  std::wstring_view rest;
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    rest = path.substr(8);
  } else if (path.size() > 2 && isSeparator(path[0]) && isSeparator(path[1]) && path[2] != L'?') {
    rest = path.substr(2);
  } else {
    return {};
  }
  size_t server = 0;
  while (server < rest.size() && !isSeparator(rest[server])) ++server;
  size_t share = server + 1;
  while (share < rest.size() && !isSeparator(rest[share])) ++share;
  if (server == 0 || share > rest.size() || share == server + 1) return {};
  std::wstring root = L"\\\\" + std::wstring(rest.substr(0, server)) + L"\\" +
                      std::wstring(rest.substr(server + 1, share - server - 1));
  return root;
}

WindowsDrives::WindowsDrives(DriveMap map, std::wstring_view currentDirectory,
                             uint32_t logicalDrives)
    : map_(std::move(map)) {
  std::wstring_view directory = withoutLongPrefix(currentDirectory);
  if (std::optional<int> drive = leadingDrive(directory)) {
    currentDrive_ = static_cast<uint8_t>(*drive);
    return;
  }
  std::wstring share = shareRootOf(directory);
  if (share.empty()) {
    currentDrive_ = driveC;
    return;
  }
  currentDrive_ = DriveMap::letters - 1;
  // Runs downwards and stops at D:, so A: to C: are never picked by the search.
  for (int drive = DriveMap::letters - 1; drive > driveC; --drive) {
    if ((logicalDrives & (1u << drive)) == 0 && map_.find(drive) == nullptr) {
      currentDrive_ = static_cast<uint8_t>(drive);
      break;
    }
  }
  // Mapped without a size, so root() answers the share for this letter.
  map_.map(currentDrive_, {narrowed(share), std::nullopt});
}

std::wstring WindowsDrives::root(int drive) const {
  // A mapping wins over a real drive of the same letter; unmapped, 3 gives D:\.
  if (const MappedDrive* found = map_.find(drive)) return withSeparator(widened(found->root));
  return {static_cast<wchar_t>(L'A' + drive), L':', L'\\'};
}

}  // namespace padout::platform::windows
