// The picture's geometry: the EXIF orientation a photo carries, the turn
// it and the rotation make, and the sides and place of the result.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "internal.h"

namespace pixquill::convert_internal {

// A TIFF block: "II" (little-endian) or "MM" (big-endian), 42 in two
// bytes, the offset of IFD0 in four; an IFD is a count in two bytes, then
// that many entries of 12 bytes:
//   tag (2) | type (2: 1 BYTE, 3 SHORT, 4 LONG) | count (4) | value (4)
// a value of at most four bytes stands in the entry itself, first. Offsets
// count from the block's first byte. The orientation is tag 0x0112, one
// value; as Pillow reads it, an entry of several values is no orientation.
int exif_orientation(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr) return 1;
  if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) {
    data += 6;
    size -= 6;
  }
  if (size < 8) return 1;
  const bool little = std::memcmp(data, "II*\0", 4) == 0;
  if (!little && std::memcmp(data, "MM\0*", 4) != 0) return 1;
  const auto u16 = [&](std::size_t at) -> std::uint32_t {
    return little ? (std::uint32_t{data[at + 1]} << 8) | data[at]
                  : (std::uint32_t{data[at]} << 8) | data[at + 1];
  };
  const auto u32 = [&](std::size_t at) -> std::uint32_t {
    return little ? (u16(at + 2) << 16) | u16(at) : (u16(at) << 16) | u16(at + 2);
  };
  const std::size_t ifd = u32(4);
  if (ifd > size - 2) return 1;
  const std::size_t count = u16(ifd);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = ifd + 2 + 12 * i;
    if (at > size - 12) return 1;
    if (u16(at) != 0x0112) continue;
    if (u32(at + 4) != 1) return 1;
    const std::uint32_t type = u16(at + 2);
    const std::uint32_t value = type == 1 ? data[at + 8] : type == 3 ? u16(at + 8) : type == 4 ? u32(at + 8) : 0;
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

namespace {

// Pillow's transpositions as turns:
//   FLIP_LEFT_RIGHT  (x, y) <- (w - 1 - x, y)
//   FLIP_TOP_BOTTOM  (x, y) <- (x, h - 1 - y)
//   ROTATE_180       (x, y) <- (w - 1 - x, h - 1 - y)
//   TRANSPOSE        (x, y) <- (y, x)
//   ROTATE_270       (x, y) <- (y, h - 1 - x)          90 clockwise
//   TRANSVERSE       (x, y) <- (w - 1 - y, h - 1 - x)
//   ROTATE_90        (x, y) <- (w - 1 - y, x)          90 counter-clockwise
constexpr Turn FLIP_LEFT_RIGHT{false, true, false};
constexpr Turn FLIP_TOP_BOTTOM{false, false, true};
constexpr Turn ROTATE_180{false, true, true};
constexpr Turn TRANSPOSE{true, false, false};
constexpr Turn ROTATE_270{true, false, true};
constexpr Turn TRANSVERSE{true, true, true};
constexpr Turn ROTATE_90{true, true, false};

// `first` then `then`: a result pixel's place in `then`'s source, which is
// `first`'s result, and from there its place in `first`'s source.
Turn compose(Turn first, Turn then) {
  if (!first.swap) return Turn{then.swap, first.mirror_x != then.mirror_x, first.mirror_y != then.mirror_y};
  return Turn{!then.swap, first.mirror_x != then.mirror_y, first.mirror_y != then.mirror_x};
}

// The largest w x h within fw x fh of a source's aspect ratio: the side
// that limits gets its length, the other source_other * asked /
// source_limiting rounded half up, at least 1.
void fitted(std::int64_t fw, std::int64_t fh, std::int64_t w, std::int64_t h, std::int32_t* out_w,
            std::int32_t* out_h) {
  if (fw * h < fh * w) {
    *out_w = static_cast<std::int32_t>(fw);
    *out_h = static_cast<std::int32_t>(std::max<std::int64_t>(1, (2 * h * fw + w) / (2 * w)));
  } else if (fw * h > fh * w) {
    *out_h = static_cast<std::int32_t>(fh);
    *out_w = static_cast<std::int32_t>(std::max<std::int64_t>(1, (2 * w * fh + h) / (2 * h)));
  } else {
    *out_w = static_cast<std::int32_t>(fw);
    *out_h = static_cast<std::int32_t>(fh);
  }
}

}  // namespace

Turn turn_of(int orientation, std::int32_t rotate) {
  // ImageOps.exif_transpose's table.
  Turn turn;
  switch (orientation) {
    case 2: turn = FLIP_LEFT_RIGHT; break;
    case 3: turn = ROTATE_180; break;
    case 4: turn = FLIP_TOP_BOTTOM; break;
    case 5: turn = TRANSPOSE; break;
    case 6: turn = ROTATE_270; break;
    case 7: turn = TRANSVERSE; break;
    case 8: turn = ROTATE_90; break;
    default: break;
  }
  if (rotate == 90) return compose(turn, ROTATE_270);
  if (rotate == 180) return compose(turn, ROTATE_180);
  if (rotate == 270) return compose(turn, ROTATE_90);
  return turn;
}

void result_sides(const ConvertOptions& options, std::int32_t w, std::int32_t h,
                  std::int32_t* out_w, std::int32_t* out_h) {
  *out_w = w;
  *out_h = h;
  if (options.scale == Scale::size) {
    *out_w = options.scale_width;
    *out_h = options.scale_height;
    return;
  }
  if (options.scale == Scale::canvas) {
    fitted(options.scale_width, options.scale_height, w, h, out_w, out_h);
    return;
  }
  if (options.scale != Scale::fit) return;
  if (w <= options.scale_width && h <= options.scale_height) return;
  fitted(options.scale_width, options.scale_height, w, h, out_w, out_h);
}

Plan plan_of(const ConvertOptions& options, std::int32_t width, std::int32_t height,
             int orientation) {
  Plan plan;
  plan.turn = turn_of(options.ignore_orientation ? 1 : orientation, options.rotate);
  plan.turned_width = plan.turn.swap ? height : width;
  plan.turned_height = plan.turn.swap ? width : height;
  result_sides(options, plan.turned_width, plan.turned_height, &plan.picture_width,
               &plan.picture_height);
  plan.width = plan.picture_width;
  plan.height = plan.picture_height;
  if (options.scale == Scale::canvas) {
    plan.width = options.scale_width;
    plan.height = options.scale_height;
    plan.left = (plan.width - plan.picture_width) / 2;
    plan.top = (plan.height - plan.picture_height) / 2;
  }
  return plan;
}

}  // namespace pixquill::convert_internal
