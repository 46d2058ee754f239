// Opening the page the notice writes, in the user's current directory.
#ifndef PIXQUILL_FILES_PAGE_OPEN_H
#define PIXQUILL_FILES_PAGE_OPEN_H

#include <cstdio>

// Opens `name` for writing in text mode, created or emptied, but only when
// it is, or becomes, a regular file with a single name: a symbolic link, a
// second hard link, a FIFO or a device of that name is left untouched (and
// a FIFO never blocks the open), and neither is the file `spared` names
// (null for none) when `name` is that same file. Answers null when it
// cannot be opened that way; the caller owns and closes the stream answered.
std::FILE* page_open(const char* name, const char* spared);

#endif  // PIXQUILL_FILES_PAGE_OPEN_H
