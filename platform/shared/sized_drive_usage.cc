/*
 * Measures what the sized drives hold and works out how far an open file may grow.
 * measureSizedDrives fills in the start usage; SizedDriveUsage then keeps a map of opened files
 * for each drive and derives the room left afresh at each question from the start usage and those
 * files. So track() must come before a file's growth is reported, or what the start counted of it
 * is missed.
 */
#include "platform/shared/sized_drive_usage.h"

#include <algorithm>

#include "platform/case_mapping.h"

namespace padout::platform {

namespace {

[[noreturn]] void rejectUnreadable(int drive, const UnreadableTree& unreadable,
                                   const HostTree& tree) {
  std::string letter(1, static_cast<char>('A' + drive));
  throw DriveMapError("PADOUT_DRIVES: drive " + letter + ": cannot read \"" +
                      shownEscaped(unreadable.directory, tree.backslashSeparates) + "\" (" +
                      tree.describe(unreadable.error) + "), so its free space is not known");
}

}  // namespace

void measureSizedDrives(DriveMap& drives, std::string_view fillFileName, const HostTree& tree) {
  for (int drive = 0; drive < DriveMap::letters; ++drive) {
    MappedDrive* mapped = drives.find(drive);
    if (mapped == nullptr || !mapped->size) continue;
    // Raised here because track() compares it with the raised name.
    mapped->usageLeavesOut = raisedLetters(fillFileName);
    if (tree.isMissing(drive, mapped->root)) continue;
    try {
      mapped->startUsage = tree.usage(drive, mapped->root, mapped->usageLeavesOut);
    } catch (const UnreadableTree& unreadable) {
      rejectUnreadable(drive, unreadable, tree);
    }
  }
}

bool SizedDriveUsage::isSized(int drive) const {
  const MappedDrive* mapped = drives_.find(drive);
  // The optional is tested, not its value, so a size of 0 still counts as sized.
  return mapped != nullptr && mapped->size;
}

void SizedDriveUsage::track(int drive, FileId file, const std::string& name,
                            std::optional<uint64_t> sizeFound, uint64_t size) {
  auto [tracked, isNew] = files_[drive].try_emplace(file);
  // The start usage counted what the tree held, the file it leaves out
  // apart; a drive never measured counted nothing.
  const std::string& leftOut = drives_.find(drive)->usageLeavesOut;
  if (isNew && sizeFound && !leftOut.empty() && raisedLetters(name) != leftOut) {
    tracked->second.inStartUsage = *sizeFound;
  }
  tracked->second.size = size;
}

uint64_t SizedDriveUsage::farthest(int drive, FileId file) {
  // roomLeft() has already taken off the file's present size, so that is added back.
  return files_[drive][file].size + roomLeft(drive);
}

void SizedDriveUsage::grewTo(int drive, FileId file, uint64_t end) {
  uint64_t& size = files_[drive][file].size;
  size = std::max(size, end);
}

void SizedDriveUsage::setSize(int drive, FileId file, uint64_t size) {
  files_[drive][file].size = size;
}

uint64_t SizedDriveUsage::roomLeft(int drive) const {
  const MappedDrive& mapped = *drives_.find(drive);
  // Files this program changed count at their present size instead.
  auto used = static_cast<int64_t>(mapped.startUsage);
  // Signed, as a file may have shrunk: start 300, counted 100, now 0 gives 200 used.
  for (const auto& [id, file] : files_[drive]) {
    used += static_cast<int64_t>(file.size) - static_cast<int64_t>(file.inStartUsage);
  }
  uint64_t size = *mapped.size;
  // Negative use gives the whole size; use beyond it, such as 1200 of 1000, gives 0.
  return used <= 0 ? size : size - std::min(size, static_cast<uint64_t>(used));
}

}  // namespace padout::platform
