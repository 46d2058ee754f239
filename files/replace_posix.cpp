// The facts and the acts where the platform is Linux (the only POSIX system
// the programs are built for): every name resolved by the kernel, through
// O_PATH descriptors, so that its protections (fs.protected_symlinks,
// fs.protected_regular) apply to the run as to a shell's redirection. Each
// act does what the decision says and answers what the kernel answered.
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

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

// statx of `name` in `directory` ("" with AT_EMPTY_PATH: the descriptor
// itself). Where statx is refused (EPERM from an older container profile,
// ENOSYS), fstatat gives what it can: no birth time, no attributes.
// Async-signal-safe.
bool look(int directory, const char* name, int flags, struct statx& status) {
  if (statx(directory, name, flags, STATX_BASIC_STATS | STATX_BTIME, &status) == 0) return true;
  struct stat old {};
  if ((errno != EPERM && errno != ENOSYS) || fstatat(directory, name, &old, flags) != 0) {
    return false;
  }
  status = {};
  status.stx_mask = STATX_BASIC_STATS;
  status.stx_mode = static_cast<std::uint16_t>(old.st_mode);
  status.stx_uid = old.st_uid;
  status.stx_gid = old.st_gid;
  status.stx_ino = old.st_ino;
  status.stx_size = static_cast<std::uint64_t>(old.st_size);
  status.stx_dev_major = major(old.st_dev);
  status.stx_dev_minor = minor(old.st_dev);
  return true;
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

// A name in a directory the run holds open, for the signal handler: the
// hidden name while it exists, and the file the run made (rule 6, or a
// new file written in place) while the run may still fail, removed while
// the name holds it (by identity; its descriptor, held too, keeps the
// inode number from being given to another file). Changed only while the
// signals that end the process are held.
struct Held {
  int directory = -1;
  int file = -1;
  char name[256] = "";
  Identity identity;
};
Held hidden_held;
Held made_held;

void held_remove(const Held& held) {
  struct statx status {};
  if (held.name[0] != '\0' && (!held.identity.known ||
                               (look(held.directory, held.name, AT_SYMLINK_NOFOLLOW, status) &&
                                same_identity(identity_of(status), held.identity)))) {
    unlinkat(held.directory, held.name, 0);
  }
}

void held_clear(Held& held, bool own_descriptors) {
  if (own_descriptors && held.directory >= 0) close(held.directory);
  if (own_descriptors && held.file >= 0) close(held.file);
  held = Held{};
}

// Async-signal-safe: statx (or fstatat), unlinkat, sigaction and raise only.
extern "C" void remove_held_and_end(int signal_number) {
  held_remove(hidden_held);
  held_remove(made_held);
  // The signal is blocked while its handler runs: raised again with its
  // default action, it ends the process as soon as the handler returns.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);
}

// The one signal guard of a run, installed when the run first makes a
// name: every signal whose default action ends the process (built from the
// numbers, SIGRTMIN..SIGRTMAX among them) removes the held names first,
// except one the process was started with ignored (nohup), which stays
// ignored; hold() blocks them all around each call that makes or takes a
// name, so that no name exists the handler does not know. Numbers the C
// library keeps for itself refuse the handler and stay as they are.
class SignalGuard {
 public:
  void hold() {
    if (!installed_) install();
    sigprocmask(SIG_BLOCK, &set_, &mask_);
  }
  void release() { sigprocmask(SIG_SETMASK, &mask_, nullptr); }
  void remove() {
    for (int number = 1; installed_ && number < NSIG; ++number) {
      if (sigismember(&handled_, number) == 1) sigaction(number, &former_[number], nullptr);
    }
    installed_ = false;
  }

 private:
  void install() {
    installed_ = true;
    sigemptyset(&set_);
    sigemptyset(&handled_);
    for (int number = 1; number < NSIG; ++number) {
      if (ends_process(number)) sigaddset(&set_, number);
    }
    struct sigaction action {};
    action.sa_handler = remove_held_and_end;
    action.sa_mask = set_;
    for (int number = 1; number < NSIG; ++number) {
      if (sigismember(&set_, number) == 1 && sigaction(number, nullptr, &former_[number]) == 0 &&
          former_[number].sa_handler != SIG_IGN && sigaction(number, &action, nullptr) == 0) {
        sigaddset(&handled_, number);
      }
    }
  }
  bool installed_ = false;
  sigset_t set_{};
  sigset_t handled_{};
  sigset_t mask_{};
  // Filled by sigaction for each handled number before it is read.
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

}  // namespace

// Where a write to the destination lands: its directory, opened by the
// kernel once per look (O_PATH: no directory on the way can change between
// the look and the act, and names stay short whatever the length of the
// path), the name in it, and the file the kernel reached, held so that its
// inode number is nobody else's while the run compares it.
struct Place {
  Block text;  // the path, cut at its last slash
  const char* directory_text = ".";
  const char* name = "";
  Descriptor directory;
  Descriptor target;
  SignalGuard guard;
};

namespace {

bool open_parent(const char* path, Place& place) {
  if (!place.text.reserve(std::strlen(path))) return false;
  std::strcpy(place.text.data, path);
  place.directory_text = ".";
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
  const int mode = flags & O_ACCMODE;
  return flags < 0             ? Access::closed
         : mode == O_RDONLY    ? Access::read_only
         : mode == O_WRONLY    ? Access::write_only
                               : Access::read_write;
}

// Follows the links of `path` by their text, only to learn where they lead:
// into a directory on /proc (answered, and whether it is this process's own
// descriptor directory: self/fd or thread-self/fd of that /proc, by
// identity, in any pid namespace), or to a name that is no link, left in
// `place` with `links` the links on the way. What is written is always what
// the kernel opens: that name is used only while it holds the very file
// the kernel reached (gather).
Proc walk(const char* path, Facts& facts, Place& place, int& links) {
  Block next;
  if (!next.reserve(std::strlen(path))) return Proc::none;
  std::strcpy(next.data, path);
  for (links = 0; links <= 40 && open_parent(next.data, place); ++links) {
    struct statfs file_system {};
    if (fstatfs(place.directory.get(), &file_system) == 0 &&
        file_system.f_type == PROC_SUPER_MAGIC) {
      const Identity here = identity_of(place.directory.get());
      bool own = false;
      static constexpr const char* kMine[] = {"../../self/fd", "../../thread-self/fd",
                                              "../../../../self/fd", "../../../../thread-self/fd"};
      for (const char* mine : kMine) {
        const Descriptor candidate(openat(place.directory.get(), mine, O_PATH | O_CLOEXEC));
        own = own || same_identity(identity_of(candidate.get()), here);
      }
      const long number = number_of(place.name);
      if (!own || number < 0) return Proc::other;
      facts.descriptor = static_cast<int>(number);
      facts.access = access_of(facts.descriptor);
      return Proc::own_descriptor;
    }
    char text[4096];
    const ssize_t length = readlinkat(place.directory.get(), place.name, text, sizeof text - 1);
    if (length <= 0) return Proc::none;
    text[length] = '\0';
    // A relative link is read from the directory that holds it.
    const char* head = text[0] == '/' ? "" : place.directory_text;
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
// mkostemp picks them; without the kernel's generator, from the clock.
void random_letters(char (&letters)[7]) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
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

// The one hidden-name rule: a new name beside `name`, "." + at most 200
// bytes of its name + "." + six random letters, made exclusively through
// `make` (which answers 0 or the errno) and held for the signal handler
// (the caller holds the signals): nothing planted under such a name is ever
// opened, and with 62^6 names per try nobody can plant them all.
template <class Make>
int make_hidden(const char* name, int directory, Make make) {
  char* hidden = hidden_held.name;
  const int name_kept = static_cast<int>(name_prefix_length(name, 200));
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    char letters[7];
    random_letters(letters);
    std::snprintf(hidden, sizeof hidden_held.name, ".%.*s.%s", name_kept, name, letters);
    error = make(hidden);
  }
  if (error != 0) hidden[0] = '\0';
  hidden_held.directory = directory;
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
  ssize_t names_size = flistxattr(from, nullptr, 0);
  if (names_size <= 0) return names_size == 0 || errno == ENOTSUP ? 0 : errno;
  Block names;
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
    if (!present.reserve(length) || fgetxattr(to, name, present.data, length) != size ||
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
Answer take_over(int fd, const Place& place, const Identity& looked) {
  const Descriptor old(openat(place.directory.get(), place.name,
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (old.get() < 0) return {Act::open_old, errno};
  struct statx now {};
  if (!look(old.get(), "", AT_EMPTY_PATH, now)) return {Act::identity, errno};
  if (!same_identity(identity_of(now), looked)) return {Act::identity, kAnother};
  if (fchown(fd, now.stx_uid, now.stx_gid) != 0) return {Act::owner, errno};
  const int error = copy_attributes(old.get(), fd);
  if (error != 0) return {Act::attributes, error};
  copy_inode_flags(old.get(), fd);
  // After the ACL: with one, the group bits set its mask.
  return {Act::write, fchmod(fd, now.stx_mode & (S_IRWXU | S_IRWXG | S_IRWXO | S_ISVTX)) == 0 ? 0 : errno};
}

// Gives the unnamed file `fd` the name `name` in `directory` (through
// /proc: the descriptor itself needs privilege before Linux 6.10); 0 or
// the errno.
int link_unnamed(int fd, int directory, const char* name) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, link, directory, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Opens `path` for writing as `how` says, without blocking; a file the
// kernel made for the run (made_by_run) is held for the signal handler and
// becomes facts.made, all while the signals are held. Answers the
// descriptor, or -1 with errno set.
int open_as(const char* path, Open how, Place& place, Facts& facts) {
  const int flags = how == Open::exclusive ? O_CREAT | O_EXCL
                    : how == Open::emptied ? O_CREAT | O_TRUNC
                                           : O_CREAT;
  const bool makes = how == Open::exclusive || how == Open::through_link;
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  const std::uint64_t began = static_cast<std::uint64_t>(now.tv_sec) * 1000000000U +
                              static_cast<std::uint64_t>(now.tv_nsec);
  if (makes) place.guard.hold();
  const int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags, 0666);
  const int error = errno;
  struct statx made {};
  if (makes && fd >= 0 && look(fd, "", AT_EMPTY_PATH, made) &&
      made_by_run(how, made.stx_size == 0 && made.stx_uid == geteuid(), identity_of(made).birth,
                  began)) {
    held_clear(made_held, true);  // one made before is gone from its name, or the run's below
    facts.made = identity_of(made);
    made_held.identity = facts.made;
    made_held.directory = fcntl(place.directory.get(), F_DUPFD_CLOEXEC, 0);
    made_held.file = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    std::snprintf(made_held.name, sizeof made_held.name, "%s", place.name);
  }
  if (makes) place.guard.release();
  errno = error;
  return fd;
}

// The stream on `fd`, blocking from now on; closes `fd` when it cannot.
std::FILE* stream_on(int fd, const char* mode) {
  const int flags = fcntl(fd, F_GETFL);
  std::FILE* stream =
      flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, mode) : nullptr;
  if (stream == nullptr) close(fd);
  return stream;
}

// Opened as decision.open says (O_CREAT even for a file that is there: the
// kernel then applies its protection of files planted in sticky
// directories, fs.protected_regular, to creating opens alone); a file
// looked at is checked to be that file, and emptied only then.
Answer write_in_place(Open how, const char* path, Place& place, Facts& facts,
                      const Content& content) {
  const int fd = open_as(path, how, place, facts);
  if (fd < 0) return {Act::open, errno};
  struct statx opened {};
  Answer answer{Act::write, 0};
  if (how == Open::checked && !look(fd, "", AT_EMPTY_PATH, opened)) answer = {Act::identity, errno};
  if (how == Open::checked && answer.error == 0 && !same_identity(identity_of(opened), facts.identity)) {
    answer = {Act::identity, kAnother};
  }
  if (how == Open::checked && answer.error == 0 && S_ISREG(opened.stx_mode) && ftruncate(fd, 0) != 0) {
    answer = {Act::write, errno};
  }
  if (answer.error != 0) {
    close(fd);
    return answer;
  }
  std::FILE* stream = stream_on(fd, content.mode);
  if (stream == nullptr) return {Act::write, errno};
  answer.error = stream_write(stream, content, false);
  if (std::fclose(stream) != 0 && answer.error == 0) answer.error = errno;
  return answer;
}

// Writes a new file, then names it: unnamed (O_TMPFILE), which has no name
// until it is complete and on the disk, or under a new hidden name, which
// exists only while the signal handler knows it. A new name is the unnamed
// file linked to it; an existing one is renamed over from the hidden name.
// Once the name holds the new file, a failure of what follows (its close,
// the directory's sync) is Act::settle.
Answer replace(const Decision& decision, Place& place, const Facts& facts, const Content& content) {
  const int directory = place.directory.get();
  int fd = -1;
  int error = 0;
  if (decision.unnamed) {
    fd = openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, decision.bits);
    error = fd < 0 ? errno : 0;
  } else {
    place.guard.hold();
    error = make_hidden(place.name, directory, [&](const char* name) {
      fd = openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, decision.bits);
      return fd >= 0 ? 0 : errno;
    });
    place.guard.release();
  }
  if (error != 0) return {Act::create, error};
  std::FILE* stream = fdopen(fd, content.mode);
  if (stream == nullptr) close(fd);
  Answer answer{Act::write, stream == nullptr ? errno : stream_write(stream, content, false)};
  if (answer.error == 0 && decision.take_over) answer = take_over(fd, place, facts.identity);
  if (answer.error == 0 && fsync(fd) != 0) answer = {Act::write, errno};
  place.guard.hold();
  if (answer.error == 0 && !decision.over) {
    answer = {Act::link, decision.unnamed ? link_unnamed(fd, directory, place.name)
                         : renameat2(directory, hidden_held.name, directory, place.name,
                                     RENAME_NOREPLACE) == 0 ? 0 : errno};
  } else if (answer.error == 0) {
    if (decision.unnamed) {
      answer.act = Act::link;
      answer.error = make_hidden(place.name, directory, [&](const char* name) {
        return link_unnamed(fd, directory, name);
      });
      const Options& options = *content.options;
      if (answer.error == 0 && options.meanwhile != nullptr) {
        options.meanwhile(Stage::named, options.meanwhile_context);
      }
    }
    // Closed before the rename: a close that fails leaves the destination.
    if (answer.error == 0) answer = {Act::write, std::fclose(stream) == 0 ? 0 : errno};
    stream = nullptr;
    if (answer.error == 0) {
      answer = {Act::rename,
                renameat(directory, hidden_held.name, directory, place.name) == 0 ? 0 : errno};
    }
  }
  if (answer.error != 0) held_remove(hidden_held);
  held_clear(hidden_held, false);
  place.guard.release();
  const bool closed = stream == nullptr || std::fclose(stream) == 0;
  if (answer.error != 0 || !closed) return answer.error != 0 ? answer : Answer{Act::settle, errno};
  // The new name sent to the disk too.
  const Descriptor synced(openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return {Act::settle, synced.get() >= 0 && fsync(synced.get()) != 0 ? errno : 0};
}

// Removes the file the run made, if its name still holds it, or only
// forgets it (`remove` false: the run wrote it).
void made_forget(Place& place, bool remove) {
  if (made_held.name[0] == '\0') return;
  place.guard.hold();
  if (remove) held_remove(made_held);
  held_clear(made_held, true);
  place.guard.release();
}

}  // namespace

Facts gather(const char* path, Place& place) {
  Facts facts;
  int links = 0;
  place.target.reset(-1);
  facts.proc = walk(path, facts, place, links);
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
  if (place.directory.get() < 0) return facts;
  // The kernel follows the links, applying its protections.
  place.target.reset(open(path, O_PATH | O_CLOEXEC));
  if (place.target.get() < 0) {
    facts.kind = errno != ENOENT ? Kind::other : links > 0 ? Kind::dangling_link : Kind::missing;
    if (facts.kind != Kind::missing) return facts;
  } else {
    if (!look(place.target.get(), "", AT_EMPTY_PATH, reached)) return facts;
    facts.identity = identity_of(reached);
    facts.kind = S_ISREG(reached.stx_mode)    ? Kind::regular
                 : S_ISFIFO(reached.stx_mode) ? Kind::fifo
                                              : Kind::other;
    if (facts.kind != Kind::regular) return facts;
    // Replaced under the name the walk ended at (a link stays a link),
    // with or without /proc; not while that name holds another file.
    if (!look(place.directory.get(), place.name, AT_SYMLINK_NOFOLLOW, named) ||
        !same_identity(identity_of(named), facts.identity)) {
      facts.kind = Kind::unknown;
      return facts;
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

Answer act(const Decision& decision, const char* path, Place& place, Facts& facts,
           const Content& content) {
  const int directory = place.directory.get();
  switch (decision.action) {
    case Action::write_through:
      return write_through(decision.descriptor, content);
    case Action::probe:
      return {Act::probe,
              renameat2(directory, place.name, directory, place.name, RENAME_EXCHANGE) == 0 ? 0
                                                                                            : errno};
    case Action::create: {
      const Descriptor made(open_as(path, decision.open, place, facts));
      return {made.get() < 0 ? Act::open : Act::made, made.get() < 0 ? errno : 0};
    }
    case Action::write_in_place:
      return write_in_place(decision.open, path, place, facts, content);
    case Action::replace:
      return replace(decision, place, facts, content);
    case Action::refuse:
      break;
  }
  return {Act::write, EINVAL};
}



void made_remove(Place& place) { made_forget(place, true); }

Place* place_new() { return heap_new<Place>(); }
void place_delete(Place* place) { heap_delete(place); }

bool Destination::standard_output() const {
  return banner_to_error(path_ != nullptr && std::strcmp(path_, "-") == 0,
                         look_ != nullptr ? look_->facts.identity : Identity{},
                         identity_of(STDOUT_FILENO));
}

void run_end(Place& place) {
  made_forget(place, false);
  place.guard.remove();
}

}  // namespace pixquill::files
