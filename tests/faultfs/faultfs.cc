// padout_faultfs: a one-directory file system held in memory that fails the
// operations it is told to fail, so tests can meet device errors, a full
// disk and short writes on a real mount.
//
//   padout_faultfs MOUNTPOINT [--capacity BYTES] [--fail OP:NTH:ERRNO]...
//                  [--short-write NTH:BYTES] [--delay-us MICROSECONDS]
//                  [--fail-at BYTE:ERRNO] [--rate BYTES_PER_SECOND]
//                  [--slow-at BYTE:BYTES_PER_SECOND] [--hang-at BYTE:SECONDS]
//                  [--cut refuse|ignore] [--page-cache] [--fail-once-at BYTE:ERRNO]
//                  [--taken-at BYTE:BYTES] [--whole-writes]
//
// OP is open, create, write, flush, fsync or release; NTH counts that
// operation from 1 over the whole mount (or * for every one); ERRNO is EIO,
// ENOMEDIUM, EMEDIUMTYPE, ENOSPC, EFBIG, ENOTCONN or EROFS. --fail-at fails
// every write from the byte BYTE of a file on, whatever the writes' sizes:
// a write across it stores what lies before it; ERRNO may also be SHORT, a
// write that stores nothing and reports no error. --delay-us slows every
// write down, --rate paces writes to a drive's speed, so a fill lasts long
// enough for keys and signals to meet it; --slow-at paces the writes from a
// byte of a file on, a drive whose cache is used up. --hang-at holds the
// first write that reaches the byte for that long before it is carried
// out, while every other call is answered. --cut refuse answers EPERM to a
// cut to any size but 0 or the file's own, --cut ignore answers it without
// doing it. --fail-once-at is --fail-at for one write only, a transient
// fault: the write at the byte fails, every later one is carried out.
// --page-cache lets the kernel's cache take the writes and hand
// them on later (at the latest at fsync), as a write-back cache does.
// --taken-at is another program filling the drive meanwhile: once a write
// reaches byte BYTE of a file, BYTES of the room are gone before that write
// is stored. --whole-writes makes room for a write whole or refuses it with
// ENOSPC, storing nothing, as a file system that allocates a write's room
// before it stores any. Runs in the foreground until unmounted or
// signalled.
#define FUSE_USE_VERSION 31

#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// One --fail option. The error is kept as a positive errno and negated only when `injectedFailure`
// hands it to FUSE.
struct Fault {
  std::string op;
  int nth = 0;  // 0: every occurrence
  int error = 0;
};

// The write with this number, counted over the whole mount, stores at most this many bytes.
struct ShortWrite {
  int nth = 0;
  std::size_t bytes = 0;
};

// Every write from `at` on fails; 0 as the error stores nothing silently.
struct ByteFault {
  std::size_t at = 0;
  int error = 0;
};

// Room another writer takes once a file reaches byte `at`.
struct TakenRoom {
  std::size_t at = 0;
  std::size_t bytes = 0;
  bool taken = false;
};

// Writes from `at` on go at `bytesPerSecond`.
struct SlowDown {
  std::size_t at = 0;
  long long bytesPerSecond = 0;
};

struct Hang {
  std::size_t at = 0;
  std::chrono::seconds length{0};
  bool met = false;
};

enum class CutAnswer { done, refused, ignored };

// A file is its bytes and a few attributes; the name is the key in the map that holds it, without
// the leading slash.
struct File {
  std::string data;
  mode_t mode = S_IFREG | 0644;
  timespec modified{};
};

struct FaultFs {
  std::optional<std::size_t> capacity;
  std::vector<Fault> faults;
  std::vector<ShortWrite> shortWrites;
  std::chrono::microseconds writeDelay{0};
  std::optional<ByteFault> byteFault;
  std::optional<ByteFault> onceFault;
  std::optional<long long> bytesPerSecond;
  std::optional<SlowDown> slowDown;
  std::optional<Hang> hang;
  CutAnswer cut = CutAnswer::done;
  bool pageCache = false;
  std::optional<TakenRoom> takenRoom;
  bool wholeWrites = false;
  std::map<std::string, int> seen;  // occurrences so far, by operation
  std::map<std::string, File> files;
};

FaultFs& fs() {
  static FaultFs state;
  return state;
}

std::optional<int> errnoNamed(const std::string& name) {
  static const std::map<std::string, int> known{
      {"EIO", EIO},       {"ENOMEDIUM", ENOMEDIUM}, {"EMEDIUMTYPE", EMEDIUMTYPE},
      {"ENOSPC", ENOSPC}, {"EFBIG", EFBIG},         {"ENOTCONN", ENOTCONN},
      {"EROFS", EROFS}};
  auto found = known.find(name);
  if (found == known.end()) return std::nullopt;
  return found->second;
}

bool isOp(const std::string& name) {
  for (const char* op : {"open", "create", "write", "flush", "fsync", "release"}) {
    if (name == op) return true;
  }
  return false;
}

// Empty parts are kept and there is always at least one, so the callers can check the form by the
// count alone: "write:3:EIO" gives three parts, "write::EIO" also three with an empty middle,
// which the number check then refuses.
std::vector<std::string> splitAtColons(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1) {
    parts.push_back(text.substr(start, colon - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Takes digits only, so signs, spaces and an empty text are refused. Zero passes; callers for
// which it makes no sense test for it themselves.
std::optional<long long> positiveNumber(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoll(text);
}

// Stores "*" as occurrence 0, which stands for every one. A written 0 is therefore refused, or
// "write:0:EIO" would fail all writes. "write:3:EIO" becomes the third write failing with EIO.
std::optional<Fault> parseFault(const std::string& text) {
  auto parts = splitAtColons(text);
  if (parts.size() != 3 || !isOp(parts[0])) return std::nullopt;
  auto error = errnoNamed(parts[2]);
  auto nth = parts[1] == "*" ? std::optional<long long>(0) : positiveNumber(parts[1]);
  if (!error || !nth || (parts[1] != "*" && *nth == 0)) return std::nullopt;
  return Fault{parts[0], static_cast<int>(*nth), *error};
}

std::optional<ShortWrite> parseShortWrite(const std::string& text) {
  auto parts = splitAtColons(text);
  if (parts.size() != 2) return std::nullopt;
  auto nth = positiveNumber(parts[0]);
  auto bytes = positiveNumber(parts[1]);
  if (!nth || *nth == 0 || !bytes) return std::nullopt;
  return ShortWrite{static_cast<int>(*nth), static_cast<std::size_t>(*bytes)};
}

// SHORT becomes error 0, so that `opWrite` can return the negated error in both cases: a write
// that reports 0 bytes and no error. Byte 0 is allowed and fails writes from the start of a file.
std::optional<ByteFault> parseByteFault(const std::string& text) {
  auto parts = splitAtColons(text);
  if (parts.size() != 2) return std::nullopt;
  auto at = positiveNumber(parts[0]);
  auto error = parts[1] == "SHORT" ? std::optional<int>(0) : errnoNamed(parts[1]);
  if (!at || !error) return std::nullopt;
  return ByteFault{static_cast<std::size_t>(*at), *error};
}

// BYTE:NUMBER, both plain numbers.
std::optional<std::pair<std::size_t, long long>> bytePair(const std::string& text) {
  auto parts = splitAtColons(text);
  if (parts.size() != 2) return std::nullopt;
  auto at = positiveNumber(parts[0]);
  auto number = positiveNumber(parts[1]);
  if (!at || !number || *number == 0) return std::nullopt;
  return std::make_pair(static_cast<std::size_t>(*at), *number);
}

// Counts one occurrence of the operation; the negative errno it is to fail
// with, or 0.
int injectedFailure(const std::string& op) {
  // Counts before comparing, so the first call is occurrence 1, and calls that are made to fail
  // count too. With "write:2:EIO" the second write fails and the third goes through. If several
  // faults match, the one given first on the command line wins.
  int occurrence = ++fs().seen[op];
  for (const Fault& fault : fs().faults) {
    if (fault.op == op && (fault.nth == 0 || fault.nth == occurrence)) return -fault.error;
  }
  return 0;
}

// Takes an occurrence already counted by `injectedFailure` and does not advance the count itself.
std::optional<std::size_t> shortWriteLimit(int occurrence) {
  for (const ShortWrite& cut : fs().shortWrites) {
    if (cut.nth == occurrence) return cut.bytes;
  }
  return std::nullopt;
}

std::size_t bytesUsed() {
  const auto& taken = fs().takenRoom;
  std::size_t used = taken && taken->taken ? taken->bytes : 0;
  for (const auto& [name, file] : fs().files) used += file.data.size();
  return used;
}

// The name inside the root directory, or nullopt for anything deeper.
std::optional<std::string> nameOf(const char* path) {
  std::string text(path);
  // The root "/" is too short to hold a name and "/a/b" has a second slash, so both give nullopt;
  // "/a" gives "a".
  if (text.size() < 2 || text[0] != '/' || text.find('/', 1) != std::string::npos) {
    return std::nullopt;
  }
  return text.substr(1);
}

// The pointer leads into the map, so it holds until that file is erased. Null stands for a missing
// file as well as for a path that cannot name one.
File* fileAt(const char* path) {
  auto name = nameOf(path);
  if (!name) return nullptr;
  auto found = fs().files.find(*name);
  return found == fs().files.end() ? nullptr : &found->second;
}

timespec now() {
  timespec moment{};
  clock_gettime(CLOCK_REALTIME, &moment);
  return moment;
}

// How many bytes may stand at and after `offset` in a file of `size` bytes.
std::size_t roomFrom(std::size_t size, off_t offset, std::size_t wanted) {
  if (!fs().capacity) return wanted;
  std::size_t used = bytesUsed();
  std::size_t free = *fs().capacity > used ? *fs().capacity - used : 0;
  // Bytes the file already has can be overwritten without using up space, so the end it may reach
  // is its size plus what is free. With a capacity of 1000 and 700 used, 400 of them by this file,
  // the end is 700: a write of 200 at 600 gets 100. A gap before the offset counts as used.
  std::size_t end = size + free;
  auto start = static_cast<std::size_t>(offset);
  return start >= end ? 0 : std::min(wanted, end - start);
}

// Held by every call but while it waits: a hung write leaves the others
// answered.
std::mutex& state() {
  static std::mutex lock;
  return lock;
}

void* opInit(fuse_conn_info*, fuse_config* config) {
  // Every call reaches the file system, so faults and counts are exact;
  // with the page cache, data goes through the kernel's cache, but still
  // reaches the file system before each write answers.
  config->direct_io = fs().pageCache ? 0 : 1;
  config->kernel_cache = 0;
  config->attr_timeout = 0;
  config->entry_timeout = 0;
  config->negative_timeout = 0;
  return nullptr;
}

int opGetattr(const char* path, struct stat* attributes, fuse_file_info*) {
  std::lock_guard lock(state());
  std::memset(attributes, 0, sizeof *attributes);
  attributes->st_uid = getuid();
  attributes->st_gid = getgid();
  if (std::strcmp(path, "/") == 0) {
    attributes->st_mode = S_IFDIR | 0755;
    attributes->st_nlink = 2;
    return 0;
  }
  File* file = fileAt(path);
  if (file == nullptr) return -ENOENT;
  attributes->st_mode = file->mode;
  attributes->st_nlink = 1;
  attributes->st_size = static_cast<off_t>(file->data.size());
  attributes->st_blocks = static_cast<blkcnt_t>((file->data.size() + 511) / 512);
  attributes->st_mtim = file->modified;
  attributes->st_ctim = file->modified;
  return 0;
}

int opReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
              fuse_readdir_flags) {
  std::lock_guard lock(state());
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  for (const auto& [name, file] : fs().files) {
    fill(buffer, name.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  }
  return 0;
}

int opCreate(const char* path, mode_t mode, fuse_file_info*) {
  std::lock_guard lock(state());
  if (int failure = injectedFailure("create")) return failure;
  auto name = nameOf(path);
  if (!name) return -ENOENT;
  File& file = fs().files[*name];
  file.data.clear();
  file.mode = S_IFREG | (mode & 07777);
  file.modified = now();
  return 0;
}

int opOpen(const char* path, fuse_file_info* info) {
  std::lock_guard lock(state());
  if (int failure = injectedFailure("open")) return failure;
  File* file = fileAt(path);
  if (file == nullptr) return -ENOENT;
  if ((info->flags & O_TRUNC) != 0) file->data.clear();
  return 0;
}

int opRead(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*) {
  std::lock_guard lock(state());
  File* file = fileAt(path);
  if (file == nullptr) return -ENOENT;
  auto start = static_cast<std::size_t>(offset);
  if (start >= file->data.size()) return 0;
  std::size_t count = std::min(size, file->data.size() - start);
  // A read hands over bytes, not a string.
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
  std::memcpy(buffer, file->data.data() + start, count);
  return static_cast<int>(count);
}

std::chrono::microseconds timeFor(std::size_t size, long long bytesPerSecond) {
  return std::chrono::microseconds(static_cast<long long>(size) * 1000000 / bytesPerSecond);
}

// How long a write waits before it is carried out.
std::chrono::microseconds waitBefore(std::size_t size, off_t offset) {
  std::lock_guard lock(state());
  auto wait = fs().writeDelay;
  auto start = static_cast<std::size_t>(offset);
  if (auto& hang = fs().hang; hang && !hang->met && start + size > hang->at) {
    hang->met = true;
    wait += hang->length;
  }
  if (const auto& slow = fs().slowDown; slow && start + size > slow->at) {
    wait += timeFor(size, slow->bytesPerSecond);
  } else if (fs().bytesPerSecond) {
    wait += timeFor(size, *fs().bytesPerSecond);
  }
  return wait;
}

int opWrite(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info*) {
  std::this_thread::sleep_for(waitBefore(size, offset));
  std::lock_guard lock(state());
  if (int failure = injectedFailure("write")) return failure;
  File* file = fileAt(path);
  if (file == nullptr) return -ENOENT;
  std::size_t wanted = size;
  if (const auto& fault = fs().byteFault) {
    auto start = static_cast<std::size_t>(offset);
    if (start >= fault->at) return -fault->error;
    wanted = std::min(size, fault->at - start);
  }
  if (auto& fault = fs().onceFault) {
    auto start = static_cast<std::size_t>(offset);
    if (start == fault->at) {
      int error = fault->error;
      fault.reset();
      return -error;
    }
    if (start < fault->at) wanted = std::min(wanted, fault->at - start);
  }
  auto& taken = fs().takenRoom;
  if (taken && static_cast<std::size_t>(offset) + size > taken->at) taken->taken = true;
  std::size_t count = roomFrom(file->data.size(), offset, wanted);
  if (fs().wholeWrites && count < wanted) return -ENOSPC;
  if (auto cut = shortWriteLimit(fs().seen["write"])) count = std::min(count, *cut);
  if (count == 0) return -ENOSPC;
  auto start = static_cast<std::size_t>(offset);
  if (file->data.size() < start + count) file->data.resize(start + count, '\0');
  file->data.replace(start, count, buffer, count);
  file->modified = now();
  return static_cast<int>(count);
}

int opTruncate(const char* path, off_t size, fuse_file_info*) {
  std::lock_guard lock(state());
  File* file = fileAt(path);
  if (file == nullptr) return -ENOENT;
  auto wanted = static_cast<std::size_t>(size);
  if (wanted != 0 && wanted != file->data.size()) {
    if (fs().cut == CutAnswer::refused) return -EPERM;
    if (fs().cut == CutAnswer::ignored) return 0;
  }
  if (wanted > file->data.size() && roomFrom(file->data.size(), 0, wanted) < wanted) {
    return -ENOSPC;
  }
  file->data.resize(wanted, '\0');
  file->modified = now();
  return 0;
}

int failureLocked(const std::string& op) {
  std::lock_guard lock(state());
  return injectedFailure(op);
}

int opFlush(const char*, fuse_file_info*) { return failureLocked("flush"); }

int opFsync(const char*, int, fuse_file_info*) { return failureLocked("fsync"); }

int opRelease(const char*, fuse_file_info*) { return failureLocked("release"); }

int opUnlink(const char* path) {
  std::lock_guard lock(state());
  auto name = nameOf(path);
  if (!name || fs().files.erase(*name) == 0) return -ENOENT;
  return 0;
}

int opChmod(const char* path, mode_t mode, fuse_file_info*) {
  std::lock_guard lock(state());
  File* file = fileAt(path);
  if (file == nullptr) return -ENOENT;
  file->mode = S_IFREG | (mode & 07777);
  return 0;
}

int opUtimens(const char* path, const timespec[2], fuse_file_info*) {
  std::lock_guard lock(state());
  return fileAt(path) == nullptr && std::strcmp(path, "/") != 0 ? -ENOENT : 0;
}

int opStatfs(const char*, struct statvfs* info) {
  std::lock_guard lock(state());
  constexpr unsigned long kBlock = 512;
  std::size_t total = fs().capacity.value_or(std::size_t{1} << 40);
  std::size_t used = std::min(bytesUsed(), total);
  std::memset(info, 0, sizeof *info);
  info->f_bsize = kBlock;
  info->f_frsize = kBlock;
  info->f_blocks = total / kBlock;
  info->f_bfree = (total - used) / kBlock;
  info->f_bavail = info->f_bfree;
  info->f_namemax = 255;
  return 0;
}

// Operations not set here stay null, and FUSE then treats them as not supported.
fuse_operations operations() {
  fuse_operations table{};
  table.init = opInit;
  table.getattr = opGetattr;
  table.readdir = opReaddir;
  table.create = opCreate;
  table.open = opOpen;
  table.read = opRead;
  table.write = opWrite;
  table.truncate = opTruncate;
  table.flush = opFlush;
  table.fsync = opFsync;
  table.release = opRelease;
  table.unlink = opUnlink;
  table.chmod = opChmod;
  table.utimens = opUtimens;
  table.statfs = opStatfs;
  return table;
}

int usage(const std::string& complaint) {
  std::fprintf(stderr,
               "padout_faultfs: %s\n"
               "usage: padout_faultfs MOUNTPOINT [--capacity BYTES] "
               "[--fail OP:NTH:ERRNO]... [--short-write NTH:BYTES] "
               "[--delay-us MICROSECONDS] [--fail-at BYTE:ERRNO] "
               "[--rate BYTES_PER_SECOND] [--slow-at BYTE:BYTES_PER_SECOND] "
               "[--hang-at BYTE:SECONDS] [--cut refuse|ignore] [--page-cache] "
               "[--fail-once-at BYTE:ERRNO] [--taken-at BYTE:BYTES] [--whole-writes]\n",
               complaint.c_str());
  return 2;
}

// Reads our own options; the complaint, or empty when they are sound.
std::string readOptions(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--page-cache") {
      fs().pageCache = true;
      continue;
    }
    if (option == "--whole-writes") {
      fs().wholeWrites = true;
      continue;
    }
    if (i + 1 >= argc) return "missing value after " + option;
    std::string value = argv[++i];
    if (option == "--capacity") {
      auto bytes = positiveNumber(value);
      if (!bytes) return "bad capacity " + value;
      fs().capacity = static_cast<std::size_t>(*bytes);
    } else if (option == "--fail") {
      auto fault = parseFault(value);
      if (!fault) return "bad fault " + value;
      fs().faults.push_back(*fault);
    } else if (option == "--short-write") {
      auto cut = parseShortWrite(value);
      if (!cut) return "bad short write " + value;
      fs().shortWrites.push_back(*cut);
    } else if (option == "--delay-us") {
      auto micros = positiveNumber(value);
      if (!micros) return "bad delay " + value;
      fs().writeDelay = std::chrono::microseconds(*micros);
    } else if (option == "--fail-at") {
      auto fault = parseByteFault(value);
      if (!fault) return "bad byte fault " + value;
      fs().byteFault = *fault;
    } else if (option == "--rate") {
      auto rate = positiveNumber(value);
      if (!rate || *rate == 0) return "bad rate " + value;
      fs().bytesPerSecond = *rate;
    } else if (option == "--fail-once-at") {
      auto fault = parseByteFault(value);
      if (!fault || fault->error == 0) return "bad transient fault " + value;
      fs().onceFault = *fault;
    } else if (option == "--slow-at") {
      auto slow = bytePair(value);
      if (!slow) return "bad slow-down " + value;
      fs().slowDown = SlowDown{slow->first, slow->second};
    } else if (option == "--hang-at") {
      auto hang = bytePair(value);
      if (!hang) return "bad hang " + value;
      fs().hang = Hang{hang->first, std::chrono::seconds(hang->second)};
    } else if (option == "--cut") {
      if (value != "refuse" && value != "ignore") return "bad cut " + value;
      fs().cut = value == "refuse" ? CutAnswer::refused : CutAnswer::ignored;
    } else if (option == "--taken-at") {
      auto taken = bytePair(value);
      if (!taken) return "bad taken room " + value;
      fs().takenRoom = TakenRoom{taken->first, static_cast<std::size_t>(taken->second)};
    } else {
      return "unknown option " + option;
    }
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage("no mount point");
  if (std::string complaint = readOptions(argc, argv); !complaint.empty()) {
    return usage(complaint);
  }
  // Single threaded unless a write is to hang while the rest is answered.
  std::vector<std::string> fuseArgs{argv[0], "-f", "-o", "fsname=padout_faultfs", argv[1]};
  if (!fs().hang) fuseArgs.insert(fuseArgs.begin() + 2, "-s");
  std::vector<char*> fuseArgv;
  for (auto& arg : fuseArgs) fuseArgv.push_back(arg.data());
  fuse_operations table = operations();
  return fuse_main(static_cast<int>(fuseArgv.size()), fuseArgv.data(), &table, nullptr);
}
