// What only files/ and its tests use: the facts the kernel reports about a
// destination, the decision made from them alone (refusals met while acting
// included), and the one look-decide-act loop every platform runs. The rules
// themselves are listed in doc/design.md ("File safety").
#ifndef PIXQUILL_FILES_INTERNAL_H
#define PIXQUILL_FILES_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "files/files.h"

namespace pixquill::files {

// What the path reaches, every link followed by the kernel.
enum class Kind : int {
  unknown = 0,       // the look failed (no memory, a directory that would not open): refused
  missing = 1,       // nothing of that name
  regular = 2,       // a regular file
  fifo = 3,          // a named pipe
  other = 4,         // a device, a directory, a link the kernel refuses to follow
  dangling_link = 5, // a link to a name that does not exist yet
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

// The small record the decision is made from: each field one answer of the
// kernel, or one refusal met while acting.
struct Facts {
  Kind kind = Kind::unknown;
  Identity identity;  // of what the path reaches (of the descriptor, for own ones)
  Proc proc = Proc::none;
  int descriptor = -1;               // the own descriptor, with Proc::own_descriptor
  Access access = Access::closed;    // and its access mode
  bool directory_writable = false;   // the process may add and remove names in it
  bool directory_read_only = false;  // on a file system mounted read-only
  bool directory_append_only = false;  // inode flag: names may be added, never removed
  bool directory_immutable = false;    // inode flag: no name added or removed
  bool file_writable = false;          // the process may write the existing file
  bool owner_is_process = false;       // the existing file's owner is the effective user
  bool group_of_process = false;       // its group is the effective group or a supplementary one
  bool privileged = false;             // the process may give a file any owner (root)
  bool sticky_foreign = false;  // in a sticky directory, owned by neither the process nor the directory's owner
  int changes = 0;              // times the name changed between a look and its act
  // Refusals met while acting (see refusal()), after which the decision is made again.
  bool creation_refused = false;    // the directory takes no new name
  bool unnamed_refused = false;     // no unnamed file (O_TMPFILE), or the kernel will not link it
  bool attributes_refused = false;  // the old file's owner or attributes could not be given
  bool rename_refused = false;      // nothing may be renamed over (or removed from) the directory
};

enum class Action : int {
  replace = 0,         // a complete new file takes the destination's name
  write_in_place = 1,  // opened (without blocking), checked to be the file looked at, emptied, written
  write_through = 2,   // through a copy of the process's own descriptor
  refuse = 3,          // "can't write", the destination untouched
  create_through_link = 4,  // the kernel creates the file the link names; then looked at again
};

enum class Reason : int {
  none = 0,
  closed_descriptor = 1,
  read_only_descriptor = 2,
  file_not_writable = 3,
  unknown = 4,         // the facts could not be gathered
  keeps_changing = 5,  // the name changed at every look
};

struct Decision {
  Action action = Action::refuse;
  int descriptor = -1;           // with write_through
  Reason reason = Reason::none;  // with refuse
};

// How many times the name may change between look and act before the run
// gives up ("can't write").
constexpr int kLooks = 4;

// The decision, from the facts alone.
Decision decide(const Facts& facts);

// The steps of an act that the kernel may refuse.
enum class Act : int {
  create = 0,      // the new file: unnamed (O_TMPFILE) or under a hidden name
  open_old = 1,    // the old file opened to read its attributes
  owner = 2,       // fchown of the new file
  attributes = 3,  // extended attributes copied
  link = 4,        // the unnamed file given a name
  rename = 5,      // renamed over the destination; or a name-preserving probe of it
  open = 6,        // the write in place opened
};

// What a refusal while acting comes to.
enum class Refusal : int {
  failed = 0,  // reported: "can't write" (no room, an I/O error: in place would fail too)
  changed = 1,
  creation_refused = 2,
  unnamed_refused = 3,
  attributes_refused = 4,
  rename_refused = 5,
  done = 6,  // not a refusal: the act succeeded
};

// The refusal that the kernel's `error` (an errno value) at `act` comes to.
Refusal refusal(Act act, int error);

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

// How replace_with runs: replace() is replace_with(path, mode, write,
// context, {}).
struct Options {
  bool unnamed_allowed = true;  // false: a hidden name, as where the file system has no O_TMPFILE
  void (*meanwhile)(Stage stage, void* context) = nullptr;  // tests: another run, a race
  void* meanwhile_context = nullptr;
};

bool replace_with(const char* path, const char* mode, ContentWriteFn write, const void* context,
                  const Options& options);

// Whether the signal `signal_number` ends the process by default and may be
// caught.
bool ends_process(int signal_number);

// The one loop of every platform: look, decide, act; a refusal met while
// acting is one more fact, a name that changed starts the look again.
// `Platform` supplies the place (where the write lands) and the acts.
template <class Platform>
bool look_decide_act(const char* path, const char* mode, ContentWriteFn write,
                     const void* context, const Options& options) {
  Facts facts;
  for (;;) {
    typename Platform::Place place;
    const int changes = facts.changes;
    facts = Platform::gather(path, place);
    facts.changes = changes;
    facts.unnamed_refused = !options.unnamed_allowed;
    if (options.meanwhile != nullptr) options.meanwhile(Stage::looked, options.meanwhile_context);
    Refusal outcome = Refusal::done;
    do {
      const Decision decision = decide(facts);
      switch (decision.action) {
        case Action::refuse:
          return false;
        case Action::write_through:
          return Platform::write_through(decision.descriptor, mode, write, context);
        case Action::create_through_link:
          outcome = Platform::create_through_link(path) ? Refusal::changed : Refusal::failed;
          break;
        case Action::write_in_place:
          outcome = Platform::write_in_place(path, mode, write, context, facts, place);
          break;
        case Action::replace:
          outcome = Platform::replace(facts, place, mode, write, context, options);
          break;
      }
      if (outcome == Refusal::done) return true;
      if (outcome == Refusal::failed) return false;
      note(facts, outcome);
    } while (outcome != Refusal::changed);
  }
}

}  // namespace pixquill::files

#endif  // PIXQUILL_FILES_INTERNAL_H
