// WBMP type 0: the uncompressed one-bit Wireless Bitmap.
//
//   offset  field          encoding
//   0       type           one byte, 0
//   1       fixed header   one byte, 0 (no extension headers follow)
//   2       width          multi-byte integer, 1 to max_side accepted (1000)
//   .       height         multi-byte integer, 1 to max_side accepted (1000)
//   .       pixel data     height rows of (width + 7) / 8 bytes, top row
//                          first, leftmost pixel in the most significant
//                          bit, 1 = white, 0 = black, rows padded to bytes
//
// Multi-byte integer: the value cut into groups of 7 bits, most significant
// group first, one group in the low 7 bits of each byte; bit 0x80 is set on
// every byte but the last.
//
//   5     -> 0x05
//   127   -> 0x7F
//   128   -> 0x81 0x00            (1 << 7 | 0)
//   1000  -> 0x87 0x68            (7 << 7 | 104 = 896 + 104)
//   16384 -> 0x81 0x80 0x00       (1 << 14)
//
// A 9 x 2 image is 00 00 09 02 followed by 4 pixel bytes (2 per row).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "pixquill/image.h"

namespace pixquill {
namespace {

// The two byte sources of the reader and the two sinks of the writer. The
// codec below is written once, as templates over them, so a stream and a
// buffer take the same checks in the same order; every call is resolved at
// compile time.
//
// get() answers the next byte or EOF; read() copies up to n bytes and
// answers how many it copied.
struct StreamSource {
  std::FILE* stream;
  int get() { return std::getc(stream); }
  std::size_t read(std::uint8_t* out, std::size_t n) { return std::fread(out, 1, n, stream); }
};

struct MemorySource {
  const std::uint8_t* next;
  std::size_t left;
  int get() {
    if (left == 0) return EOF;
    --left;
    return *next++;
  }
  std::size_t read(std::uint8_t* out, std::size_t n) {
    n = std::min(n, left);
    if (n != 0) std::memcpy(out, next, n);
    next += n;
    left -= n;
    return n;
  }
};

// put() answers what std::fputc answers: the byte, or EOF.
struct StreamSink {
  std::FILE* stream;
  int put(int byte) { return std::fputc(byte, stream); }
  void write(const std::uint8_t* bytes, std::size_t n) { std::fwrite(bytes, 1, n, stream); }
};

// Room for every byte is checked before the first one is put.
struct MemorySink {
  std::uint8_t* next;
  int put(int byte) {
    *next++ = static_cast<std::uint8_t>(byte);
    return byte & 0xFF;
  }
  void write(const std::uint8_t* bytes, std::size_t n) {
    std::memcpy(next, bytes, n);
    next += n;
  }
};

template <class Source>
std::int32_t get_mbint(Source& in) {
  // Unsigned so that groups shifted past bit 31 simply fall off.
  std::uint32_t value = 0;
  for (;;) {
    const int c = in.get();
    if (c == EOF) break;
    value = (value << 7) | (static_cast<std::uint32_t>(c) & 0x7Fu);
    if ((c & 0x80) == 0) break;
  }
  return static_cast<std::int32_t>(value);
}

// Reads and checks the header, up to the pixel data; `sides` holds what
// was read of the sides (0 x 0 when the type or fixed header is refused).
template <class Source>
ReadStatus get_header(Source& in, std::int32_t max_side, Sides& sides) {
  sides = Sides{0, 0};
  if (in.get() != 0) return ReadStatus::bad_type;  // EOF is not 0 either
  if (in.get() != 0) return ReadStatus::bad_fixed_header;

  // Both sides are read before either is tested.
  sides.width = get_mbint(in);
  sides.height = get_mbint(in);
  if (sides.width <= 0 || sides.width > max_side) return ReadStatus::bad_size;
  if (sides.height <= 0 || sides.height > max_side) return ReadStatus::bad_size;
  return ReadStatus::ok;
}

template <class Source>
ReadStatus get_wbmp(MonoBitmap* image, Source& in, AllocateFn allocate, std::int32_t max_side) {
  Sides sides{};
  const ReadStatus header = get_header(in, max_side, sides);
  if (header != ReadStatus::ok) return header;

  if (bitmap_create(image, sides.width, sides.height, allocate) != CreateStatus::ok) {
    return ReadStatus::create_failed;
  }

  // The whole pixel block in one read.
  const auto wanted = static_cast<std::size_t>(image->byte_count);
  if (in.read(image->pixels, wanted) != wanted) return ReadStatus::truncated;
  return ReadStatus::ok;
}

// The number of bytes put_mbint puts for `value`.
std::size_t mbint_size(std::int32_t value) {
  if (value <= 127) return 1;
  std::size_t count = 0;
  for (auto rest = static_cast<std::uint32_t>(value); rest != 0; rest >>= 7) ++count;
  return count;
}

template <class Sink>
int put_mbint(Sink& out, std::int32_t value) {
  // 127 or less, negatives included, is one byte of the low 7 bits.
  if (value <= 127) return out.put(value & 0x7F);

  // Groups gathered least significant first, then put most significant
  // first; 32 bits make at most 5 groups. No leading zero group is put.
  auto rest = static_cast<std::uint32_t>(value);
  std::uint8_t groups[5];
  int count = 0;
  while (rest != 0) {
    groups[count++] = static_cast<std::uint8_t>(rest & 0x7Fu);
    rest >>= 7;
  }
  while (count > 1) out.put(groups[--count] | 0x80);
  return out.put(groups[0]);
}

// Puts the WBMP bytes of a record the caller has checked.
template <class Sink>
void put_wbmp(const MonoBitmap& image, Sink& out) {
  out.put(0);  // type 0
  out.put(0);  // fixed header: no extension headers
  put_mbint(out, image.width);
  put_mbint(out, image.height);
  out.write(image.pixels, static_cast<std::size_t>(image.byte_count));
}

}  // namespace

std::int32_t mbint_read(std::FILE* stream) {
  StreamSource in{stream};
  return get_mbint(in);
}

ReadStatus wbmp_read(MonoBitmap* image, std::FILE* stream, AllocateFn allocate,
                     std::int32_t max_side) {
  if (stream == nullptr) return ReadStatus::bad_type;
  StreamSource in{stream};
  return get_wbmp(image, in, allocate, max_side);
}

ReadStatus wbmp_read_bytes(MonoBitmap* image, const std::uint8_t* data, std::size_t size,
                           AllocateFn allocate, std::int32_t max_side) {
  MemorySource in{data, data == nullptr ? 0 : size};
  return get_wbmp(image, in, allocate, max_side);
}

ReadStatus wbmp_read_sides(Sides* sides, std::FILE* stream, std::int32_t max_side) {
  if (sides == nullptr) return ReadStatus::create_failed;
  if (stream == nullptr) {
    *sides = Sides{0, 0};
    return ReadStatus::bad_type;
  }
  StreamSource in{stream};
  return get_header(in, max_side, *sides);
}

ReadStatus wbmp_read_sides_bytes(Sides* sides, const std::uint8_t* data, std::size_t size,
                                 std::int32_t max_side) {
  if (sides == nullptr) return ReadStatus::create_failed;
  MemorySource in{data, data == nullptr ? 0 : size};
  return get_header(in, max_side, *sides);
}

int mbint_write(std::FILE* stream, std::int32_t value) {
  StreamSink out{stream};
  return put_mbint(out, value);
}

WriteStatus wbmp_write(const MonoBitmap* image, std::FILE* stream) {
  if (image == nullptr) return WriteStatus::no_image;
  if (image->pixels == nullptr) return WriteStatus::no_pixels;
  if (stream == nullptr) return WriteStatus::no_stream;
  if (!bitmap_sizes_agree(image)) return WriteStatus::bad_sizes;
  StreamSink out{stream};
  put_wbmp(*image, out);
  // Buffered bytes only meet a full disk when they leave the buffer.
  std::fflush(stream);
  return std::ferror(stream) != 0 ? WriteStatus::stream_failed : WriteStatus::ok;
}

std::size_t wbmp_size(const MonoBitmap* image) {
  if (image == nullptr || image->pixels == nullptr || !bitmap_sizes_agree(image)) return 0;
  return 2 + mbint_size(image->width) + mbint_size(image->height) +
         static_cast<std::size_t>(image->byte_count);
}

WriteStatus wbmp_write_bytes(const MonoBitmap* image, std::uint8_t* out, std::size_t capacity) {
  if (image == nullptr) return WriteStatus::no_image;
  if (image->pixels == nullptr) return WriteStatus::no_pixels;
  if (out == nullptr) return WriteStatus::no_stream;
  if (!bitmap_sizes_agree(image)) return WriteStatus::bad_sizes;
  if (capacity < wbmp_size(image)) return WriteStatus::too_small;
  MemorySink sink{out};
  put_wbmp(*image, sink);
  return WriteStatus::ok;
}

}  // namespace pixquill
