// The room on a drive that behaves as a disk of a given size: the size less
// what its tree held at the first call on it, with the files this program
// changed counted at their present size instead.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>

namespace padout::platform::windows {

// A file as the volume knows it, whatever name it was opened by.
struct FileKey {
  uint32_t volume = 0;
  uint64_t index = 0;
  auto operator<=>(const FileKey&) const = default;
};

class SizedRoom {
 public:
  SizedRoom(uint64_t size, uint64_t startUsage) : size_(size), startUsage_(startUsage) {}

  // A file opened on the drive: `counted` is the part of its size the start
  // usage holds (none for an old fill file, which the usage leaves out).
  void opened(FileKey key, uint64_t counted, uint64_t size) {
    auto [file, isNew] = files_.try_emplace(key, File{counted, size});
    if (!isNew) file->second.size = size;
  }
  void resized(FileKey key, uint64_t size) { files_[key].size = size; }
  uint64_t sizeOf(FileKey key) const {
    auto file = files_.find(key);
    return file == files_.end() ? 0 : file->second.size;
  }

  uint64_t roomLeft() const {
    int64_t used = static_cast<int64_t>(startUsage_);
    for (const auto& [key, file] : files_) {
      used += static_cast<int64_t>(file.size) - static_cast<int64_t>(file.counted);
    }
    return used <= 0 ? size_ : size_ - std::min(size_, static_cast<uint64_t>(used));
  }
  // How far the file may grow.
  uint64_t farthest(FileKey key) const { return sizeOf(key) + roomLeft(); }

 private:
  struct File {
    uint64_t counted = 0;
    uint64_t size = 0;
  };
  uint64_t size_;
  uint64_t startUsage_;
  std::map<FileKey, File> files_;
};

}  // namespace padout::platform::windows
