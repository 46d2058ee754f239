// Whether a record's sizes are those of its sides: the one check behind
// every writer's bad_sizes and bitmap_invert's, so that a record filled by
// hand (a width changed on an image read before) is refused rather than
// written as a file no reader takes, or walked past its pixel block.
// Internal to the library: the image and picture modules include it.
#ifndef PIXQUILL_IMAGE_RECORD_SIZES_H
#define PIXQUILL_IMAGE_RECORD_SIZES_H

#include <cstdint>

#include "pixquill/image.h"

namespace pixquill {

// True when width and height are positive, bytes_per_row is
// (width + 7) / 8 and byte_count is bytes_per_row x height. Computed in 64
// bits: width + 7 and the product may pass INT32_MAX.
inline bool record_sizes_agree(const MonoBitmap& image) {
  if (image.width <= 0 || image.height <= 0) return false;
  const std::int64_t bytes_per_row = (std::int64_t{image.width} + 7) / 8;
  if (image.bytes_per_row != bytes_per_row) return false;
  return image.byte_count == bytes_per_row * image.height;
}

}  // namespace pixquill

#endif  // PIXQUILL_IMAGE_RECORD_SIZES_H
