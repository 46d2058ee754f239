// The facts and the acts on Linux (the only POSIX system the programs are
// built for): every name resolved by the kernel, through O_PATH descriptors,
// so that its protections (fs.protected_symlinks, fs.protected_regular)
// apply to the run as to a shell's redirection.
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/limits.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "files/internal.h"

namespace pixquill::files {

struct Descriptor {  // closed with its owner
  int fd = -1;
  ~Descriptor() { reset(-1); }
  void reset(int value) {
    if (fd >= 0) close(fd);
    fd = value;
  }
};

// Where a write lands: the directory, opened once per look (O_PATH: no
// directory on the way changes between look and act, and names stay short
// whatever the path's length), the name in it, the file reached (held: its
// inode number is nobody else's while the run compares it); the signals
// handled (never one ignored at the start, nohup); room for attributes.
struct Place {
  char text[PATH_MAX];  // the path, cut at its last slash
  const char* directory_text = ".";
  const char* name = "";
  Descriptor directory;
  Descriptor target;
  bool handling = false;
  sigset_t ending{};
  sigset_t handled{};
  sigset_t mask{};
  struct sigaction former[NSIG];
  char names[XATTR_LIST_MAX];
  char value[XATTR_SIZE_MAX];
  char present[XATTR_SIZE_MAX];
};

namespace {

// statx of `name` in `directory` ("" with AT_EMPTY_PATH: the descriptor).
// Where statx is refused (EPERM from an older container profile, ENOSYS),
// fstatat: no birth time, no attributes. Async-signal-safe.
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
  return {true, (std::uint64_t{status.stx_dev_major} << 32) | status.stx_dev_minor, status.stx_ino,
          born ? static_cast<std::uint64_t>(status.stx_btime.tv_sec) * 1000000000U +
                     status.stx_btime.tv_nsec
               : 0};
}

Identity identity_of(int directory, const char* name = "", int flags = AT_EMPTY_PATH) {
  struct statx status {};
  return look(directory, name, flags, status) ? identity_of(status) : Identity{};
}

// 0 when `fd` is the file `looked`, kAnother for another, or the look's errno.
int other_than(int fd, const Identity& looked, struct statx& now) {
  if (!look(fd, "", AT_EMPTY_PATH, now)) return errno;
  return same_identity(identity_of(now), looked) ? 0 : kAnother;
}

// A name the signal handler removes, in a directory the run holds open:
// the hidden name while it exists; the file the run made while the run may
// still fail, only while its name holds it (by identity: its descriptor,
// held too, keeps its inode number from any other file). Changed only
// while the ending signals are held.
struct Held {
  int directory = -1;
  int file = -1;
  char name[NAME_MAX + 1] = "";
  Identity identity;
};
Held hidden_held;
Held made_held;

void held_remove(const Held& held) {
  if (held.name[0] != '\0' &&
      (!held.identity.known ||
       same_identity(identity_of(held.directory, held.name, AT_SYMLINK_NOFOLLOW), held.identity))) {
    unlinkat(held.directory, held.name, 0);
  }
}

void held_clear(Held& held) {
  if (held.directory >= 0) close(held.directory);
  if (held.file >= 0) close(held.file);
  held = Held{};
}

// Blocked while its handler runs, the signal raised again with its default
// action ends the process as soon as the handler returns.
extern "C" void remove_held_and_end(int signal_number) {
  held_remove(hidden_held);
  held_remove(made_held);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);
}

// Blocks the ending signals around a call that makes or takes a name, the
// handler installed the first time (the numbers the C library keeps refuse
// it and stay as they are).
void hold(Place& place) {
  struct sigaction action {};
  action.sa_handler = remove_held_and_end;
  sigfillset(&action.sa_mask);  // no other signal's handler runs meanwhile
  for (int number = 1; !place.handling && number < NSIG; ++number) {
    if (!ends_process(number)) continue;
    sigaddset(&place.ending, number);
    if (sigaction(number, nullptr, &place.former[number]) == 0 &&
        place.former[number].sa_handler != SIG_IGN && sigaction(number, &action, nullptr) == 0) {
      sigaddset(&place.handled, number);
    }
  }
  place.handling = true;
  sigprocmask(SIG_BLOCK, &place.ending, &place.mask);
}

void release(Place& place) { sigprocmask(SIG_SETMASK, &place.mask, nullptr); }

bool open_parent(const char* path, Place& place) {
  if (std::strlen(path) >= sizeof place.text) return false;
  std::strcpy(place.text, path);
  char* slash = std::strrchr(place.text, '/');
  place.name = slash == nullptr ? place.text : slash + 1;
  place.directory_text = slash == nullptr ? "." : slash == place.text ? "/" : place.text;
  if (slash != nullptr && slash != place.text) *slash = '\0';
  place.directory.reset(open(place.directory_text, O_PATH | O_DIRECTORY | O_CLOEXEC));
  return *place.name != '\0' && place.directory.fd >= 0;
}

// Follows the links of `path` by their text, only to learn where they lead:
// into a directory on /proc (whether this process's own descriptor
// directory, by identity, in any pid namespace), or to a name that is no
// link, left in `place`, `links` the links on the way. That name is used
// only while it holds the very file the kernel reached (gather).
Proc walk(const char* path, Facts& facts, Place& place, int& links) {
  char next[PATH_MAX];
  if (std::snprintf(next, sizeof next, "%s", path) >= static_cast<int>(sizeof next))
    return Proc::none;
  for (links = 0; links <= 40 && open_parent(next, place); ++links) {
    struct statfs file_system {};
    if (fstatfs(place.directory.fd, &file_system) == 0 && file_system.f_type == PROC_SUPER_MAGIC) {
      const Identity here = identity_of(place.directory.fd);
      bool own = false;
      for (const char* mine : {"../../self/fd", "../../thread-self/fd", "../../../../self/fd",
                               "../../../../thread-self/fd"}) {
        const Descriptor candidate{openat(place.directory.fd, mine, O_PATH | O_CLOEXEC)};
        own = own || same_identity(identity_of(candidate.fd), here);
      }
      // A number as /proc spells it, no sign, no leading zero (they resolve to
      // nothing), short of INT_MAX (an overflow, where long has 32 bits).
      char* end = nullptr;
      const long number = std::strtol(place.name, &end, 10);
      if (!own || *place.name < (place.name[1] == '\0' ? '0' : '1') || *place.name > '9' ||
          *end != '\0' || number >= INT_MAX) {
        return Proc::other;
      }
      facts.descriptor = static_cast<int>(number);
      facts.identity = identity_of(facts.descriptor);
      const int flags = fcntl(facts.descriptor, F_GETFL);
      facts.access = flags < 0                         ? Access::closed
                     : (flags & O_ACCMODE) == O_RDONLY ? Access::read_only
                     : (flags & O_ACCMODE) == O_WRONLY ? Access::write_only
                                                       : Access::read_write;
      return Proc::own_descriptor;
    }
    char text[PATH_MAX];
    const ssize_t length = readlinkat(place.directory.fd, place.name, text, sizeof text - 1);
    if (length <= 0) return Proc::none;
    text[length] = '\0';
    const bool absolute = text[0] == '/';  // a relative link is read from its directory
    if (std::snprintf(next, sizeof next, "%s%s%s", absolute ? "" : place.directory_text,
                      absolute ? "" : "/", text) >= static_cast<int>(sizeof next)) {
      return Proc::none;
    }
  }
  return Proc::none;
}

// A new hidden name beside `name`, made through `make` (0 or the errno) and
// held for the signal handler (the caller holds the signals). Its letters
// are drawn as mkostemp draws them; without the kernel's generator, from
// the clock. Nothing planted under such a name is ever opened.
template <class Make>
int make_hidden(const char* name, int directory, Make make) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const int kept = static_cast<int>(name_prefix_length(name, 200));
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    unsigned char bytes[6] = {};
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
      timespec now{};
      clock_gettime(CLOCK_REALTIME, &now);
      std::uint64_t mixed = static_cast<std::uint64_t>(now.tv_nsec) ^
                            (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                            static_cast<std::uint64_t>(getpid());
      for (unsigned char& byte : bytes) {
        mixed = mixed * 6364136223846793005ULL + 1442695040888963407ULL;
        byte = static_cast<unsigned char>(mixed >> 56);
      }
    }
    char letters[7] = {};
    for (int i = 0; i < 6; ++i) letters[i] = kAlphabet[bytes[i] % (sizeof kAlphabet - 1)];
    std::snprintf(hidden_held.name, sizeof hidden_held.name, ".%.*s.%s", kept, name, letters);
    error = make(hidden_held.name);
  }
  if (error != 0) hidden_held.name[0] = '\0';
  hidden_held.directory = directory;
  return error;
}

// Copies every extended attribute of `from` the process can see onto `to`;
// 0, or the errno of the first one that could not be copied.
int copy_attributes(int from, int to, Place& place) {
  // The ACL the new file inherited from its directory's default ACL goes
  // first: it would take room the old file's attributes need.
  if (fremovexattr(to, "system.posix_acl_access") != 0 && errno != ENODATA && errno != ENOTSUP) {
    return errno;
  }
  const ssize_t names_size = flistxattr(from, place.names, sizeof place.names);
  if (names_size < 0) return errno == ENOTSUP ? 0 : errno;
  for (const char* name = place.names; name < place.names + names_size;
       name += std::strlen(name) + 1) {
    if (std::strcmp(name, "security.capability") == 0) continue;  // a write would drop it too
    const ssize_t size = fgetxattr(from, name, place.value, sizeof place.value);
    if (size < 0) return errno;
    const std::size_t length = static_cast<std::size_t>(size);
    if (fsetxattr(to, name, place.value, length, 0) == 0) continue;
    // One the new file holds with the same value (the security label every
    // new file gets) counts as copied.
    const int error = errno;
    if (fgetxattr(to, name, place.present, length) != size ||
        std::memcmp(place.present, place.value, length) != 0) {
      return error;
    }
  }
  return 0;
}

// Gives the new file `fd` what the old one has now, read as late as
// possible: owner and group, attributes, the inode flags an owner may set
// without privilege, then the permission bits (after the ACL, whose mask
// they set), without set-user-ID and set-group-ID.
Answer take_over(int fd, Place& place, const Identity& looked) {
  const Descriptor old{openat(place.directory.fd, place.name,
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (old.fd < 0) return {Act::open_old, errno};
  struct statx now {};
  if (const int error = other_than(old.fd, looked, now); error != 0) return {Act::identity, error};
  if (fchown(fd, now.stx_uid, now.stx_gid) != 0) return {Act::owner, errno};
  if (const int error = copy_attributes(old.fd, fd, place); error != 0) {
    return {Act::attributes, error};
  }
  constexpr int kOwnerFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                              FS_NOATIME_FL | FS_NOCOMP_FL | FS_NOCOW_FL;
  int flags[2] = {};
  if (ioctl(old.fd, FS_IOC_GETFLAGS, &flags[0]) == 0 &&
      ioctl(fd, FS_IOC_GETFLAGS, &flags[1]) == 0) {
    int wanted = (flags[1] & ~kOwnerFlags) | (flags[0] & kOwnerFlags);
    if (wanted != flags[1]) (void)!ioctl(fd, FS_IOC_SETFLAGS, &wanted);
  }
  return {Act::write, fchmod(fd, now.stx_mode & 07777 & ~(S_ISUID | S_ISGID)) == 0 ? 0 : errno};
}

}  // namespace

bool ends_process(int signal_number) {
  for (const int kept :
       {SIGKILL, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGCONT, SIGURG, SIGWINCH}) {
    if (signal_number == kept) return false;
  }
  return signal_number > 0 && signal_number < NSIG;
}

void write_signals_ignore() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void stream_binary(std::FILE* /*stream*/) {}

// Opens `path` as the decision says, blocking only once opened; O_CREAT even
// for a file that is there: the kernel applies its protection of files planted
// in sticky directories (fs.protected_regular) to creating opens alone. A file
// the kernel made for the run (made_by_run) becomes facts.made and is held
// for the signal handler, the signals held from before the open.
Answer act_in_place(const Decision& decision, const char* path, Place& place, Facts& facts,
                    const Content& content) {
  const Open how = decision.open;
  const int flags = how == Open::exclusive ? O_CREAT | O_EXCL
                    : how == Open::emptied ? O_CREAT | O_TRUNC
                                           : O_CREAT;
  const bool makes = how == Open::exclusive || how == Open::through_link;
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  if (makes) hold(place);
  const int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags, 0666);
  const Answer refused{Act::open, errno};
  struct statx made {};
  if (makes && fd >= 0 && look(fd, "", AT_EMPTY_PATH, made) &&
      made_by_run(how, made.stx_size == 0 && made.stx_uid == geteuid(), identity_of(made).birth,
                  static_cast<std::uint64_t>(now.tv_sec) * 1000000000U +
                      static_cast<std::uint64_t>(now.tv_nsec))) {
    held_clear(made_held);  // one made before is no longer at its name
    facts.made = made_held.identity = identity_of(made);
    made_held.directory = fcntl(place.directory.fd, F_DUPFD_CLOEXEC, 0);
    made_held.file = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    std::snprintf(made_held.name, sizeof made_held.name, "%s", place.name);
  }
  if (makes) release(place);
  if (fd < 0) return refused;
  if (decision.action == Action::create) {
    close(fd);
    return {Act::made, 0};
  }
  struct statx opened {};
  Answer answer{Act::write, 0};
  if (how == Open::checked) answer = {Act::identity, other_than(fd, facts.identity, opened)};
  if (answer.error == 0 &&
      ((how == Open::checked && S_ISREG(opened.stx_mode) && ftruncate(fd, 0) != 0) ||
       fcntl(fd, F_SETFL, O_WRONLY) != 0)) {
    answer = {Act::write, errno};
  }
  std::FILE* stream = answer.error == 0 ? fdopen(fd, content.mode) : nullptr;
  if (stream == nullptr) close(fd);
  return answer.error != 0 ? answer : written(stream, content, false);
}

// Writes a new file, unnamed or under a hidden name, then names it: a new
// name by a link, an existing one by a rename from a hidden name, the file
// closed first (a failed close leaves the old one).
Answer act_replace(const Decision& decision, const char*, Place& place, Facts& facts,
                   const Content& content) {
  const int directory = place.directory.fd;
  int fd = -1;
  const auto open_new = [&](const char* name) {
    fd = openat(directory, name,
                O_WRONLY | O_CLOEXEC | (decision.unnamed ? O_TMPFILE : O_CREAT | O_EXCL),
                decision.bits);
    return fd >= 0 ? 0 : errno;
  };
  const auto link_to = [&](const char* name) {
    // Through /proc: through the descriptor itself it needs privilege before Linux 6.10.
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, link, directory, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
  };
  hold(place);
  const int error = decision.unnamed ? open_new(".") : make_hidden(place.name, directory, open_new);
  release(place);
  if (error != 0) return {Act::create, error};
  std::FILE* stream = fdopen(fd, content.mode);
  if (stream == nullptr) close(fd);
  Answer answer{Act::write, stream == nullptr ? errno : stream_write(stream, content, false)};
  if (answer.error == 0 && decision.take_over) answer = take_over(fd, place, facts.identity);
  if (answer.error == 0 && fsync(fd) != 0) answer = {Act::write, errno};
  hold(place);
  if (answer.error == 0 && !decision.over) {
    answer = {Act::link, link_to(place.name)};  // a new name: always an unnamed file (rule 6)
  } else if (answer.error == 0) {
    if (decision.unnamed) answer = {Act::link, make_hidden(place.name, directory, link_to)};
    const Options& options = *content.options;
    if (answer.error == 0 && options.meanwhile != nullptr) {
      options.meanwhile(Stage::named, options.meanwhile_context);
    }
    const bool closed = std::fclose(stream) == 0;
    stream = nullptr;
    if (answer.error == 0 && !closed) answer = {Act::write, errno};
    if (answer.error == 0) {
      answer = {Act::rename,
                renameat(directory, hidden_held.name, directory, place.name) == 0 ? 0 : errno};
    }
  }
  if (answer.error != 0) held_remove(hidden_held);
  hidden_held = Held{};
  release(place);
  const int closed = stream == nullptr || std::fclose(stream) == 0 ? 0 : errno;
  if (answer.error != 0) return answer;
  if (closed != 0) return {Act::settle, closed};
  const Descriptor synced{openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  return {Act::settle, synced.fd >= 0 && fsync(synced.fd) != 0 ? errno : 0};
}

Place* place_new() { return heap_new<Place>(); }
void place_delete(Place* place) { heap_delete(place); }

Facts gather(const char* path, Place& place) {
  Facts facts;
  int links = 0;
  place.directory.reset(-1);
  place.target.reset(-1);
  facts.proc = walk(path, facts, place, links);
  if (facts.proc == Proc::other) facts.identity = identity_of(AT_FDCWD, path, 0);
  if (facts.proc != Proc::none) {
    facts.kind = Kind::other;
    return facts;
  }
  const int directory = place.directory.fd;
  if (directory < 0) return facts;
  place.target.reset(open(path, O_PATH | O_CLOEXEC));  // the kernel follows the links
  struct statx reached {};
  struct statx named {};
  if (place.target.fd < 0) {
    facts.kind = errno != ENOENT ? Kind::other : links > 0 ? Kind::dangling_link : Kind::missing;
    if (facts.kind != Kind::missing) return facts;
  } else {
    if (!look(place.target.fd, "", AT_EMPTY_PATH, reached)) return facts;
    facts.identity = identity_of(reached);
    facts.kind = S_ISREG(reached.stx_mode)    ? Kind::regular
                 : S_ISFIFO(reached.stx_mode) ? Kind::fifo
                                              : Kind::other;
    if (facts.kind != Kind::regular) return facts;
    // Replaced under the name the walk ended at (a link stays a link); not
    // while that name holds another file.
    if (!look(directory, place.name, AT_SYMLINK_NOFOLLOW, named) ||
        !same_identity(identity_of(named), facts.identity)) {
      facts.kind = Kind::unknown;
      return facts;
    }
  }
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
    // group_member looks at the supplementary groups alone.
    facts.group_of_process = named.stx_gid == getegid() || group_member(named.stx_gid) != 0;
    facts.sticky_foreign = (holder.stx_mode & S_ISVTX) != 0 && named.stx_uid != geteuid() &&
                           named.stx_uid != holder.stx_uid;
  }
  return facts;
}

Answer act_probe(const Decision&, const char*, Place& place, Facts&, const Content&) {
  const int directory = place.directory.fd;
  const int moved = renameat2(directory, place.name, directory, place.name, RENAME_EXCHANGE);
  return {Act::probe, moved == 0 ? 0 : errno};
}

void run_end(Place& place, bool failed) {
  if (made_held.name[0] != '\0') {
    hold(place);
    if (failed) held_remove(made_held);
    held_clear(made_held);  // else the run's file is the destination now
    release(place);
  }
  for (int number = 1; place.handling && number < NSIG; ++number) {
    if (sigismember(&place.handled, number) == 1) sigaction(number, &place.former[number], nullptr);
  }
  place.handling = false;
}

Identity output_identity() { return identity_of(STDOUT_FILENO); }

// The page (cv.html): no link followed, no FIFO waited on, nothing emptied
// before it is known to be a regular file with one name, and not the file
// the run is about to read (looked at first: a source that names nothing
// yet cannot become the new, empty page).
std::FILE* open_own_regular_file(const char* name, const char* spared) {
  struct stat kept {};
  const bool keep = spared != nullptr && stat(spared, &kept) == 0;
  const int fd = open(name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  struct stat status {};
  const bool own = fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                   status.st_nlink == 1 &&
                   !(keep && status.st_dev == kept.st_dev && status.st_ino == kept.st_ino);
  std::FILE* stream =
      own && ftruncate(fd, 0) == 0 && fcntl(fd, F_SETFL, O_WRONLY) == 0 ? fdopen(fd, "w") : nullptr;
  if (stream == nullptr && fd >= 0) close(fd);
  return stream;
}

}  // namespace pixquill::files
