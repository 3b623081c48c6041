// How a DOS path is read, alike on every host and the in-memory machine.
#pragma once

#include <optional>
#include <string_view>

namespace padout::platform {

// 0 is A; a drive character that is not a letter names no drive.
template <typename Char>
std::optional<int> driveOfLetter(Char letter) {
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  return std::nullopt;
}

// The drive a path begins with ("E:..."), where it names one by a letter.
template <typename Char>
std::optional<int> leadingDrive(std::basic_string_view<Char> path) {
  if (path.size() < 2 || path[1] != ':') return std::nullopt;
  return driveOfLetter(path[0]);
}

// A name directly in a drive's root: the hosts serve no other, and no name
// that a host would read as more than a name (a stream after ':').
inline bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos;
}

struct DosPath {
  int drive = 0;  // 0 is A
  std::string_view name;
};

// A path to a name in a drive's root ("E:\NAME", or "\NAME" on the current
// drive): its drive and the name as written. Nothing for any other path,
// which DOS answers as a path not found.
inline std::optional<DosPath> readDosPath(std::string_view path, int currentDrive) {
  DosPath read{currentDrive, {}};
  if (path.size() >= 2 && path[1] == ':') {
    std::optional<int> drive = driveOfLetter(path[0]);
    if (!drive) return std::nullopt;
    read.drive = *drive;
    path.remove_prefix(2);
  }
  if (path.empty() || path.front() != '\\') return std::nullopt;
  path.remove_prefix(1);
  if (!isPlainName(path)) return std::nullopt;
  read.name = path;
  return read;
}

}  // namespace padout::platform
