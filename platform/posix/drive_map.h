// Drive letters to host directories.
//
// PADOUT_DRIVES holds entries separated by ';', each LETTER=DIRECTORY or
// LETTER=DIRECTORY:SIZE, for example "A=/srv/floppy:1440K;D=/mnt/data".
// - The letter is A to Z in either case; C may be remapped, and each letter
//   may be given once. Empty entries (as after a trailing ';') are skipped.
// - A directory may itself contain ':'. The text after the last ':' is the
//   size when it is one (decimal digits, then nothing, K, M or G in either
//   case, powers of 1024). A text there that starts as a size would (a
//   digit or a sign) but is not one is refused, unless the whole value
//   names an existing directory; any other text is part of the directory.
// - A relative directory is taken from the start directory.
// - Without a size the drive is as large as the host's file system.
// - A drive with a size has its tree read at start; a tree that cannot be
//   read whole is refused, since its free space would be wrong.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace padout::platform::posix {

class DriveMapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MappedDrive {
  std::string root;
  // Bytes the drive holds in all, when it behaves as a disk of that size.
  std::optional<uint64_t> size;
  // What its tree held at start, for a drive with a size.
  uint64_t startUsage = 0;
};

class DriveMap {
 public:
  static constexpr int letters = 26;

  // C: is the start directory unless the setting remaps it. A null setting
  // maps C: alone. The drives with a size are measured. Throws
  // DriveMapError for a malformed setting or a tree that cannot be read.
  static DriveMap fromEnvironment(const char* padoutDrives, std::string startDirectory);

  // 0 is A.
  const MappedDrive* find(int drive) const;
  void map(int drive, MappedDrive mapped);
  // Reads the tree of each drive with a size; a root that is missing is
  // left for the file services to answer.
  void measureSizedDrives();

 private:
  std::array<std::optional<MappedDrive>, letters> drives_;
};

}  // namespace padout::platform::posix
