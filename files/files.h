// File safety: what app/ and notice/ call to write a file. Which rule
// decides what happens to a destination, and what users are told about it,
// is written once in doc/design.md ("File safety") and in the man pages;
// this header only says how to call.
#ifndef PIXQUILL_FILES_FILES_H
#define PIXQUILL_FILES_FILES_H

#include <cstddef>
#include <cstdio>

namespace pixquill::files {

// Writes a file's whole content to `stream`; answers false when it could
// not (its own check failed). Write errors of the stream itself need not be
// reported: the caller checks the stream's error indicator after a flush.
// `context` is the caller's, passed through unchanged.
// It may run more than once for one destination: when the name changed
// between the look and the write (it is looked at again), when the kernel
// refuses the rename of a complete new file (it is then written in place),
// when it will not link a complete unnamed file (again through a hidden name).
// It must not throw (nothing in these
// programs does): the replacement then needs no unwinding support, which
// would cost every start resident memory in a static build.
using ContentWriteFn = bool (*)(std::FILE* stream, const void* context);

// Writes `path` through `write`, on a stream opened with `mode` ("w" for
// text, "wb" for binary): first decides from what the kernel reports about
// the destination whether it is replaced by a complete new file, written in
// place, written through one of the process's own descriptors, or refused;
// then does that. Answers true when the content arrived whole.
bool replace(const char* path, const char* mode, ContentWriteFn write, const void* context);

// A writer of content of type T, and the T it writes: replace() for a
// caller whose content is a typed record, with no cast of its own.
template <class T>
struct TypedContent {
  bool (*write)(std::FILE* stream, const T* content);
  const T* content;
};

template <class T>
bool replace(const char* path, const char* mode, const TypedContent<T>& typed) {
  const ContentWriteFn write = [](std::FILE* stream, const void* context) {
    const auto* self = static_cast<const TypedContent<T>*>(context);
    return self->write(stream, self->content);
  };
  return replace(path, mode, write, &typed);
}

// Whether the run's banner must go to standard error rather than standard
// output, because standard output is the destination `path` names ("-", or
// the same open file in any spelling: /dev/stdout, /proc/thread-self/fd/1,
// a path to the file standard output has open).
bool standard_output_is(const char* path);

// Opens `name` for writing in text mode, created or emptied, but only when
// it is, or becomes, a regular file with a single name: a symbolic link, a
// second hard link, a FIFO or a device of that name is left untouched (and
// a FIFO never blocks the open), and neither is the file `spared` names
// (null for none) when `name` is that same file. Answers null when it
// cannot be opened that way; the caller owns the stream and hands it to
// stream_write_and_close.
std::FILE* open_own_regular_file(const char* name, const char* spared);

// Runs `write` on `stream`, then flushes, checks and closes it (closed in
// any case); `durable` also sends it to the disk (fsync) before the close.
// Answers true when every step succeeded.
bool stream_write_and_close(std::FILE* stream, ContentWriteFn write, const void* context,
                            bool durable);

// Makes a closed pipe (SIGPIPE) and a file-size limit (SIGXFSZ) turn into
// write errors the run reports, rather than signals that end it. Call once,
// first thing; does nothing where the platform has no such signals.
void write_signals_ignore();

// Puts a standard stream that carries an image into binary mode where the
// platform makes a difference between binary and text streams (a text-mode
// stream would turn a WBMP's 0x0A into CR LF on the way out, and drop the CR
// of CR LF and stop at 0x1A on the way in). A standard stream without a
// descriptor (closed by the caller) is left alone: its reads or writes fail
// and the run reports them.
void stream_binary(std::FILE* stream);

}  // namespace pixquill::files

#endif  // PIXQUILL_FILES_FILES_H
