// File replacement and signal settings where the platform is POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/random.h>
#endif

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "files/replace.h"

namespace {

// The hidden file being written, for the signal handler: its name in the
// directory `pending_directory`; null when none. Changed only while the
// cleanup signals are blocked.
volatile int pending_directory = -1;
const char* volatile pending_name = nullptr;

// Every signal that ends a process by default and that a user may send
// (SIGKILL cannot be caught).
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2};

extern "C" void remove_pending_and_end(int signal_number) {
  const char* name = pending_name;
  if (name != nullptr) unlinkat(pending_directory, name, 0);
  // The signal is blocked while its handler runs: raised again with its
  // default action, it ends the process as soon as the handler returns.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);
}

// Installs the cleanup handler for the time of one replacement, keeping a
// signal the process was started with ignored (nohup, background jobs),
// and restores the former actions when it ends.
class CleanupSignals {
 public:
  CleanupSignals() {
    sigemptyset(&set_);
    for (int signal_number : kCleanupSignals) sigaddset(&set_, signal_number);
    struct sigaction action {};
    action.sa_handler = remove_pending_and_end;
    action.sa_mask = set_;
    for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
      sigaction(kCleanupSignals[i], nullptr, &former_[i]);
      if (former_[i].sa_handler != SIG_IGN) sigaction(kCleanupSignals[i], &action, nullptr);
    }
  }
  ~CleanupSignals() {
    for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
      sigaction(kCleanupSignals[i], &former_[i], nullptr);
    }
  }
  CleanupSignals(const CleanupSignals&) = delete;
  CleanupSignals& operator=(const CleanupSignals&) = delete;

  // Brackets a change of the pending file (and what must happen with it).
  void block() { sigprocmask(SIG_BLOCK, &set_, &mask_); }
  void unblock() { sigprocmask(SIG_SETMASK, &mask_, nullptr); }

 private:
  sigset_t set_{};
  sigset_t mask_{};
  struct sigaction former_[std::size(kCleanupSignals)]{};
};

// A block on the C heap, freed with its owner. The replacement keeps to the
// C library for its strings and buffers: std::string and std::vector, whose
// errors throw, would link the C++ runtime's exception support into a
// program that has none, and more resident memory at every start in the
// static build.
class HeapBlock {
 public:
  HeapBlock() = default;
  ~HeapBlock() { std::free(data_); }
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;

  char* get() const { return data_; }
  // Makes room for `size` bytes (and a terminating zero); false when out of
  // memory. What it held is lost.
  bool reserve(std::size_t size) {
    if (size < capacity_) return true;
    char* data = static_cast<char*>(std::malloc(size + 1));
    if (data == nullptr) return false;
    std::free(data_);
    data_ = data;
    capacity_ = size + 1;
    return true;
  }
  // Takes `length` bytes of `head` followed by `tail`; false when out of memory.
  bool assign(const char* head, std::size_t length, const char* tail) {
    const std::size_t tail_length = std::strlen(tail);
    HeapBlock joined;
    if (!joined.reserve(length + tail_length)) return false;
    std::memcpy(joined.data_, head, length);
    std::memcpy(joined.data_ + length, tail, tail_length + 1);
    std::swap(data_, joined.data_);
    std::swap(capacity_, joined.capacity_);
    return true;
  }
  // Where the last name of the path it holds begins.
  std::size_t name_at() const {
    const char* slash = std::strrchr(data_, '/');
    return slash == nullptr ? 0 : static_cast<std::size_t>(slash - data_) + 1;
  }

 private:
  char* data_ = nullptr;
  std::size_t capacity_ = 0;
};

// An open descriptor, closed with its owner.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The descriptor of the process's own that `path` names (/dev/stdin,
// /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N), or -1 for any
// other path.
int own_descriptor(const char* path) {
  constexpr const char* kStandard[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
  for (int fd = 0; fd < 3; ++fd) {
    if (std::strcmp(path, kStandard[fd]) == 0) return fd;
  }
  for (const char* directory : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::size_t length = std::strlen(directory);
    if (std::strncmp(path, directory, length) != 0) continue;
    const char* digits = path + length;
    long fd = 0;
    for (const char* at = digits; *at != '\0'; ++at) {
      if (*at < '0' || *at > '9' || fd > INT_MAX / 10) return -1;
      fd = fd * 10 + (*at - '0');
    }
    return *digits == '\0' || fd > INT_MAX ? -1 : static_cast<int>(fd);
  }
  return -1;
}

// Writes through a copy of the open descriptor `fd` as the shell left it:
// at its offset, in its append mode, with nothing emptied.
bool write_through(int fd, const char* mode, ContentWriteFn write, const void* context) {
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  std::FILE* stream = fdopen(copy, mode);
  if (stream == nullptr) {
    close(copy);
    return false;
  }
  return stream_write_and_close(stream, write, context, false);
}

enum class Kind { missing, regular, other };

struct Target {
  HeapBlock path;  // the file a write to the destination lands in
  Kind kind = Kind::other;
  struct stat status {};  // of that file, when it is regular
};

// What the symbolic link `path` holds, into `text`; false when it cannot
// be read.
bool read_link(const char* path, HeapBlock& text) {
  char buffer[4096];
  const ssize_t length = readlink(path, buffer, sizeof buffer);
  if (length <= 0 || static_cast<std::size_t>(length) == sizeof buffer) return false;
  return text.assign(buffer, static_cast<std::size_t>(length), "");
}

// Follows `path` through symbolic links by their text, into `target`. A
// chain too long or unreadable answers Kind::other.
void follow_links(const char* path, Target& target) {
  constexpr int kMaxLinks = 40;  // as the kernel's own limit
  target.kind = Kind::other;
  if (!target.path.assign(path, std::strlen(path), "")) return;
  for (int links = 0; links <= kMaxLinks; ++links) {
    if (lstat(target.path.get(), &target.status) != 0) {
      target.kind = errno == ENOENT ? Kind::missing : Kind::other;
      return;
    }
    if (!S_ISLNK(target.status.st_mode)) {
      target.kind = S_ISREG(target.status.st_mode) ? Kind::regular : Kind::other;
      return;
    }
    HeapBlock link;
    if (!read_link(target.path.get(), link)) break;
    // A relative link is read from the directory that holds it.
    const std::size_t directory_length = link.get()[0] == '/' ? 0 : target.path.name_at();
    if (!target.path.assign(target.path.get(), directory_length, link.get())) break;
  }
  target.kind = Kind::other;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Finds the file a write to `path` would land in, into `target`. The text of
// links is followed only where the kernel agrees: stat of `path` itself must
// reach the same regular file, or answer ENOENT (a link that names nothing
// yet) where the text leads to nothing either. Any other answer (ELOOP for
// a chain the kernel refuses, EACCES for a protected link, a device, the
// text of /proc's links to open files, "pipe:[1234]" or a deleted file's
// former name) answers Kind::other, and the write in place then does what
// opening does.
void find_target(const char* path, Target& target) {
  target.kind = Kind::other;
  struct stat reached {};
  const bool exists = stat(path, &reached) == 0;
  if (!exists && errno != ENOENT) return;
  if (exists && !S_ISREG(reached.st_mode)) return;
  follow_links(path, target);
  const Kind expected = exists ? Kind::regular : Kind::missing;
  if (target.kind != expected || (exists && !same_file(reached, target.status))) {
    target.kind = Kind::other;
  }
}

// Fills `letters` with six letters or digits nobody can foresee, as
// mkostemp picks them.
void random_letters(char (&letters)[7]) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  bool drawn = false;
#ifdef __linux__
  drawn = getrandom(bytes, sizeof bytes, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bytes);
#endif
  if (!drawn) {
    // Without the kernel's generator: the clock's nanoseconds, mixed.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long mixed = static_cast<unsigned long long>(now.tv_nsec) ^
                               (static_cast<unsigned long long>(now.tv_sec) << 30) ^
                               static_cast<unsigned long long>(getpid());
    for (unsigned char& byte : bytes) {
      mixed = mixed * 6364136223846793005ULL + 1442695040888963407ULL;
      byte = static_cast<unsigned char>(mixed >> 56);
    }
  }
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    letters[i] = kAlphabet[bytes[i] % (sizeof kAlphabet - 1)];
  }
  letters[6] = '\0';
}

// Room for a hidden name: ".", at most 200 bytes of the destination's
// name, ".", six letters, and the terminating zero.
using HiddenName = char[256];

// Creates a new hidden file in `directory` beside the file `name`, "." +
// its name + "." + six random letters, exclusively: nothing planted under
// that name is ever opened, and with 62^6 names per try nobody can plant
// them all. Only the owner may read it until its mode is set. Answers the
// descriptor, or -1 with errno set.
int create_beside(int directory, const char* name, Kind kind, HiddenName& hidden) {
  // Keeps the hidden name within the 255 bytes a name may have.
  const int name_kept = static_cast<int>(name_prefix_length(name, 200));
  const mode_t mode = kind == Kind::regular ? 0600 : 0666;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char letters[7];
    random_letters(letters);
    std::snprintf(hidden, sizeof hidden, ".%.*s.%s", name_kept, name, letters);
    const int fd = openat(directory, hidden, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The errors of a copy of attributes after which the write in place may
// well fail too, and would then leave the destination emptied: reported.
bool out_of_room(int error) {
  return error == ENOSPC || error == EDQUOT || error == ENOMEM || error == EIO;
}

// Copies every extended attribute of the open file `from` onto `to`: the
// POSIX ACLs, user.*, security.* and whatever else the process may read.
// An attribute that `to` already holds with the same value (the label a
// new file gets) counts as copied. security.capability stays behind, as a
// write into the old file would drop it. A new file's access ACL inherited
// from its directory goes when the old file had none, so that nobody gains
// access. Answers 0, or the errno of the first attribute that could not be
// copied.
int copy_attributes(int from, int to) {
  HeapBlock names;
  ssize_t names_size = flistxattr(from, nullptr, 0);
  if (names_size < 0) return errno == ENOTSUP ? 0 : errno;
  if (names_size > 0) {
    if (!names.reserve(static_cast<std::size_t>(names_size))) return ENOMEM;
    names_size = flistxattr(from, names.get(), static_cast<std::size_t>(names_size));
    if (names_size < 0) return errno;
  }
  bool access_acl = false;
  HeapBlock value;
  HeapBlock present;
  for (const char* name = names.get(); name != nullptr && name < names.get() + names_size;
       name += std::strlen(name) + 1) {
    if (std::strcmp(name, "security.capability") == 0) continue;
    if (std::strcmp(name, "system.posix_acl_access") == 0) access_acl = true;
    ssize_t size = fgetxattr(from, name, nullptr, 0);
    if (size < 0 || !value.reserve(static_cast<std::size_t>(size)))
      return size < 0 ? errno : ENOMEM;
    size = fgetxattr(from, name, value.get(), static_cast<std::size_t>(size));
    if (size < 0) return errno;
    const std::size_t length = static_cast<std::size_t>(size);
    if (fsetxattr(to, name, value.get(), length, 0) == 0) continue;
    const int error = errno;
    if (!present.reserve(length)) return ENOMEM;
    if (fgetxattr(to, name, present.get(), length) != size ||
        std::memcmp(present.get(), value.get(), length) != 0) {
      return error;
    }
  }
  if (!access_acl && fremovexattr(to, "system.posix_acl_access") != 0 && errno != ENODATA &&
      errno != ENOTSUP) {
    return errno;
  }
  return 0;
}

// What became of giving the new file what the old one had.
enum class Takeover { done, in_place, failed };

// Gives the new file `fd` what the replaced one, open as `old`, had: owner
// and group where the process may (root; otherwise at most the group),
// every extended attribute (ACLs among them), then the permission bits. The
// set-user-ID and set-group-ID bits stay behind: they belonged to the old
// content, and a write into the old file would have cleared them too. An
// attribute that cannot be copied answers Takeover::in_place: the new file
// would change who may read or write the destination, which the old one
// keeps.
Takeover take_over_attributes(int fd, int old, const struct stat& status) {
  // A failed change of owner leaves the new file the process's own.
  if (fchown(fd, status.st_uid, status.st_gid) != 0) {
    (void)!fchown(fd, static_cast<uid_t>(-1), status.st_gid);
  }
  const int error = copy_attributes(old, fd);
  if (error != 0) return out_of_room(error) ? Takeover::failed : Takeover::in_place;
  // After the ACL: with one, the group bits set its mask, which the old
  // mode's group bits already are; they never grant more than it did.
  return fchmod(fd, status.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO | S_ISVTX)) == 0
             ? Takeover::done
             : Takeover::failed;
}

// Creating the hidden file failed with `error`: whether the directory takes
// no new file while the destination may still be written (a writable file
// in a directory the process may not add to, a read-only file system with a
// writable file mounted over a name in it, /proc). No space, inode or quota
// left is not among them: the write in place would most likely fail too,
// after emptying the destination.
bool creation_refused(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENOENT;
}

// The rename failed with `error`: whether the destination, which the process
// may write, still takes the write in place. A sticky directory (/tmp) lets
// anybody add a file but only its owner replace one; nothing replaces a
// file mounted over another (one a container gets from its host); and a
// file system that will not carry out a rename within itself answers EXDEV
// (a same-directory rename on a local one never does).
bool rename_refused(int error) {
  return error == EPERM || error == EACCES || error == EBUSY || error == EXDEV;
}

}  // namespace

bool file_replace(const char* path, const char* mode, ContentWriteFn write, const void* context) {
  const int own = own_descriptor(path);
  if (own >= 0 && fcntl(own, F_GETFD) >= 0) return write_through(own, mode, write, context);

  Target target;
  find_target(path, target);
  if (target.kind == Kind::other) return file_write_in_place(path, mode, write, context);

  // The rest is done relative to the directory, opened once: no directory
  // on the way can change between the checks and the rename, and the
  // hidden file's name is short whatever the length of the path.
  const std::size_t name_at = target.path.name_at();
  const char* name = target.path.get() + name_at;
  HeapBlock directory_path;
  if (*name == '\0' ||
      !directory_path.assign(target.path.get(), name_at, name_at == 0 ? "." : "")) {
    return file_write_in_place(path, mode, write, context);
  }
#ifdef O_PATH
  constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
  constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
  const Descriptor directory(open(directory_path.get(), kDirectoryFlags));
  if (directory.get() < 0) return file_write_in_place(path, mode, write, context);

  // The name in the directory must still be what the checks found, and an
  // existing file must be open to read its attributes: otherwise the write
  // goes in place, through the kernel.
  struct stat now {};
  const bool exists = fstatat(directory.get(), name, &now, AT_SYMLINK_NOFOLLOW) == 0;
  if (target.kind == Kind::regular) {
    if (!exists || !same_file(now, target.status)) {
      return file_write_in_place(path, mode, write, context);
    }
    // A file the process may not write stays protected, as opening it would
    // keep it: the rename needs only the directory's permission.
    if (faccessat(directory.get(), name, W_OK, AT_EACCESS) != 0) return false;
  } else if (exists || errno != ENOENT) {
    return file_write_in_place(path, mode, write, context);
  }
  const Descriptor old(
      target.kind == Kind::regular
          ? openat(directory.get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
          : -1);
  if (target.kind == Kind::regular &&
      (old.get() < 0 || fstat(old.get(), &now) != 0 || !same_file(now, target.status))) {
    return file_write_in_place(path, mode, write, context);
  }

  CleanupSignals signals;
  HiddenName hidden;
  signals.block();
  const int fd = create_beside(directory.get(), name, target.kind, hidden);
  if (fd >= 0) {
    pending_directory = directory.get();
    pending_name = hidden;
  }
  const int create_error = errno;
  signals.unblock();
  if (fd < 0) {
    return creation_refused(create_error) && file_write_in_place(path, mode, write, context);
  }

  const Takeover takeover = target.kind == Kind::regular
                                ? take_over_attributes(fd, old.get(), target.status)
                                : Takeover::done;
  std::FILE* stream = takeover == Takeover::done ? fdopen(fd, mode) : nullptr;
  bool replaced = false;
  if (stream == nullptr) {
    close(fd);
  } else {
    replaced = stream_write_and_close(stream, write, context, true);
  }
  signals.block();
  int rename_error = 0;
  if (replaced) {
    replaced = renameat(directory.get(), hidden, directory.get(), name) == 0;
    if (!replaced) rename_error = errno;
  }
  if (!replaced) unlinkat(directory.get(), hidden, 0);
  pending_name = nullptr;
  signals.unblock();
  if (takeover == Takeover::in_place || rename_refused(rename_error)) {
    return file_write_in_place(path, mode, write, context);
  }
  return replaced;
}

void write_signals_ignore() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}
