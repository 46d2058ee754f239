// Fuzz target: the WBMP reader and the text picture on any bytes.
//
// Whatever the input, wbmp_read answers one of its statuses (never
// create_failed: the heap has the 125000 bytes a readable side pair needs at
// most) and leaves pixel data in the record only when it answers ok or
// truncated. When loaded, the sides lie in 1 to
// WBMP_MAX_SIDE, the counts agree with them, the pixel block is a copy of
// the input bytes that end where the stream stands, every pixel reads as its
// bit in those bytes, and the text picture shows exactly those pixels.
// wbmp_read_sides_bytes refuses what the read refused before allocating,
// and otherwise answers ok with the read's sides.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "pixquill/image.h"
#include "pixquill/picture.h"
#include "tests/bytes.h"
#include "tests/heap_image.h"

using pixquill::bitmap_get_pixel;
using pixquill::bitmap_release;
using pixquill::MonoBitmap;
using pixquill::ReadStatus;
using pixquill::WBMP_MAX_SIDE;
using pixquill::wbmp_read;

namespace {

void check_loaded(const MonoBitmap& image, const std::uint8_t* data, std::size_t size,
                  long position) {
  // Two header bytes and at least one byte for each side come first.
  const auto count = static_cast<std::size_t>(image.byte_count);
  FUZZ_CHECK(position >= 0);
  const auto end = static_cast<std::size_t>(position);
  FUZZ_CHECK(end <= size && end >= 4 + count);
  const std::uint8_t* source = data + (end - count);

  std::string expected;
  expected.reserve(static_cast<std::size_t>(image.height) *
                   static_cast<std::size_t>(image.width + 1));
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t x = 0; x < image.width; ++x) {
      const std::uint8_t byte = source[y * image.bytes_per_row + x / 8];
      const int bit = (byte >> (7 - x % 8)) & 1;
      FUZZ_CHECK(bitmap_get_pixel(&image, x, y) == bit);
      expected += bit != 0 ? pixquill::PICTURE_SET : pixquill::PICTURE_CLEAR;
    }
    expected += '\n';
  }
  for (std::size_t i = 0; i < count; ++i) FUZZ_CHECK(image.pixels[i] == source[i]);
  // Just outside the image every side answers 0.
  FUZZ_CHECK(bitmap_get_pixel(&image, -1, 0) == 0);
  FUZZ_CHECK(bitmap_get_pixel(&image, image.width, 0) == 0);
  FUZZ_CHECK(bitmap_get_pixel(&image, 0, -1) == 0);
  FUZZ_CHECK(bitmap_get_pixel(&image, 0, image.height) == 0);

  WriteStream picture;
  FUZZ_CHECK(pixquill::picture_write(&image, picture.file()) == pixquill::WriteStatus::ok);
  FUZZ_CHECK(picture.take() == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const MemoryStream stream(Bytes(data, data + size));
  MonoBitmap image{};
  const ReadStatus status = wbmp_read(&image, stream.file, heap_allocate);
  FUZZ_CHECK(status == ReadStatus::ok || status == ReadStatus::bad_type ||
             status == ReadStatus::bad_fixed_header || status == ReadStatus::bad_size ||
             status == ReadStatus::truncated);
  const bool has_pixels = status == ReadStatus::ok || status == ReadStatus::truncated;
  if (has_pixels) {
    // The sides were tested before the block was taken; a short file keeps it.
    FUZZ_CHECK(image.width >= 1 && image.width <= WBMP_MAX_SIDE);
    FUZZ_CHECK(image.height >= 1 && image.height <= WBMP_MAX_SIDE);
    FUZZ_CHECK(image.bytes_per_row == (image.width + 7) / 8);
    FUZZ_CHECK(image.byte_count == image.bytes_per_row * image.height);
    FUZZ_CHECK(image.pixels != nullptr);
  } else {
    FUZZ_CHECK(image.pixels == nullptr);
  }
  if (status == ReadStatus::ok) check_loaded(image, data, size, std::ftell(stream.file));
  // A short block read means the whole input was used up.
  if (status == ReadStatus::truncated) {
    FUZZ_CHECK(std::ftell(stream.file) == static_cast<long>(size));
  }
  pixquill::Sides sides{};
  const ReadStatus sides_status = pixquill::wbmp_read_sides_bytes(&sides, data, size);
  FUZZ_CHECK(sides_status == (has_pixels ? ReadStatus::ok : status));
  if (has_pixels) FUZZ_CHECK(sides.width == image.width && sides.height == image.height);
  // Answers no_pixels, calling nothing, when no block was taken.
  release_pixels(&image);
  return 0;
}
