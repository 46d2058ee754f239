// The frames record: several one-bit pictures of the same sides and their
// delays, in one block from the caller's allocator.
#include <cstdint>
#include <cstring>

#include "pixquill/formats.h"

namespace pixquill {

FramesStatus frames_create(MonoFrames* frames, std::int32_t width, std::int32_t height,
                           std::int32_t count, AllocateFn allocate) {
  if (frames == nullptr) return FramesStatus::no_record;
  if (width < 1) return FramesStatus::bad_width;
  if (height < 1) return FramesStatus::bad_height;
  if (count < 1) return FramesStatus::bad_count;
  // Counted in 64 bits: each factor fits 32, the products may not.
  const std::int64_t bytes_per_row = bitmap_row_bytes(width);
  const std::int64_t frame_bytes = bytes_per_row * height;
  const std::int64_t pixel_bytes = frame_bytes * count;
  const std::int64_t delays_at = (pixel_bytes + 3) / 4 * 4;  // an int32_t's alignment
  const std::int64_t block_bytes = delays_at + std::int64_t{4} * count;
  *frames = MonoFrames{};
  frames->width = width;
  frames->height = height;
  frames->count = count;
  if (frame_bytes > INT32_MAX || block_bytes > INT32_MAX) return FramesStatus::no_memory;
  frames->bytes_per_row = static_cast<std::int32_t>(bytes_per_row);
  frames->frame_bytes = static_cast<std::int32_t>(frame_bytes);
  if (allocate == nullptr) return FramesStatus::no_memory;
  auto* block = static_cast<std::uint8_t*>(allocate(static_cast<std::int32_t>(block_bytes)));
  if (block == nullptr) return FramesStatus::no_memory;
  std::memset(block, 0, static_cast<std::size_t>(block_bytes));
  frames->pixels = block;
  // The allocator's block is aligned for any object, as malloc's is.
  frames->delays_ms = reinterpret_cast<std::int32_t*>(block + delays_at);
  return FramesStatus::ok;
}

MonoBitmap frames_at(const MonoFrames* frames, std::int32_t index) {
  if (frames == nullptr || frames->pixels == nullptr || index < 0 || index >= frames->count) {
    return MonoBitmap{};
  }
  return MonoBitmap{frames->width, frames->height, frames->bytes_per_row, frames->frame_bytes,
                    frames->pixels + static_cast<std::size_t>(index) *
                                         static_cast<std::size_t>(frames->frame_bytes)};
}

ReleaseStatus frames_release(MonoFrames* frames, ReleaseFn release) {
  if (frames == nullptr) return ReleaseStatus::no_image;
  // The block is released as a record's would be, with the same answers.
  MonoBitmap block{};
  block.pixels = frames->pixels;
  const ReleaseStatus status = bitmap_release(&block, release);
  if (status == ReleaseStatus::ok) {
    frames->pixels = nullptr;
    frames->delays_ms = nullptr;
  }
  return status;
}

}  // namespace pixquill
