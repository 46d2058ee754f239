// The facts and the acts where the platform is POSIX; what only Linux
// reports or does comes through files/linux.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/random.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "files/internal.h"
#include "files/linux.h"

namespace pixquill::files {

bool ends_process(int signal_number) {
  // The default action of every other signal, real-time ones included,
  // ends the process.
  switch (signal_number) {
    case SIGKILL:  // cannot be caught
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
      return false;
    default:
      return signal_number > 0 && signal_number < NSIG;
  }
}

void write_signals_ignore() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void stream_binary(std::FILE* /*stream*/) {}

namespace {

// The hidden file being written, for the signal handler: its name in the
// directory `pending_directory`; null when none. Changed only while the
// signals that end the process are blocked.
volatile int pending_directory = -1;
const char* volatile pending_name = nullptr;

// Async-signal-safe: unlinkat, sigaction and raise only.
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

// Every signal whose default action ends the process, from the numbers
// (SIGRTMIN..SIGRTMAX among them); block() holds them all, so that no hidden
// name can be left between its making and its end.
class EndingSignals {
 public:
  EndingSignals() {
    sigemptyset(&set_);
    for (int number = 1; number < NSIG; ++number) {
      if (ends_process(number)) sigaddset(&set_, number);
    }
  }
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;

  const sigset_t& set() const { return set_; }
  void block() { sigprocmask(SIG_BLOCK, &set_, &mask_); }
  void unblock() { sigprocmask(SIG_SETMASK, &mask_, nullptr); }

 private:
  sigset_t set_{};
  sigset_t mask_{};
};

// The handler that removes the pending hidden name, installed for every
// signal of `signals` for the life of the object, keeping a signal the
// process was started with ignored (nohup, background jobs); the former
// actions come back with the object. Numbers the C library keeps for
// itself refuse the handler and stay as they are.
class CleanupHandlers {
 public:
  explicit CleanupHandlers(const EndingSignals& signals) {
    sigemptyset(&installed_);
    struct sigaction action {};
    action.sa_handler = remove_pending_and_end;
    action.sa_mask = signals.set();
    for (int number = 1; number < NSIG; ++number) {
      if (sigismember(&signals.set(), number) != 1 ||
          sigaction(number, nullptr, &former_[number]) != 0 ||
          former_[number].sa_handler == SIG_IGN) {
        continue;
      }
      if (sigaction(number, &action, nullptr) == 0) sigaddset(&installed_, number);
    }
  }
  ~CleanupHandlers() {
    for (int number = 1; number < NSIG; ++number) {
      if (sigismember(&installed_, number) == 1) sigaction(number, &former_[number], nullptr);
    }
  }
  CleanupHandlers(const CleanupHandlers&) = delete;
  CleanupHandlers& operator=(const CleanupHandlers&) = delete;

 private:
  sigset_t installed_{};
  // Filled by sigaction for each installed number before it is read; not
  // zeroed, which would cost every start more than the rest of the act.
  struct sigaction former_[NSIG];
};

// A block on the C heap, freed with its owner. files/ keeps to the C library
// for its strings: std::string, whose errors throw, would link the C++
// runtime's exception support into a program that has none, and more
// resident memory at every start in the static build.
class HeapBlock {
 public:
  HeapBlock() = default;
  ~HeapBlock() { std::free(data_); }
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;

  char* get() const { return data_; }
  // Takes `length` bytes of `head` followed by `tail`; false when out of memory.
  bool assign(const char* head, std::size_t length, const char* tail) {
    const std::size_t tail_length = std::strlen(tail);
    char* joined = static_cast<char*>(std::malloc(length + tail_length + 1));
    if (joined == nullptr) return false;
    std::memcpy(joined, head, length);
    std::memcpy(joined + length, tail, tail_length + 1);
    std::free(data_);
    data_ = joined;
    return true;
  }
  // Where the last name of the path it holds begins.
  std::size_t name_at() const {
    const char* slash = std::strrchr(data_, '/');
    return slash == nullptr ? 0 : static_cast<std::size_t>(slash - data_) + 1;
  }

 private:
  char* data_ = nullptr;
};

// An open descriptor, closed with its owner.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(-1); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Identity identity_of(const struct stat& status) {
  return {true, static_cast<std::uint64_t>(status.st_dev),
          static_cast<std::uint64_t>(status.st_ino)};
}

// Where a write to the destination lands: the directory, opened once (no
// directory on the way can change between the look and the act, and names
// stay short whatever the length of the path), the name in it, and what
// the name held.
struct Place {
  HeapBlock path;  // the path, symbolic links followed by their text
  Descriptor directory;
  const char* name = nullptr;
  struct stat status {};
};

// Opens the directory part of `place.path`, readable where the process may
// read it (inode flags need that), otherwise for lookups only.
bool open_directory(Place& place) {
  const std::size_t name_at = place.path.name_at();
  place.name = place.path.get() + name_at;
  HeapBlock directory;
  if (*place.name == '\0' ||
      !directory.assign(place.path.get(), name_at, name_at == 0 ? "." : "")) {
    return false;
  }
  int fd = open(directory.get(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
#ifdef O_PATH
  if (fd < 0 && errno == EACCES) fd = open(directory.get(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
  place.directory.reset(fd);
  // The name is looked at relative to the directory from now on.
  return fd >= 0;
}

Access access_of(int descriptor, int directory) {
  // The directory just opened to look is not the caller's.
  const int flags = descriptor == directory ? -1 : fcntl(descriptor, F_GETFL);
  if (flags < 0) return Access::closed;
  switch (flags & O_ACCMODE) {
    case O_RDONLY:
      return Access::read_only;
    case O_WRONLY:
      return Access::write_only;
    default:
      return Access::read_write;
  }
}

bool group_of_process(gid_t group) {
  if (group == getegid()) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  gid_t* groups = static_cast<gid_t*>(std::malloc(sizeof(gid_t) * static_cast<std::size_t>(count)));
  if (groups == nullptr) return false;
  const int got = getgroups(count, groups);
  bool member = false;
  for (int i = 0; i < got && !member; ++i) member = groups[i] == group;
  std::free(groups);
  return member;
}

// Gathers what the kernel reports about `path` into `facts`, and where it
// lands into `place`. Symbolic links are followed by their text, one at a
// time, each looked at from its own directory, and only where the kernel
// agrees: stat of `path` itself must reach the same file, or answer "no
// such file" where the text leads to nothing either. A directory on /proc
// ends the walk: what its links hold is no path.
void gather(const char* path, Facts& facts, Place& place) {
  facts = Facts{};
  struct stat reached {};
  const bool exists = stat(path, &reached) == 0;
  const bool known = exists || errno == ENOENT;
  if (!place.path.assign(path, std::strlen(path), "")) return;
  constexpr int kMaxLinks = 40;  // as the kernel's own limit
  Kind kind = Kind::other;
  for (int links = 0; links <= kMaxLinks; ++links) {
    if (!open_directory(place)) return;
    facts.proc = proc_resolution(place.directory.get(), place.name, &facts.descriptor);
    if (facts.proc != Proc::none) {
      facts.access = access_of(facts.descriptor, place.directory.get());
      return;
    }
    if (!known) return;
    if (fstatat(place.directory.get(), place.name, &place.status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) kind = Kind::missing;
      break;
    }
    if (!S_ISLNK(place.status.st_mode)) {
      kind = S_ISREG(place.status.st_mode)    ? Kind::regular
             : S_ISFIFO(place.status.st_mode) ? Kind::fifo
                                              : Kind::other;
      break;
    }
    char text[4096];
    const ssize_t length = readlinkat(place.directory.get(), place.name, text, sizeof text - 1);
    if (length <= 0) return;
    text[length] = '\0';
    // A relative link is read from the directory that holds it.
    const std::size_t directory_length = text[0] == '/' ? 0 : place.path.name_at();
    if (!place.path.assign(place.path.get(), directory_length, text)) return;
  }
  if (exists ? kind == Kind::missing || !same_file(reached, place.status) : kind != Kind::missing) {
    return;
  }
  facts.kind = kind;
  if (kind != Kind::regular && kind != Kind::missing) return;
  const int directory = place.directory.get();
  struct statvfs file_system {};
  facts.directory_read_only =
      fstatvfs(directory, &file_system) == 0 && (file_system.f_flag & ST_RDONLY) != 0;
  directory_flags(directory, &facts.directory_append_only, &facts.directory_immutable);
  facts.directory_writable = faccessat(directory, ".", W_OK | X_OK, AT_EACCESS) == 0;
  facts.privileged = geteuid() == 0;
  if (kind == Kind::regular) {
    facts.file_writable = faccessat(directory, place.name, W_OK, AT_EACCESS) == 0;
    facts.owner_is_process = place.status.st_uid == geteuid();
    facts.group_of_process = group_of_process(place.status.st_gid);
  }
  facts.directory_open = true;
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

// Makes a new hidden name beside `name` in `directory`, "." + its name +
// "." + six random letters, exclusively, through `make` (which answers 0,
// or the errno): nothing planted under such a name is ever opened, and with
// 62^6 names per try nobody can plant them all. Answers 0 or the errno.
template <class Make>
int make_hidden(const char* name, HiddenName& hidden, Make make) {
  // Keeps the hidden name within the 255 bytes a name may have.
  const int name_kept = static_cast<int>(name_prefix_length(name, 200));
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    char letters[7];
    random_letters(letters);
    std::snprintf(hidden, sizeof hidden, ".%.*s.%s", name_kept, name, letters);
    error = make(hidden);
  }
  return error;
}

// The errors of a copy of attributes after which the write in place may
// well fail too, and would then leave the destination emptied: reported.
bool out_of_room(int error) {
  return error == ENOSPC || error == EDQUOT || error == ENOMEM || error == EIO;
}

// What an act came to: done or failed, or a refusal that becomes a fact
// for the decision made again.
enum class Outcome : int {
  done,
  failed,
  changed,             // the name no longer holds the file looked at (or was made)
  creation_refused,    // the directory takes no new file
  unnamed_refused,     // no unnamed file, where only one would do
  attributes_refused,  // the new file cannot have what the old one had
  rename_refused,      // the kernel will not rename over the destination
};

// Gives the new file `fd` what the replaced one, open as `old`, had: owner
// and group, every extended attribute the process can see (ACLs among
// them), the inode flags an owner may set, then the permission bits. The
// set-user-ID and set-group-ID bits stay behind: they belonged to the old
// content, and a write into the old file would have cleared them too.
Outcome take_over(int fd, int old, const struct stat& status) {
  if (fchown(fd, status.st_uid, status.st_gid) != 0) return Outcome::attributes_refused;
  const int error = copy_attributes(old, fd);
  if (error != 0) return out_of_room(error) ? Outcome::failed : Outcome::attributes_refused;
  copy_inode_flags(old, fd);
  // After the ACL: with one, the group bits set its mask, which the old
  // mode's group bits already are; they never grant more than it did.
  return fchmod(fd, status.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO | S_ISVTX)) == 0
             ? Outcome::done
             : Outcome::failed;
}

// Creating the new file failed with `error`: whether the directory takes
// no new file while the destination may still be written (permissions, a
// read-only file system with a writable file mounted over a name in it).
// No space, inode or quota left is not among them: the write in place
// would most likely fail too, after emptying the destination.
Outcome creation_outcome(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENOENT
             ? Outcome::creation_refused
             : Outcome::failed;
}

// The rename failed with `error`: whether the destination still takes the
// write in place (a file mounted over another, a file system that will not
// rename within itself, a directory that refuses).
Outcome rename_outcome(int error) {
  return error == EPERM || error == EACCES || error == EBUSY || error == EXDEV
             ? Outcome::rename_refused
             : Outcome::failed;
}

// The link of a complete unnamed file answered `error` (0 when linked):
// ENOENT is a kernel before 6.10 without /proc, which links an unnamed file
// only for a process that may read every file; the content then goes
// through a hidden name instead.
Outcome link_outcome(int error) {
  if (error == 0) return Outcome::done;
  return error == ENOENT ? Outcome::unnamed_refused : Outcome::failed;
}

// Writes the content into a new unnamed file, which gets a name only once
// it is complete and on the disk: the destination's own name for a new
// file, otherwise a hidden one, renamed over the destination at once. The
// hidden name exists only while every signal that ends the process is held.
Outcome replace_unnamed(const Place& place, bool exists, int fd, const char* mode,
                        ContentWriteFn write, const void* context) {
  std::FILE* stream = fdopen(fd, mode);
  if (stream == nullptr) {
    close(fd);
    return Outcome::failed;
  }
  const bool complete = write(stream, context);
  bool written = complete && std::fflush(stream) == 0 && std::ferror(stream) == 0 && fsync(fd) == 0;
  const int directory = place.directory.get();
  Outcome outcome = Outcome::failed;
  if (written && !exists) {
    const int error = link_unnamed(fd, directory, place.name);
    // EEXIST: the name was made meanwhile (another run writing it, say).
    outcome = error == EEXIST ? Outcome::changed : link_outcome(error);
  } else if (written) {
    EndingSignals signals;
    signals.block();
    HiddenName hidden;
    const int error = make_hidden(
        place.name, hidden, [&](const char* name) { return link_unnamed(fd, directory, name); });
    if (error != 0) {
      outcome = link_outcome(error);
    } else if (renameat(directory, hidden, directory, place.name) == 0) {
      outcome = Outcome::done;
    } else {
      outcome = rename_outcome(errno);
      unlinkat(directory, hidden, 0);
    }
    signals.unblock();
  }
  const bool closed = std::fclose(stream) == 0;
  return closed || outcome != Outcome::done ? outcome : Outcome::failed;
}

// Writes the content into a new file under a random hidden name, renamed
// over the destination once written, flushed, sent to the disk and closed.
// A signal that ends the process removes the hidden name first.
Outcome replace_hidden(const Place& place, mode_t mode_bits, int old, const char* mode,
                       ContentWriteFn write, const void* context) {
  const int directory = place.directory.get();
  EndingSignals signals;
  const CleanupHandlers handlers(signals);
  HiddenName hidden;
  int fd = -1;
  signals.block();
  const int error = make_hidden(place.name, hidden, [&](const char* name) {
    fd = openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_bits);
    return fd >= 0 ? 0 : errno;
  });
  if (error == 0) {
    pending_directory = directory;
    pending_name = hidden;
  }
  signals.unblock();
  if (error != 0) return creation_outcome(error);

  Outcome outcome = old >= 0 ? take_over(fd, old, place.status) : Outcome::done;
  std::FILE* stream = outcome == Outcome::done ? fdopen(fd, mode) : nullptr;
  if (stream == nullptr) {
    close(fd);
    if (outcome == Outcome::done) outcome = Outcome::failed;
  } else if (!stream_write_and_close(stream, write, context, true)) {
    outcome = Outcome::failed;
  }
  signals.block();
  if (outcome == Outcome::done && renameat(directory, hidden, directory, place.name) != 0) {
    outcome = rename_outcome(errno);
  }
  if (outcome != Outcome::done) unlinkat(directory, hidden, 0);
  pending_name = nullptr;
  signals.unblock();
  return outcome;
}

Outcome replace_act(const Facts& facts, const Place& place, const char* mode, ContentWriteFn write,
                    const void* context) {
  const bool exists = facts.kind == Kind::regular;
  const int directory = place.directory.get();
  // An existing file is opened to read what it has: the name must still
  // hold the file looked at.
  Descriptor old(exists ? openat(directory, place.name,
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                        : -1);
  struct stat now {};
  if (exists && (old.get() < 0 || fstat(old.get(), &now) != 0 || !same_file(now, place.status))) {
    return Outcome::changed;
  }
  // Only the owner may read an existing file's new content until its mode
  // is set; a new file takes the usual mode for the umask.
  const mode_t mode_bits = exists ? 0600 : 0666;
  if (!facts.unnamed_refused) {
    const int fd = open_unnamed(directory, mode_bits);
    if (fd >= 0) {
      const Outcome taken = exists ? take_over(fd, old.get(), place.status) : Outcome::done;
      if (taken != Outcome::done) {
        close(fd);
        return taken;
      }
      return replace_unnamed(place, exists, fd, mode, write, context);
    }
    if (!unnamed_refused(errno)) return creation_outcome(errno);
    // A hidden name could not be removed from such a directory.
    if (facts.directory_append_only || facts.directory_immutable) return Outcome::unnamed_refused;
  }
  return replace_hidden(place, mode_bits, old.get(), mode, write, context);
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

}  // namespace

bool write_in_place(const char* path, const char* mode, ContentWriteFn write, const void* context) {
  // Without blocking: a FIFO nobody reads answers ENXIO at once.
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const int flags = fcntl(fd, F_GETFL);
  std::FILE* stream =
      flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, mode) : nullptr;
  if (stream == nullptr) {
    close(fd);
    return false;
  }
  return stream_write_and_close(stream, write, context, false);
}

bool replace_with(const char* path, const char* mode, ContentWriteFn write, const void* context,
                  bool unnamed_allowed) {
  Facts facts;
  Place place;
  gather(path, facts, place);
  facts.unnamed_refused = !unnamed_allowed;
  for (;;) {
    const Decision decision = decide(facts);
    switch (decision.action) {
      case Action::refuse:
        return false;
      case Action::write_through:
        return write_through(decision.descriptor, mode, write, context);
      case Action::write_in_place:
        return write_in_place(path, mode, write, context);
      case Action::replace:
        break;
    }
    switch (replace_act(facts, place, mode, write, context)) {
      case Outcome::done:
        return true;
      case Outcome::failed:
        return false;
      case Outcome::changed:
        facts.directory_open = false;
        break;
      case Outcome::creation_refused:
        facts.creation_refused = true;
        break;
      case Outcome::unnamed_refused:
        facts.unnamed_refused = true;
        break;
      case Outcome::attributes_refused:
        facts.attributes_refused = true;
        break;
      case Outcome::rename_refused:
        facts.rename_refused = true;
        break;
    }
  }
}

bool standard_output_is(const char* path) {
  struct stat destination {};
  struct stat output {};
  const Identity destination_identity =
      stat(path, &destination) == 0 ? identity_of(destination) : Identity{};
  const Identity output_identity =
      fstat(STDOUT_FILENO, &output) == 0 ? identity_of(output) : Identity{};
  return banner_to_error(std::strcmp(path, "-") == 0, destination_identity, output_identity);
}

}  // namespace pixquill::files
