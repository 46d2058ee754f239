// File safety: what app/ and notice/ call to write a file. The rules and
// what users are told are written once, in doc/design.md ("File safety")
// and the man pages; this header says how to call.
#ifndef PIXQUILL_FILES_FILES_H
#define PIXQUILL_FILES_FILES_H

#include <cstdio>

namespace pixquill::files {

// Writes a file's whole content to `stream` (`context` is the caller's);
// false when its own check failed (write errors are found after a flush).
// It may run more than once for one destination, and must not throw: the
// replacement then links no unwinder, which every static start would load.
using ContentWriteFn = bool (*)(std::FILE* stream, const void* context);

// A writer of content of type T, and the T it writes.
template <class T>
struct TypedContent {
  bool (*write)(std::FILE* stream, const T* content);
  const T* content;
};

struct Options;  // files/internal.h: how the tests run a replacement

// A destination (not "-" nor null), looked at once per run: the banner's
// stream and the write start from that look.
class Destination {
 public:
  explicit Destination(const char* path);
  ~Destination();
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;

  // Whether the banner goes to standard error: the destination is "-", or
  // the open file standard output has, in any spelling.
  bool standard_output() const;

  // Writes the destination through `write` on a stream opened with `mode`
  // ("w" text, "wb" binary), as the facts decide (doc/design.md, "File
  // safety"). True when the destination holds the complete content.
  bool replace(const char* mode, ContentWriteFn write, const void* context,
               const Options* options = nullptr);

  template <class T>
  bool replace(const char* mode, const TypedContent<T>& typed) {
    const ContentWriteFn write = [](std::FILE* stream, const void* context) {
      const auto* self = static_cast<const TypedContent<T>*>(context);
      return self->write(stream, self->content);
    };
    return replace(mode, write, &typed);
  }

  struct Look;  // the look's facts, and where a write lands

 private:
  const char* path_;
  Look* look_;  // null for "-", none, or no memory (then refused)
};

// A destination looked at and written at once.
inline bool replace(const char* path, const char* mode, ContentWriteFn write, const void* context) {
  return Destination(path).replace(mode, write, context);
}

// Opens `name` for writing in text mode, created or emptied, only when it
// is, or becomes, a regular file with a single name, and not the file
// `spared` names (null for none): a link, a FIFO (never waited on) or a
// device is left untouched. Null when it cannot; the caller owns the stream.
std::FILE* open_own_regular_file(const char* name, const char* spared);

// Runs `write` on `stream`, flushes, checks and closes it (in any case);
// `durable` also sends it to the disk first. True when every step did.
bool stream_write_and_close(std::FILE* stream, ContentWriteFn write, const void* context,
                            bool durable);

// A closed pipe (SIGPIPE) and a file-size limit (SIGXFSZ) become write
// errors the run reports. Call first thing; nothing where there are none.
void write_signals_ignore();

// Binary mode for a standard stream that carries an image, where the
// platform tells text from binary (text would turn 0x0A into CR LF, and stop
// reading at 0x1A); one without a descriptor is left alone.
void stream_binary(std::FILE* stream);

}  // namespace pixquill::files

#endif  // PIXQUILL_FILES_FILES_H
