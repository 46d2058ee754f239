// The facts and the acts where the platform is Linux (the only POSIX system
// the programs are built for): every name resolved by the kernel, through
// O_PATH descriptors, so that its protections (fs.protected_symlinks,
// fs.protected_regular) apply to the run as to a shell's redirection.
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/internal.h"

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

// The hidden name that exists, for the signal handler: its name in the
// directory `pending_directory`; null when none. Changed only while the
// signals that end the process are held.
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

// The one signal guard: for its life, every signal whose default action
// ends the process (built from the numbers, SIGRTMIN..SIGRTMAX among them)
// removes the pending hidden name first, except one the process was started
// with ignored (nohup), which stays ignored; hold() blocks them all around
// the calls that make or take a name. Numbers the C library keeps for
// itself refuse the handler and stay as they are.
class SignalGuard {
 public:
  SignalGuard() {
    sigemptyset(&set_);
    sigemptyset(&installed_);
    for (int number = 1; number < NSIG; ++number) {
      if (ends_process(number)) sigaddset(&set_, number);
    }
    struct sigaction action {};
    action.sa_handler = remove_pending_and_end;
    action.sa_mask = set_;
    for (int number = 1; number < NSIG; ++number) {
      if (sigismember(&set_, number) != 1 || sigaction(number, nullptr, &former_[number]) != 0 ||
          former_[number].sa_handler == SIG_IGN) {
        continue;
      }
      if (sigaction(number, &action, nullptr) == 0) sigaddset(&installed_, number);
    }
  }
  ~SignalGuard() {
    for (int number = 1; number < NSIG; ++number) {
      if (sigismember(&installed_, number) == 1) sigaction(number, &former_[number], nullptr);
    }
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
  void hold() { sigprocmask(SIG_BLOCK, &set_, &mask_); }
  void release() { sigprocmask(SIG_SETMASK, &mask_, nullptr); }

 private:
  sigset_t set_{};
  sigset_t installed_{};
  sigset_t mask_{};
  // Filled by sigaction for each installed number before it is read; not
  // zeroed, which would cost every start more than the rest of the act.
  struct sigaction former_[NSIG];
};

// The one heap block: a path, a list of attribute names, a value. files/
// keeps to the C library for its strings: std::string, whose errors throw,
// would link the C++ runtime's exception support into a program that has
// none, and more resident memory at every start in the static build.
struct Block {
  char* data = nullptr;
  std::size_t size = 0;
  Block() = default;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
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

// statx of `name` in `directory` ("" with AT_EMPTY_PATH: the descriptor itself).
bool look(int directory, const char* name, int flags, struct statx& status) {
  return statx(directory, name, flags, STATX_BASIC_STATS | STATX_BTIME, &status) == 0;
}

Identity identity_of(const struct statx& status) {
  const bool born = (status.stx_mask & STATX_BTIME) != 0;
  return {true, (std::uint64_t{status.stx_dev_major} << 32) | status.stx_dev_minor,
          status.stx_ino,
          born ? static_cast<std::uint64_t>(status.stx_btime.tv_sec) * 1000000000U +
                     status.stx_btime.tv_nsec
               : 0};
}

Identity identity_of(int fd) {
  struct statx status {};
  return look(fd, "", AT_EMPTY_PATH, status) ? identity_of(status) : Identity{};
}

// Where a write to the destination lands: its directory, opened by the
// kernel once (O_PATH: no directory on the way can change between the look
// and the act, and names stay short whatever the length of the path), and
// the name in it.
struct Place {
  Block text;  // the path, cut at its last slash
  const char* directory_text = ".";
  const char* name = "";
  Descriptor directory;
};

bool open_parent(const char* path, Place& place) {
  if (!place.text.reserve(std::strlen(path))) return false;
  std::strcpy(place.text.data, path);
  char* slash = std::strrchr(place.text.data, '/');
  place.name = slash == nullptr ? place.text.data : slash + 1;
  if (slash == place.text.data) place.directory_text = "/";
  if (slash != nullptr && slash != place.text.data) {
    *slash = '\0';
    place.directory_text = place.text.data;
  }
  place.directory.reset(open(place.directory_text, O_PATH | O_DIRECTORY | O_CLOEXEC));
  return *place.name != '\0' && place.directory.get() >= 0;
}

// The decimal number `text` holds, as /proc spells it; -1 for anything
// else, a leading zero among them, which the kernel resolves to nothing.
long number_of(const char* text) {
  if (*text == '\0' || (*text == '0' && text[1] != '\0')) return -1;
  long value = 0;
  for (const char* at = text; *at != '\0'; ++at) {
    if (*at < '0' || *at > '9' || value > 100000000) return -1;
    value = value * 10 + (*at - '0');
  }
  return value;
}

Access access_of(int descriptor) {
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0) return Access::closed;
  const int mode = flags & O_ACCMODE;
  return mode == O_RDONLY ? Access::read_only
         : mode == O_WRONLY ? Access::write_only
                            : Access::read_write;
}

// Whether `path` leads, by its links, into a directory on /proc, and
// whether that is this process's own descriptor directory: the same
// directory as self/fd or thread-self/fd of that /proc, compared by
// identity, in whatever pid namespace. Link texts are read here only to
// find such a directory; what is written is always what the kernel opens.
Proc proc_of(const char* path, Facts& facts) {
  Place hop;
  Block next;
  if (!next.reserve(std::strlen(path))) return Proc::none;
  std::strcpy(next.data, path);
  for (int links = 0; links <= 40 && open_parent(next.data, hop); ++links) {
    struct statfs file_system {};
    if (fstatfs(hop.directory.get(), &file_system) == 0 &&
        file_system.f_type == PROC_SUPER_MAGIC) {
      const Identity here = identity_of(hop.directory.get());
      bool own = false;
      static constexpr const char* kMine[] = {"../../self/fd", "../../thread-self/fd",
                                              "../../../../self/fd", "../../../../thread-self/fd"};
      for (const char* mine : kMine) {
        const Descriptor candidate(openat(hop.directory.get(), mine, O_PATH | O_CLOEXEC));
        own = own || same_identity(identity_of(candidate.get()), here);
      }
      const long number = number_of(hop.name);
      if (!own || number < 0) return Proc::other;
      facts.descriptor = static_cast<int>(number);
      facts.access = access_of(facts.descriptor);
      return Proc::own_descriptor;
    }
    char text[4096];
    const ssize_t length = readlinkat(hop.directory.get(), hop.name, text, sizeof text - 1);
    if (length <= 0) return Proc::none;
    text[length] = '\0';
    // A relative link is read from the directory that holds it.
    const char* head = text[0] == '/' ? "" : hop.directory_text;
    if (!next.reserve(std::strlen(head) + 1 + static_cast<std::size_t>(length))) return Proc::none;
    std::snprintf(next.data, next.size + 1, "%s%s%s", head, *head == '\0' ? "" : "/", text);
  }
  return Proc::none;
}

bool group_of_process(gid_t group) {
  if (group == getegid()) return true;
  const int count = getgroups(0, nullptr);
  Block groups;
  if (count <= 0 || !groups.reserve(sizeof(gid_t) * static_cast<std::size_t>(count))) return false;
  gid_t* list = reinterpret_cast<gid_t*>(groups.data);
  const int got = getgroups(count, list);
  for (int i = 0; i < got; ++i) {
    if (list[i] == group) return true;
  }
  return false;
}

// Fills `letters` with six letters or digits nobody can foresee, as
// mkostemp picks them.
void random_letters(char (&letters)[7]) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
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

// The one hidden-name rule: a new name beside `name`, "." + its name + "."
// + six random letters, made exclusively through `make` (which answers 0 or
// the errno): nothing planted under such a name is ever opened, and with
// 62^6 names per try nobody can plant them all. Answers 0 or the errno.
template <class Make>
int make_hidden(const char* name, HiddenName& hidden, Make make) {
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

// The kernel's access ACL, the one a new file inherits from its directory.
constexpr const char* kAccessAcl = "system.posix_acl_access";

// Copies every extended attribute of `from` the process can see onto `to`;
// answers 0, or the errno of the first one that could not be copied.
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

// Copies the inode flags an owner may set on a regular file without
// privilege (nodump, noatime, sync, ...) from `from` to `to`, where the file
// system takes them; those the new file inherited from its directory but
// the old one lacked go. Append-only, immutable and data journalling need
// privilege and stay behind, as a write into the old file would not need them.
void copy_inode_flags(int from, int to) {
  constexpr int kOwnerFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                              FS_NOATIME_FL | FS_NOCOMP_FL | FS_NOCOW_FL;
  int old_flags = 0;
  int new_flags = 0;
  if (ioctl(from, FS_IOC_GETFLAGS, &old_flags) != 0 ||
      ioctl(to, FS_IOC_GETFLAGS, &new_flags) != 0) {
    return;
  }
  int wanted = (new_flags & ~kOwnerFlags) | (old_flags & kOwnerFlags);
  if (wanted != new_flags) (void)!ioctl(to, FS_IOC_SETFLAGS, &wanted);
}

// Gives the new file `fd` what the old one has now, read as late as
// possible (an owner's chmod during the run survives): owner and group,
// every extended attribute the process can see, the inode flags an owner
// may set, then the permission bits. The set-user-ID and set-group-ID bits
// stay behind: they belonged to the old content.
Refusal take_over(int fd, const Place& place, const Identity& looked) {
  const Descriptor old(openat(place.directory.get(), place.name,
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (old.get() < 0) return refusal(Act::open_old, errno);
  struct statx now {};
  if (!look(old.get(), "", AT_EMPTY_PATH, now) || !same_identity(identity_of(now), looked)) {
    return Refusal::changed;
  }
  if (fchown(fd, now.stx_uid, now.stx_gid) != 0) return refusal(Act::owner, errno);
  const int error = copy_attributes(old.get(), fd);
  if (error != 0) return refusal(Act::attributes, error);
  copy_inode_flags(old.get(), fd);
  // After the ACL: with one, the group bits set its mask.
  return fchmod(fd, now.stx_mode & (S_IRWXU | S_IRWXG | S_IRWXO | S_ISVTX)) == 0 ? Refusal::done
                                                                                 : Refusal::failed;
}

// Gives the unnamed file `fd` the name `name` in `directory`; 0 or the errno.
int link_unnamed(int fd, int directory, const char* name) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, link, directory, name, AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT) return errno;
  // Without /proc: the descriptor itself, which needs privilege.
  return linkat(fd, "", directory, name, AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// Opens `stream` on `fd` for writing, blocking from now on.
std::FILE* stream_on(int fd, const char* mode) {
  const int flags = fcntl(fd, F_GETFL);
  std::FILE* stream =
      flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, mode) : nullptr;
  if (stream == nullptr) close(fd);
  return stream;
}

struct Linux {
  using Place = files::Place;

  static Facts gather(const char* path, Place& place) {
    Facts facts;
    facts.proc = proc_of(path, facts);
    if (facts.proc != Proc::none) {
      facts.kind = Kind::other;
      struct statx reached {};
      if (facts.proc == Proc::own_descriptor) {
        facts.identity = identity_of(facts.descriptor);
      } else if (look(AT_FDCWD, path, 0, reached)) {
        facts.identity = identity_of(reached);
      }
      return facts;
    }
    struct statx named {};
    struct statx reached {};
    if (!open_parent(path, place)) return facts;
    if (!look(place.directory.get(), place.name, AT_SYMLINK_NOFOLLOW, named)) {
      if (errno != ENOENT) return facts;
      facts.kind = Kind::missing;
    } else {
      // The kernel follows the links, applying its protections.
      const Descriptor target(open(path, O_PATH | O_CLOEXEC));
      if (target.get() < 0) {
        facts.kind = errno != ENOENT            ? Kind::other
                     : S_ISLNK(named.stx_mode) ? Kind::dangling_link
                                               : Kind::missing;
        return facts;
      }
      if (!look(target.get(), "", AT_EMPTY_PATH, reached)) return facts;
      facts.identity = identity_of(reached);
      facts.kind = S_ISREG(reached.stx_mode)    ? Kind::regular
                   : S_ISFIFO(reached.stx_mode) ? Kind::fifo
                                                : Kind::other;
      if (facts.kind != Kind::regular) return facts;
      if (!same_identity(identity_of(named), facts.identity)) {
        // A link: the file it reaches is replaced in its own directory,
        // found from the kernel's name for the open file. Without /proc,
        // or where that name is no longer the file, it is written in place.
        char where[32];
        char kernel_path[4096];
        std::snprintf(where, sizeof where, "/proc/self/fd/%d", target.get());
        const ssize_t length = readlink(where, kernel_path, sizeof kernel_path - 1);
        kernel_path[length > 0 ? length : 0] = '\0';
        if (length <= 0 || !open_parent(kernel_path, place) ||
            !look(place.directory.get(), place.name, AT_SYMLINK_NOFOLLOW, named) ||
            !same_identity(identity_of(named), facts.identity)) {
          facts.kind = Kind::other;
          return facts;
        }
      }
    }
    const int directory = place.directory.get();
    struct statx holder {};
    struct statvfs file_system {};
    if (!look(directory, "", AT_EMPTY_PATH, holder)) {
      facts.kind = Kind::unknown;
      return facts;
    }
    facts.directory_read_only =
        fstatvfs(directory, &file_system) == 0 && (file_system.f_flag & ST_RDONLY) != 0;
    facts.directory_append_only = (holder.stx_attributes & STATX_ATTR_APPEND) != 0;
    facts.directory_immutable = (holder.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
    facts.directory_writable = faccessat(directory, ".", W_OK | X_OK, AT_EACCESS) == 0;
    facts.privileged = geteuid() == 0;
    if (facts.kind == Kind::regular) {
      facts.file_writable = faccessat(directory, place.name, W_OK, AT_EACCESS) == 0;
      facts.owner_is_process = named.stx_uid == geteuid();
      facts.group_of_process = group_of_process(named.stx_gid);
      facts.sticky_foreign = (holder.stx_mode & S_ISVTX) != 0 && named.stx_uid != geteuid() &&
                             named.stx_uid != holder.stx_uid;
    }
    return facts;
  }

  // Through a copy of the open descriptor `fd` as the shell left it: at its
  // offset, in its append mode, with nothing emptied.
  static bool write_through(int fd, const char* mode, ContentWriteFn write, const void* context) {
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    std::FILE* stream = copy < 0 ? nullptr : fdopen(copy, mode);
    if (stream == nullptr) {
      if (copy >= 0) close(copy);
      return false;
    }
    return stream_write_and_close(stream, write, context, false);
  }

  static bool create_through_link(const char* path) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    return fd >= 0 && close(fd) == 0;
  }

  // Opened as the kernel opens it (a FIFO without blocking: without a
  // reader it answers at once). A file that was looked at must still be
  // that file, and is emptied only then; a new one is made exclusively.
  static Refusal write_in_place(const char* path, const char* mode, ContentWriteFn write,
                                const void* context, const Facts& facts, Place&) {
    const bool checked = facts.proc == Proc::none && facts.identity.known;
    const int how = checked                         ? 0
                    : facts.kind == Kind::missing ? O_CREAT | O_EXCL
                                                  : O_CREAT | O_TRUNC;
    const int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | how, 0666);
    if (fd < 0) return errno == EEXIST && facts.kind == Kind::missing ? Refusal::changed : Refusal::failed;
    struct statx opened {};
    if (checked && (!look(fd, "", AT_EMPTY_PATH, opened) ||
                    !same_identity(identity_of(opened), facts.identity))) {
      close(fd);
      return Refusal::changed;
    }
    if (checked && S_ISREG(opened.stx_mode) && ftruncate(fd, 0) != 0) {
      close(fd);
      return Refusal::failed;
    }
    std::FILE* stream = stream_on(fd, mode);
    return stream != nullptr && stream_write_and_close(stream, write, context, false)
               ? Refusal::done
               : Refusal::failed;
  }

  // Writes a new file, then names it: an unnamed file (O_TMPFILE) where the
  // file system has them, which has no name until it is complete and on the
  // disk, otherwise a new hidden name. A new destination gets the unnamed
  // file straight under its name; an existing one is renamed over from the
  // hidden name, which exists only while the signal guard removes it.
  static Refusal replace(const Facts& facts, Place& place, const char* mode, ContentWriteFn write,
                         const void* context, const Options& options) {
    const int directory = place.directory.get();
    const bool exists = facts.kind == Kind::regular;
    // Before any name is made: the destination renamed onto itself, which
    // changes nothing but which the kernel checks as a rename. A sandbox
    // that lets no name go (Landlock without REMOVE_FILE) refuses it here,
    // rather than the rename of a hidden name it would then never let go.
    if (exists && renameat2(directory, place.name, directory, place.name, RENAME_EXCHANGE) != 0 &&
        refusal(Act::rename, errno) == Refusal::rename_refused) {
      return Refusal::rename_refused;
    }
    const mode_t bits = exists ? 0600 : 0666;  // the owner's alone until the old mode is taken
    SignalGuard guard;
    HiddenName hidden = "";
    int fd = -1;
    int error = 0;
    if (!facts.unnamed_refused) {
      fd = openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, bits);
      error = fd < 0 ? errno : 0;
    } else {
      guard.hold();
      error = make_hidden(place.name, hidden, [&](const char* name) {
        fd = openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, bits);
        return fd >= 0 ? 0 : errno;
      });
      pending_directory = directory;
      pending_name = error == 0 ? hidden : nullptr;
      guard.release();
    }
    if (error != 0) return refusal(Act::create, error);
    std::FILE* stream = fdopen(fd, mode);
    if (stream == nullptr) close(fd);
    Refusal outcome = stream != nullptr && write(stream, context) && std::fflush(stream) == 0 &&
                              std::ferror(stream) == 0
                          ? Refusal::done
                          : Refusal::failed;
    if (outcome == Refusal::done && exists) outcome = take_over(fd, place, facts.identity);
    if (outcome == Refusal::done && fsync(fd) != 0) outcome = Refusal::failed;
    guard.hold();
    if (outcome == Refusal::done && hidden[0] == '\0' && !exists) {
      error = link_unnamed(fd, directory, place.name);
      outcome = error == 0 ? Refusal::done : refusal(Act::link, error);
    } else if (outcome == Refusal::done) {
      if (hidden[0] == '\0') {
        error = make_hidden(place.name, hidden,
                            [&](const char* name) { return link_unnamed(fd, directory, name); });
        if (error != 0) outcome = refusal(Act::link, error);
        pending_directory = directory;
        pending_name = error == 0 ? hidden : nullptr;
        if (error == 0 && options.meanwhile != nullptr) {
          options.meanwhile(Stage::named, options.meanwhile_context);
        }
      }
      // A new destination's name made meanwhile (EEXIST) means look again;
      // a file system without RENAME_NOREPLACE (EINVAL) renames as before.
      const unsigned int flags = exists ? 0 : RENAME_NOREPLACE;
      if (outcome == Refusal::done &&
          renameat2(directory, hidden, directory, place.name, flags) != 0 &&
          (errno != EINVAL || flags == 0 || renameat(directory, hidden, directory, place.name) != 0)) {
        outcome = refusal(Act::rename, errno);
      }
    }
    if (pending_name != nullptr && outcome != Refusal::done) unlinkat(directory, hidden, 0);
    pending_name = nullptr;
    guard.release();
    const bool closed = stream == nullptr || std::fclose(stream) == 0;
    return closed || outcome != Refusal::done ? outcome : Refusal::failed;
  }
};

}  // namespace

bool replace_with(const char* path, const char* mode, ContentWriteFn write, const void* context,
                  const Options& options) {
  return look_decide_act<Linux>(path, mode, write, context, options);
}

bool standard_output_is(const char* path) {
  if (std::strcmp(path, "-") == 0) return true;
  Place place;
  const Facts facts = Linux::gather(path, place);
  return banner_to_error(false, facts.identity, identity_of(STDOUT_FILENO));
}

}  // namespace pixquill::files
