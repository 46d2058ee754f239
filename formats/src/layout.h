// What the readers and writers of the formats module share: the three byte
// layouts, packed from a MonoBitmap and unpacked into one, with the
// formats' polarity (a set bit is black) against the record's (a set bit
// is white).
#ifndef PIXQUILL_FORMATS_LAYOUT_H
#define PIXQUILL_FORMATS_LAYOUT_H

#include <cstddef>
#include <cstdint>

#include "pixquill/formats.h"

namespace pixquill::formats_detail {

// Whether `layout` is one of the three.
bool layout_known(BitLayout layout);

// Whether `format` is one of the module's (not none, not another number).
bool format_known(OneBitFormat format);

// Byte `index` (below layout_byte_count) of the picture in `layout`, a set
// bit for each black pixel, every padding bit 0.
//
//   horizontal      byte i: row i / bpr, pixels 8 * (i % bpr) + 0..7 in
//                   bits 0x80..0x01 (bpr = (width + 7) / 8)
//   horizontal_lsb  the same pixels in bits 0x01..0x80
//   vertical        byte i: column i % width, rows 8 * (i / width) + 0..7
//                   in bits 0x01..0x80
//
// A 3 x 2 picture "#.#" over ".##" is A0 60 (horizontal), 05 06
// (horizontal_lsb) and 01 02 03 (vertical).
std::uint8_t layout_byte(const MonoBitmap& image, BitLayout layout, std::size_t index);

// Stores byte `index` of a picture in `layout` into `image`, set up with
// all pixels clear (black), by setting the pixels whose bit is 0 (white).
// Padding bits of the byte are ignored; the record's stay 0.
void layout_store(MonoBitmap& image, BitLayout layout, std::size_t index, std::uint8_t byte);

// The byte with its bit order reversed (0x01 <-> 0x80).
std::uint8_t reverse_bits(std::uint8_t byte);

}  // namespace pixquill::formats_detail

#endif  // PIXQUILL_FORMATS_LAYOUT_H
