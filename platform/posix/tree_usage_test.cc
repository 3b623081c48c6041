/*
 * Builds real trees in temporary directories and checks what treeUsage makes of them: the sum it
 * returns, or the directory and errno value it throws. A tree is finished before a descriptor
 * limit is set, since building it takes descriptors too. The tree too deep for a path is made and
 * removed through descriptors, level by level.
 */
#include "platform/posix/tree_usage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/descriptor_limit.h"
#include "tests/fill_name.h"
#include "tests/temp_dir.h"

namespace padout::platform::posix {
namespace {

using TempDirectory = tests::TempDir;

namespace fs = std::filesystem;

void put(const fs::path& path, size_t bytes) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the file has its full size before
  // the walk reads it.
  std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

TEST(TreeUsage, CountsEachRegularFileOnceAndLeavesOutAnOldFillInTheRoot) {
  TempDirectory tree;
  TempDirectory outside;
  put(tree / "a", 100);
  put(tree / "sub" / "b", 20);
  put(tree / "sub" / "deeper" / "fill$$$$.up", 3);  // not in the root: counted
  put(tree / "fill$$$$.up", 5000);
  fs::create_hard_link(tree / "a", tree / "sub" / "a-again");
  put(outside / "big", 9000);
  fs::create_symlink(outside / "big", tree / "link");
  fs::create_directory_symlink(outside.path(), tree / "dirlink");
  ASSERT_EQ(mkfifo((tree / "fifo").c_str(), 0666), 0);

  // 100 for a, 20 for b and 3 for the deeper fill: a-again shares a's inode, and the links and the
  // fifo are not regular files.
  EXPECT_EQ(treeUsage(tree.path(), fillName), 123u);
}

TEST(TreeUsage, ReadsADeepTreeWithOneDescriptorToSpare) {
  TempDirectory tree;
  fs::path deep = tree.path();
  // 300 levels, so a walk that kept each parent open would run out under the limit below.
  for (int level = 0; level < 300; ++level) deep /= "d";
  put(deep / "data", 60000);
  DescriptorLimit limit(1);

  EXPECT_EQ(treeUsage(tree.path(), fillName), 60000u);
}

TEST(TreeUsage, NoDescriptorLeftRefusesNamingTheDirectory) {
  TempDirectory tree;
  put(tree / "a", 1);
  DescriptorLimit limit(0);
  try {
    treeUsage(tree.path(), fillName);
    FAIL() << "counted without reading";
  } catch (const UnreadableTree& unreadable) {
    EXPECT_EQ(unreadable.directory, tree.path());
    EXPECT_EQ(unreadable.error, EMFILE);
  }
}

// Below a path too long to open, nothing can be read: refused there.
TEST(TreeUsage, ADirectoryBeyondTheLongestPathIsRefusedByName) {
  TempDirectory tree;
  const std::string longName(200, 'n');
  std::vector<int> levels{open(tree.path().c_str(), O_RDONLY | O_DIRECTORY)};
  std::string path = tree.path();
  while (path.size() <= PATH_MAX) {
    // Made relative to the parent's descriptor, so the call sees a 200-byte name and not the
    // growing path.
    ASSERT_EQ(mkdirat(levels.back(), longName.c_str(), 0755), 0);
    levels.push_back(openat(levels.back(), longName.c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_GE(levels.back(), 0);
    path += "/" + longName;
  }
  std::string tooLong = path;

  try {
    treeUsage(tree.path(), fillName);
    ADD_FAILURE() << "counted without reading";
  } catch (const UnreadableTree& unreadable) {
    // The walk finds this directory through its parent's descriptor and queues it; the error comes
    // when it is opened by its full path.
    EXPECT_EQ(unreadable.directory, tooLong);
    EXPECT_EQ(unreadable.error, ENAMETOOLONG);
  }
  // Taken apart from the bottom, as no path reaches it.
  for (size_t level = levels.size() - 1; level > 0; --level) {
    close(levels[level]);
    EXPECT_EQ(unlinkat(levels[level - 1], longName.c_str(), AT_REMOVEDIR), 0);
  }
  close(levels.front());
}

}  // namespace
}  // namespace padout::platform::posix
