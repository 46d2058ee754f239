// pixquill picture module: the text picture of a one-bit image, both ways.
//
// A text picture has one line per pixel row, top row first, "." for a set
// pixel (white) and "#" for a clear one (black):
//
//   ".#\n"      a 2 x 2 image whose pixel bytes are 0x80 (row 0: pixel 0
//   "#.\n"      set) and 0x40 (row 1: pixel 1 set)
//
// The writers end every line with "\n" (a text-mode stream on Windows makes
// it CR LF). The readers take what the writers make and a little more: 1 to
// max_side lines of 1 to max_side characters, all of one length, each ended
// by LF or CR LF (the last one may have no end), after an optional UTF-8
// byte-order mark (EF BB BF). Padding bits read as 0.
//
// Conventions as in <pixquill/image.h>: plain records and free functions in
// namespace pixquill, statuses whose values never change, pixel blocks only
// from the caller's AllocateFn, nothing printed, opened or closed, and an
// overload on the Bitmap owner for every function that takes a record.
// Every function that answers a status is [[nodiscard]]. The header
// compiles as C++17.
#ifndef PIXQUILL_PICTURE_H
#define PIXQUILL_PICTURE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "pixquill/image.h"

namespace pixquill {

// The character of a set pixel (white) and of a clear one (black).
inline constexpr char PICTURE_SET = '.';
inline constexpr char PICTURE_CLEAR = '#';

// The readers' largest max_side: a larger one counts as this. A stream is
// read through a buffer that must hold one whole line.
inline constexpr std::int32_t PICTURE_MAX_SIDE = 16384;

// What picture_read and picture_read_bytes answer. no_argument is tested
// first. Then the text is read in order, and the first fault met answers:
// a fault of the picture itself (empty_file and up), or read_failed, which
// a stream error makes instead of whatever fault the text cut short seems
// to have. no_memory comes last, when the whole picture is sound and its
// pixel block cannot be had (or, rarely, when the reader's own storage
// runs out on the way).
enum class PictureStatus : int {
  ok = 0,             // loaded
  no_argument = 1,    // image or stream is null
  read_failed = 2,    // the stream reported an error
  no_memory = 3,      // allocate is null or answered null, or no storage for the rows
  empty_file = 4,     // no character at all (a lone byte-order mark included)
  bad_character = 5,  // a byte other than . # CR LF
  lone_cr = 6,        // a CR not followed by LF
  empty_line = 7,     // a line end at column 1
  line_longer = 8,    // a line longer than line 1
  line_shorter = 9,   // a line shorter than line 1
  too_wide = 10,      // line 1 has a column max_side + 1
  too_high = 11,      // there is a line max_side + 1
};

// Where and what the fault of a refused picture is. Line and column count
// from 1, as messages show them; columns count the characters after the
// byte-order mark.
struct PictureFault {
  std::int32_t line;      // the line of the fault
  std::int32_t column;    // its column; the line end's own column for a short line
  std::int32_t width;     // the length of line 1 once it is known, else 0
  int byte;               // the offending byte for bad_character, else -1
  std::int32_t max_side;  // the limit the read applied
};

// Reads a text picture from `stream`, open for binary reading, into `image`
// (whose former contents are ignored, a block it held included), taking the
// pixel block from `allocate`. Width and height come from the text.
//
// The pixel block: `allocate` is called once, after the whole picture was
// read and found sound, for exactly byte_count (bytes_per_row x height)
// bytes. Until then the rows are packed into the reader's own storage,
// taken from the standard heap (std::malloc and std::realloc, growing as
// the rows come) and freed before picture_read answers.
//
// On failure the record holds no pixel block: every field is 0 and pixels
// null (unless the image itself is null), so a bitmap_release after it
// answers no_pixels. On empty_file and up, `fault` (when not null) says
// where; on ok to no_memory it holds line 0, column 0.
//
// The stream stays the caller's; it is read to its end on success. It is
// read through a block of 32 KiB on the calling thread's stack.
[[nodiscard]] PictureStatus picture_read(MonoBitmap* image, std::FILE* stream, AllocateFn allocate,
                                         PictureFault* fault,
                                         std::int32_t max_side = WBMP_MAX_SIDE);
// The same into an owner: the block it held is released first, the new one
// comes from image.allocator() (no_memory when it has none).
[[nodiscard]] inline PictureStatus picture_read(Bitmap& image, std::FILE* stream,
                                                PictureFault* fault,
                                                std::int32_t max_side = WBMP_MAX_SIDE) {
  const AllocateFn allocate = image.allocator();
  return picture_read(image.record(), stream, allocate, fault, max_side);
}

// The same from the `size` bytes at `text` (null with a size of 0 is an
// empty picture), which stay the caller's and are only read. Its own
// storage is one block, as large as the rows the text could hold.
[[nodiscard]] PictureStatus picture_read_bytes(MonoBitmap* image, const char* text,
                                               std::size_t size, AllocateFn allocate,
                                               PictureFault* fault,
                                               std::int32_t max_side = WBMP_MAX_SIDE);
[[nodiscard]] inline PictureStatus picture_read_bytes(Bitmap& image, const char* text,
                                                      std::size_t size, PictureFault* fault,
                                                      std::int32_t max_side = WBMP_MAX_SIDE) {
  const AllocateFn allocate = image.allocator();
  return picture_read_bytes(image.record(), text, size, allocate, fault, max_side);
}

// The sides of a text picture without its pixels: the width is line 1's
// length and the height the number of lines, so the whole text is read and
// checked as picture_read checks it, but no row is kept and nothing is
// allocated (a stream is read through the same 32 KiB block on the stack).
// Answers what picture_read answers for the same text and max_side, with
// the same fault, except that it never answers no_memory; no_argument for
// a null `sides` or stream. `sides` holds the width and height on ok, else
// 0 x 0. The stream stays the caller's and is read to its end on success;
// the bytes stay the caller's and are only read.
[[nodiscard]] PictureStatus picture_read_sides(Sides* sides, std::FILE* stream,
                                               PictureFault* fault,
                                               std::int32_t max_side = WBMP_MAX_SIDE);
[[nodiscard]] PictureStatus picture_read_sides_bytes(Sides* sides, const char* text,
                                                     std::size_t size, PictureFault* fault,
                                                     std::int32_t max_side = WBMP_MAX_SIDE);

// Writes `image` to `stream`, open for writing (text mode makes each "\n"
// what the platform's line end is), as a text picture, one character at a
// time, padding bits never shown. Answers as wbmp_write: no_image,
// no_pixels, no_stream or bad_sizes with nothing written, else the stream
// is flushed and its error indicator answers stream_failed or ok.
[[nodiscard]] WriteStatus picture_write(const MonoBitmap* image, std::FILE* stream);
[[nodiscard]] inline WriteStatus picture_write(const Bitmap& image, std::FILE* stream) {
  return picture_write(image.get(), stream);
}

// The 1.1 writer, kept for its callers: picture_write without the answer
// and the flush. A record without pixel data draws clear pixels; a null
// image or stream, or a record whose pixel block picture_write refuses as
// bad_sizes, writes nothing. Write errors are left on the stream's error
// indicator.
[[deprecated("use picture_write, which answers a WriteStatus")]] void render_text_picture(
    const MonoBitmap* image, std::FILE* stream);

// The number of bytes of the text picture of `image` with "\n" line ends
// ((width + 1) x height; a 2 x 2 image: 6), or 0 for a null image or one
// without a positive width and height. Only the sides count: a record
// without pixel data has a size too.
std::size_t picture_size(const MonoBitmap* image);
inline std::size_t picture_size(const Bitmap& image) { return picture_size(image.get()); }

// Stores the text picture of `image`, "\n" line ends, in the first
// picture_size(image) bytes at `out`, which the caller owns. Answers false,
// touching nothing, when picture_size is 0, `out` is null, `capacity` is
// less than picture_size(image), or picture_write would refuse the record
// (no pixel data, or bad_sizes).
[[nodiscard]] bool picture_write_bytes(const MonoBitmap* image, char* out, std::size_t capacity);
[[nodiscard]] inline bool picture_write_bytes(const Bitmap& image, char* out,
                                              std::size_t capacity) {
  return picture_write_bytes(image.get(), out, capacity);
}

// The words that say what a refused picture's fault is, as the messages
// show them after the line and column: "empty file", "'x' is not . or #",
// "0x09 is not . or #" (a byte that is not visible ASCII), "CR without LF",
// "empty line", "longer than line 1 (N columns)", "shorter than line 1 (N
// columns)", "more than N columns", "more than N lines" (N the limit).
// Stored with a terminating NUL in `out` (64 bytes always suffice), cut to
// fit `capacity`. Answers the length of the whole words, or 0, storing
// nothing, for a status that is no fault of the picture (ok to no_memory).
std::size_t picture_fault_words(PictureStatus status, const PictureFault& fault, char* out,
                                std::size_t capacity);

// The words for a status, as for the statuses of <pixquill/image.h>: a
// short lowercase phrase, never null, "unknown status" for a number that is
// none of them. picture_fault_words says more: where, and the limits.
const char* status_words(PictureStatus status);

}  // namespace pixquill

#endif  // PIXQUILL_PICTURE_H
