// Reading a text picture: one reader over two byte sources, a stream read
// in blocks and text already in memory. The rows are packed into storage
// of the reader's own until the height is known, then copied into the one
// pixel block the caller's allocator gives. Reading the sides alone is the
// same reading, keeping no row.
#include "pixquill/picture.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pixquill {
namespace {

// A line as long as a line may be: PICTURE_MAX_SIDE characters and CR LF.
// A stream is read through a block that must hold such a line whole, for
// the line to be checked and packed where it lies; a larger block only
// means fewer reads.
constexpr std::size_t kLongestLine = PICTURE_MAX_SIDE + 2;
constexpr std::size_t kBlockSize = 32768;
static_assert(kBlockSize >= kLongestLine, "the block must hold one whole line with its CR LF");

// The source; the unread bytes are bytes[next, end). For a stream, bytes is
// the block and at_end tells that the stream has nothing more (end of file
// or an error); text in memory lies whole in bytes from the start, at_end.
struct Input {
  std::FILE* stream;  // null for text in memory
  std::uint8_t* block;
  const std::uint8_t* bytes;
  std::size_t next;
  std::size_t end;
  bool at_end;
};

// Makes at least `wanted` (<= kLongestLine) unread bytes lie in bytes,
// unless the source ends first; answers how many do.
std::size_t fill(Input& in, std::size_t wanted) {
  std::size_t have = in.end - in.next;
  if (have >= wanted || in.at_end) return have;
  std::memmove(in.block, in.block + in.next, have);
  in.next = 0;
  in.end = have;
  while (in.end < wanted && !in.at_end) {
    const std::size_t room = kBlockSize - in.end;
    const std::size_t got = std::fread(in.block + in.end, 1, room, in.stream);
    in.end += got;
    // fread answers short only at the end of the stream or on an error.
    if (got < room) in.at_end = true;
  }
  return in.end - in.next;
}

bool stream_failed(const Input& in) { return in.stream != nullptr && std::ferror(in.stream) != 0; }

// Reads 8 bytes as one number, the first byte lowest, on any byte order.
// A single load where that is the machine's order: gcc -O2 leaves the
// byte loop as eight loads and shifts, which cost most of the reading
// (doc/performance.md).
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
// XORed with PICTURE_SET, a set pixel's character becomes 0x00 and a clear
// one's kClearDiff ("." 0x2E and "#" 0x23 make 0x0D), whose lowest bit
// alone then tells the two apart.
constexpr std::uint64_t kSets = static_cast<std::uint8_t>(PICTURE_SET) * kOnes;
constexpr std::uint64_t kClearDiff =
    static_cast<std::uint8_t>(PICTURE_SET) ^ static_cast<std::uint8_t>(PICTURE_CLEAR);
static_assert((kClearDiff & 1) != 0, "pack8 tells the two characters apart by bit 0 of their XOR");
// Gathers bit 0 of byte i into bit 7 - i of the top byte: the first
// character becomes the most significant bit, as in BIT_MASKS.
constexpr std::uint64_t kGather = 0x8040201008040201u;

// Packs 8 characters into one pixel byte; answers false when one of them is
// neither PICTURE_SET nor PICTURE_CLEAR (the byte is then meaningless).
inline bool pack8(std::uint64_t chars, std::uint8_t* out) {
  const std::uint64_t diff = chars ^ kSets;
  const std::uint64_t clears = diff & kOnes;  // 0x01 in each byte that holds PICTURE_CLEAR
  *out = static_cast<std::uint8_t>(~((clears * kGather) >> 56));
  // A byte of diff that is neither 0x00 nor kClearDiff differs from its
  // bit 0 times kClearDiff.
  return diff == clears * kClearDiff;
}

// Packs `width` characters into a row of (width + 7) / 8 bytes,
// PICTURE_SET as a set bit, with the padding bits of the last byte clear;
// answers false when a character is neither of the two.
bool pack_row(const std::uint8_t* text, std::int32_t width, std::uint8_t* row) {
  const auto whole = static_cast<std::size_t>(width / 8);
  const auto tail = static_cast<std::size_t>(width % 8);
  bool valid = true;
  for (std::size_t i = 0; i < whole; ++i) valid &= pack8(load8(text + 8 * i), row + i);
  if (tail != 0) {
    // The missing characters count as clear pixels: the padding.
    std::uint8_t last[8];
    std::memset(last, PICTURE_CLEAR, sizeof last);
    std::memcpy(last, text + 8 * whole, tail);
    valid &= pack8(load8(last), row + whole);
  }
  return valid;
}

// The line end at text[at], of `have` bytes: 0 bytes at the end of the
// source, 1 for LF, 2 for CR LF, kNoLineEnd for anything else. The one place
// that decides how a line ends.
constexpr std::size_t kNoLineEnd = 3;
std::size_t line_end_at(const std::uint8_t* text, std::size_t have, std::size_t at) {
  if (at == have) return 0;
  if (text[at] == '\n') return 1;
  if (text[at] == '\r' && at + 1 < have && text[at + 1] == '\n') return 2;
  return kNoLineEnd;
}

// How one line of the source ends, found one byte at a time.
struct LineScan {
  PictureStatus status;  // ok when the line is sound, else its fault
  std::int32_t length;   // characters before the line end (or the fault's column - 1)
  std::size_t line_end;  // bytes of the line end: 0 (end of the source), 1 (LF) or 2 (CR LF)
  int byte;              // the offending byte for bad_character
};

// Scans the line at the source's next byte. `limit` is the most characters
// a line may hold: the width of line 1, or max_side for line 1 itself.
// bytes holds the whole line and its end, or the rest of the source.
LineScan scan_line(const Input& in, std::int32_t limit, bool first_line) {
  const std::uint8_t* text = in.bytes + in.next;
  const std::size_t have = in.end - in.next;
  LineScan scan{PictureStatus::ok, 0, 0, -1};
  for (std::size_t i = 0;; ++i) {
    scan.length = static_cast<std::int32_t>(i);
    const std::size_t line_end = line_end_at(text, have, i);
    if (line_end != kNoLineEnd) {
      scan.line_end = line_end;
      break;
    }
    const std::uint8_t c = text[i];
    if (c == '\r') {
      scan.status = PictureStatus::lone_cr;
      return scan;
    }
    if (scan.length == limit) {
      scan.status = first_line ? PictureStatus::too_wide : PictureStatus::line_longer;
      return scan;
    }
    if (c != PICTURE_SET && c != PICTURE_CLEAR) {
      scan.status = PictureStatus::bad_character;
      scan.byte = c;
      return scan;
    }
  }
  if (scan.length == 0 && scan.line_end != 0) {
    scan.status = PictureStatus::empty_line;
  } else if (scan.length < limit && !first_line) {
    scan.status = PictureStatus::line_shorter;
  }
  return scan;
}

// What a read has found so far, and how it answers.
struct Reading {
  Input& in;
  PictureFault where;
  PictureFault* fault;

  // Answers `status`, unless the stream failed: a read error cuts the text
  // short, and whatever fault that seems to make is not the picture's.
  PictureStatus refuse(PictureStatus status) {
    if (stream_failed(in)) return PictureStatus::read_failed;
    if (fault != nullptr) *fault = where;
    return status;
  }

  PictureStatus refuse_at(const LineScan& scan) {
    where.column = scan.length + 1;
    where.byte = scan.byte;
    // The scan always finds the fault the packing met; should the two ever
    // disagree, the line is still refused rather than taken half-checked.
    return refuse(scan.status != PictureStatus::ok ? scan.status : PictureStatus::line_longer);
  }
};

// The packed rows of a picture being read, in storage of the reader's own
// from the standard heap: the caller's allocator is asked once, for the
// exact block, when the height is known. A plain record, freed by hand: a
// destructor would give the reader an exception cleanup, which links the
// unwinder's start-up allocation into every static program.
struct RowStore {
  std::size_t bytes_per_row;
  std::int32_t rows;  // the rows there is room for
  std::uint8_t* bytes;
  // Not null when only the sides are read: every row is packed here, which
  // checks its characters, and dropped.
  std::uint8_t* scratch;

  std::uint8_t* row(std::int32_t y) const {
    if (scratch != nullptr) return scratch;
    return bytes + bytes_per_row * static_cast<std::size_t>(y);
  }

  // Makes room for row y, growing by doubling up to `most` rows; answers
  // false when the heap has no more.
  bool make_room(std::int32_t y, std::int32_t most) {
    if (scratch != nullptr || y < rows) return true;
    const std::int32_t grown_rows = rows > most / 2 ? most : 2 * rows;
    void* grown = std::realloc(bytes, bytes_per_row * static_cast<std::size_t>(grown_rows));
    if (grown == nullptr) return false;
    bytes = static_cast<std::uint8_t*>(grown);
    rows = grown_rows;
    return true;
  }
};

// A stream's rows are first given about this many bytes, then twice as
// many each time they fill them.
constexpr std::size_t kFirstStoreBytes = 16384;

// Reads the lines after line 1 into the rows after row 0 of `store`; the
// picture may have no more than `rows_room` rows before a line is too
// short to be whole. Answers ok with the height in `height`, or the fault.
PictureStatus read_rows(Reading& reading, RowStore& store, std::int32_t width,
                        std::int32_t rows_room, std::int32_t max_side, std::int32_t& height) {
  Input& in = reading.in;
  const auto line_bytes = static_cast<std::size_t>(width);
  std::int32_t rows = 1;
  for (;;) {
    const std::size_t have = fill(in, line_bytes + 2);
    if (have == 0) break;
    reading.where.line = rows + 1;
    reading.where.column = 1;
    if (rows == max_side) return reading.refuse(PictureStatus::too_high);
    // For text in memory, rows_room is the most rows the text can hold: a
    // line beyond it is too short to be whole, and only its fault is sought.
    const bool room = rows < rows_room;
    if (room && !store.make_room(rows, rows_room)) return PictureStatus::no_memory;
    const std::uint8_t* text = in.bytes + in.next;

    // The common line: width characters, all packed at once, then LF, CR LF
    // or the end of the source. Anything else is looked at again, one byte
    // at a time, to say what is wrong and where.
    if (room && have >= line_bytes && pack_row(text, width, store.row(rows))) {
      const std::size_t line_end = line_end_at(text, have, line_bytes);
      if (line_end != kNoLineEnd) {
        in.next += line_bytes + line_end;
        ++rows;
        continue;
      }
    }
    return reading.refuse_at(scan_line(in, width, false));
  }
  if (stream_failed(in)) return PictureStatus::read_failed;
  height = rows;
  return PictureStatus::ok;
}

// The fault record before any line is read: line 0, column 0.
PictureFault unread(std::int32_t max_side) { return PictureFault{0, 0, 0, -1, max_side}; }

// The reader of both sources; max_side is at most PICTURE_MAX_SIDE, and
// `fault`, when not null, already holds unread(max_side). It fills `image`
// (all 0) with the picture, or, when `image` is null, `sides` (0 x 0) with
// its sides alone.
PictureStatus read_picture(MonoBitmap* image, Sides* sides, Input& in, AllocateFn allocate,
                           PictureFault* fault, std::int32_t max_side) {
  Reading reading{in, unread(max_side), fault};

  if (fill(in, 3) >= 3 && std::memcmp(in.bytes + in.next, "\xEF\xBB\xBF", 3) == 0) in.next += 3;
  reading.where.line = 1;
  reading.where.column = 1;
  if (fill(in, kLongestLine) == 0) return reading.refuse(PictureStatus::empty_file);

  // Line 1 sets the width.
  const LineScan scan = scan_line(in, max_side, true);
  if (scan.status != PictureStatus::ok) return reading.refuse_at(scan);
  const std::int32_t width = scan.length;
  reading.where.width = width;
  const std::uint8_t* line_1 = in.bytes + in.next;
  in.next += static_cast<std::size_t>(width) + scan.line_end;

  // The height is known only at the end. Text in memory bounds it: storage
  // for as many rows as the text can hold, at once. A stream's storage
  // starts small and grows as the rows come.
  const auto bytes_per_row = static_cast<std::size_t>(bitmap_row_bytes(width));
  std::int32_t rows_room = max_side;
  std::int32_t first_rows = 1;
  if (in.stream == nullptr) {
    // Each further line takes its characters and, but for the last, a line end.
    const std::size_t rest = in.end - in.next;
    const std::size_t most = 1 + (rest + 1) / (static_cast<std::size_t>(width) + 1);
    if (most < static_cast<std::size_t>(rows_room)) rows_room = static_cast<std::int32_t>(most);
    first_rows = rows_room;
  } else {
    const std::size_t fit = std::max<std::size_t>(kFirstStoreBytes / bytes_per_row, 1);
    first_rows = static_cast<std::int32_t>(std::min(fit, static_cast<std::size_t>(rows_room)));
  }
  std::uint8_t scratch[(PICTURE_MAX_SIDE + 7) / 8];
  RowStore store{bytes_per_row, first_rows, nullptr, image == nullptr ? scratch : nullptr};
  if (image != nullptr) {
    store.bytes = static_cast<std::uint8_t*>(
        std::malloc(bytes_per_row * static_cast<std::size_t>(first_rows)));
    if (store.bytes == nullptr) return PictureStatus::no_memory;
  }
  // Still in place: nothing was read since the scan, which checked every
  // character, so the packing cannot fail.
  pack_row(line_1, width, store.row(0));

  std::int32_t height = 0;
  PictureStatus status = read_rows(reading, store, width, rows_room, max_side, height);
  if (status == PictureStatus::ok && image == nullptr) {
    *sides = Sides{width, height};
  } else if (status == PictureStatus::ok) {
    // What bitmap_create does, but for clearing a block that is filled whole
    // at once.
    static_assert((PICTURE_MAX_SIDE + 7) / 8 * std::int64_t{PICTURE_MAX_SIDE} <= INT32_MAX,
                  "the byte count of the largest picture fits its field");
    const auto byte_count = static_cast<std::int32_t>(bytes_per_row) * height;
    void* block = allocate != nullptr ? allocate(byte_count) : nullptr;
    if (block != nullptr) {
      std::memcpy(block, store.bytes, static_cast<std::size_t>(byte_count));
      *image = MonoBitmap{width, height, static_cast<std::int32_t>(bytes_per_row), byte_count,
                          static_cast<std::uint8_t*>(block)};
    } else {
      status = PictureStatus::no_memory;
    }
  }
  std::free(store.bytes);
  return status;
}

// What every entry does first: the limit clamped, the fault record and the
// image record or the sides emptied.
std::int32_t begin_read(MonoBitmap* image, Sides* sides, PictureFault* fault,
                        std::int32_t max_side) {
  max_side = std::min(max_side, PICTURE_MAX_SIDE);
  if (fault != nullptr) *fault = unread(max_side);
  if (image != nullptr) *image = MonoBitmap{};
  if (sides != nullptr) *sides = Sides{0, 0};
  return max_side;
}

// The two sources, read into `image` or, when it is null, `sides`.
PictureStatus read_stream(MonoBitmap* image, Sides* sides, std::FILE* stream, AllocateFn allocate,
                          PictureFault* fault, std::int32_t max_side) {
  std::uint8_t block[kBlockSize];
  Input in{stream, block, block, 0, 0, false};
  return read_picture(image, sides, in, allocate, fault, max_side);
}

PictureStatus read_text(MonoBitmap* image, Sides* sides, const char* text, std::size_t size,
                        AllocateFn allocate, PictureFault* fault, std::int32_t max_side) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
  Input in{nullptr, nullptr, bytes, 0, bytes == nullptr ? 0 : size, true};
  return read_picture(image, sides, in, allocate, fault, max_side);
}

}  // namespace

PictureStatus picture_read(MonoBitmap* image, std::FILE* stream, AllocateFn allocate,
                           PictureFault* fault, std::int32_t max_side) {
  max_side = begin_read(image, nullptr, fault, max_side);
  if (image == nullptr || stream == nullptr) return PictureStatus::no_argument;
  return read_stream(image, nullptr, stream, allocate, fault, max_side);
}

PictureStatus picture_read_bytes(MonoBitmap* image, const char* text, std::size_t size,
                                 AllocateFn allocate, PictureFault* fault, std::int32_t max_side) {
  max_side = begin_read(image, nullptr, fault, max_side);
  if (image == nullptr) return PictureStatus::no_argument;
  return read_text(image, nullptr, text, size, allocate, fault, max_side);
}

PictureStatus picture_read_sides(Sides* sides, std::FILE* stream, PictureFault* fault,
                                 std::int32_t max_side) {
  max_side = begin_read(nullptr, sides, fault, max_side);
  if (sides == nullptr || stream == nullptr) return PictureStatus::no_argument;
  return read_stream(nullptr, sides, stream, nullptr, fault, max_side);
}

PictureStatus picture_read_sides_bytes(Sides* sides, const char* text, std::size_t size,
                                       PictureFault* fault, std::int32_t max_side) {
  max_side = begin_read(nullptr, sides, fault, max_side);
  if (sides == nullptr) return PictureStatus::no_argument;
  return read_text(nullptr, sides, text, size, nullptr, fault, max_side);
}

namespace {
// The words of the faults that give a count, line_longer to too_high (in
// the order of their values), into the 64 bytes at `words`: "longer than
// line 1 (N columns)", "shorter than line 1 (N columns)", "more than N
// columns", "more than N lines". Answers the length.
int counted_words(char (&words)[64], PictureStatus status, const PictureFault& fault) {
  struct Counted {
    const char* before;
    const char* after;
    bool width;  // the count is line 1's width, else the limit
  };
  constexpr Counted kCounted[] = {
      {"longer than line 1 (", " columns)", true},
      {"shorter than line 1 (", " columns)", true},
      {"more than ", " columns", false},
      {"more than ", " lines", false},
  };
  const Counted& c = kCounted[static_cast<int>(status) - static_cast<int>(PictureStatus::line_longer)];
  return std::snprintf(words, sizeof words, "%s%ld%s", c.before,
                       static_cast<long>(c.width ? fault.width : fault.max_side), c.after);
}
}  // namespace

std::size_t picture_fault_words(PictureStatus status, const PictureFault& fault, char* out,
                                std::size_t capacity) {
  char words[64];
  int length = 0;
  // Every status named, so that a new one without words is a warning.
  switch (status) {
    case PictureStatus::ok:
    case PictureStatus::no_argument:
    case PictureStatus::read_failed:
    case PictureStatus::no_memory:
      return 0;
    case PictureStatus::empty_file:
      length = std::snprintf(words, sizeof words, "empty file");
      break;
    case PictureStatus::bad_character:
      // Shown as typed when it is a visible ASCII character, else by its code.
      if (fault.byte > 0x20 && fault.byte < 0x7F) {
        length = std::snprintf(words, sizeof words, "'%c' is not %c or %c", fault.byte, PICTURE_SET,
                               PICTURE_CLEAR);
      } else {
        length =
            std::snprintf(words, sizeof words, "0x%02X is not %c or %c",
                          static_cast<unsigned>(fault.byte) & 0xFFu, PICTURE_SET, PICTURE_CLEAR);
      }
      break;
    case PictureStatus::lone_cr:
      length = std::snprintf(words, sizeof words, "CR without LF");
      break;
    case PictureStatus::empty_line:
      length = std::snprintf(words, sizeof words, "empty line");
      break;
    case PictureStatus::line_longer:
    case PictureStatus::line_shorter:
    case PictureStatus::too_wide:
    case PictureStatus::too_high:
      length = counted_words(words, status, fault);
      break;
  }
  if (length <= 0) return 0;
  if (out != nullptr && capacity > 0) {
    const std::size_t kept = std::min(static_cast<std::size_t>(length), capacity - 1);
    std::memcpy(out, words, kept);
    out[kept] = '\0';
  }
  return static_cast<std::size_t>(length);
}

const char* status_words(PictureStatus status) {
  // Every value named and no default, so that a value added without words
  // is a warning.
  switch (status) {
    case PictureStatus::ok:
      return "ok";
    case PictureStatus::no_argument:
      return "no image record or stream";
    case PictureStatus::read_failed:
      return "stream read failed";
    case PictureStatus::no_memory:
      return "no memory";
    case PictureStatus::empty_file:
      return "empty file";
    case PictureStatus::bad_character:
      return "character not . or #";
    case PictureStatus::lone_cr:
      return "carriage return without line feed";
    case PictureStatus::empty_line:
      return "empty line";
    case PictureStatus::line_longer:
      return "line longer than line 1";
    case PictureStatus::line_shorter:
      return "line shorter than line 1";
    case PictureStatus::too_wide:
      return "too many columns";
    case PictureStatus::too_high:
      return "too many lines";
  }
  return "unknown status";
}

}  // namespace pixquill
