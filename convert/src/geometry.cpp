// The picture's geometry: the EXIF orientation a photo carries.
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

}  // namespace pixquill::convert_internal
