// Drive letters to host directories.
//
// PADOUT_DRIVES holds entries separated by ';', each LETTER=DIRECTORY or
// LETTER=DIRECTORY:SIZE, for example "A=/srv/floppy:1440K;D=/mnt/data".
// - The letter is A to Z in either case; C may be remapped, and each letter
//   may be given once. Empty entries (as after a trailing ';') are skipped.
// - A directory may itself contain ':'. The text after the last ':' is the
//   size when it is one (decimal digits, then nothing, K, M or G in either
//   case, powers of 1024); otherwise the whole text is the directory.
// - A relative directory is taken from the start directory.
// - Without a size the drive is as large as the host's file system.
// Windows directories are absolute with a letter (D:\floppy) or as a
// network path (\\server\share); there no letter is mapped unless given,
// since the host has real ones.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace padout::platform::host {

class DriveMapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MappedDrive {
  std::string root;
  // Bytes the drive holds in all, when it behaves as a disk of that size.
  std::optional<uint64_t> size;
};

enum class PathStyle { posix, windows };

class DriveMap {
 public:
  static constexpr int letters = 26;

  // On POSIX C: is the start directory unless the setting remaps it, so a
  // null setting maps C: alone. Throws DriveMapError for a malformed setting.
  static DriveMap fromEnvironment(const char* padoutDrives, std::string startDirectory,
                                  PathStyle style = PathStyle::posix);

  // 0 is A.
  const MappedDrive* find(int drive) const;
  void map(int drive, MappedDrive mapped);

 private:
  std::array<std::optional<MappedDrive>, letters> drives_;
};

}  // namespace padout::platform::host
