// File replacement and signal settings where the platform is POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "app/replace.h"

namespace {

// The hidden file being written, for the signal handler; null when none.
// Changed only while the cleanup signals are blocked.
const char* volatile pending_temp = nullptr;

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_pending_and_end(int signal_number) {
  const char* temp = pending_temp;
  if (temp != nullptr) unlink(temp);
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

  // Brackets a change of pending_temp (and what must happen with it).
  void block() { sigprocmask(SIG_BLOCK, &set_, &mask_); }
  void unblock() { sigprocmask(SIG_SETMASK, &mask_, nullptr); }

 private:
  sigset_t set_{};
  sigset_t mask_{};
  struct sigaction former_[std::size(kCleanupSignals)]{};
};

// A path on the C heap, freed with its owner. The replacement keeps to the C
// library for its strings: std::string, whose errors throw, would link the
// C++ runtime's exception support into a program that has none, and more
// resident memory at every start in the static build.
class HeapPath {
 public:
  HeapPath() = default;
  ~HeapPath() { std::free(text_); }
  HeapPath(const HeapPath&) = delete;
  HeapPath& operator=(const HeapPath&) = delete;

  const char* get() const { return text_; }
  // Takes `length` bytes of `head` followed by `tail`; false when out of memory.
  bool assign(const char* head, std::size_t length, const char* tail) {
    const std::size_t tail_length = std::strlen(tail);
    char* text = static_cast<char*>(std::malloc(length + tail_length + 1));
    if (text == nullptr) return false;
    std::memcpy(text, head, length);
    std::memcpy(text + length, tail, tail_length + 1);
    std::free(text_);
    text_ = text;
    return true;
  }
  // Where the last name of the path begins.
  std::size_t name_at() const {
    const char* slash = std::strrchr(text_, '/');
    return slash == nullptr ? 0 : static_cast<std::size_t>(slash - text_) + 1;
  }

 private:
  char* text_ = nullptr;
};

enum class Kind { missing, regular, other };

struct Target {
  HeapPath path;  // the file a write to the destination lands in
  Kind kind = Kind::other;
  struct stat status {};
};

// What the symbolic link `path` holds, into `text`; false when it cannot
// be read.
bool read_link(const char* path, HeapPath& text) {
  char buffer[4096];
  const ssize_t length = readlink(path, buffer, sizeof buffer);
  if (length <= 0 || static_cast<std::size_t>(length) == sizeof buffer) return false;
  return text.assign(buffer, static_cast<std::size_t>(length), "");
}

// Follows `path` through symbolic links by their text, into `target`. A
// chain too long or unreadable answers Kind::other, and writing in place
// then fails as opening would.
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
    HeapPath link;
    if (!read_link(target.path.get(), link)) break;
    // A relative link is read from the directory that holds it.
    const std::size_t directory_length = link.get()[0] == '/' ? 0 : target.path.name_at();
    if (!target.path.assign(target.path.get(), directory_length, link.get())) break;
  }
  target.kind = Kind::other;
}

// Finds the file a write to `path` would land in, into `target`. /proc's
// links to open files (/dev/stdout is one) lead the kernel to the file
// itself, while their text need not name it: "pipe:[1234]", a deleted
// file's former name. Where the kernel reaches anything but the regular
// file the text leads to, the destination is written in place.
void find_target(const char* path, Target& target) {
  follow_links(path, target);
  struct stat reached {};
  if (stat(path, &reached) != 0) return;
  if (target.kind != Kind::regular || reached.st_dev != target.status.st_dev ||
      reached.st_ino != target.status.st_ino) {
    target.kind = Kind::other;
  }
}

// Creates a new hidden file beside `target`, "." + its name + "." + the
// process id (and a count when that is taken), exclusively: nothing planted
// under that name is ever opened. Only the owner may read it until its mode
// is set. Answers the descriptor, or -1 with errno set.
int create_beside(const Target& target, HeapPath& temp) {
  const char* path = target.path.get();
  const std::size_t name_at = target.path.name_at();
  // Keeps the hidden name within the 255 bytes a name may have.
  const int name_kept = static_cast<int>(name_prefix_length(path + name_at, 200));
  const mode_t mode = target.kind == Kind::regular ? 0600 : 0666;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[256];
    const int length = attempt == 0
                           ? std::snprintf(name, sizeof name, ".%.*s.%ld", name_kept,
                                           path + name_at, static_cast<long>(getpid()))
                           : std::snprintf(name, sizeof name, ".%.*s.%ld-%d", name_kept,
                                           path + name_at, static_cast<long>(getpid()), attempt);
    if (length < 0 || !temp.assign(path, name_at, name)) {
      errno = ENOMEM;
      return -1;
    }
    const int fd = open(temp.get(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Gives the new file what the replaced one had: owner and group where the
// process may (root; otherwise at most the group), then the permission bits.
// The set-user-ID and set-group-ID bits stay behind: they belonged to the
// old content, and a write into the old file would have cleared them too.
bool take_over_attributes(int fd, const Target& target) {
  if (target.kind != Kind::regular) return true;
  // A failed change of owner leaves the new file the process's own.
  if (fchown(fd, target.status.st_uid, target.status.st_gid) != 0) {
    (void)!fchown(fd, static_cast<uid_t>(-1), target.status.st_gid);
  }
  return fchmod(fd, target.status.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO | S_ISVTX)) == 0;
}

}  // namespace

bool file_replace(const char* path, const char* mode, ContentWriteFn write, const void* context) {
  Target target;
  find_target(path, target);
  if (target.kind == Kind::other) return file_write_in_place(path, mode, write, context);
  // A file the process may not write stays protected, as opening it would
  // keep it: the rename needs only the directory's permission.
  if (target.kind == Kind::regular &&
      faccessat(AT_FDCWD, target.path.get(), W_OK, AT_EACCESS) != 0) {
    return false;
  }

  CleanupSignals signals;
  HeapPath temp;
  signals.block();
  const int fd = create_beside(target, temp);
  if (fd >= 0) pending_temp = temp.get();
  const int create_error = errno;
  signals.unblock();
  if (fd < 0) {
    // A directory where the process may not make a file (read-only around a
    // writable file) still takes the write in place. Any other failure (no
    // space or inode left, a quota) would most likely break the write in
    // place too, after emptying the destination: it is reported instead.
    const bool not_allowed =
        create_error == EACCES || create_error == EPERM || create_error == ENAMETOOLONG;
    return not_allowed && file_write_in_place(path, mode, write, context);
  }

  std::FILE* stream = nullptr;
  if (take_over_attributes(fd, target)) stream = fdopen(fd, mode);
  bool replaced = false;
  if (stream == nullptr) {
    close(fd);
  } else {
    replaced = stream_write_and_close(stream, write, context);
  }
  signals.block();
  int rename_error = 0;
  if (replaced) {
    replaced = rename(temp.get(), target.path.get()) == 0;
    if (!replaced) rename_error = errno;
  }
  if (!replaced) unlink(temp.get());
  pending_temp = nullptr;
  signals.unblock();
  // A sticky directory (/tmp) lets anybody add a file but only its owner
  // replace one, and nothing replaces a file mounted over another (one a
  // container gets from its host): such a file that this process may write
  // takes the write in place, as opening it would.
  if (rename_error == EPERM || rename_error == EACCES || rename_error == EBUSY) {
    return file_write_in_place(path, mode, write, context);
  }
  return replaced;
}

void write_signals_ignore() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}
