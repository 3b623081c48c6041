/*
 * Checks PosixDos through its DOS calls and then looks at what they left on the host: names,
 * bytes, descriptors and the critical errors a handler received. The fixtures build the layer at
 * its first use, so drives, printer and write mode have to be set before that. Full and failing
 * drives come from tmpfs and ext4 mounts, whose tests are skipped where the mount cannot be made,
 * and from InjectedDrive, which swaps entries of the systemCalls table. The write-ahead tests
 * replay one list of calls with writing ahead on and off and compare answers and bytes.
 */
#include "platform/posix/posix_dos.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/system_calls.h"
#include "platform/shared/vector_table.h"
#include "tests/dos_contract.h"
#include "tests/dos_doubles.h"
#include "tests/file_content.h"
#include "tests/file_size_limit.h"
#include "tests/fill_name.h"
#include "tests/temp_dir.h"

namespace padout::platform::posix {
namespace {

namespace fs = std::filesystem;

// Drives are numbered from A as 0, so C is 2 and D is 3. The drive map, the critical error's drive
// and a file's device information use the same numbers.
constexpr int driveC = 2;
constexpr int driveD = 3;
constexpr std::string_view fillOnC = "C:\\FILL$$$$.UP";
constexpr std::string_view fillOnD = "D:\\FILL$$$$.UP";
constexpr uint16_t invalidHandle = 6;
// What a call answers after a critical error when no handler is installed; with a handler that
// answers fail it is failOnCriticalError instead.
constexpr uint16_t generalFailure = 0x1F;
constexpr uint16_t failOnCriticalError = 0x53;

using tests::fileContent;
using tests::namesIn;
using tests::putFile;

// The iterator's own descriptor is in the listing too, so the number is one too high each time.
// Only the difference between two calls means anything.
int openDescriptors() {
  return static_cast<int>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

using TempDirectory = tests::TempDir;

// A tmpfs of its own, for what only a real file system answers.
class ScratchMount {
 public:
  // Mounting needs privileges. A refusal only leaves mounted_ false, and the tests that need the
  // mount then skip themselves.
  explicit ScratchMount(const std::string& options) {
    mounted_ = mount("tmpfs", directory_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  // The detaching unmount works even while something in the mount is still open. This body runs
  // before directory_ is destroyed, so the mount is off the directory by then.
  ~ScratchMount() {
    if (mounted_) umount2(directory_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // A remount keeps what the tmpfs holds, so a file put there before can still be read afterwards.
  // It fails while a file in the mount is open for writing.
  bool makeReadOnly() {
    return mount(nullptr, directory_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  const std::string& path() const { return directory_.path(); }
  fs::path operator/(const std::string& name) const { return directory_ / name; }

 private:
  TempDirectory directory_;
  bool mounted_ = false;
};

// A drive made in-process: the host's calls, with the ones that meet the
// drive put in the table's place. The file it holds takes bytes up to
// `capacity`, and the drive's room is what the file leaves of it; set, an
// error fails every write, cut, commit or writing open from then on.
class InjectedDrive {
 public:
  static constexpr uint64_t unlimited = std::numeric_limits<uint64_t>::max();

  // Each exchange puts a replacement into the table and returns the entry it displaced, in one
  // step. The initialisers have to follow the order of the fields in Saved, which the destructor
  // puts back one by one.
  InjectedDrive()
      : saved_{
            systemCalls.openat.exchange(&openat),       systemCalls.write.exchange(&write),
            systemCalls.pwrite.exchange(&pwrite),       systemCalls.ftruncate.exchange(&ftruncate),
            systemCalls.fdatasync.exchange(&fdatasync), systemCalls.fstatvfs.exchange(&fstatvfs)} {
    // The settings are static and outlive the object, so each new drive starts by clearing what
    // the last test left. A test therefore sets them after the construction.
    capacity = unlimited;
    writeError = commitError = openError = createError = 0;
  }
  ~InjectedDrive() {
    systemCalls.openat = saved_.openat;
    systemCalls.write = saved_.write;
    systemCalls.pwrite = saved_.pwrite;
    systemCalls.ftruncate = saved_.ftruncate;
    systemCalls.fdatasync = saved_.fdatasync;
    systemCalls.fstatvfs = saved_.fstatvfs;
  }
  InjectedDrive(const InjectedDrive&) = delete;
  InjectedDrive& operator=(const InjectedDrive&) = delete;

  // The replacements are plain functions without an object, so their settings have to be static.
  // They are atomic because a test may change them while a write-ahead thread is inside one of the
  // calls.
  static inline std::atomic<uint64_t> capacity{unlimited};
  static inline std::atomic<int> writeError{0};
  static inline std::atomic<int> commitError{0};
  static inline std::atomic<int> openError{0};    // an open for writing
  static inline std::atomic<int> createError{0};  // a new entry

 private:
  struct Saved {
    SystemCalls::Openat openat;
    SystemCalls::Write write;
    SystemCalls::Pwrite pwrite;
    SystemCalls::Ftruncate ftruncate;
    SystemCalls::Fdatasync fdatasync;
    SystemCalls::Fstatvfs fstatvfs;
  };

  // Fails as a system call does, with -1 and errno set, so the callers' own error handling is what
  // gets tested.
  static int failWith(int error) {
    errno = error;
    return -1;
  }
  // What fits of `count` bytes at `offset`: nothing is ENOSPC.
  static size_t fitting(uint64_t offset, size_t count) {
    // The comparison keeps the unsigned subtraction from wrapping when the offset lies past the
    // capacity. With a capacity of 1000, 512 bytes at offset 900 fit as 100, and at offset 1200 as
    // 0.
    uint64_t room = capacity > offset ? capacity - offset : 0;
    return static_cast<size_t>(std::min<uint64_t>(count, room));
  }
  static int openat(int directory, const char* name, int flags, mode_t mode) {
    struct stat status {};
    // A dangling link counts as an existing entry, since the link itself is looked at. createError
    // thus meets only a name that is not there yet.
    bool exists = fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (createError != 0 && (flags & O_CREAT) != 0 && !exists) return failWith(createError);
    // Opens for reading pass, so directories can still be opened on a drive that refuses writing.
    if (openError != 0 && (flags & O_ACCMODE) != O_RDONLY) return failWith(openError);
    return ::openat(directory, name, flags, mode);
  }
  static ssize_t write(int fd, const void* data, size_t count) {
    if (writeError != 0) return failWith(writeError);
    // A seek of 0 from the current position only asks for the position, which this kind of write
    // starts from.
    size_t fits = fitting(static_cast<uint64_t>(lseek(fd, 0, SEEK_CUR)), count);
    // A write that fits in part is passed on with the smaller count, and only the next one fails
    // with ENOSPC. A real drive fills in these two steps, and the short count has to reach the
    // caller.
    return fits == 0 ? failWith(ENOSPC) : ::write(fd, data, fits);
  }
  static ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
    if (writeError != 0) return failWith(writeError);
    size_t fits = fitting(static_cast<uint64_t>(offset), count);
    return fits == 0 ? failWith(ENOSPC) : ::pwrite(fd, data, fits, offset);
  }
  static int ftruncate(int fd, off_t length) {
    return writeError != 0 ? failWith(writeError) : ::ftruncate(fd, length);
  }
  static int fdatasync(int fd) {
    return commitError != 0 ? failWith(commitError) : ::fdatasync(fd);
  }
  static int fstatvfs(int fd, struct statvfs* room) {
    if (::fstatvfs(fd, room) != 0) return -1;
    struct stat status {};
    // The host's own figures stand until a capacity is set.
    if (capacity != unlimited && ::fstat(fd, &status) == 0) {
      uint64_t held = static_cast<uint64_t>(status.st_size);
      // Free room is counted in whole fragments and rounded down. With 4096-byte fragments, 1000
      // bytes of room are answered as 0 although a write of 1000 bytes would still fit.
      room->f_bavail = capacity > held ? (capacity - held) / room->f_frsize : 0;
    }
    return 0;
  }

  Saved saved_;
};

using tests::Abandoned;
using tests::RecordingHandler;
using tests::RecordingOutput;

// Holds drive C on a temporary directory and everything a PosixDos needs beside it. Helpers that
// return a value use EXPECT, as ASSERT needs a function returning void; after a failed open or
// create the test goes on with the error code as its handle.
class PosixDosTest : public ::testing::Test {
 protected:
  PosixDosTest() { drives_.map(driveC, {root_.path(), std::nullopt}); }

  // Built at the first call, so a test can still map drives and choose mode and printer before it.
  // PosixDos takes the drive map by value, so a later change to drives_ has no effect until dos_
  // is reset.
  PosixDos& dos() {
    if (!dos_) {
      measureSizedDrives(drives_, DriveDirectories(drives_), fillName);
      dos_ = std::make_unique<PosixDos>(drives_, output_, vectors_, arguments_, writeAheadMode_,
                                        std::nullopt, printer_);
    }
    return *dos_;
  }
  // Without an answer the handler throws Abandoned, which stands for a program that does not
  // return to the call. The function given to it reads the extended error while the failing call
  // is still under way.
  void installHandler(std::optional<CriticalAnswer> answer = std::nullopt) {
    handler_ = std::make_unique<RecordingHandler>([this] { return dos().extendedError(); });
    handler_->answer = answer;
    vectors_.setCriticalErrorHandler(handler_.get());
  }
  uint16_t openOrFail(std::string_view path) {
    DosAnswer opened = dos().open(path, writeAccess);
    EXPECT_FALSE(opened.failed) << path << ": " << opened.code();
    return static_cast<uint16_t>(opened.value);
  }
  uint16_t createOrFail(std::string_view path) {
    DosAnswer created = dos().create(path, normalFileAttribute);
    EXPECT_FALSE(created.failed) << path << ": " << created.code();
    return static_cast<uint16_t>(created.value);
  }
  // The two errors differ on purpose: the call itself answers access denied, and the reason is
  // told only by the extended error.
  void expectCannotMake(std::string_view path) {
    DosAnswer created = dos().create(path, normalFileAttribute);
    EXPECT_TRUE(created.failed);
    EXPECT_EQ(created.code(), dosError::accessDenied);
    EXPECT_EQ(dos().extendedError(), dosError::cannotMake);
  }
  // Writes blocks until one is short; checks no block before it was.
  uint64_t fillUntilShort(uint16_t handle) {
    const std::string block(512, '0');
    uint64_t total = 0;
    // The bound of 100000 blocks, 51200000 bytes, ends the loop on a drive that does not fill.
    for (int blocks = 0; blocks < 100000; ++blocks) {
      DosAnswer written = dos().write(handle, block.data(), 512);
      EXPECT_FALSE(written.failed) << "a full disk is a short count";
      total += written.value;
      if (written.value < 512) {
        // The short write took the last room, so one more has to answer 0 bytes and still count as
        // a success.
        DosAnswer after = dos().write(handle, block.data(), 512);
        EXPECT_FALSE(after.failed);
        EXPECT_EQ(after.value, 0u) << "nothing more fits";
        return total;
      }
    }
    ADD_FAILURE() << "never short";
    return total;
  }

  TempDirectory root_;
  // Made from root_, so it has to stay declared after it.
  fs::path fill_ = root_ / "FILL$$$$.UP";
  DriveMap drives_;
  RecordingOutput output_;
  VectorTable vectors_;
  std::vector<std::string> arguments_;
  WriteAheadMode writeAheadMode_ = WriteAheadMode::on;
  std::optional<std::string> printer_;
  std::unique_ptr<RecordingHandler> handler_;
  // Declared last and so destroyed first: files still open are settled while the directory, the
  // output and the handler stand.
  std::unique_ptr<PosixDos> dos_;
};

// The DOS contract on the POSIX host, over a temporary directory as C.
class PosixDosFixture : public tests::DosFixture {
 public:
  PosixDosFixture() { drives_.map(driveC, {root_.path(), std::nullopt}); }
  // Puts the root back that removeRoot may have taken away, before root_ itself is destroyed.
  // Where the directory is still there this does nothing.
  ~PosixDosFixture() override { fs::create_directory(root_.path()); }

  Dos& dos() override {
    if (!dos_) {
      measureSizedDrives(drives_, DriveDirectories(drives_), fillName);
      dos_ = std::make_unique<PosixDos>(drives_, output_, vectors_, std::vector<std::string>{});
    }
    return *dos_;
  }
  char letter() override { return 'C'; }
  char missingLetter() override { return 'Q'; }
  // Works only before the first call of dos(), which measures the sized drives and copies the map.
  void sizeDrive(uint64_t bytes) override { drives_.map(driveC, {root_.path(), bytes}); }
  void putFile(const std::string& name, const std::string& content) override {
    // The name may lead through subdirectories, which are made on the way.
    fs::create_directories((root_ / name).parent_path());
    tests::putFile(root_ / name, content);
  }
  void makeReadOnly(const std::string& name) override {
    // Taking away all bits and adding one back leaves mode 0400 whatever the mode was. The layer
    // looks at the write bits themselves, so the file is refused even when the test runs as root.
    fs::permissions(root_ / name, fs::perms::all, fs::perm_options::remove);
    fs::permissions(root_ / name, fs::perms::owner_read, fs::perm_options::add);
  }
  std::string fileContent(const std::string& name) override {
    return tests::fileContent(root_ / name);
  }
  bool fileExists(const std::string& name) override { return fs::exists(root_ / name); }
  void removeRoot() override { fs::remove_all(root_.path()); }
  std::string standardOutput() override { return output_.written; }
  // No printer is named.
  void unplugPrinter() override {}
  void setCriticalErrorHandler(CriticalErrorHandler* handler) override {
    vectors_.setCriticalErrorHandler(handler);
  }

 private:
  TempDirectory root_;
  DriveMap drives_;
  RecordingOutput output_;
  VectorTable vectors_;
  std::unique_ptr<PosixDos> dos_;
};

class PosixDosContract : public ::testing::TestWithParam<tests::DosContractCase> {};

// Each contract case gets a fixture of its own, so no file, drive size or handler carries over to
// the next.
TEST_P(PosixDosContract, AnswersAsDosDoes) {
  PosixDosFixture fixture;
  GetParam().check(fixture);
}

INSTANTIATE_TEST_SUITE_P(Dos, PosixDosContract, ::testing::ValuesIn(tests::dosContractCases()),
                         tests::dosContractCaseName);

TEST_F(PosixDosTest, AnExistingFileIsFoundWhateverItsCase) {
  putFile(root_ / "fill$$$$.up", "old");
  uint16_t handle = openOrFail("c:\\fill$$$$.up");
  // Handles 0 to 4 are the standard ones, so a file's handle starts at 5.
  EXPECT_GE(handle, 5);
  ASSERT_EQ(dos().write(handle, "0", 1).value, 1u);
  EXPECT_FALSE(dos().close(handle).failed);
  // One byte over the old three shows both that the lower-case file was the one opened and that
  // the open did not cut it. The check of the names then rules out a second, upper-case entry.
  EXPECT_EQ(fileContent(root_ / "fill$$$$.up"), "0ld");
  EXPECT_EQ(namesIn(root_.path()), std::vector<std::string>{"fill$$$$.up"});
}

TEST_F(PosixDosTest, CreateMakesTheUpperCaseNameOrCutsTheFileOfAnotherCase) {
  EXPECT_FALSE(dos().close(createOrFail(fillOnC)).failed);
  EXPECT_EQ(namesIn(root_.path()), std::vector<std::string>{"FILL$$$$.UP"});
  // With the upper-case file gone, the next create meets only the mixed-case one. It has to cut
  // that file and keep its spelling rather than make a second entry.
  fs::remove(fill_);
  putFile(root_ / "Fill$$$$.Up", "old content");
  EXPECT_FALSE(dos().close(createOrFail(fillOnC)).failed);
  EXPECT_EQ(namesIn(root_.path()), std::vector<std::string>{"Fill$$$$.Up"});
  EXPECT_EQ(fileContent(root_ / "Fill$$$$.Up"), "");
}

TEST_F(PosixDosTest, OpenKeepsTheContentUntilAZeroCountCutsAtThePosition) {
  writeAheadMode_ = WriteAheadMode::off;  // the file is read between the calls
  putFile(fill_, "0123456789");
  uint16_t handle = openOrFail(fillOnC);
  EXPECT_EQ(fileContent(fill_), "0123456789") << "open never truncates";
  ASSERT_EQ(dos().write(handle, "ab", 2).value, 2u);
  EXPECT_EQ(fileContent(fill_), "ab23456789");
  // A write of 0 bytes is the DOS way to cut. The position is 2 after the write of ab, so
  // ab23456789 becomes ab, the next write goes on at 2, and the end is then 4.
  DosAnswer cut = dos().write(handle, nullptr, 0);
  EXPECT_FALSE(cut.failed);
  EXPECT_EQ(fileContent(fill_), "ab");
  ASSERT_EQ(dos().write(handle, "cd", 2).value, 2u);
  DosAnswer end = dos().seekEnd(handle);
  EXPECT_FALSE(end.failed);
  EXPECT_EQ(end.value, 4u);
  EXPECT_FALSE(dos().close(handle).failed);
  EXPECT_EQ(fileContent(fill_), "abcd");
}

// Run as root, which is the stronger case: permission bits do not stop root.
TEST(PosixDosRefusals, WhatIsNotAWritableRegularFileIsNeverOpened) {
  // Each makes the entry and names the file that must still hold "keep",
  // or nothing when the target outside must stay absent.
  using Make =
      std::function<std::optional<fs::path>(const fs::path& root, const fs::path& outside)>;
  // Every case is tried with the open and with the create, and both have to be refused with the
  // same code and no trace on the host.
  const std::vector<std::pair<const char*, Make>> cases = {
      {"symlink to a file",
       [](const fs::path& root, const fs::path& outside) {
         putFile(outside, "keep");
         fs::create_symlink(outside, root / "FILL$$$$.UP");
         return std::optional(outside);
       }},
      {"lower-case symlink",
       [](const fs::path& root, const fs::path& outside) {
         putFile(outside, "keep");
         fs::create_symlink(outside, root / "fill$$$$.up");
         return std::optional(outside);
       }},
      {"dangling symlink",
       [](const fs::path& root, const fs::path& outside) {
         // A create that followed this link would make the missing target outside the drive. No
         // file is returned, so the test checks that the target is still absent.
         fs::create_symlink(outside, root / "FILL$$$$.UP");
         return std::optional<fs::path>();
       }},
      {"fifo",
       [](const fs::path& root, const fs::path&) {
         // Opening a FIFO can wait for its other end or wake a reader, so it has to be refused by
         // its type.
         EXPECT_EQ(mkfifo((root / "FILL$$$$.UP").c_str(), 0666), 0);
         return std::optional<fs::path>();
       }},
      {"directory",
       [](const fs::path& root, const fs::path&) {
         fs::create_directory(root / "FILL$$$$.UP");
         return std::optional<fs::path>();
       }},
      {"hard link to a file outside",
       [](const fs::path& root, const fs::path& outside) {
         putFile(outside, "keep");
         // The link gives the file a count of 2. Its other name lies outside the root, and a write
         // through this one would change that file as well.
         fs::create_hard_link(outside, root / "FILL$$$$.UP");
         return std::optional(outside);
       }},
      {"read-only file",
       [](const fs::path& root, const fs::path&) {
         putFile(root / "FILL$$$$.UP", "keep");
         fs::permissions(root / "FILL$$$$.UP", fs::perms::owner_read | fs::perms::group_read);
         return std::optional(root / "FILL$$$$.UP");
       }},
  };
  for (const auto& [what, make] : cases) {
    SCOPED_TRACE(what);
    TempDirectory root;
    // A second directory holds the targets, so that a write escaping the drive would be seen.
    TempDirectory elsewhere;
    fs::path outside = elsewhere / "target";
    std::optional<fs::path> kept = make(root.path(), outside);
    std::vector<std::string> namesBefore = namesIn(root.path());
    DriveMap drives;
    drives.map(driveC, {root.path(), std::nullopt});
    RecordingOutput output;
    VectorTable vectors;
    PosixDos dos(drives, output, vectors, {});
    // Counted once the layer stands, since it holds a descriptor for each drive's root from then
    // on.
    int descriptorsBefore = openDescriptors();
    for (bool creating : {false, true}) {
      DosAnswer answer =
          creating ? dos.create(fillOnC, normalFileAttribute) : dos.open(fillOnC, writeAccess);
      EXPECT_TRUE(answer.failed) << (creating ? "create" : "open");
      EXPECT_EQ(answer.code(), dosError::accessDenied);
      EXPECT_EQ(dos.extendedError(), dosError::accessDenied);
    }
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
    EXPECT_EQ(namesIn(root.path()), namesBefore);
    if (kept) {
      EXPECT_EQ(fileContent(*kept), "keep");
    } else {
      // Asked without following links, about the target's own name, so a target that had been made
      // would be found whatever its type.
      EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
    }
  }
}

// Another run holds its file from its open to its close; nothing here may
// cut it under that run.
TEST_F(PosixDosTest, AFileHeldByAnotherRunIsASharingViolationAndKeepsItsContent) {
  putFile(fill_, "theirs");
  // A second layer in the same process can play the other run, because the lock belongs to the
  // open file description and not to the process. Two opens conflict here as they would between
  // two processes.
  PosixDos otherRun(drives_, output_, vectors_, {});
  DosAnswer held = otherRun.open(fillOnC, writeAccess);
  ASSERT_FALSE(held.failed);
  for (bool creating : {false, true}) {
    SCOPED_TRACE(creating ? "create" : "open");
    DosAnswer answer =
        creating ? dos().create(fillOnC, normalFileAttribute) : dos().open(fillOnC, writeAccess);
    EXPECT_TRUE(answer.failed);
    EXPECT_EQ(answer.code(), dosError::accessDenied);
    EXPECT_EQ(dos().extendedError(), dosError::sharingViolation);
  }
  // A create must not cut before it has the lock. The file is opened without O_TRUNC, so a refused
  // create leaves every byte.
  EXPECT_EQ(fileContent(fill_), "theirs");
  EXPECT_FALSE(otherRun.close(static_cast<uint16_t>(held.value)).failed);
  // The same create now succeeds and cuts the file, which shows that the close gave the lock up.
  EXPECT_FALSE(dos().close(createOrFail(fillOnC)).failed) << "free once the other closed it";
  EXPECT_EQ(fileContent(fill_), "");
}

TEST_F(PosixDosTest, PathsThatLeadToNoRootAnswerPathNotFound) {
  putFile(root_ / "plain", "x");
  // D leads to a directory that is missing and drive 4, which is E, to a plain file. F stays
  // without a mapping.
  drives_.map(driveD, {(root_ / "missing").string(), std::nullopt});
  drives_.map(4, {(root_ / "plain").string(), std::nullopt});
  // After the three drives without a root come two that are not letters, a name below a
  // subdirectory, a root without a name and a path without the backslash.
  for (std::string_view path :
       {"D:\\FILL$$$$.UP", "E:\\FILL$$$$.UP", "F:\\FILL$$$$.UP", "1:\\FILL$$$$.UP",
        "#:\\FILL$$$$.UP", "C:\\SUB\\FILL$$$$.UP", "C:\\", "C:FILL$$$$.UP"}) {
    for (bool creating : {false, true}) {
      SCOPED_TRACE(std::string(path) + (creating ? " create" : " open"));
      DosAnswer answer =
          creating ? dos().create(path, normalFileAttribute) : dos().open(path, writeAccess);
      EXPECT_TRUE(answer.failed);
      EXPECT_EQ(answer.code(), dosError::pathNotFound);
      EXPECT_EQ(dos().extendedError(), dosError::pathNotFound);
    }
  }
  // None of the creates may have left an entry, neither in the root nor as a directory SUB.
  EXPECT_EQ(namesIn(root_.path()), std::vector<std::string>{"plain"});
}

// The rest of the sized drive's rules are the DOS contract's.
TEST_F(PosixDosTest, ASizedDrivesTreeCountsItsFilesAndFollowsNoLink) {
  TempDirectory disk;
  fs::create_directory(disk / "sub");
  putFile(disk / "sub" / "a", std::string(1000, 'a'));
  putFile(disk / "b", std::string(200, 'b'));
  fs::create_symlink("/usr", disk / "link");  // never followed
  drives_.map(driveD, {disk.path(), 4096});
  // The files already there take 1000 and 200 bytes, which leaves 2896. That is five full blocks
  // of 512 and a short write of 336; bytes counted through the link would make it less.
  const uint64_t room = 4096 - 1200;

  uint16_t handle = createOrFail(fillOnD);
  EXPECT_EQ(fillUntilShort(handle), room);
  EXPECT_FALSE(dos().close(handle).failed);
  EXPECT_EQ(fs::file_size(disk / "FILL$$$$.UP"), room);
}

TEST_F(PosixDosTest, AFullFileSystemEndsAWriteWithAShortCount) {
  ScratchMount disk("size=64k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs (needs root): " << strerror(errno);
  drives_.map(driveD, {disk.path(), std::nullopt});
  uint16_t handle = createOrFail(fillOnD);
  uint64_t total = fillUntilShort(handle);
  EXPECT_GT(total, 0u);
  EXPECT_FALSE(dos().close(handle).failed);
  // What the answers add up to is what the file holds, so no byte was answered as written and then
  // lost.
  EXPECT_EQ(fs::file_size(disk / "FILL$$$$.UP"), total);
}

TEST_F(PosixDosTest, NoRoomForTheEntryRefusesTheCreateWithCannotMake) {
  // The root directory of the tmpfs uses up its single inode. There is room for data but none for
  // another entry, so the create fails and not a write.
  ScratchMount disk("size=64k,nr_inodes=1");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs (needs root): " << strerror(errno);
  drives_.map(driveD, {disk.path(), std::nullopt});
  expectCannotMake(fillOnD);
}

TEST_F(PosixDosTest, NoRoomForTheEntryInProcessRefusesTheCreateWithCannotMake) {
  InjectedDrive drive;
  // Needs no mount, so this path is tested without privileges too. Only a new entry is refused,
  // which is why the fill file must not exist beforehand.
  InjectedDrive::createError = ENOSPC;
  expectCannotMake(fillOnC);
  EXPECT_FALSE(fs::exists(fill_));
}

struct CriticalCase {
  const char* what;
  bool creating;
  bool installed;
  std::optional<CriticalAnswer> answer;  // none: the handler throws
  uint16_t failure;                      // the call's answer when it returns
  // GoogleTest finds this function through the argument's type and prints the case's name in place
  // of its raw bytes.
  friend void PrintTo(const CriticalCase& critical, std::ostream* out) { *out << critical.what; }
};

// Runs each case against a drive that refuses writing, once as a mount made read-only and once
// in-process. Both go through expectWriteProtected, so they have to agree in every answer.
class ReadOnlyDriveTest : public PosixDosTest, public ::testing::WithParamInterface<CriticalCase> {
 protected:
  // The drive D at `root` holds "old" in the fill file and refuses every
  // write.
  void expectWriteProtected(const fs::path& root) {
    drives_.map(driveD, {root.string(), std::nullopt});
    const CriticalCase& critical = GetParam();
    // The handler goes in before the layer is built; the layer only gets the vector table, so the
    // order of the two does not matter.
    if (critical.installed) installHandler(critical.answer);
    dos();  // holds each drive's directory from its start
    int descriptorsBefore = openDescriptors();
    auto call = [&] {
      return critical.creating ? dos().create(fillOnD, normalFileAttribute)
                               : dos().open(fillOnD, writeAccess);
    };
    // The exception leaves through the open or create itself. What these calls had opened by then
    // has to be released while it unwinds, which the descriptor count below checks.
    if (critical.installed && !critical.answer) {
      EXPECT_THROW(call(), Abandoned);
    } else {
      DosAnswer answer = call();
      EXPECT_TRUE(answer.failed) << "an open cannot be ignored";
      EXPECT_EQ(answer.code(), critical.failure);
      EXPECT_EQ(dos().extendedError(), critical.failure);
    }
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
    if (critical.installed) {
      // One refused open is one critical error: the handler must not be entered again for the same
      // call.
      ASSERT_EQ(handler_->received.size(), 1u);
      const CriticalError& received = handler_->received[0];
      EXPECT_TRUE(received.diskFailure);
      EXPECT_EQ(received.code, 0) << "write-protected";
      EXPECT_EQ(received.deviceAttribute, 0);
      EXPECT_EQ(received.drive, driveD);
      // The extended error is 0x13 plus the critical code, here 0, and has to be set before the
      // handler runs. Once the call has returned it is the call's own failure instead.
      EXPECT_EQ(handler_->extendedSeen[0], 0x13) << "the extended error inside the handler";
    }
    EXPECT_EQ(fileContent(root / "FILL$$$$.UP"), "old");
  }
};

TEST_P(ReadOnlyDriveTest, AWriteProtectedDriveIsACriticalErrorInsideTheCall) {
  ScratchMount disk("size=64k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs (needs root): " << strerror(errno);
  // Put there while the mount can still be written; it also has to be closed before the remount.
  putFile(disk / "FILL$$$$.UP", "old");
  if (!disk.makeReadOnly()) GTEST_SKIP() << "cannot remount read-only: " << strerror(errno);
  expectWriteProtected(disk.path());
}

TEST_P(ReadOnlyDriveTest, AWriteProtectedDriveInProcessIsACriticalErrorInsideTheCall) {
  TempDirectory disk;
  putFile(disk / "FILL$$$$.UP", "old");
  InjectedDrive drive;
  // Set after the file was put, and met only by opens for writing, so the layer can still open the
  // drive's root.
  InjectedDrive::openError = EROFS;
  expectWriteProtected(disk.path());
}

// The abandoned cases return no answer, so their failure of 0 is not looked at. Ignore ends as
// fail does, because an open that did not happen has no handle to give back.
INSTANTIATE_TEST_SUITE_P(
    Answers, ReadOnlyDriveTest,
    ::testing::Values(
        CriticalCase{"OpenAbandoned", false, true, std::nullopt, 0},
        CriticalCase{"CreateAbandoned", true, true, std::nullopt, 0},
        CriticalCase{"OpenFailed", false, true, CriticalAnswer::fail, failOnCriticalError},
        CriticalCase{"OpenIgnored", false, true, CriticalAnswer::ignore, failOnCriticalError},
        CriticalCase{"CreateNoHandler", true, false, std::nullopt, generalFailure}),
    [](const auto& info) { return std::string(info.param.what); });

class PrinterTest : public PosixDosTest {
 protected:
  // Takes effect when the layer is next built; a test that has already used it resets dos_ first.
  void printTo(const fs::path& path) { printer_ = path.string(); }
};

TEST_F(PrinterTest, AnUnsetOrUnopenablePrinterIsNotReady) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "in a missing directory" : "unset");
    if (named) printTo(root_ / "missing" / "printer");
    // The printer's name is handed over at the construction, so each round needs a new layer. The
    // new handler starts with an empty list, and exactly one error is expected in it.
    dos_.reset();
    installHandler(CriticalAnswer::ignore);
    DosAnswer written = dos().write(stdHandle::printer, "ab", 2);
    EXPECT_FALSE(written.failed);
    EXPECT_EQ(written.value, 2u) << "ignored: the whole count";
    ASSERT_EQ(handler_->received.size(), 1u);
    EXPECT_FALSE(handler_->received[0].diskFailure);
    EXPECT_EQ(handler_->received[0].code, 2);
    EXPECT_EQ(handler_->received[0].deviceAttribute, 0x8000);
  }
  // With the handler gone nobody can answer ignore, so the same write now fails instead of
  // claiming its two bytes.
  vectors_.setCriticalErrorHandler(nullptr);
  DosAnswer unhandled = dos().write(stdHandle::printer, "ab", 2);
  EXPECT_TRUE(unhandled.failed);
  EXPECT_EQ(unhandled.code(), generalFailure);
}

TEST_F(PrinterTest, PrintedTextIsAppendedToTheFileOpenedAtTheFirstCharacter) {
  fs::path printer = root_ / "printer";
  printTo(printer);
  // Any call would do. It shows that building the layer does not create the printer's file.
  EXPECT_FALSE(dos().breakChecking());  // builds the layer before the file exists
  EXPECT_FALSE(fs::exists(printer));
  // Written between the start and the first character: the old text has to stay in front, and the
  // second write has to go on after the first.
  putFile(printer, "old ");
  EXPECT_EQ(dos().write(stdHandle::printer, "ab", 2).value, 2u);
  EXPECT_EQ(dos().write(stdHandle::printer, "c", 1).value, 1u);
  EXPECT_EQ(fileContent(printer), "old abc");
}

// Printed text must never land in the fill file, whichever is opened first.
TEST_F(PrinterTest, TheFillFileIsNeverThePrinter) {
  putFile(fill_, "keep");
  printTo(fill_);
  // Here the printer's name is known from the start and leads to the fill file, so it is the open
  // and the create that are refused.
  for (bool creating : {false, true}) {
    DosAnswer answer =
        creating ? dos().create(fillOnC, normalFileAttribute) : dos().open(fillOnC, writeAccess);
    EXPECT_TRUE(answer.failed) << (creating ? "create" : "open");
    EXPECT_EQ(answer.code(), dosError::accessDenied);
  }
  EXPECT_EQ(fileContent(fill_), "keep");

  // A name that leads to the fill file only once it is open.
  fs::path later = root_ / "printer";
  printTo(later);
  dos_.reset();
  uint16_t handle = createOrFail(fillOnC);
  // The link is made only after the create, so nothing could be compared when the fill file was
  // opened. Now it is the printer that has to be refused, at its first write, as not ready.
  fs::create_symlink(fill_, later);
  installHandler(CriticalAnswer::ignore);
  EXPECT_EQ(dos().write(stdHandle::printer, "ab", 2).value, 2u);
  ASSERT_EQ(handler_->received.size(), 1u);
  EXPECT_EQ(handler_->received[0].code, 2) << "not ready";
  EXPECT_FALSE(dos().close(handle).failed);
  // The create left the file empty, so a single printed character would show.
  EXPECT_EQ(fileContent(fill_), "");
}

TEST_F(PrinterTest, AFailingPrinterWriteIsAWriteFault) {
  // This device can be opened but answers each write with ENOSPC. The error is thus a write fault
  // and not a printer that is not ready.
  printTo("/dev/full");
  installHandler();
  EXPECT_THROW(dos().write(stdHandle::printer, "a", 1), Abandoned);
  ASSERT_EQ(handler_->received.size(), 1u);
  EXPECT_FALSE(handler_->received[0].diskFailure);
  EXPECT_EQ(handler_->received[0].code, 0x0A);
  EXPECT_EQ(handler_->received[0].deviceAttribute, 0x8000);
}

TEST_F(PosixDosTest, DirectConsoleOutputTakesTheOutputsOwnPath) {
  // The character must reach the output's direct path and not its ordinary writes, which may be
  // buffered.
  dos().directConsoleOutput('d');
  EXPECT_EQ(output_.direct, "d");
  EXPECT_EQ(output_.written, "");
}

// A file open for writing is held against every other open, so each handle
// has a file of its own.
std::string otherFile(int number) { return "C:\\FILE" + std::to_string(number); }

TEST_F(PosixDosTest, EveryClosedHandleGivesItsDescriptorBack) {
  putFile(fill_, "");
  dos();  // holds each drive's directory from its start
  int descriptorsBefore = openDescriptors();
  std::vector<uint16_t> handles;
  // Takes every handle a file can have, all open at once, before the first is closed.
  for (uint16_t handle = 5; handle < PosixDos::handleCount; ++handle) {
    handles.push_back(createOrFail(otherFile(handle)));
  }
  for (uint16_t handle : handles) EXPECT_FALSE(dos().close(handle).failed);
  EXPECT_EQ(openDescriptors(), descriptorsBefore);
}

// Puts a descriptor in place of a standard one for the length of a check.
class StandInDescriptor {
 public:
  StandInDescriptor(int standard, int standIn) : standard_(standard), saved_(dup(standard)) {
    dup2(standIn, standard);
  }
  ~StandInDescriptor() {
    dup2(saved_, standard_);
    ::close(saved_);
  }

 private:
  int standard_;
  int saved_;
};

TEST_F(PosixDosTest, DeviceInformationTellsTheConsoleFromDevicesAndFiles) {
  // A pseudo-terminal gives the test a terminal even when it runs without one. The controlling end
  // stays open as long as the other is used.
  int controller = -1;
  int terminal = -1;
  ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  UniqueFd controllerEnd(controller);
  UniqueFd terminalEnd(terminal);
  UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  UniqueFd zero(::open("/dev/zero", O_WRONLY | O_CLOEXEC));
  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
  UniqueFd pipeRead(pipeEnds[0]);
  UniqueFd pipeWrite(pipeEnds[1]);
  putFile(fill_, "");
  UniqueFd file(::open(fill_.c_str(), O_WRONLY | O_CLOEXEC));
  struct Case {
    const char* what;
    uint16_t handle;
    int standIn;
    uint32_t expected;
  };
  // A device has 0x80 set, to which console input adds 1, console output 2 and the null device 4.
  // The input terminal is thus 0x81 and the output terminal 0x82, while a pipe or a file has none
  // of these bits.
  const std::vector<Case> cases = {
      {"input terminal", 0, terminalEnd.get(), 0x81},
      {"output terminal", 1, terminalEnd.get(), 0x82},
      {"input null", 0, null.get(), 0x84},
      {"output null", 1, null.get(), 0x84},
      {"output to another character device", 1, zero.get(), 0x80},
      {"input pipe", 0, pipeRead.get(), 0},
      {"input file", 0, file.get(), 0},
  };
  std::vector<DosAnswer> answers;
  for (const Case& device : cases) {
    StandInDescriptor standIn(device.handle, device.standIn);
    answers.push_back(dos().deviceInformation(device.handle));
  }
  for (size_t index = 0; index < cases.size(); ++index) {
    EXPECT_FALSE(answers[index].failed) << cases[index].what;
    EXPECT_EQ(answers[index].value, cases[index].expected) << cases[index].what;
  }
  uint16_t handle = openOrFail(fillOnC);
  // For a file the low bits hold the drive's number, 2 for C, and the device bit is clear.
  EXPECT_EQ(dos().deviceInformation(handle).value, static_cast<uint32_t>(driveC))
      << "a file on drive C";
  EXPECT_FALSE(dos().close(handle).failed);
  EXPECT_EQ(dos().deviceInformation(handle).code(), invalidHandle);
}

TEST_F(PosixDosTest, TheMachineAnswersAsDosFiveWithPlentyOfMemory) {
  EXPECT_EQ(dos().currentDrive(), driveC);
  EXPECT_EQ(dos().version().major, 5);
  EXPECT_EQ(dos().version().minor, 0);
  EXPECT_TRUE(dos().dataAreaFits());
  EXPECT_FALSE(dos().breakChecking());
  dos().setBreakChecking(true);
  EXPECT_TRUE(dos().breakChecking());
  // Sizes are in paragraphs of 16 bytes, so 0xA000 is 640 KB, the most that is granted. A larger
  // request fails and gives that size in the second value.
  EXPECT_FALSE(dos().resizeProgramBlock(0xA000).failed);
  DosAnswer tooLarge = dos().resizeProgramBlock(0xFFFF);
  EXPECT_TRUE(tooLarge.failed);
  EXPECT_EQ(tooLarge.code(), dosError::notEnoughMemory);
  EXPECT_EQ(tooLarge.secondary, 0xA000);
}

TEST(PosixDosCommandTail, IsTheArgumentsJoinedBySpacesCutTo127AndACarriageReturn) {
  struct Case {
    std::vector<std::string> arguments;
    std::string expected;
  };
  // The longest case joins 100 letters, a space and 26 of the next 100 letters, which makes 127;
  // the carriage return comes on top. An empty argument still gets its space, so a and b end up
  // two spaces apart.
  const std::vector<Case> cases = {
      {{}, "\r"},
      {{"/F", "/D:a"}, "/F /D:a\r"},
      {{"a", "", "b"}, "a  b\r"},
      {{"x\ty", "two  spaces"}, "x\ty two  spaces\r"},
      {{std::string(100, 'a'), std::string(100, 'b')},
       std::string(100, 'a') + " " + std::string(26, 'b') + "\r"},
  };
  for (const Case& tail : cases) {
    RecordingOutput output;
    VectorTable vectors;
    PosixDos dos(DriveMap(), output, vectors, tail.arguments);
    EXPECT_EQ(dos.commandTail(), tail.expected);
  }
}

// The same calls on a fresh drive, with and without writing ahead: every answer
// and the bytes left behind must agree.
struct Call {
  // cut is a write with a count of 0, kept as a kind of its own so that replay can tell it from
  // data.
  enum Kind { write, cut, seekEnd, close } kind = write;
  uint16_t count = 512;
  char byte = 0;  // 0: a letter of the call's own
};

std::vector<Call> blocks(int number, uint16_t count = 512, char byte = 0) {
  return std::vector<Call>(static_cast<size_t>(number), Call{Call::write, count, byte});
}

// Lets a sequence of calls be written as a sum of its parts. The left side is taken by value and
// extended, so neither operand changes.
std::vector<Call> operator+(std::vector<Call> first, const std::vector<Call>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

struct Replay {
  std::vector<std::pair<bool, uint32_t>> answers;  // failed, value
  std::string content;
  uintmax_t sizeAfterFirstWrite = 0;  // on the disk, while the handle is open
};

Replay replay(const fs::path& root, std::optional<uint64_t> driveSize, WriteAheadMode mode,
              const std::optional<std::string>& oldContent, const std::vector<Call>& calls) {
  const fs::path fill = root / "FILL$$$$.UP";
  if (oldContent) putFile(fill, *oldContent);
  DriveMap drives;
  drives.map(driveD, {root.string(), driveSize});
  RecordingOutput output;
  VectorTable vectors;
  PosixDos dos(drives, output, vectors, {}, mode);
  // Old content is opened and so kept; without it the file is created.
  DosAnswer opened =
      oldContent ? dos.open(fillOnD, writeAccess) : dos.create(fillOnD, normalFileAttribute);
  EXPECT_FALSE(opened.failed);
  auto handle = static_cast<uint16_t>(opened.value);
  Replay replayed;
  bool written = false;
  for (size_t index = 0; index < calls.size(); ++index) {
    const Call& call = calls[index];
    // A letter for each call makes a block that is lost, repeated or misplaced show in the
    // content. Call 0 writes a, call 27 writes b again.
    char byte = call.byte != 0 ? call.byte : static_cast<char>('a' + index % 26);
    std::string data(call.count, byte);
    DosAnswer answer;
    switch (call.kind) {
      case Call::write:
        answer = dos.write(handle, data.data(), call.count);
        break;
      case Call::cut:
        answer = dos.write(handle, nullptr, 0);
        break;
      case Call::seekEnd:
        answer = dos.seekEnd(handle);
        break;
      case Call::close:
        answer = dos.close(handle);
        break;
    }
    replayed.answers.emplace_back(answer.failed, answer.value);
    if (call.kind == Call::write && !written) {
      written = true;
      // Asked after the first write only: written directly the file holds just that block, written
      // ahead it is already longer.
      replayed.sizeAfterFirstWrite = fs::file_size(fill);
    }
  }
  if (calls.empty() || calls.back().kind != Call::close) {
    // A sequence that does not close its handle is closed here, so that the content is read after
    // everything is settled.
    replayed.answers.emplace_back(dos.close(handle).failed, 0);
  }
  replayed.content = fileContent(fill);
  return replayed;
}

void expectSameReplays(const Replay& writtenAhead, const Replay& direct) {
  ASSERT_EQ(writtenAhead.answers.size(), direct.answers.size());
  // ASSERT stops at the first call that differs, since the ones after it would mostly differ as a
  // consequence.
  for (size_t index = 0; index < direct.answers.size(); ++index) {
    ASSERT_EQ(writtenAhead.answers[index], direct.answers[index]) << "call " << index;
  }
  EXPECT_EQ(writtenAhead.content.size(), direct.content.size());
  // Compared inside EXPECT_TRUE so that a difference does not print two contents of megabytes.
  EXPECT_TRUE(writtenAhead.content == direct.content) << "the bytes differ";
}

TEST(PosixDosWriteAhead, LeavesTheBytesAndAnswersOfDirectWrites) {
  struct Case {
    const char* what;
    std::optional<std::string> oldContent;
    std::vector<Call> calls;
  };
  const Call cut{Call::cut, 0};
  const Call seekEnd{Call::seekEnd, 0};
  const Call close{Call::close, 0};
  // The second case writes 1543 bytes over 10000, so the other 8457 have to survive the close. In
  // the third, 2048 bytes are cut at their end, 100 more make 2148, which seekEnd answers, and two
  // blocks bring the file to 3172.
  const std::vector<Case> cases = {
      {"past the buffer, a short last block", std::nullopt, blocks(2100) + blocks(1, 300)},
      {"over old content, never cut", std::string(10000, 'x'), blocks(3) + blocks(1, 7)},
      {"cut, written, cut again", std::string(5000, 'x'),
       std::vector{cut} + blocks(4) + std::vector{cut} + blocks(1, 100) + std::vector{seekEnd} +
           blocks(2) + std::vector{seekEnd, close}},
      {"moved to the end of old content", std::string(3000, 'x'),
       std::vector{seekEnd} + blocks(3) + std::vector{seekEnd} + blocks(1, 1)},
  };
  for (const Case& sequence : cases) {
    SCOPED_TRACE(sequence.what);
    TempDirectory writtenAheadRoot;
    TempDirectory directRoot;
    Replay writtenAhead = replay(writtenAheadRoot.path(), std::nullopt, WriteAheadMode::on,
                                 sequence.oldContent, sequence.calls);
    Replay direct = replay(directRoot.path(), std::nullopt, WriteAheadMode::off,
                           sequence.oldContent, sequence.calls);
    expectSameReplays(writtenAhead, direct);
  }
}

// An ext4 file system of its own in an image, which can be shut down under
// an open file, so that writes then fail with EIO.
class Ext4Mount {
 public:
  Ext4Mount() {
    fs::create_directory(point_);
    std::string image = (directory_ / "image").string();
    // Joined by &&, so any step that fails leaves mounted_ false. The image is a sparse file of 32
    // MB mounted through a loop device.
    std::string make = "truncate -s 32M " + image + " && mkfs.ext4 -q -F " + image +
                       " >/dev/null 2>&1 && mount -o loop " + image + " " + point_.string() +
                       " >/dev/null 2>&1";
    mounted_ = std::system(make.c_str()) == 0;
  }
  ~Ext4Mount() {
    if (mounted_) umount2(point_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const fs::path& path() const { return point_; }
  bool shutDown() const {
    constexpr unsigned long shutdownRequest = _IOR('X', 125, uint32_t);
    uint32_t withoutLogFlush = 2;
    // The request needs a descriptor in the mount, for which its root directory serves. The file
    // under test is not touched.
    UniqueFd root(::open(point_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return root.valid() && ioctl(root.get(), shutdownRequest, &withoutLogFlush) == 0;
  }

 private:
  TempDirectory directory_;
  fs::path point_ = directory_ / "mount";
  bool mounted_ = false;
};

// Where the fill meets the full drive, writing ahead must have been at work
// first, or the comparison proves nothing. The blocks hold the fill's one
// byte, so that the pieces run ahead up to the drive's last room as in a
// fill: with a byte of its own each block would start writing ahead and cut
// it again, and where ext4 then places the blocks that follow depends on
// whether the cut ones had reached the disk, so on the machine's load.
struct FullDriveCase {
  const char* what;
  enum Disk { tmpfs, ext4, temporaryDirectory, injected } disk;
  std::optional<uint64_t> driveSize;
  int writes;
  friend void PrintTo(const FullDriveCase& full, std::ostream* out) { *out << full.what; }
};

class FullDriveTest : public ::testing::TestWithParam<FullDriveCase> {};

TEST_P(FullDriveTest, IsMetByTheSameWriteWithTheSamePartStored) {
  const FullDriveCase& full = GetParam();
  std::vector<Replay> replays;
  // On comes first, so replays[0] is the run written ahead and replays[1] the direct one to
  // compare with.
  for (WriteAheadMode mode : {WriteAheadMode::on, WriteAheadMode::off}) {
    // Declared inside the loop, so each mode starts on an empty drive of its own. replay ends its
    // layer before it returns, hence before the mount or the replaced calls go away.
    std::optional<ScratchMount> tmpfs;
    std::optional<Ext4Mount> ext4;
    std::optional<InjectedDrive> injected;
    TempDirectory directory;
    fs::path root = directory.path();
    if (full.disk == FullDriveCase::tmpfs) {
      // Written ahead only until the drive is near full, then block by block.
      tmpfs.emplace("size=2500k");
      if (!tmpfs->mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs (needs root): " << strerror(errno);
      }
      root = tmpfs->path();
    } else if (full.disk == FullDriveCase::ext4) {
      ext4.emplace();
      if (!ext4->mounted()) GTEST_SKIP() << "cannot make and mount an ext4 image (needs root)";
      root = ext4->path();
    } else if (full.disk == FullDriveCase::injected) {
      // As the tmpfs, full within a byte of its own.
      injected.emplace();
      // 2561000 bytes are 5001 blocks and 488 bytes, so the drive fills inside a block and the
      // last write that stores anything is short.
      InjectedDrive::capacity = (uint64_t{2500} << 10) + 1000;
    }
    replays.push_back(
        replay(root, full.driveSize, mode, std::nullopt, blocks(full.writes, 512, '0')));
  }
  // One block was written, so more than 512 bytes on the disk can only come from writing ahead.
  // The direct run has to show exactly 512.
  EXPECT_GT(replays[0].sizeAfterFirstWrite, 512u) << "nothing was written ahead";
  EXPECT_EQ(replays[1].sizeAfterFirstWrite, 512u);
  EXPECT_EQ(replays[1].answers.back(), std::make_pair(false, 0u)) << "the drive never filled";
  expectSameReplays(replays[0], replays[1]);
}

// Each count of writes is larger than its drive: 2500 KB hold 5000 blocks of the 6000, and 70000
// blocks are 35840000 bytes against an image of 33554432. The sized drive has 2622440 bytes, which
// is 5121 blocks and 488 bytes.
INSTANTIATE_TEST_SUITE_P(
    Drives, FullDriveTest,
    ::testing::Values(FullDriveCase{"Tmpfs", FullDriveCase::tmpfs, std::nullopt, 6000},
                      // Blocks of its own, and the extents' blocks beside the data.
                      FullDriveCase{"Ext4", FullDriveCase::ext4, std::nullopt, 70000},
                      // Full within a block: the failing write stores part of it.
                      FullDriveCase{"SizedDrive", FullDriveCase::temporaryDirectory,
                                    (uint64_t{5} << 19) + 1000, 6000},
                      FullDriveCase{"InProcess", FullDriveCase::injected, std::nullopt, 6000}),
    [](const auto& info) { return std::string(info.param.what); });

// Two files share a sized drive's room: what one of them writes ahead is
// room the other may need.
TEST(PosixDosWriteAhead, TwoFilesOnASizedDriveAreCutAsWithoutIt) {
  std::vector<std::vector<std::pair<bool, uint32_t>>> answers;
  std::vector<uintmax_t> fillSizes;
  for (WriteAheadMode mode : {WriteAheadMode::on, WriteAheadMode::off}) {
    TempDirectory root;
    DriveMap drives;
    // 1572864 bytes are 3072 blocks. The two files take turns, so the room is gone after 1536
    // rounds of the 2000.
    drives.map(driveD, {root.path(), uint64_t{3} << 19});
    RecordingOutput output;
    VectorTable vectors;
    PosixDos dos(drives, output, vectors, {}, mode);
    auto fill = static_cast<uint16_t>(dos.create(fillOnD, normalFileAttribute).value);
    auto other = static_cast<uint16_t>(dos.create("D:\\OTHER", normalFileAttribute).value);
    const std::string block(512, '0');
    answers.emplace_back();
    for (int blocks = 0; blocks < 2000; ++blocks) {
      for (uint16_t handle : {fill, other}) {
        // The answers of both files go into one list in the order of the calls, so it also shows
        // which file met the full drive.
        DosAnswer written = dos.write(handle, block.data(), 512);
        answers.back().emplace_back(written.failed, written.value);
      }
    }
    EXPECT_FALSE(dos.close(fill).failed);
    EXPECT_FALSE(dos.close(other).failed);
    fillSizes.push_back(fs::file_size(root / "FILL$$$$.UP") + fs::file_size(root / "OTHER"));
  }
  // The direct run has to fill the drive to its last byte; the run written ahead is then held to
  // the same sum.
  EXPECT_EQ(fillSizes[1], uint64_t{3} << 19);
  EXPECT_EQ(fillSizes[0], fillSizes[1]);
  EXPECT_TRUE(answers[0] == answers[1]) << "the answers differ";
}

// Bytes written ahead past the limit must never be answered as written.
TEST(PosixDosWriteAhead, AFileSizeLimitCutsTheSameWrite) {
  // The limit is 1573864 bytes and 3100 blocks are 1587200. After 3073 full blocks 488 bytes are
  // left, so the next write has to be answered as short in both runs.
  FileSizeLimit limit((rlim_t{3} << 19) + 1000);
  TempDirectory writtenAheadRoot;
  TempDirectory directRoot;
  Replay writtenAhead =
      replay(writtenAheadRoot.path(), std::nullopt, WriteAheadMode::on, std::nullopt, blocks(3100));
  Replay direct =
      replay(directRoot.path(), std::nullopt, WriteAheadMode::off, std::nullopt, blocks(3100));
  EXPECT_GT(writtenAhead.sizeAfterFirstWrite, 512u) << "nothing was written ahead";
  expectSameReplays(writtenAhead, direct);
  EXPECT_EQ(direct.content.size(), (size_t{3} << 19) + 1000);
}

// Finds space kept past a file's end, which its size alone does not show. A file that cannot be
// examined counts as a failure.
bool holdsNoMoreThanItsBlocks(const fs::path& file) {
  struct stat status {};
  if (stat(file.c_str(), &status) != 0) return false;
  off_t blockSize = status.st_blksize;
  // Rounds up to whole blocks: 5220 bytes in blocks of 4096 give 8192. st_blocks counts units of
  // 512 bytes whatever the block size, so at most 16 are allowed there.
  off_t roundedSize = (status.st_size + blockSize - 1) / blockSize * blockSize;
  return status.st_blocks * 512 <= roundedSize;
}

TEST(PosixDosWriteAhead, NothingWrittenAheadOutlivesTheHandle) {
  ScratchMount disk("size=8m");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs (needs root): " << strerror(errno);
  DriveMap drives;
  // Both letters lead to the same directory, so files opened through two drives can be looked at
  // in one mount.
  drives.map(driveC, {disk.path(), std::nullopt});
  drives.map(driveD, {disk.path(), std::nullopt});
  const std::string block(512, '0');
  const fs::path closed = disk / "FILL$$$$.UP";
  const fs::path leftOpen = disk / "OTHER";
  {
    // The layer lives only in this block. The first file is closed by a call, the second is still
    // open when the layer ends, and both have to be left at their true length.
    RecordingOutput output;
    VectorTable vectors;
    PosixDos dos(drives, output, vectors, {});
    auto first = static_cast<uint16_t>(dos.create(fillOnD, normalFileAttribute).value);
    auto second = static_cast<uint16_t>(dos.create("C:\\OTHER", normalFileAttribute).value);
    for (int blocks = 0; blocks < 10; ++blocks) {
      ASSERT_EQ(dos.write(first, block.data(), 512).value, 512u);
      ASSERT_EQ(dos.write(second, block.data(), 512).value, 512u);
    }
    // Ten blocks and these 100 bytes make 5220, a length that is no multiple of the block.
    ASSERT_EQ(dos.write(first, block.data(), 100).value, 100u);
    struct stat status {};
    ASSERT_EQ(stat(closed.c_str(), &status), 0);
    // The file on the disk is longer than what was asked for, which proves that there is something
    // for the close to cut off.
    EXPECT_GT(status.st_size, 5220) << "nothing was written ahead";
    EXPECT_FALSE(dos.close(first).failed);
    EXPECT_TRUE(holdsNoMoreThanItsBlocks(closed)) << "after close";
    EXPECT_GT(fs::file_size(leftOpen), 5120u) << "nothing was written ahead";
  }
  EXPECT_EQ(fileContent(closed), std::string(5220, '0'));
  EXPECT_EQ(fileContent(leftOpen), std::string(5120, '0')) << "written when the layer ends";
  EXPECT_TRUE(holdsNoMoreThanItsBlocks(leftOpen)) << "after the layer ended";
}

struct DeviceFaultCase {
  const char* what;
  WriteAheadMode mode;
  Call::Kind meets;  // the call after the fault whose failure enters the handler
  int writesBefore;  // writes after the fault that still answer in full
  // Writes of bytes the drive took before the fault, as many as the
  // thread had written ahead by then, answer in full too.
  bool thenWrittenAhead;
  friend void PrintTo(const DeviceFaultCase& fault, std::ostream* out) { *out << fault.what; }
};

class DeviceFaultTest : public PosixDosTest, public ::testing::WithParamInterface<DeviceFaultCase> {
 protected:
  // Drive D at `root` fails every write and commit once `fail` is done.
  void expectMetByTheCallThatNeedsTheDisk(const fs::path& root, const std::function<bool()>& fail);
};

// What was written ahead was taken before the fault; the first call that
// needs the drive after it enters the handler as a direct write does.
void DeviceFaultTest::expectMetByTheCallThatNeedsTheDisk(const fs::path& root,
                                                         const std::function<bool()>& fail) {
  const DeviceFaultCase& fault = GetParam();
  writeAheadMode_ = fault.mode;
  drives_.map(driveD, {root.string(), std::nullopt});
  installHandler();
  dos();  // holds each drive's directory from its start
  int descriptorsBefore = openDescriptors();
  uint16_t handle = createOrFail(fillOnD);
  const std::string block(512, '0');
  for (int blocks = 0; blocks < 4; ++blocks) {
    ASSERT_EQ(dos().write(handle, block.data(), 512).value, 512u);
  }
  ASSERT_TRUE(fail()) << strerror(errno);
  // With writing ahead these are answered from bytes already stored, so the fault stays unnoticed
  // and the handler must not have been entered.
  for (int blocks = 0; blocks < fault.writesBefore; ++blocks) {
    ASSERT_EQ(dos().write(handle, block.data(), 512).value, 512u) << "write " << blocks;
  }
  EXPECT_TRUE(handler_->received.empty());
  switch (fault.meets) {
    case Call::write: {
      // Taken as two of the largest pieces, counted in blocks: more than that cannot have been
      // stored ahead of the program.
      constexpr int mostAhead = static_cast<int>(2 * WriteAhead::largestPiece / 512);
      int answered = 0;
      try {
        // The loop may go one past the limit, so that a run of too many answers fails the check
        // below instead of going on without end.
        while (answered <= mostAhead && dos().write(handle, block.data(), 512).value == 512) {
          ++answered;
        }
      } catch (const Abandoned&) {
      }
      // A direct write has nothing stored to draw on, so there the very first write has to meet
      // the fault.
      EXPECT_TRUE(fault.thenWrittenAhead || answered == 0) << answered << " answered";
      EXPECT_LE(answered, mostAhead);
      break;
    }
    case Call::seekEnd:
      EXPECT_THROW(dos().seekEnd(handle), Abandoned);
      break;
    case Call::close:
      EXPECT_THROW(dos().close(handle), Abandoned);
      break;
    case Call::cut:
      FAIL() << "the program never cuts after data";
  }
  ASSERT_EQ(handler_->received.size(), 1u);
  EXPECT_TRUE(handler_->received[0].diskFailure);
  EXPECT_EQ(handler_->received[0].code, 0x0C) << "general failure";
  EXPECT_EQ(handler_->received[0].drive, driveD);
  // The close commits and so meets the drive once more. The handler's answer is changed from
  // throwing to fail, so that this second error comes back as an ordinary answer.
  if (fault.meets != Call::close) {
    handler_->answer = CriticalAnswer::fail;
    EXPECT_TRUE(dos().close(handle).failed) << "the close's commit meets the drive";
    EXPECT_EQ(handler_->received.size(), 2u);
  }
  // The handle is gone whether its close failed or was abandoned; the descriptor count then shows
  // that the file behind it was closed too.
  EXPECT_EQ(dos().close(handle).code(), invalidHandle);
  EXPECT_EQ(openDescriptors(), descriptorsBefore);
}

TEST_P(DeviceFaultTest, EntersTheCriticalHandlerInTheCallThatMeetsTheDisk) {
  Ext4Mount disk;
  if (!disk.mounted()) GTEST_SKIP() << "cannot make and mount an ext4 image (needs root)";
  expectMetByTheCallThatNeedsTheDisk(disk.path(), [&] { return disk.shutDown(); });
}

TEST_P(DeviceFaultTest, InProcessEntersTheCriticalHandlerInTheCallThatMeetsTheDisk) {
  TempDirectory disk;
  InjectedDrive drive;
  expectMetByTheCallThatNeedsTheDisk(disk.path(), [] {
    // Setting both makes writes, cuts and commits fail from here on, while the file that is open
    // stays open. It returns true because setting them cannot fail.
    InjectedDrive::writeError = InjectedDrive::commitError = EIO;
    return true;
  });
}

// The direct case expects the fault at once, the others only after three writes that were already
// stored. Seek and close then have to meet it themselves, without another write.
INSTANTIATE_TEST_SUITE_P(
    Calls, DeviceFaultTest,
    ::testing::Values(DeviceFaultCase{"DirectWrite", WriteAheadMode::off, Call::write, 0, false},
                      DeviceFaultCase{"WritePastWhatWasWrittenAhead", WriteAheadMode::on,
                                      Call::write, 3, true},
                      DeviceFaultCase{"SeekEnd", WriteAheadMode::on, Call::seekEnd, 3, false},
                      DeviceFaultCase{"Close", WriteAheadMode::on, Call::close, 3, false}),
    [](const auto& info) { return std::string(info.param.what); });

// Faults only an unusual drive gives, met in-process by the call that
// meets the drive, with the drive's other calls as they are.
struct InjectedFaultCase {
  const char* what;
  WriteAheadMode mode;
  int writeError;
  int commitError;
  Call::Kind meets;                 // a write or the close
  std::optional<uint8_t> critical;  // the handler's code, where it is entered
  std::optional<uint16_t> failure;  // the call's failure; none: it succeeds
  uint16_t extended;                // after the call
  friend void PrintTo(const InjectedFaultCase& fault, std::ostream* out) { *out << fault.what; }
};

class InjectedFaultTest : public PosixDosTest,
                          public ::testing::WithParamInterface<InjectedFaultCase> {};

TEST_P(InjectedFaultTest, IsAnsweredByTheCallThatMeetsIt) {
  const InjectedFaultCase& fault = GetParam();
  InjectedDrive drive;
  writeAheadMode_ = fault.mode;
  installHandler(CriticalAnswer::fail);
  uint16_t handle = createOrFail(fillOnC);
  const std::string block(512, '0');
  // One write succeeds first, so the fault meets a handle that works and a file that holds
  // something.
  ASSERT_EQ(dos().write(handle, block.data(), 512).value, 512u);
  InjectedDrive::writeError = fault.writeError;
  InjectedDrive::commitError = fault.commitError;
  DosAnswer answer =
      fault.meets == Call::close ? dos().close(handle) : dos().write(handle, block.data(), 512);
  // A case without a failure expects success, which holds for a commit that the file system does
  // not know.
  EXPECT_EQ(answer.failed, fault.failure.has_value());
  if (fault.failure) {
    EXPECT_EQ(answer.code(), *fault.failure);
    EXPECT_EQ(dos().extendedError(), fault.extended);
  }
  // Not every fault is a critical error: where the case names no code, the handler must not have
  // been entered.
  ASSERT_EQ(handler_->received.size(), fault.critical ? 1u : 0u);
  if (fault.critical) {
    EXPECT_EQ(handler_->received[0].code, *fault.critical);
    EXPECT_EQ(handler_->received[0].drive, driveC);
    // The same sum as for the write-protected drive: code 2 gives 0x15 and code 0x0C gives 0x1F.
    EXPECT_EQ(handler_->extendedSeen[0], 0x13 + *fault.critical) << "inside the handler";
  }
  // Cleared so that the close after a failed write can succeed; a fault in a write must not spoil
  // the handle.
  InjectedDrive::writeError = InjectedDrive::commitError = 0;
  if (fault.meets != Call::close) {
    EXPECT_FALSE(dos().close(handle).failed);
  }
  EXPECT_EQ(dos().close(handle).code(), invalidHandle);
}

// The write faults run without writing ahead, so that the write itself meets the drive. ENOSPC at
// the commit is answered as access denied with disk full as the extended error, and EINVAL there
// counts as nothing left to commit.
INSTANTIATE_TEST_SUITE_P(
    Faults, InjectedFaultTest,
    ::testing::Values(InjectedFaultCase{"NoMediumIsNotReady", WriteAheadMode::off, ENOMEDIUM, 0,
                                        Call::write, 2, failOnCriticalError, failOnCriticalError},
                      InjectedFaultCase{"ADeviceGoneIsNotReady", WriteAheadMode::off, ENXIO, 0,
                                        Call::write, 2, failOnCriticalError, failOnCriticalError},
                      InjectedFaultCase{"ACommitThatFailsFailsTheClose", WriteAheadMode::on, 0, EIO,
                                        Call::close, 0x0C, failOnCriticalError,
                                        failOnCriticalError},
                      InjectedFaultCase{"NoRoomAtTheCommitIsAccessDeniedForWantOfSpace",
                                        WriteAheadMode::on, 0, ENOSPC, Call::close, std::nullopt,
                                        dosError::accessDenied, dosError::diskFull},
                      InjectedFaultCase{"AFileSystemThatCannotCommitClosesCleanly",
                                        WriteAheadMode::on, 0, EINVAL, Call::close, std::nullopt,
                                        std::nullopt, 0}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace padout::platform::posix
