// PBM, as netpbm reads it:
//   "P1" or "P4", the width and the height in decimal, each after any
//   whitespace (space, TAB, LF, VT, FF, CR) and "#" comments (to the line's
//   end, which they read as), each ended by one whitespace character (or a
//   comment). Then the raster, top row first:
//     P4  each row (width + 7) / 8 bytes, leftmost pixel in the most
//         significant bit, 1 = black: "P4\n3 2\n" A0 60 is "#.#" / ".##"
//     P1  one "0" (white) or "1" (black) per pixel, whitespace and comments
//         anywhere between: "P1\n3 2\n101\n011\n"

#include "reader.h"

namespace pixquill::formats_detail {
bool netpbm_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

namespace {

// A byte as netpbm takes it: a comment, "#" to the line's end, reads as
// that line end (LF or CR), or as the end of the file.
int pbm_get(Input& in) {
  int c = in.get();
  if (c == '#') {
    do {
      c = in.get();
    } while (c != '\n' && c != '\r' && c != kEnd);
  }
  return c;
}

// A header number: whitespace, digits, and one whitespace character (or
// the file's end) after them.
Status pbm_number(Input& in, std::int32_t* value) {
  int c = pbm_get(in);
  while (netpbm_space(c)) c = pbm_get(in);
  if (c == kEnd) return Status::truncated;
  if (!is_digit(c)) return Status::bad_number;
  std::int64_t number = 0;
  while (is_digit(c)) {
    number = std::min(number * 10 + (c - '0'), kValueCap);
    c = pbm_get(in);
  }
  if (c != kEnd && !netpbm_space(c)) return Status::bad_number;
  *value = saturated(number);
  return Status::ok;
}

}  // namespace

Status read_pbm(Reader& r) {
  Input& in = r.in;
  if (in.get() != 'P') return Status::not_format;
  const int kind = in.get();
  if (kind != '1' && kind != '4') return Status::not_format;
  r.details.format = kind == '1' ? OneBitFormat::plain_pbm : OneBitFormat::pbm;
  if (Status s = pbm_number(in, &r.details.width); s != Status::ok) return s;
  if (Status s = pbm_number(in, &r.details.height); s != Status::ok) return s;
  if (!r.sides_fit()) return Status::bad_size;
  r.in_raster = true;
  if (Status s = r.create(); s != Status::ok) return s;
  if (kind == '4') {
    while (r.stored < r.expected) {
      const int byte = in.get();
      if (byte == kEnd) return Status::truncated;
      static_cast<void>(r.store(byte));
    }
    return Status::ok;
  }
  for (std::int32_t y = 0; y < r.details.height; ++y) {
    for (std::int32_t x = 0; x < r.details.width; ++x) {
      int c = pbm_get(in);
      while (netpbm_space(c)) c = pbm_get(in);
      if (c == kEnd) return Status::truncated;
      if (c != '0' && c != '1') return Status::bad_value;
      if (c == '0') static_cast<void>(bitmap_set_pixel(r.image, x, y, 1));
    }
  }
  return Status::ok;
}

}  // namespace pixquill::formats_detail
