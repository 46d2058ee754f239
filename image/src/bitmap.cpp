// Setting up, editing and handing back a one-bit image record, and the
// standard heap as its allocator.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pixquill/image.h"

namespace pixquill {

void* heap_allocate(std::int32_t byte_count) {
  // malloc(0) may answer a block or null: neither is a pixel block.
  if (byte_count <= 0) return nullptr;
  return std::malloc(static_cast<std::size_t>(byte_count));
}

void heap_release(void* block) { std::free(block); }

CreateStatus bitmap_create(MonoBitmap* image, std::int32_t width, std::int32_t height,
                           AllocateFn allocate) {
  if (image == nullptr) return CreateStatus::no_image;
  if (width <= 0) return CreateStatus::bad_width;
  if (height <= 0) return CreateStatus::bad_height;

  // The product must be known to fit before it is stored as a 32-bit count.
  const std::int64_t bytes_per_row = bitmap_row_bytes(width);
  const std::int64_t byte_count = bytes_per_row * height;
  image->width = width;
  image->height = height;
  image->bytes_per_row = static_cast<std::int32_t>(bytes_per_row);
  image->byte_count = 0;
  image->pixels = nullptr;
  if (byte_count > INT32_MAX) return CreateStatus::no_memory;
  image->byte_count = static_cast<std::int32_t>(byte_count);

  if (allocate == nullptr) return CreateStatus::no_memory;
  void* block = allocate(image->byte_count);
  if (block == nullptr) return CreateStatus::no_memory;
  image->pixels = static_cast<std::uint8_t*>(block);
  std::memset(image->pixels, 0, static_cast<std::size_t>(byte_count));
  return CreateStatus::ok;
}

ReleaseStatus bitmap_release(MonoBitmap* image, ReleaseFn release) {
  if (image == nullptr) return ReleaseStatus::no_image;
  if (image->pixels == nullptr) return ReleaseStatus::no_pixels;
  if (release == nullptr) return ReleaseStatus::no_release;
  release(image->pixels);
  image->pixels = nullptr;
  return ReleaseStatus::ok;
}

SetPixelStatus bitmap_set_pixel(MonoBitmap* image, std::int32_t x, std::int32_t y, int value) {
  if (image == nullptr) return SetPixelStatus::no_image;
  if (image->pixels == nullptr) return SetPixelStatus::no_pixels;
  if (x < 0 || x >= image->width || y < 0 || y >= image->height) return SetPixelStatus::outside;
  std::uint8_t& byte = image->pixels[y * image->bytes_per_row + x / 8];
  const std::uint8_t mask = BIT_MASKS[x % 8];
  byte = static_cast<std::uint8_t>(value != 0 ? byte | mask : byte & ~mask);
  return SetPixelStatus::ok;
}

InvertStatus bitmap_invert(MonoBitmap* image) {
  if (image == nullptr) return InvertStatus::no_image;
  if (image->pixels == nullptr) return InvertStatus::no_pixels;
  if (!bitmap_sizes_agree(image)) return InvertStatus::bad_sizes;
  // The padding bits of a row's last byte keep their values. A 9-pixel row:
  // 0xFF for byte 0, 0x80 for byte 1.
  const std::uint8_t last_mask = bitmap_last_byte_mask(image->width);
  const auto bytes_per_row = static_cast<std::size_t>(image->bytes_per_row);
  std::uint8_t* row = image->pixels;
  for (std::int32_t y = 0; y < image->height; ++y, row += bytes_per_row) {
    for (std::size_t i = 0; i + 1 < bytes_per_row; ++i) row[i] = static_cast<std::uint8_t>(~row[i]);
    row[bytes_per_row - 1] ^= last_mask;
  }
  return InvertStatus::ok;
}

}  // namespace pixquill
