/*
 * Mounts a file system on a fresh temporary directory and detaches it when the object goes. Before
 * mounting, attach asks mountRefusal, which moves a process that is not root into namespaces where
 * it counts as root. A refusal or a failed mount is kept as text in reason_, and later attach
 * calls on that object then return at once.
 */
#include "tests/mounts.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace padout::tests {
namespace {

bool writeProcFile(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  file.flush();
  return static_cast<bool>(file);
}

std::string enterOwnNamespaces() {
  // Read before unshare: in the new namespace the ids stay unmapped until the maps are written.
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    return "not root, and no user namespace: " + std::string(std::strerror(errno));
  }
  // An unprivileged process may write gid_map only after setgroups is denied.
  bool mapped = writeProcFile("/proc/self/setgroups", "deny") &&
                writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
                writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  if (!mapped) return "user namespace without an id map";
  // Our mounts stay in this namespace.
  ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
  return "";
}

}  // namespace

MountPoint::MountPoint() : path_(makeTempDir("padout-mnt")) {}

MountPoint::~MountPoint() { ::rmdir(path_.c_str()); }

std::string mountRefusal() {
  static const std::string refusal = ::geteuid() == 0 ? "" : enterOwnNamespaces();
  return refusal;
}

Mount::~Mount() {
  // This runs before point_ is destroyed, so its rmdir no longer meets a mounted directory.
  if (attached_) ::umount2(path().c_str(), MNT_DETACH);
}

bool Mount::attach(const char* source, const char* type, unsigned long flags,
                   const std::string& data, const std::string& what) {
  if (!reason_.empty()) return false;
  reason_ = mountRefusal();
  if (!reason_.empty()) return false;
  if (::mount(source, path().c_str(), type, flags, data.empty() ? nullptr : data.c_str()) != 0) {
    reason_ = what + " not allowed here: " + std::strerror(errno);
    return false;
  }
  attached_ = true;
  return true;
}

TmpfsMount::TmpfsMount(std::size_t sizeBytes) {
  attach("padout-tmpfs", "tmpfs", MS_NOSUID | MS_NODEV,
         "size=" + std::to_string(sizeBytes) + ",mode=0755", "mounting a tmpfs");
}

ReadOnlyMount::ReadOnlyMount(const std::string& sourceDir) {
  // The bind itself does not take the read-only flag, so a remount sets it. If that fails,
  // attached_ stays true for the detach, but reason_ makes the mount unavailable.
  if (attach(sourceDir.c_str(), nullptr, MS_BIND, "", "a bind mount")) {
    attach(nullptr, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, "", "a read-only remount");
  }
}

}  // namespace padout::tests
