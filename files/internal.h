// What only files/ and its tests use: the facts, the decision made from
// them alone, what an act answered; the loop (write.cpp) and each
// platform's facts and acts. doc/design.md ("File safety") has the rules.
#ifndef PIXQUILL_FILES_INTERNAL_H
#define PIXQUILL_FILES_INTERNAL_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "files/files.h"

namespace pixquill::files {

// What the path reaches, links followed by the kernel: unknown when the
// look failed; other for a device, a directory, a link the kernel refuses;
// dangling_link for a link to a name that does not exist yet.
enum class Kind { unknown, missing, regular, fifo, other, dangling_link };

// Resolved through /proc: to a descriptor of this process, or to anything else there.
enum class Proc { none, own_descriptor, other };

enum class Access { closed, read_only, write_only, read_write };

// Device, inode and birth time (nanoseconds, 0 where the file system keeps
// none: it tells apart a file given a freed inode number); on Windows, the
// volume serial number and the file index.
struct Identity {
  bool known = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t birth = 0;
};

bool same_identity(const Identity& a, const Identity& b);

// The record the decision is made from, each field an answer of the
// kernel; a platform leaves what it cannot tell at its default.
struct Facts {
  Kind kind = Kind::unknown;
  Identity identity;  // of what the path reaches (of the descriptor, for own ones)
  Proc proc = Proc::none;
  int descriptor = -1;  // the own descriptor, and its access mode
  Access access = Access::closed;
  bool directory_writable = false;     // the process may add and remove names in it
  bool directory_read_only = false;    // on a file system mounted read-only
  bool directory_append_only = false;  // inode flags: no name removed;
  bool directory_immutable = false;    // none added or removed
  bool file_writable = false;
  bool owner_is_process = false;  // its owner is the effective user,
  bool group_of_process = false;  // its group one of the process's
  bool privileged = false;        // the process may give a file any owner (root)
  bool sticky_foreign = false;  // in a sticky directory, owned by neither the process nor its owner
  bool owner_kept = false;      // the replacement keeps owner and ACL itself (ReplaceFileW)
  bool unnamed_refused = false;     // no unnamed file (O_TMPFILE), or the kernel will not link it
  int changes = 0;                  // times the name changed between a look and its act
  Identity made;                    // the file this run made
  bool rename_probed = false;       // the name renamed onto itself, or the kernel cannot tell
  bool creation_refused = false;    // refused while acting: a new name,
  bool attributes_refused = false;  // the old file's owner or attributes,
  bool rename_refused = false;      // a rename
};

// Write in place and create open as Decision::open says; create makes the
// file empty, then looks again; probe renames the name onto itself.
enum class Action { replace, write_in_place, write_through, refuse, create, probe };

enum class Reason {
  none,
  closed_descriptor,
  read_only_descriptor,
  file_not_writable,
  unknown,
  keeps_changing
};

enum class Open {
  checked,       // O_CREAT: must be the file looked at, emptied only then
  exclusive,     // O_CREAT | O_EXCL: a new file, the run's own
  emptied,       // O_CREAT | O_TRUNC: as the kernel opens it (/proc, a device)
  through_link,  // O_CREAT, links followed: what the kernel makes at the far end
};

struct Decision {
  Action action = Action::refuse;
  int descriptor = -1;           // with write_through
  Reason reason = Reason::none;  // with refuse
  Open open = Open::checked;     // with write_in_place and create
  bool unnamed = false;          // with replace: unnamed (O_TMPFILE), or a hidden name;
  bool over = false;             // renamed over the old file, or linked to a new name;
  bool take_over = false;        // the old file's owner, attributes and mode given;
  unsigned bits = 0666;          // the mode it is made with
};

constexpr int kLooks = 4;  // how many times the name may change between look and act

Decision decide(const Facts& facts);

// The facts of a look again, with what the run keeps from `before`.
Facts again(const Facts& before, Facts looked);

// The step an act stopped at.
enum class Act {
  create,      // the new file: unnamed or under a hidden name
  open_old,    // the old file opened to read its attributes
  owner,       // fchown of the new file
  attributes,  // extended attributes copied
  link,        // the new file given a new name (linkat)
  rename,      // renamed over the destination (renameat; ReplaceFileW)
  open,        // the write in place, or the create, opened
  probe,       // the destination renamed onto itself
  identity,    // the file opened is the one looked at (kAnother: it is not)
  write,       // the content written, flushed, on the disk; the file closed
  settle,      // after the new file took the name: its close, the directory's sync
  made,        // the file made first: error 0, looked at again
};

#ifdef ESTALE  // Act::identity's answer for another file (Windows has no ESTALE)
constexpr int kAnother = ESTALE;
#else
constexpr int kAnother = 116;
#endif

struct Answer {
  Act act = Act::write;
  int error = 0;  // the kernel's errno there, 0 when it went through
};

enum class Refusal {
  failed,  // "can't write" (no room, an I/O error: in place would fail too)
  changed,
  creation_refused,
  unnamed_refused,
  attributes_refused,
  rename_refused,
  done,
  placed,  // the new file holds the name; a later step failed: a warning, status 0
  probed,  // renamed onto itself, or the kernel cannot tell: act on
};

Refusal refusal(Act act, int error);

void note(Facts& facts, Refusal refusal);

// Whether the file an open `open` answered with is the run's own: made
// exclusively; or through a link (where the kernel does not say whether it
// made it), empty, the process's, born since the open began.
bool made_by_run(Open open, bool empty_and_own, std::uint64_t birth, std::uint64_t began);

bool banner_to_error(bool dash, const Identity& destination, const Identity& standard_output);

// How many of the first `limit` bytes of `name` a shortened copy keeps,
// no UTF-8 character split (a name that is not UTF-8: at most three bytes
// short of `limit`).
std::size_t name_prefix_length(const char* name, std::size_t limit);

// Where a test may step in: the facts gathered, nothing done yet; the new
// file under its hidden name, not yet renamed.
enum class Stage { looked, named };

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

struct Content {
  const char* mode;
  ContentWriteFn write;
  const void* context;
  const Options* options;
};

// Writes and flushes `stream`, `durable` to the disk too; the errno of the
// step that failed (EIO where the writer refused), or 0. Left open.
int stream_write(std::FILE* stream, const Content& content, bool durable);

// The same, then closed, as Act::write. A null `stream` was not opened.
Answer written(std::FILE* stream, const Content& content, bool durable);

// Each platform's part: where a write lands (on the heap, null without
// memory); the look; the acts, one signature for the loop's table (a
// create is opened in place, then closed); the removal of the file the run
// made, removed through what the run holds when the run failed, at its end;
// standard output's file.
struct Place;
Place* place_new();
void place_delete(Place* place);
Facts gather(const char* path, Place& place);
Answer act_replace(const Decision&, const char* path, Place&, Facts&, const Content&);
Answer act_in_place(const Decision&, const char* path, Place&, Facts&, const Content&);
Answer act_probe(const Decision&, const char* path, Place&, Facts&, const Content&);
void run_end(Place& place, bool failed);
Identity output_identity();

// The heap's, without the C++ runtime's exception support.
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
  Place* place = place_new();
  ~Look() { place_delete(place); }
};

}  // namespace pixquill::files

#endif  // PIXQUILL_FILES_INTERNAL_H
