// What only Linux reports or does (files/linux.h); elsewhere, the answers
// of a system that has none of it.
#include <cerrno>

#include "files/linux.h"

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

namespace pixquill::files {

#ifdef __linux__

namespace {

// The decimal number `text` holds up to `end` (all of it when null);
// -1 when it holds anything else.
long number_of(const char* text, const char* end = nullptr) {
  if (text == end || *text == '\0') return -1;
  long value = 0;
  for (const char* at = text; at != end && *at != '\0'; ++at) {
    if (*at < '0' || *at > '9' || value > 100000000) return -1;
    value = value * 10 + (*at - '0');
  }
  return value;
}

// The process whose descriptor directory `where` (the kernel's name for an
// open directory on /proc) is: ".../PID/fd" or ".../PID/task/TID/fd"; -1
// for any other directory.
long descriptor_directory_owner(const char* where) {
  const std::size_t length = std::strlen(where);
  if (length < 3 || std::strcmp(where + length - 3, "/fd") != 0) return -1;
  // The components before "fd", last first.
  const char* parts[4] = {};
  const char* ends[4] = {};
  const char* end = where + length - 3;
  int found = 0;
  while (found < 4 && end > where) {
    const char* start = end;
    while (start > where && start[-1] != '/') --start;
    parts[found] = start;
    ends[found] = end;
    ++found;
    end = start - 1;
  }
  if (found >= 3 && ends[1] - parts[1] == 4 && std::strncmp(parts[1], "task", 4) == 0) {
    return number_of(parts[2], ends[2]);
  }
  return found >= 1 ? number_of(parts[0], ends[0]) : -1;
}

// The kernel's access ACL, the one a new file inherits from its directory.
constexpr const char* kAccessAcl = "system.posix_acl_access";

// A block on the C heap, freed with its owner (no std::vector: its errors
// throw, and files/ is built without exception support).
struct Block {
  char* data = nullptr;
  std::size_t size = 0;
  ~Block() { std::free(data); }
  bool reserve(std::size_t wanted) {
    if (wanted <= size && data != nullptr) return true;
    char* more = static_cast<char*>(std::realloc(data, wanted + 1));
    if (more == nullptr) return false;
    data = more;
    size = wanted;
    return true;
  }
};

// The inode flags an owner may set on a regular file without privilege;
// the append-only, immutable and data-journalling flags need privilege and
// stay behind, as a write into the old file would not need them either.
constexpr int kOwnerFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                            FS_NOATIME_FL | FS_NOCOMP_FL | FS_NOCOW_FL;

}  // namespace

Proc proc_resolution(int directory, const char* name, int* descriptor) {
  struct statfs file_system {};
  if (fstatfs(directory, &file_system) != 0 || file_system.f_type != PROC_SUPER_MAGIC) {
    return Proc::none;
  }
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", directory);
  char where[4096];
  const ssize_t length = readlink(link, where, sizeof where - 1);
  if (length <= 0) return Proc::other_entry;
  where[length] = '\0';
  const long owner = descriptor_directory_owner(where);
  const long number = number_of(name);
  if (owner < 0 || number < 0) return Proc::other_entry;
  if (owner != getpid()) return Proc::other_process;
  *descriptor = static_cast<int>(number);
  return Proc::own_descriptor;
}

void directory_flags(int directory, bool* append_only, bool* immutable) {
  int flags = 0;
  if (ioctl(directory, FS_IOC_GETFLAGS, &flags) != 0) flags = 0;
  *append_only = (flags & FS_APPEND_FL) != 0;
  *immutable = (flags & FS_IMMUTABLE_FL) != 0;
}

int copy_attributes(int from, int to) {
  // The access ACL the new file inherited from a default ACL of its
  // directory goes first: it would otherwise take room the old file's
  // attributes need, and grant what the old file did not.
  if (fremovexattr(to, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) return errno;
  Block names;
  ssize_t names_size = flistxattr(from, nullptr, 0);
  if (names_size < 0) return errno == ENOTSUP ? 0 : errno;
  if (names_size == 0) return 0;
  if (!names.reserve(static_cast<std::size_t>(names_size))) return ENOMEM;
  names_size = flistxattr(from, names.data, static_cast<std::size_t>(names_size));
  if (names_size < 0) return errno;
  Block value;
  Block present;
  for (const char* name = names.data; name < names.data + names_size;
       name += std::strlen(name) + 1) {
    // A write into the old file would drop the capabilities too.
    if (std::strcmp(name, "security.capability") == 0) continue;
    ssize_t size = fgetxattr(from, name, nullptr, 0);
    if (size < 0) return errno;
    if (!value.reserve(static_cast<std::size_t>(size))) return ENOMEM;
    size = fgetxattr(from, name, value.data, static_cast<std::size_t>(size));
    if (size < 0) return errno;
    const std::size_t length = static_cast<std::size_t>(size);
    if (fsetxattr(to, name, value.data, length, 0) == 0) continue;
    // One the new file already holds with the same value (the security
    // label every new file gets) counts as copied.
    const int error = errno;
    if (!present.reserve(length)) return ENOMEM;
    if (fgetxattr(to, name, present.data, length) != size ||
        std::memcmp(present.data, value.data, length) != 0) {
      return error;
    }
  }
  return 0;
}

void copy_inode_flags(int from, int to) {
  int old_flags = 0;
  int new_flags = 0;
  if (ioctl(from, FS_IOC_GETFLAGS, &old_flags) != 0 ||
      ioctl(to, FS_IOC_GETFLAGS, &new_flags) != 0) {
    return;
  }
  // Those the new file inherited from its directory but the old one lacked
  // go too.
  int wanted = (new_flags & ~kOwnerFlags) | (old_flags & kOwnerFlags);
  if (wanted != new_flags) (void)!ioctl(to, FS_IOC_SETFLAGS, &wanted);
}

int open_unnamed(int directory, mode_t mode) {
  return openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

bool unnamed_refused(int error) {
  // EISDIR and EINVAL: a kernel or a file system that knows no O_TMPFILE.
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

int link_unnamed(int fd, int directory, const char* name) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, link, directory, name, AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT) return errno;
  // Without /proc: the descriptor itself, which needs privilege.
  return linkat(fd, "", directory, name, AT_EMPTY_PATH) == 0 ? 0 : errno;
}

#else

Proc proc_resolution(int, const char*, int*) { return Proc::none; }

void directory_flags(int, bool* append_only, bool* immutable) {
  *append_only = false;
  *immutable = false;
}

int copy_attributes(int, int) { return 0; }

void copy_inode_flags(int, int) {}

int open_unnamed(int, mode_t) {
  errno = EOPNOTSUPP;
  return -1;
}

bool unnamed_refused(int error) { return error == EOPNOTSUPP; }

int link_unnamed(int, int, const char*) { return EOPNOTSUPP; }

#endif

}  // namespace pixquill::files
