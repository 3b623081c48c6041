#include "platform/windows/windows_drives.h"

#include <utility>

#include "platform/windows/windows_text.h"

namespace padout::platform::windows {

namespace {

constexpr int driveC = 2;

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

int letterDrive(wchar_t letter) {
  if (letter >= L'A' && letter <= L'Z') return letter - L'A';
  if (letter >= L'a' && letter <= L'z') return letter - L'a';
  return -1;
}

std::wstring_view withoutLongPrefix(std::wstring_view path) {
  if (path.starts_with(L"\\\\?\\") && !path.starts_with(L"\\\\?\\UNC\\")) path.remove_prefix(4);
  return path;
}

std::wstring withSeparator(std::wstring directory) {
  if (directory.empty() || !isSeparator(directory.back())) directory += L'\\';
  return directory;
}

}  // namespace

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

WindowsDrives::WindowsDrives(host::DriveMap map, std::wstring_view currentDirectory,
                             uint32_t logicalDrives)
    : map_(std::move(map)) {
  std::wstring_view directory = withoutLongPrefix(currentDirectory);
  if (directory.size() >= 2 && directory[1] == L':' && letterDrive(directory[0]) >= 0) {
    currentDrive_ = static_cast<uint8_t>(letterDrive(directory[0]));
    return;
  }
  std::wstring share = shareRootOf(directory);
  if (share.empty()) {
    currentDrive_ = driveC;
    return;
  }
  currentDrive_ = host::DriveMap::letters - 1;
  for (int drive = host::DriveMap::letters - 1; drive > driveC; --drive) {
    if ((logicalDrives & (1u << drive)) == 0 && map_.find(drive) == nullptr) {
      currentDrive_ = static_cast<uint8_t>(drive);
      break;
    }
  }
  map_.map(currentDrive_, {narrowed(share), std::nullopt});
}

std::wstring WindowsDrives::root(int drive) const {
  if (const host::MappedDrive* found = map_.find(drive)) return withSeparator(widened(found->root));
  return {static_cast<wchar_t>(L'A' + drive), L':', L'\\'};
}

}  // namespace padout::platform::windows
