// What only Linux reports or does, for the POSIX acts (replace_posix.cpp):
// /proc resolution, inode flags, extended attributes, unnamed files. On
// another POSIX system replace_linux.cpp answers as where none of them
// exists.
#ifndef PIXQUILL_FILES_LINUX_H
#define PIXQUILL_FILES_LINUX_H

#include <sys/types.h>

#include "files/internal.h"

namespace pixquill::files {

// How the name `name` in the open directory `directory` is resolved through
// /proc: Proc::none when the directory is not on /proc; a descriptor link
// of this process (its number to `descriptor`) or another's; or any other
// entry.
Proc proc_resolution(int directory, const char* name, int* descriptor);

// The directory's inode flags that forbid removing a name.
void directory_flags(int directory, bool* append_only, bool* immutable);

// Copies every extended attribute of `from` the process can see onto `to`
// (see doc/design.md for which); answers 0, or the errno of the first one
// that could not be copied.
int copy_attributes(int from, int to);

// Copies the inode flags an owner may set (nodump, noatime, sync, ...) from
// `from` to `to`, where the file system takes them.
void copy_inode_flags(int from, int to);

// Opens a new unnamed file in `directory` for writing (O_TMPFILE), with
// `mode`; -1 with errno set. unnamed_refused() tells whether an error
// means only that the file system has no unnamed files.
int open_unnamed(int directory, mode_t mode);
bool unnamed_refused(int error);

// Gives the unnamed file `fd` the name `name` in `directory`; answers 0 or
// the errno (EEXIST when the name is taken).
int link_unnamed(int fd, int directory, const char* name);

}  // namespace pixquill::files

#endif  // PIXQUILL_FILES_LINUX_H
