// Standard input and output carrying an image: binary where the platform
// makes a difference between binary and text streams.
#ifndef PIXQUILL_FILES_STANDARD_STREAMS_H
#define PIXQUILL_FILES_STANDARD_STREAMS_H

#include <cstdio>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>

// A text-mode stream would turn a WBMP's 0x0A into CR LF on the way out,
// and drop the CR of CR LF and stop at 0x1A on the way in. A standard
// stream without a descriptor (closed by the caller) is left alone: its
// reads or writes fail and the run reports them.
inline void stream_binary(std::FILE* stream) {
  const int descriptor = _fileno(stream);
  if (descriptor >= 0) _setmode(descriptor, _O_BINARY);
}
#else
// No difference between the two modes here.
inline void stream_binary(std::FILE* /*stream*/) {}
#endif

#endif  // PIXQUILL_FILES_STANDARD_STREAMS_H
