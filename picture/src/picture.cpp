#include "app/picture.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Holds two whole lines of the widest picture (WBMP_MAX_SIDE characters and
// CR LF), so that a line is always whole in the buffer when it is checked.
constexpr std::size_t kBufferSize = 8192;
constexpr std::size_t kLongestLine = pixquill::WBMP_MAX_SIDE + 2;

// The source, read in blocks; the unread bytes are [next, end).
struct Input {
  std::FILE* stream;
  std::size_t next;
  std::size_t end;
  bool at_end;  // the stream has nothing more (end of file or an error)
  std::uint8_t bytes[kBufferSize];
};

// Makes at least `wanted` (<= kBufferSize) unread bytes lie in the buffer,
// unless the stream ends first; answers how many do.
std::size_t fill(Input& in, std::size_t wanted) {
  std::size_t have = in.end - in.next;
  if (have >= wanted || in.at_end) return have;
  std::memmove(in.bytes, in.bytes + in.next, have);
  in.next = 0;
  in.end = have;
  while (in.end < wanted && !in.at_end) {
    const std::size_t room = kBufferSize - in.end;
    const std::size_t got = std::fread(in.bytes + in.end, 1, room, in.stream);
    in.end += got;
    // fread answers short only at the end of the stream or on an error.
    if (got < room) in.at_end = true;
  }
  return in.end - in.next;
}

// Reads 8 bytes as one number, the first byte lowest, on any byte order.
// A single load where that is the machine's order: gcc -O2 leaves the
// byte loop as eight loads and shifts, a third of the whole run.
inline std::uint64_t load8(const std::uint8_t* p) {
  std::uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, sizeof v);
  } else {
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  }
  return v;
}

constexpr std::uint64_t kOnes = 0x0101010101010101u;
// "." is 0x2E and "#" is 0x23: XORed with ".", they become 0x00 and 0x0D,
// whose lowest bit alone tells them apart.
constexpr std::uint64_t kDots = 0x2E * kOnes;
constexpr std::uint64_t kHashDiff = 0x2E ^ 0x23;
// Gathers bit 0 of byte i into bit 7 - i of the top byte: the first
// character becomes the most significant bit, as in BIT_MASKS.
constexpr std::uint64_t kGather = 0x8040201008040201u;

// Packs 8 characters into one pixel byte; answers false when one of them is
// neither "." nor "#" (the byte is then meaningless).
inline bool pack8(std::uint64_t chars, std::uint8_t* out) {
  const std::uint64_t diff = chars ^ kDots;
  const std::uint64_t hashes = diff & kOnes;  // 0x01 in each byte that holds "#"
  *out = static_cast<std::uint8_t>(~((hashes * kGather) >> 56));
  return diff == hashes * kHashDiff;
}

// Packs `width` characters into a row of (width + 7) / 8 bytes, "." as a
// set bit, with the padding bits of the last byte clear; answers false when
// a character is neither "." nor "#".
bool pack_row(const std::uint8_t* text, std::int32_t width, std::uint8_t* row) {
  const auto whole = static_cast<std::size_t>(width / 8);
  const auto tail = static_cast<std::size_t>(width % 8);
  bool valid = true;
  for (std::size_t i = 0; i < whole; ++i) valid &= pack8(load8(text + 8 * i), row + i);
  if (tail != 0) {
    // The missing characters count as "#", clear bits: the padding.
    std::uint8_t last[8];
    std::memset(last, '#', sizeof last);
    std::memcpy(last, text + 8 * whole, tail);
    valid &= pack8(load8(last), row + whole);
  }
  return valid;
}

// How one line of the buffer ends, found one byte at a time.
struct LineScan {
  int status;            // 0 when the line is sound, else the fault's code
  std::int32_t length;   // characters before the line end (or the fault's column - 1)
  std::size_t line_end;  // bytes of the line end: 0 (end of file), 1 (LF) or 2 (CR LF)
  int byte;              // the offending byte for PICTURE_BAD_CHARACTER
};

// Scans the line at the buffer's next byte. `limit` is the most characters
// a line may hold: the width of line 1, or WBMP_MAX_SIDE for line 1 itself.
// The buffer holds the whole line and its end, or the rest of the stream.
LineScan scan_line(const Input& in, std::int32_t limit, bool first_line) {
  const std::uint8_t* text = in.bytes + in.next;
  const std::size_t have = in.end - in.next;
  LineScan scan{0, 0, 0, -1};
  for (std::size_t i = 0;; ++i) {
    scan.length = static_cast<std::int32_t>(i);
    if (i == have) break;  // end of file
    const std::uint8_t c = text[i];
    if (c == '\n') {
      scan.line_end = 1;
      break;
    }
    if (c == '\r') {
      if (i + 1 < have && text[i + 1] == '\n') {
        scan.line_end = 2;
        break;
      }
      scan.status = PICTURE_LONE_CR;
      return scan;
    }
    if (scan.length == limit) {
      scan.status = first_line ? PICTURE_TOO_WIDE : PICTURE_LINE_LONGER;
      return scan;
    }
    if (c != '.' && c != '#') {
      scan.status = PICTURE_BAD_CHARACTER;
      scan.byte = c;
      return scan;
    }
  }
  if (scan.length == 0 && scan.line_end != 0) {
    scan.status = PICTURE_EMPTY_LINE;
  } else if (scan.length < limit && !first_line) {
    scan.status = PICTURE_LINE_SHORTER;
  }
  return scan;
}

}  // namespace

int picture_read(pixquill::MonoBitmap* image, std::FILE* stream, pixquill::AllocateFn allocate,
                 PictureFault* fault) {
  PictureFault where{0, 0, 0, -1};
  if (fault != nullptr) *fault = where;
  if (image == nullptr || stream == nullptr) return PICTURE_NO_ARGUMENT;

  Input in;
  in.stream = stream;
  in.next = 0;
  in.end = 0;
  in.at_end = false;

  // Answers `status`, unless the stream failed: a read error cuts the text
  // short, and whatever fault that seems to make is not the picture's.
  const auto refuse = [&](int status) {
    if (std::ferror(stream) != 0) return PICTURE_READ_FAILED;
    if (fault != nullptr) *fault = where;
    return status;
  };

  if (fill(in, 3) >= 3 && std::memcmp(in.bytes, "\xEF\xBB\xBF", 3) == 0) in.next = 3;
  where.line = 1;
  where.column = 1;
  if (fill(in, kLongestLine) == 0) return refuse(PICTURE_EMPTY_FILE);

  // Line 1 sets the width.
  LineScan scan = scan_line(in, pixquill::WBMP_MAX_SIDE, true);
  if (scan.status != 0) {
    where.column = scan.length + 1;
    where.byte = scan.byte;
    return refuse(scan.status);
  }
  const std::int32_t width = scan.length;
  where.width = width;
  if (pixquill::bitmap_create(image, width, pixquill::WBMP_MAX_SIDE, allocate) !=
      pixquill::CreateStatus::ok) {
    return PICTURE_NO_MEMORY;
  }
  pack_row(in.bytes + in.next, width, image->pixels);
  in.next += static_cast<std::size_t>(width) + scan.line_end;

  const auto line_bytes = static_cast<std::size_t>(width);
  std::int32_t rows = 1;
  std::uint8_t* row = image->pixels;
  for (;;) {
    const std::size_t have = fill(in, line_bytes + 2);
    if (have == 0) break;
    where.line = rows + 1;
    where.column = 1;
    if (rows == pixquill::WBMP_MAX_SIDE) return refuse(PICTURE_TOO_HIGH);
    row += image->bytes_per_row;
    const std::uint8_t* text = in.bytes + in.next;

    // The common line: width characters, all packed at once, then LF, CR LF
    // or the end of the file. Anything else is looked at again, one byte at
    // a time, to say what is wrong and where.
    if (have >= line_bytes && pack_row(text, width, row)) {
      std::size_t line_end = 3;  // not a line end
      if (have == line_bytes) {
        line_end = 0;
      } else if (text[line_bytes] == '\n') {
        line_end = 1;
      } else if (text[line_bytes] == '\r' && have > line_bytes + 1 &&
                 text[line_bytes + 1] == '\n') {
        line_end = 2;
      }
      if (line_end != 3) {
        in.next += line_bytes + line_end;
        ++rows;
        continue;
      }
    }
    scan = scan_line(in, width, false);
    where.column = scan.length + 1;
    where.byte = scan.byte;
    // The scan always finds the fault the packing met; should the two ever
    // disagree, the line is still refused rather than taken half-checked.
    return refuse(scan.status != 0 ? scan.status : PICTURE_LINE_LONGER);
  }
  if (std::ferror(stream) != 0) return PICTURE_READ_FAILED;
  image->height = rows;
  image->byte_count = image->bytes_per_row * rows;
  return PICTURE_LOADED;
}

bool picture_report(std::FILE* stream, const char* path, int status, const PictureFault& fault) {
  char what[64];
  switch (status) {
    case PICTURE_EMPTY_FILE:
      std::snprintf(what, sizeof what, "empty file");
      break;
    case PICTURE_BAD_CHARACTER:
      // Shown as typed when it is a visible ASCII character, else by its code.
      if (fault.byte > 0x20 && fault.byte < 0x7F) {
        std::snprintf(what, sizeof what, "'%c' is not . or #", fault.byte);
      } else {
        std::snprintf(what, sizeof what, "0x%02X is not . or #", static_cast<unsigned>(fault.byte));
      }
      break;
    case PICTURE_LONE_CR:
      std::snprintf(what, sizeof what, "CR without LF");
      break;
    case PICTURE_EMPTY_LINE:
      std::snprintf(what, sizeof what, "empty line");
      break;
    case PICTURE_LINE_LONGER:
      std::snprintf(what, sizeof what, "longer than line 1 (%d columns)",
                    static_cast<int>(fault.width));
      break;
    case PICTURE_LINE_SHORTER:
      std::snprintf(what, sizeof what, "shorter than line 1 (%d columns)",
                    static_cast<int>(fault.width));
      break;
    case PICTURE_TOO_WIDE:
      std::snprintf(what, sizeof what, "more than %d columns",
                    static_cast<int>(pixquill::WBMP_MAX_SIDE));
      break;
    case PICTURE_TOO_HIGH:
      std::snprintf(what, sizeof what, "more than %d lines",
                    static_cast<int>(pixquill::WBMP_MAX_SIDE));
      break;
    default:
      return false;
  }
  return std::fprintf(stream, "*** pixQuill ERROR \"bad picture \"%s\" line %d column %d: %s\"\n\n",
                      path, static_cast<int>(fault.line), static_cast<int>(fault.column), what) > 0;
}
