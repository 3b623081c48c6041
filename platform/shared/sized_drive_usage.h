// The drives with a size: what each tree held at start, read whole or not
// at all, and the space left while the files this program opened grow. A
// host passes in only how its tree is walked.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shared/drive_map.h"

namespace padout::platform {

// A file as its volume knows it, whatever name it was opened by.
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;
  auto operator<=>(const FileId&) const = default;
};

// The first directory of a tree that could not be read, and the host's
// error code for why.
struct UnreadableTree {
  std::string directory;
  int error = 0;
};

// How a host reads a drive's tree.
struct HostTree {
  // A root that does not exist, or is no directory: left for the file
  // services to answer as a path not found.
  std::function<bool(int drive, const std::string& root)> isMissing;
  // Bytes of the files in the tree of the drive, whose root `root` names,
  // each once, links not followed, the file in the root named `leftOut`
  // (raised) left out. Throws UnreadableTree.
  std::function<uint64_t(int drive, const std::string& root, std::string_view leftOut)> usage;
  // The host's words for an error code.
  std::function<std::string(int error)> describe;
  // Where the backslash separates a path's names, the refusal shows it as
  // it stands.
  bool backslashSeparates = false;
};

// Reads the tree of each drive with a size, the file named `fillFileName`
// in its root left out: an old fill file, which the fill cuts. Throws
// DriveMapError for a tree that cannot be read whole, since a drive whose
// tree is only partly read would get more room than it has.
void measureSizedDrives(DriveMap& drives, std::string_view fillFileName, const HostTree& tree);

// The files this program opened on drives with a size: a drive fills up as
// a disk of that size would.
class SizedDriveUsage {
 public:
  explicit SizedDriveUsage(const DriveMap& drives) : drives_(drives) {}

  bool isSized(int drive) const;
  // A file just opened: `name` and `sizeFound` as the directory held it,
  // `size` once opened (and cut).
  void track(int drive, FileId file, const std::string& name, std::optional<uint64_t> sizeFound,
             uint64_t size);
  // How far the file may grow before the drive is full.
  uint64_t farthest(int drive, FileId file);
  void grewTo(int drive, FileId file, uint64_t end);
  void setSize(int drive, FileId file, uint64_t size);

 private:
  struct TrackedFile {
    uint64_t inStartUsage = 0;  // the part of its size the start usage counted
    uint64_t size = 0;
  };
  uint64_t roomLeft(int drive) const;

  const DriveMap& drives_;
  std::array<std::map<FileId, TrackedFile>, DriveMap::letters> files_;
};

}  // namespace padout::platform
