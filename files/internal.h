// What only files/ and its tests use: the facts the kernel reports about a
// destination, the decision made from them alone, what an act answered, and
// the one look-decide-act loop (run.cpp) every platform runs. The rules are
// listed in doc/design.md ("File safety").
#ifndef PIXQUILL_FILES_INTERNAL_H
#define PIXQUILL_FILES_INTERNAL_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "files/files.h"

namespace pixquill::files {

// What the path reaches, every link followed by the kernel.
enum class Kind : int {
  unknown = 0,        // the look failed (no memory, a directory that would not open): refused
  missing = 1,        // nothing of that name
  regular = 2,        // a regular file
  fifo = 3,           // a named pipe
  other = 4,          // a device, a directory, a link the kernel refuses to follow
  dangling_link = 5,  // a link to a name that does not exist yet
};

// Whether the kernel resolves the path through /proc, and to what.
enum class Proc : int {
  none = 0,
  own_descriptor = 1,  // a descriptor link of this process, in any namespace
  other = 2,           // another process's descriptor, or any other entry of /proc
};

// The access mode of one of the process's own descriptors.
enum class Access : int { closed = 0, read_only = 1, write_only = 2, read_write = 3 };

// A file's identity: device and inode, and its birth time where the file
// system keeps one (an inode number freed and given to a new file then
// tells apart); on Windows, the volume serial number and the file index.
struct Identity {
  bool known = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t birth = 0;  // nanoseconds; 0 where unknown
};

bool same_identity(const Identity& a, const Identity& b);

// The record the decision is made from: each field one answer of the
// kernel. A platform that cannot tell a fact leaves its default.
struct Facts {
  Kind kind = Kind::unknown;
  Identity identity;  // of what the path reaches (of the descriptor, for own ones)
  Proc proc = Proc::none;
  int descriptor = -1;                 // the own descriptor, with Proc::own_descriptor
  Access access = Access::closed;      // and its access mode
  bool directory_writable = false;     // the process may add and remove names in it
  bool directory_read_only = false;    // on a file system mounted read-only
  bool directory_append_only = false;  // inode flag: names may be added, never removed
  bool directory_immutable = false;    // inode flag: no name added or removed
  bool file_writable = false;          // the process may write the existing file
  bool owner_is_process = false;       // the existing file's owner is the effective user
  bool group_of_process = false;       // its group is the effective group or a supplementary one
  bool privileged = false;             // the process may give a file any owner (root)
  bool sticky_foreign = false;  // in a sticky directory, owned by neither the process nor the directory's owner
  bool owner_kept = false;      // the platform's replacement keeps owner and ACL itself (ReplaceFileW)
  bool unnamed_refused = false;  // no unnamed file (O_TMPFILE), or the kernel will not link it
  // Kept over a look again (again()):
  int changes = 0;    // times the name changed between a look and its act
  Identity made;      // the file this run made (exclusively, or through a link)
  // What the kernel answered while acting (see refusal()):
  bool rename_probed = false;       // the name was renamed onto itself, or the kernel cannot tell
  bool creation_refused = false;    // the directory takes no new name
  bool attributes_refused = false;  // the old file's owner or attributes could not be given
  bool rename_refused = false;      // nothing may be renamed over (or removed from) the directory
};

enum class Action : int {
  replace = 0,         // a complete new file takes the destination's name
  write_in_place = 1,  // opened as Decision::open says, written
  write_through = 2,   // through a copy of the process's own descriptor
  refuse = 3,          // "can't write", the destination untouched
  create = 4,          // made empty by the kernel (Decision::open), then looked at again
  probe = 5,           // the name renamed onto itself: does the kernel let it go?
};

enum class Reason : int {
  none = 0,
  closed_descriptor = 1,
  read_only_descriptor = 2,
  file_not_writable = 3,
  unknown = 4,         // the facts could not be gathered
  keeps_changing = 5,  // the name changed at every look
};

// How a write in place or a create opens the name.
enum class Open : int {
  checked = 0,       // O_CREAT: must be the file looked at, and is emptied only then
  exclusive = 1,     // O_CREAT | O_EXCL: a new file, the run's own
  emptied = 2,       // O_CREAT | O_TRUNC: as the kernel opens it (/proc, a device)
  through_link = 3,  // O_CREAT, links followed: what the kernel makes at the far end
};

struct Decision {
  Action action = Action::refuse;
  int descriptor = -1;           // with write_through
  Reason reason = Reason::none;  // with refuse
  Open open = Open::checked;     // with write_in_place and create
  // With replace: the new file unnamed (O_TMPFILE) or under a hidden name;
  // renamed over the existing name or given a new one (no file replaced);
  // the old file's owner, attributes and mode given to it; its first mode.
  bool unnamed = false;
  bool over = false;
  bool take_over = false;
  unsigned bits = 0666;
};

// How many times the name may change between look and act before the run
// gives up ("can't write").
constexpr int kLooks = 4;

// The decision, from the facts alone.
Decision decide(const Facts& facts);

// The facts of a look again (`looked`), with what the run keeps from `before`.
Facts again(const Facts& before, Facts looked);

// The steps of an act that the kernel may refuse.
enum class Act : int {
  create = 0,      // the new file: unnamed (O_TMPFILE) or under a hidden name
  open_old = 1,    // the old file opened to read its attributes
  owner = 2,       // fchown of the new file
  attributes = 3,  // extended attributes copied
  link = 4,        // the new file given a new name (linkat; MoveFileExW without replacing)
  rename = 5,      // renamed over the destination (renameat; ReplaceFileW)
  open = 6,        // the write in place, or the create, opened
  probe = 7,       // the destination renamed onto itself
  identity = 8,    // the file opened is the one looked at; kAnother: it is another
  write = 9,       // the content written, flushed, sent to the disk, the file closed
  settle = 10,     // after the new file took the name: its close, the directory's sync
  made = 11,       // the file made first (rule 6): with error 0, looked at again
};

// What Act::identity answers for a file other than the one looked at: the
// kernel's "stale" (Windows's C library has no such number).
#ifdef ESTALE
constexpr int kAnother = ESTALE;
#else
constexpr int kAnother = 116;
#endif

// What an act answered: the step that stopped it and the kernel's errno
// there, or error 0 when it went through.
struct Answer {
  Act act = Act::write;
  int error = 0;
};

// What an answer of the kernel comes to.
enum class Refusal : int {
  failed = 0,  // reported: "can't write" (no room, an I/O error: in place would fail too)
  changed = 1,
  creation_refused = 2,
  unnamed_refused = 3,
  attributes_refused = 4,
  rename_refused = 5,
  done = 6,    // not a refusal: the act succeeded
  placed = 7,  // the new file holds the name; a later step failed: a warning, status 0
  probed = 8,  // the name renamed onto itself, or the kernel cannot tell: act on
};

// The refusal that the kernel's `error` (an errno value, 0 for none) at
// `act` comes to.
Refusal refusal(Act act, int error);

// Whether the file the kernel answered an open `open` with is the run's
// own: made exclusively; or, through a link (where the kernel does not say
// whether it made the file or found one made meanwhile), empty, the
// process's, and born (`birth`, 0 where unknown) since the open began.
bool made_by_run(Open open, bool empty_and_own, std::uint64_t birth, std::uint64_t began);

// Records `refusal` in `facts` for the next decision.
void note(Facts& facts, Refusal refusal);

// Whether the banner goes to standard error: the destination is "-"
// (`dash`), or the file the destination reaches is the one standard output
// has open.
bool banner_to_error(bool dash, const Identity& destination, const Identity& standard_output);

// How many of the first `limit` bytes of the name `name` a shortened copy
// keeps: all of a shorter name, otherwise `limit` less the bytes of a UTF-8
// character the cut would split. A name that is not UTF-8 is cut at most
// three bytes short of `limit`.
std::size_t name_prefix_length(const char* name, std::size_t limit);

// Where a test may step in between two acts.
enum class Stage : int {
  looked = 0,  // the facts gathered, nothing done yet
  named = 1,   // an existing destination's new file linked under its hidden name, not yet renamed
};

// How a replacement runs (the defaults where Destination::replace gets none).
struct Options {
  bool unnamed_allowed = true;  // false: a hidden name, as where the file system has no O_TMPFILE
  void (*meanwhile)(Stage stage, void* context) = nullptr;  // tests: another run, a race
  void* meanwhile_context = nullptr;
};

inline bool replace_with(const char* path, const char* mode, ContentWriteFn write,
                         const void* context, const Options& options) {
  return Destination(path).replace(mode, write, context, &options);
}

// Whether the signal `signal_number` ends the process by default and may be
// caught.
bool ends_process(int signal_number);

// What one act is given: the content and how it is written.
struct Content {
  const char* mode;
  ContentWriteFn write;
  const void* context;
  const Options* options;
};

// Each platform's part (replace_<platform>.cpp): where a write lands, made
// on the heap (null without memory) and freed; the look; one act as the
// decision says; the removal of the file the run made, through what the
// run holds of it; the end of a run (the file made is the destination now,
// the signal handling as before).
struct Place;
Place* place_new();
void place_delete(Place* place);
Facts gather(const char* path, Place& place);
Answer act(const Decision& decision, const char* path, Place& place, Facts& facts,
           const Content& content);
void made_remove(Place& place);
void run_end(Place& place);

// A T made on the heap (null without memory), and freed.
template <class T>
T* heap_new() {
  void* block = std::malloc(sizeof(T));
  return block == nullptr ? nullptr : new (block) T;
}
template <class T>
void heap_delete(T* object) {
  if (object != nullptr) object->~T();
  std::free(object);
}

struct Destination::Look {
  Facts facts;
  Place* place;
};

// The loop (run.cpp): decide, act, and the kernel's answer is one more fact;
// a name that changed is looked at again. Answers true when the destination
// holds the complete new content.
bool look_decide_act(const char* path, Place& place, Facts& facts, const Content& content);

// Writes `stream` through `write`, flushes it, `durable` also to the disk;
// answers the errno of the step that failed (EIO where the writer refused),
// or 0. The stream stays open.
int stream_write(std::FILE* stream, const Content& content, bool durable);

// Writes through a copy of the open descriptor `fd`, as the shell left it:
// at its offset, in its append mode, nothing emptied.
Answer write_through(int fd, const Content& content);

}  // namespace pixquill::files

#endif  // PIXQUILL_FILES_INTERNAL_H
