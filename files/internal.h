// What only files/ and its tests use: the facts the kernel reports, the
// decision made from them alone, what an act answered, the loop every
// platform runs (write.cpp) and each platform's part. The rules are listed
// in doc/design.md ("File safety").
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
  unknown = 0,  // the look failed (no memory, a directory that would not open)
  missing = 1,  // nothing of that name
  regular = 2,
  fifo = 3,
  other = 4,          // a device, a directory, a link the kernel refuses to follow
  dangling_link = 5,  // a link to a name that does not exist yet
};

// Whether the kernel resolves the path through /proc, and to what.
enum class Proc : int {
  none = 0,
  own_descriptor = 1,  // a descriptor link of this process, in any namespace
  other = 2,           // another process's descriptor, or any other entry of /proc
};

enum class Access : int { closed = 0, read_only = 1, write_only = 2, read_write = 3 };

// Device and inode, and the birth time where the file system keeps one
// (an inode number given to a new file then tells apart); on Windows, the
// volume serial number and the file index.
struct Identity {
  bool known = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t birth = 0;  // nanoseconds; 0 where unknown
};

bool same_identity(const Identity& a, const Identity& b);

// The record the decision is made from, each field an answer of the
// kernel; a platform leaves what it cannot tell at its default.
struct Facts {
  Kind kind = Kind::unknown;
  Identity identity;  // of what the path reaches (of the descriptor, for own ones)
  Proc proc = Proc::none;
  int descriptor = -1;                 // the own descriptor,
  Access access = Access::closed;      // and its access mode
  bool directory_writable = false;     // the process may add and remove names in it
  bool directory_read_only = false;    // on a file system mounted read-only
  bool directory_append_only = false;  // inode flags: no name removed;
  bool directory_immutable = false;    // none added or removed
  bool file_writable = false;          // the process may write the existing file
  bool owner_is_process = false;       // its owner is the effective user,
  bool group_of_process = false;       // its group one of the process's
  bool privileged = false;             // the process may give a file any owner (root)
  bool sticky_foreign = false;  // in a sticky directory, owned by neither the process nor its owner
  bool owner_kept = false;      // the replacement keeps owner and ACL itself (ReplaceFileW)
  bool unnamed_refused = false;  // no unnamed file (O_TMPFILE), or the kernel will not link it
  int changes = 0;               // times the name changed between a look and its act
  Identity made;                 // the file this run made
  bool rename_probed = false;    // the name renamed onto itself, or the kernel cannot tell
  // Refused while acting: a new name, the old file's owner or attributes, a rename.
  bool creation_refused = false;
  bool attributes_refused = false;
  bool rename_refused = false;
};

enum class Action : int {
  replace = 0,         // a complete new file takes the destination's name
  write_in_place = 1,  // opened as Decision::open says
  write_through = 2,   // through a copy of the process's own descriptor
  refuse = 3,          // "can't write", the destination untouched
  create = 4,          // made empty (Decision::open), then looked at again
  probe = 5,           // the name renamed onto itself: may it go?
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
  checked = 0,       // O_CREAT: must be the file looked at, emptied only then
  exclusive = 1,     // O_CREAT | O_EXCL: a new file, the run's own
  emptied = 2,       // O_CREAT | O_TRUNC: as the kernel opens it (/proc, a device)
  through_link = 3,  // O_CREAT, links followed: what the kernel makes at the far end
};

struct Decision {
  Action action = Action::refuse;
  int descriptor = -1;           // with write_through
  Reason reason = Reason::none;  // with refuse
  Open open = Open::checked;     // with write_in_place and create
  // With replace: unnamed (O_TMPFILE) or a hidden name; renamed over the
  // old file or given a new name; the old file's owner, attributes and mode
  // given; the mode it is made with.
  bool unnamed = false;
  bool over = false;
  bool take_over = false;
  unsigned bits = 0666;
};

// How many times the name may change between look and act.
constexpr int kLooks = 4;

Decision decide(const Facts& facts);

// The facts of a look again, with what the run keeps from `before`.
Facts again(const Facts& before, Facts looked);

// The steps of an act.
enum class Act : int {
  create = 0,      // the new file: unnamed or under a hidden name
  open_old = 1,    // the old file opened to read its attributes
  owner = 2,       // fchown of the new file
  attributes = 3,  // extended attributes copied
  link = 4,        // the new file given a new name (linkat; MoveFileExW)
  rename = 5,      // renamed over the destination (renameat; ReplaceFileW)
  open = 6,        // the write in place, or the create, opened
  probe = 7,       // the destination renamed onto itself
  identity = 8,    // the file opened is the one looked at (kAnother: it is not)
  write = 9,       // the content written, flushed, on the disk; the file closed
  settle = 10,     // after the new file took the name: its close, the directory's sync
  made = 11,       // the file made first: error 0, looked at again
};

// Act::identity's answer for another file: "stale" (Windows has no such errno).
#ifdef ESTALE
constexpr int kAnother = ESTALE;
#else
constexpr int kAnother = 116;
#endif

// The step an act stopped at and the kernel's errno there (0: went through).
struct Answer {
  Act act = Act::write;
  int error = 0;
};

enum class Refusal : int {
  failed = 0,  // "can't write" (no room, an I/O error: in place would fail too)
  changed = 1,
  creation_refused = 2,
  unnamed_refused = 3,
  attributes_refused = 4,
  rename_refused = 5,
  done = 6,
  placed = 7,  // the new file holds the name; a later step failed: a warning, status 0
  probed = 8,  // renamed onto itself, or the kernel cannot tell: act on
};

// What the kernel's `error` (errno, 0 for none) at `act` comes to.
Refusal refusal(Act act, int error);

// Whether the file an open `open` answered with is the run's own: made
// exclusively; or through a link (where the kernel does not say whether it
// made it), empty, the process's, born since the open began.
bool made_by_run(Open open, bool empty_and_own, std::uint64_t birth, std::uint64_t began);

// Records `refusal` in `facts` for the next decision.
void note(Facts& facts, Refusal refusal);

bool banner_to_error(bool dash, const Identity& destination, const Identity& standard_output);

// How many of the first `limit` bytes of `name` a shortened copy keeps,
// no UTF-8 character split (a name that is not UTF-8: at most three bytes
// short of `limit`).
std::size_t name_prefix_length(const char* name, std::size_t limit);

// Where a test may step in between two acts.
enum class Stage : int {
  looked = 0,  // the facts gathered, nothing done yet
  named = 1,   // the new file under its hidden name, not yet renamed
};

struct Options {
  bool unnamed_allowed = true;  // false: as where the file system has no O_TMPFILE
  void (*meanwhile)(Stage stage, void* context) = nullptr;  // tests: another run, a race
  void* meanwhile_context = nullptr;
};

inline bool replace_with(const char* path, const char* mode, ContentWriteFn write,
                         const void* context, const Options& options) {
  return Destination(path).replace(mode, write, context, &options);
}

// Whether `signal_number`'s default ends the process, and it may be caught.
bool ends_process(int signal_number);

// The content of one write, and how the run goes.
struct Content {
  const char* mode;
  ContentWriteFn write;
  const void* context;
  const Options* options;
};

struct Place;

// Writes and flushes `stream`, `durable` to the disk too; the errno of the
// step that failed (EIO where the writer refused), or 0. Left open.
int stream_write(std::FILE* stream, const Content& content, bool durable);

// Each platform's part: where a write lands (made on the heap, null without
// memory); the look; the acts, each as the decision says; the removal of
// the file the run made, through what the run holds; the end of a run (its
// file is the destination now); what standard output has open.
Place* place_new();
void place_delete(Place* place);
Facts gather(const char* path, Place& place);
Answer probe(Place& place);
Answer create(Open how, const char* path, Place& place, Facts& facts);
Answer write_in_place(Open how, const char* path, Place& place, Facts& facts,
                      const Content& content);
Answer replace(const Decision& decision, Place& place, const Facts& facts, const Content& content);
void made_remove(Place& place);
void run_end(Place& place);
Identity output_identity();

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

}  // namespace pixquill::files

#endif  // PIXQUILL_FILES_INTERNAL_H
