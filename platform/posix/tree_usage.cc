#include "platform/posix/tree_usage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/case_mapping.h"

namespace padout::platform::posix {

namespace {

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

std::string joined(const std::string& directory, const char* name) {
  return directory.ends_with('/') ? directory + name : directory + '/' + name;
}

[[noreturn]] void unreadable(const std::string& directory, int error) {
  throw UnreadableTree{directory, error};
}

// Directories are read by path, one at a time, so the depth of the tree
// never costs descriptors.
class TreeWalk {
 public:
  // With `rootFd` the tree is read from that descriptor, `root` only names
  // it; else from the name.
  TreeWalk(const std::string& root, std::string_view leftOut, int rootFd = -1)
      : root_(root), leftOut_(raisedLetters(leftOut)), rootFd_(rootFd) {
    pending_.push_back(root);
  }

  uint64_t total() {
    while (!pending_.empty()) {
      std::string directory = std::move(pending_.back());
      pending_.pop_back();
      readDirectory(directory);
    }
    return bytes_;
  }

 private:
  // The root may be reached through a symbolic link; nothing below it is.
  // Null for a directory that is gone, or is a link now, since it was listed.
  Directory openDirectory(const std::string& directory) {
    bool isRoot = directory == root_;
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot ? 0 : O_NOFOLLOW);
    int fd = rootFd_ < 0 ? ::open(directory.c_str(), flags)
             : isRoot    ? fcntl(rootFd_, F_DUPFD_CLOEXEC, 0)
                         : openat(rootFd_, belowRoot(directory).c_str(), flags);
    if (fd < 0 && !isRoot && (errno == ENOENT || errno == ELOOP)) return nullptr;
    if (fd < 0) unreadable(directory, errno);
    Directory opened(fdopendir(fd));
    if (!opened) {
      int error = errno;
      ::close(fd);
      unreadable(directory, error);
    }
    // A copy of the root's descriptor shares its position.
    rewinddir(opened.get());
    return opened;
  }

  std::string belowRoot(const std::string& directory) const {
    return directory.substr(root_.size() + (root_.ends_with('/') ? 0 : 1));
  }

  void readDirectory(const std::string& directory) {
    Directory opened = openDirectory(directory);
    if (!opened) return;
    struct stat own {};
    if (fstat(dirfd(opened.get()), &own) != 0) unreadable(directory, errno);
    // A bind mount can bring a directory back inside itself.
    if (!visitedDirectories_.insert({own.st_dev, own.st_ino}).second) return;
    for (;;) {
      errno = 0;
      dirent* entry = readdir(opened.get());
      if (entry == nullptr) {
        if (errno != 0) unreadable(directory, errno);
        return;
      }
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      countEntry(opened.get(), directory, entry->d_name);
    }
  }

  void countEntry(DIR* opened, const std::string& directory, const char* name) {
    struct stat status {};
    if (fstatat(dirfd(opened), name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return;  // gone since it was listed
      unreadable(directory, errno);
    }
    if (S_ISDIR(status.st_mode)) {
      pending_.push_back(joined(directory, name));
      return;
    }
    if (!S_ISREG(status.st_mode)) return;
    if (directory == root_ && raisedLetters(name) == leftOut_) return;
    if (status.st_nlink > 1 && !countedFiles_.insert({status.st_dev, status.st_ino}).second) {
      return;
    }
    bytes_ += static_cast<uint64_t>(status.st_size);
  }

  const std::string& root_;
  const std::string leftOut_;
  const int rootFd_;
  std::vector<std::string> pending_;
  std::set<FileId> visitedDirectories_;
  std::set<FileId> countedFiles_;
  uint64_t bytes_ = 0;
};

}  // namespace

uint64_t treeUsage(const std::string& root, std::string_view leftOut) {
  return TreeWalk(root, leftOut).total();
}

uint64_t treeUsageAt(int rootFd, const std::string& root, std::string_view leftOut) {
  return TreeWalk(root, leftOut, rootFd).total();
}

}  // namespace padout::platform::posix
