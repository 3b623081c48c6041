// What a drive's directory tree holds at start, read whole or not at all:
// a drive with a size whose tree is only partly read would get more room
// than it has.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/shared/sized_drive_usage.h"

namespace padout::platform::posix {

// Bytes of the regular files in the tree under `root`: each file once,
// however many names it has; symbolic links not followed; the file in the
// root named `leftOut` (matched as DOS matches names, in any case) left
// out: an old fill file, which the fill cuts. Holds one descriptor at a
// time, however deep the tree. Throws UnreadableTree.
uint64_t treeUsage(const std::string& root, std::string_view leftOut);
// The same, the tree read from the root's descriptor, which `root` names.
uint64_t treeUsageAt(int rootFd, const std::string& root, std::string_view leftOut);

}  // namespace padout::platform::posix
