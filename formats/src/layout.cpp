// The three byte layouts and the names of formats and layouts.
#include "layout.h"

#include <cstdint>
#include <cstring>

namespace pixquill {
namespace formats_detail {

bool layout_known(BitLayout layout) {
  return layout == BitLayout::horizontal || layout == BitLayout::vertical ||
         layout == BitLayout::horizontal_lsb;
}

bool format_known(OneBitFormat format) {
  switch (format) {
    case OneBitFormat::pbm:
    case OneBitFormat::plain_pbm:
    case OneBitFormat::xbm:
    case OneBitFormat::c_header:
    case OneBitFormat::micropython:
    case OneBitFormat::lvgl:
      return true;
    case OneBitFormat::none:
      break;
  }
  return false;
}

// The nibbles are swapped, then the bit pairs, then the single bits. For 0xA0 that gives 0x0A,
// then 0x0A, then 0x05.
std::uint8_t reverse_bits(std::uint8_t byte) {
  byte = static_cast<std::uint8_t>((byte & 0xF0) >> 4 | (byte & 0x0F) << 4);
  byte = static_cast<std::uint8_t>((byte & 0xCC) >> 2 | (byte & 0x33) << 2);
  return static_cast<std::uint8_t>((byte & 0xAA) >> 1 | (byte & 0x55) << 1);
}

// Vertical bytes are built from the record's pixels: byte i covers column i % width over the band
// of eight rows starting at (i / width) * 8, and bits below the last row stay 0. In the 3 x 2
// example, byte 2 is column 2, whose two black pixels give bits 0x01 and 0x02, so 0x03.
std::uint8_t layout_byte(const MonoBitmap& image, BitLayout layout, std::size_t index) {
  if (layout == BitLayout::vertical) {
    const auto width = static_cast<std::size_t>(image.width);
    const auto x = static_cast<std::int32_t>(index % width);
    const auto top = static_cast<std::int32_t>(index / width * 8);
    std::uint8_t byte = 0;
    for (int bit = 0; bit < 8 && top + bit < image.height; ++bit) {
      if (bitmap_get_pixel(&image, x, top + bit) == 0) byte |= static_cast<std::uint8_t>(1 << bit);
    }
    return byte;
  }
  // The record's rows are the horizontal layout already, white set: turned
  // over, padding cleared.
  const auto bpr = static_cast<std::size_t>(image.bytes_per_row);
  // Row "#.#" holds only the middle pixel's white bit 0x40. Turned over it is 0xBF, and with the
  // padding cleared it is 0xA0.
  std::uint8_t byte = static_cast<std::uint8_t>(~image.pixels[index]);
  if (index % bpr == bpr - 1) byte &= bitmap_last_byte_mask(image.width);
  // The same pixels are mirrored bit by bit for horizontal_lsb, so 0xA0 becomes 0x05.
  return layout == BitLayout::horizontal_lsb ? reverse_bits(byte) : byte;
}

void layout_store(MonoBitmap& image, BitLayout layout, std::size_t index, std::uint8_t byte) {
  // Only pixels whose bit is 0 are set white. The record must already be all black, because a 1
  // bit never clears anything.
  if (layout == BitLayout::vertical) {
    const auto width = static_cast<std::size_t>(image.width);
    const auto x = static_cast<std::int32_t>(index % width);
    const auto top = static_cast<std::int32_t>(index / width * 8);
    for (int bit = 0; bit < 8 && top + bit < image.height; ++bit) {
      if ((byte >> bit & 1) == 0) {
        image.pixels[static_cast<std::size_t>(top + bit) * static_cast<std::size_t>(image.bytes_per_row) + static_cast<std::size_t>(x / 8)] |=
            BIT_MASKS[x % 8];
      }
    }
    return;
  }
  // The byte is first brought back to most-significant-first order, so the rest matches the plain
  // horizontal path.
  if (layout == BitLayout::horizontal_lsb) byte = reverse_bits(byte);
  const auto bpr = static_cast<std::size_t>(image.bytes_per_row);
  std::uint8_t white = static_cast<std::uint8_t>(~byte);
  if (index % bpr == bpr - 1) white &= bitmap_last_byte_mask(image.width);
  // Unlike the vertical path, this assignment replaces the whole record byte rather than adding
  // bits to it.
  image.pixels[index] = white;
}

}  // namespace formats_detail

const char* format_name(OneBitFormat format) {
  switch (format) {
    case OneBitFormat::none:
      return "none";
    case OneBitFormat::pbm:
      return "pbm";
    case OneBitFormat::plain_pbm:
      return "plain-pbm";
    case OneBitFormat::xbm:
      return "xbm";
    case OneBitFormat::c_header:
      return "c";
    case OneBitFormat::micropython:
      return "micropython";
    case OneBitFormat::lvgl:
      return "lvgl";
  }
  // Values outside the enumeration reach here, because the switch has no default.
  return "unknown format";
}

const char* layout_name(BitLayout layout) {
  switch (layout) {
    case BitLayout::horizontal:
      return "horizontal";
    case BitLayout::vertical:
      return "vertical";
    case BitLayout::horizontal_lsb:
      return "horizontal-lsb";
  }
  return "unknown layout";
}

// Only the exact, case-sensitive names from layout_name match. On failure `*layout` is left as it
// was.
bool layout_from_name(const char* name, BitLayout* layout) {
  if (name == nullptr || layout == nullptr) return false;
  constexpr BitLayout kLayouts[] = {BitLayout::horizontal, BitLayout::vertical,
                                    BitLayout::horizontal_lsb};
  for (const BitLayout each : kLayouts) {
    if (std::strcmp(name, layout_name(each)) == 0) {
      *layout = each;
      return true;
    }
  }
  return false;
}

std::size_t layout_byte_count(std::int32_t width, std::int32_t height, BitLayout layout) {
  if (width < 1 || height < 1 || !formats_detail::layout_known(layout)) return 0;
  std::int64_t count = 0;
  if (layout == BitLayout::vertical) {
    // Vertical packing counts width times the number of eight-row bands, so 3 x 2 gives 3 * 1 = 3
    // bytes.
    count = static_cast<std::int64_t>(width) * ((static_cast<std::int64_t>(height) + 7) / 8);
  } else {
    count = bitmap_row_bytes(width) * height;
  }
  // A count too large for int32_t answers 0, the same as bad sides or an unknown layout.
  return count > INT32_MAX ? 0 : static_cast<std::size_t>(count);
}

}  // namespace pixquill
