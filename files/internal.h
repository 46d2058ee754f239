// What only files/ and its tests use: the facts the kernel reports about a
// destination, the decision made from them alone, and the acts' helpers.
// The rules themselves are listed in doc/design.md ("File safety").
#ifndef PIXQUILL_FILES_INTERNAL_H
#define PIXQUILL_FILES_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "files/files.h"

namespace pixquill::files {

// What the path reaches, symbolic links followed as the kernel follows them.
enum class Kind : int {
  missing = 0,  // nothing yet: the kernel answers "no such file"
  regular = 1,  // a regular file
  fifo = 2,     // a named pipe
  other = 3,    // a device, a directory, a link the kernel refuses, any other answer
};

// Whether the kernel resolves the path through /proc, and to what.
enum class Proc : int {
  none = 0,            // not through /proc
  own_descriptor = 1,  // a descriptor link of this process (/dev/stdout, /dev/fd/./1, ...)
  other_process = 2,   // a descriptor link of another process
  other_entry = 3,     // anything else /proc holds
};

// The access mode of one of the process's own descriptors.
enum class Access : int {
  closed = 0,
  read_only = 1,
  write_only = 2,
  read_write = 3,
};

// A file's identity: the device and inode (on Windows, the volume serial
// number and the file index).
struct Identity {
  bool known = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

bool same_identity(const Identity& a, const Identity& b);

// The small record the decision is made from: each field is one answer of
// the kernel (fstatat, fstatvfs, fstatfs, FS_IOC_GETFLAGS, faccessat, the
// descriptor table), or one refusal met while acting.
struct Facts {
  Kind kind = Kind::other;
  Proc proc = Proc::none;
  int descriptor = -1;               // the own descriptor, with Proc::own_descriptor
  Access access = Access::closed;    // and its access mode
  bool directory_open = false;       // its directory opened, and the name in it still the same file
  bool directory_writable = false;   // the process may add and remove names in it
  bool directory_read_only = false;  // on a file system mounted read-only
  bool directory_append_only = false;  // inode flag: names may be added, never removed
  bool directory_immutable = false;    // inode flag: no name added or removed
  bool file_writable = false;          // the process may write the existing file
  bool owner_is_process = false;       // the existing file's owner is the effective user
  bool group_of_process = false;       // its group is the effective group or a supplementary one
  bool privileged = false;             // the process may give a file any owner (root)
  // Refusals met while acting, after which the decision is made again.
  bool creation_refused = false;    // the directory took no new file (EACCES, EPERM, EROFS)
  bool unnamed_refused = false;     // no unnamed file (O_TMPFILE) on this file system
  bool attributes_refused = false;  // an attribute of the old file could not be copied
  bool rename_refused = false;      // the rename was refused (EBUSY: mounted over; EXDEV; EPERM)
};

enum class Action : int {
  replace = 0,         // a complete new file takes the destination's name
  write_in_place = 1,  // opened (without blocking), emptied, written
  write_through = 2,   // through a copy of the process's own descriptor
  refuse = 3,          // "can't write", the destination untouched
};

enum class Reason : int {
  none = 0,
  closed_descriptor = 1,     // the own descriptor named is not open
  read_only_descriptor = 2,  // the own descriptor named is open for reading only
  file_not_writable = 3,     // the process may not write the existing file
};

struct Decision {
  Action action = Action::refuse;
  int descriptor = -1;           // with write_through
  Reason reason = Reason::none;  // with refuse
};

// The decision, from the facts alone.
Decision decide(const Facts& facts);

// Whether the banner goes to standard error: the destination is "-"
// (`dash`), or the file the destination reaches is the one standard output
// has open.
bool banner_to_error(bool dash, const Identity& destination, const Identity& standard_output);

// How many of the first `limit` bytes of the name `name` a shortened copy
// keeps: all of a shorter name, otherwise `limit` less the bytes of a UTF-8
// character the cut would split (it never falls before a continuation byte,
// 10xxxxxx). A name that is not UTF-8 is cut at most three bytes short of
// `limit`.
std::size_t name_prefix_length(const char* name, std::size_t limit);

// Writes `path` in place through `write`: opened with `mode` without
// blocking (a FIFO without a reader answers false at once), emptied, and
// checked by flush, error indicator and close.
bool write_in_place(const char* path, const char* mode, ContentWriteFn write, const void* context);

// replace() with the unnamed file (O_TMPFILE) allowed or not: tests take
// the random hidden name where the file system would take an unnamed file.
bool replace_with(const char* path, const char* mode, ContentWriteFn write, const void* context,
                  bool unnamed_allowed);

// Whether the signal `signal_number` ends the process by default and may be
// caught: every signal but those the kernel ignores or stops on by default,
// and SIGKILL.
bool ends_process(int signal_number);

}  // namespace pixquill::files

#endif  // PIXQUILL_FILES_INTERNAL_H
