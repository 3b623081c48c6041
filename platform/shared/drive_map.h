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
// - A drive with a size has its tree read at start by the host; a tree
//   that cannot be read whole is refused, since its free space would be
//   wrong.
// The syntax is the same on every host; what a directory's name looks like
// is the host's (HostPaths).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace padout::platform {

class DriveMapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MappedDrive {
  std::string root;
  // Bytes the drive holds in all, when it behaves as a disk of that size.
  std::optional<uint64_t> size;
  // For a drive with a size, once the host has measured it: what its tree
  // held at start, and the name (a to z raised) of the file in its root
  // that this leaves out, the fill file, which the fill cuts.
  uint64_t startUsage = 0;
  std::string usageLeavesOut{};
};

// What the setting's syntax needs to know of the host's directory names.
// Plain functions, so that reading the setting needs nothing from the
// process, not even a descriptor.
struct HostPaths {
  bool (*isAbsolute)(std::string_view path);
  std::string (*joined)(const std::string& directory, std::string_view name);
  bool (*isDirectory)(const std::string& path);
  // A host without letters of its own has C: stand for the start
  // directory; one with real letters maps none unless given.
  bool startDirectoryIsC = true;
  // Where the backslash separates a path's names, messages show it as it
  // stands; elsewhere it is escaped like a quote.
  bool backslashSeparates = false;
};

class DriveMap {
 public:
  static constexpr int letters = 26;

  // C: is the start directory unless the setting remaps it (where the host
  // has it so), and a null setting maps C: alone. Throws DriveMapError for a malformed setting. The
  // drives with a size are left for the host to measure.
  static DriveMap fromSetting(const char* padoutDrives, const std::string& startDirectory,
                              const HostPaths& paths);

  // 0 is A.
  const MappedDrive* find(int drive) const;
  MappedDrive* find(int drive);
  void map(int drive, MappedDrive mapped);

 private:
  std::array<std::optional<MappedDrive>, letters> drives_;
};

// Text from the environment as a line may show it: control characters and
// bytes that are not UTF-8 written as \xHH, so that nothing in it can drive
// the terminal. A backslash is escaped too unless `backslashSeparates`.
std::string shownEscaped(std::string_view text, bool backslashSeparates = false);

}  // namespace padout::platform
