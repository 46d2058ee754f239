// File replacement and signal settings where the platform is POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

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
  struct sigaction former_[std::size(kCleanupSignals)] {};
};

enum class Kind { missing, regular, other };

struct Target {
  std::string path;  // the file a write to the destination lands in
  Kind kind = Kind::other;
  struct stat status {};
};

// What a symbolic link holds; empty when it cannot be read.
std::string link_text(const std::string& path) {
  std::string text(256, '\0');
  for (;;) {
    const ssize_t length = readlink(path.c_str(), text.data(), text.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < text.size()) {
      text.resize(static_cast<std::size_t>(length));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

// Follows `path` through symbolic links to the file a write would land in.
// A chain too long or unreadable answers Kind::other, and writing in place
// then fails as opening would.
Target final_target(const char* path) {
  constexpr int kMaxLinks = 40;  // as the kernel's own limit
  Target target{path};
  for (int links = 0; links <= kMaxLinks; ++links) {
    if (lstat(target.path.c_str(), &target.status) != 0) {
      target.kind = errno == ENOENT ? Kind::missing : Kind::other;
      return target;
    }
    if (!S_ISLNK(target.status.st_mode)) {
      target.kind = S_ISREG(target.status.st_mode) ? Kind::regular : Kind::other;
      return target;
    }
    const std::string link = link_text(target.path);
    if (link.empty()) break;
    const std::size_t slash = target.path.rfind('/');
    if (link.front() == '/' || slash == std::string::npos) {
      target.path = link;
    } else {
      target.path.replace(slash + 1, std::string::npos, link);
    }
  }
  target.kind = Kind::other;
  return target;
}

// Creates a new hidden file beside `target`, "." + its name + "." + the
// process id (and a count when that is taken), exclusively: nothing planted
// under that name is ever opened. Only the owner may read it until its mode
// is set. Answers the descriptor, or -1 with the name cleared.
int create_beside(const Target& target, std::string& temp) {
  const std::size_t slash = target.path.rfind('/');
  const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  // Keeps the hidden name within the 255 bytes a name may have.
  constexpr std::size_t kNameKept = 200;
  const std::string stem = target.path.substr(0, name_at) + "." +
                           target.path.substr(name_at, kNameKept) + "." +
                           std::to_string(getpid());
  const mode_t mode = target.kind == Kind::regular ? 0600 : 0666;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = attempt == 0 ? stem : stem + "-" + std::to_string(attempt);
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  temp.clear();
  return -1;
}

// Gives the new file what the replaced one had: owner and group where the
// process may (root; otherwise at most the group), then the permission bits.
bool take_over_attributes(int fd, const Target& target) {
  if (target.kind != Kind::regular) return true;
  // A failed change of owner leaves the new file the process's own.
  if (fchown(fd, target.status.st_uid, target.status.st_gid) != 0) {
    (void)!fchown(fd, static_cast<uid_t>(-1), target.status.st_gid);
  }
  return fchmod(fd, target.status.st_mode & 07777) == 0;
}

}  // namespace

bool file_replace(const char* path, const char* mode, ContentWriteFn write, const void* context) {
  const Target target = final_target(path);
  if (target.kind == Kind::other) return file_write_in_place(path, mode, write, context);

  CleanupSignals signals;
  std::string temp;
  signals.block();
  const int fd = create_beside(target, temp);
  if (fd >= 0) pending_temp = temp.c_str();
  signals.unblock();
  // A directory where nothing can be made, say read-only around a writable
  // file, still takes the write in place.
  if (fd < 0) return file_write_in_place(path, mode, write, context);

  std::FILE* stream = nullptr;
  if (take_over_attributes(fd, target)) stream = fdopen(fd, mode);
  bool replaced = false;
  if (stream == nullptr) {
    close(fd);
  } else {
    replaced = stream_write_and_close(stream, write, context);
  }
  signals.block();
  if (replaced) replaced = rename(temp.c_str(), target.path.c_str()) == 0;
  if (!replaced) unlink(temp.c_str());
  pending_temp = nullptr;
  signals.unblock();
  return replaced;
}

void write_signals_ignore() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}
