// Replacing a file only by a complete one, and the process-wide signal
// settings that let a failed write show as a failure instead of a crash.
// Shared by the programs of the app layer.
#ifndef PIXQUILL_FILES_REPLACE_H
#define PIXQUILL_FILES_REPLACE_H

#include <cstddef>
#include <cstdio>

// Writes a file's whole content to `stream`; answers false when it could
// not (its own check failed). Write errors of the stream itself need not be
// reported: the caller checks the stream's error indicator after a flush.
// `context` is the caller's, passed through unchanged.
// It must not throw (nothing in these programs does): the replacement then
// needs no unwinding support, which would cost every start resident memory
// in a static build.
using ContentWriteFn = bool (*)(std::FILE* stream, const void* context);

// Writes `path` through `write`, on a stream opened with `mode` ("w" for
// text, "wb" for binary). A regular file, or a path that names nothing yet,
// is replaced only by a complete file: the content goes to a new hidden file
// (a random name, created exclusively) beside the one a symbolic link
// finally names, which is renamed over it once written, flushed, sent to
// the disk and closed; the link stays a link, and an existing file's
// permission bits, extended attributes (ACLs among them) and, for root,
// owner carry over. Links are followed only where the kernel follows them.
// One of the process's own descriptors (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N) is written through as it stands: at its offset, in its
// append mode, nothing emptied. Written in place instead, so that the
// kernel decides: a path the kernel does not resolve to a regular file or
// to nothing (devices, FIFOs, a link it refuses), a file in a directory
// that takes no new file beside it (permissions, a read-only file system,
// /proc), another user's file in a sticky directory, a file mounted over
// another, and a file whose attributes cannot all be copied. No room left
// when the hidden file is made is reported. A signal that ends the process
// by default (interrupt, termination, hang-up, quit, alarm, the user
// signals) during the write removes the hidden file before the process
// ends as the signal would end it.
bool file_replace(const char* path, const char* mode, ContentWriteFn write, const void* context);

// A writer of content of type T, and the T it writes: file_replace for a
// caller whose content is a typed record, with no cast of its own.
template <class T>
struct TypedContent {
  bool (*write)(std::FILE* stream, const T* content);
  const T* content;
};

template <class T>
bool file_replace(const char* path, const char* mode, const TypedContent<T>& typed) {
  const ContentWriteFn write = [](std::FILE* stream, const void* context) {
    const auto* self = static_cast<const TypedContent<T>*>(context);
    return self->write(stream, self->content);
  };
  return file_replace(path, mode, write, &typed);
}

// Writes `path` in place through `write`: opened with `mode`, emptied, and
// checked by flush, error indicator and close. Answers as file_replace.
bool file_write_in_place(const char* path, const char* mode, ContentWriteFn write,
                         const void* context);

// Runs `write` on `stream`, then flushes, checks and closes it (closed in
// any case); `durable` also sends it to the disk (fsync) before the close.
// Answers true when every step succeeded.
bool stream_write_and_close(std::FILE* stream, ContentWriteFn write, const void* context,
                            bool durable);

// How many of the first `limit` bytes of the name `name` a shortened copy
// keeps: all of a shorter name, otherwise `limit` less the bytes of a UTF-8
// character the cut would split (it never falls before a continuation byte,
// 10xxxxxx). A name that is not UTF-8 is cut at most three bytes short of
// `limit`.
std::size_t name_prefix_length(const char* name, std::size_t limit);

// Makes a closed pipe (SIGPIPE) and a file-size limit (SIGXFSZ) turn into
// write errors the run reports, rather than signals that end it. Call once,
// first thing; does nothing where the platform has no such signals.
void write_signals_ignore();

#endif  // PIXQUILL_FILES_REPLACE_H
