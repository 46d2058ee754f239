// The acts every platform shares: a stream written, checked and closed; a
// name shortened for a hidden file.
#include <cstring>

#include "files/internal.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace pixquill::files {

namespace {

// Sends what `stream` wrote to the disk, so that after a power loss the
// renamed file holds the content rather than nothing.
bool stream_sync(std::FILE* stream) {
#ifdef _WIN32
  return _commit(_fileno(stream)) == 0;
#else
  return fsync(fileno(stream)) == 0;
#endif
}

}  // namespace

bool stream_write_and_close(std::FILE* stream, ContentWriteFn write, const void* context,
                            bool durable) {
  const bool complete = write(stream, context);
  // Flushed before fclose, which Wine's msvcrt (8.0) answers with 0 even when
  // its own final flush fails.
  const bool written =
      std::fflush(stream) == 0 && std::ferror(stream) == 0 && (!durable || stream_sync(stream));
  const bool closed = std::fclose(stream) == 0;
  return complete && written && closed;
}

std::size_t name_prefix_length(const char* name, std::size_t limit) {
  std::size_t length = strnlen(name, limit);
  // A UTF-8 character has at most three continuation bytes; a longer run is
  // no UTF-8 and is cut where it stands.
  for (int back = 0; back < 3 && length > 0; ++back) {
    if ((static_cast<unsigned char>(name[length]) & 0xC0) != 0x80) break;
    --length;
  }
  return length;
}

bool replace(const char* path, const char* mode, ContentWriteFn write, const void* context) {
  return replace_with(path, mode, write, context, Options{});
}

}  // namespace pixquill::files
