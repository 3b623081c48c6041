// What a drive's directory tree holds at start, read whole or not at all:
// a drive with a size whose tree is only partly read would get more room
// than it has.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace padout::platform::posix {

// The name the fill file is created with. DOS matches names with letters
// a to z raised, so any case of it in a drive's root is the fill file.
inline constexpr std::string_view fillFileName = "FILL$$$$.UP";

std::string upperName(std::string_view name);

// The first directory of the tree that could not be read, and why.
struct UnreadableTree {
  std::string directory;
  int error = 0;
};

// Bytes of the regular files in the tree under `root`: each file once,
// however many names it has; symbolic links not followed; an old fill file
// in the root left out, since the fill cuts it. Holds one descriptor at a
// time, however deep the tree. Throws UnreadableTree.
uint64_t treeUsage(const std::string& root);

}  // namespace padout::platform::posix
