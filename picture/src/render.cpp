// Drawing the text picture of a one-bit image: into a stream, a character
// at a time, or into a buffer.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "char_put.h"
#include "pixquill/picture.h"

namespace pixquill {
namespace {

// The text of each possible pixel byte: its eight characters, leftmost
// pixel first, built from BIT_MASKS at compile time (256 x 8 bytes).
constexpr std::array<std::array<char, 8>, 256> BYTE_TEXT = [] {
  std::array<std::array<char, 8>, 256> text{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (unsigned bit = 0; bit < 8; ++bit) {
      text[byte][bit] = (byte & BIT_MASKS[bit]) != 0 ? PICTURE_SET : PICTURE_CLEAR;
    }
  }
  return text;
}();

// Puts the first `count` characters of `text`, one at a time.
inline void put_pixels(const std::array<char, 8>& text, int count, std::FILE* stream) {
  // Unrolled whole bytes leave each put a character load and the stream's
  // own buffer store, with no loop counter between. -O3 unrolls on its own,
  // -O2 does not.
#if defined(__GNUC__)
#pragma GCC unroll 8
#endif
  for (int bit = 0; bit < count; ++bit) {
    put_char_unlocked(text[static_cast<std::size_t>(bit)], stream);
  }
}

// Walks the pixel block a byte at a time instead of asking bitmap_get_pixel
// for each pixel: its four bound checks, the index product and the choice of
// character cost more than the put itself, and this loop runs a million
// times for a 1000 x 1000 image.
void put_picture(const MonoBitmap* image, std::FILE* stream) {
  const std::int32_t whole_bytes = image->width / 8;
  const int tail_pixels = static_cast<int>(image->width % 8);
  const std::uint8_t* row = image->pixels;
  stream_lock(stream);
  for (std::int32_t y = 0; y < image->height; ++y) {
    // A record without pixel data reads as clear pixels, as bitmap_get_pixel
    // answers for it.
    for (std::int32_t i = 0; i < whole_bytes; ++i) {
      put_pixels(BYTE_TEXT[row != nullptr ? row[i] : 0], 8, stream);
    }
    if (tail_pixels != 0) {
      put_pixels(BYTE_TEXT[row != nullptr ? row[whole_bytes] : 0], tail_pixels, stream);
    }
    put_char_unlocked('\n', stream);
    if (row != nullptr) row += image->bytes_per_row;
  }
  stream_unlock(stream);
}

}  // namespace

WriteStatus picture_write(const MonoBitmap* image, std::FILE* stream) {
  if (image == nullptr) return WriteStatus::no_image;
  if (image->pixels == nullptr) return WriteStatus::no_pixels;
  if (stream == nullptr) return WriteStatus::no_stream;
  if (!bitmap_sizes_agree(image)) return WriteStatus::bad_sizes;
  put_picture(image, stream);
  // Buffered bytes only meet a full disk when they leave the buffer.
  std::fflush(stream);
  return std::ferror(stream) != 0 ? WriteStatus::stream_failed : WriteStatus::ok;
}

void render_text_picture(const MonoBitmap* image, std::FILE* stream) {
  if (image == nullptr || stream == nullptr) return;
  // A block whose sizes are not those of the sides would be read past its end.
  if (image->pixels != nullptr && !bitmap_sizes_agree(image)) return;
  put_picture(image, stream);
}

std::size_t picture_size(const MonoBitmap* image) {
  if (image == nullptr || image->width <= 0 || image->height <= 0) return 0;
  // Guarded before the product: (width + 1) x height may not fit a 32-bit size.
  const auto line = static_cast<std::size_t>(image->width) + 1;
  const auto rows = static_cast<std::size_t>(image->height);
  if (line > SIZE_MAX / rows) return 0;
  return line * rows;
}

bool picture_write_bytes(const MonoBitmap* image, char* out, std::size_t capacity) {
  const std::size_t size = picture_size(image);
  if (size == 0 || out == nullptr || capacity < size) return false;
  // As picture_write refuses no_pixels and bad_sizes.
  if (image->pixels == nullptr || !bitmap_sizes_agree(image)) return false;
  const std::int32_t whole_bytes = image->width / 8;
  const auto tail_pixels = static_cast<std::size_t>(image->width % 8);
  const std::uint8_t* row = image->pixels;
  for (std::int32_t y = 0; y < image->height; ++y) {
    for (std::int32_t i = 0; i < whole_bytes; ++i) {
      std::memcpy(out, BYTE_TEXT[row[i]].data(), 8);
      out += 8;
    }
    if (tail_pixels != 0) {
      std::memcpy(out, BYTE_TEXT[row[whole_bytes]].data(), tail_pixels);
      out += tail_pixels;
    }
    *out++ = '\n';
    row += image->bytes_per_row;
  }
  return true;
}

}  // namespace pixquill
