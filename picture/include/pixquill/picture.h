// Reading a text picture back into a one-bit image, and the message that
// tells the user where a picture went wrong.
//
// A text picture is what render_text_picture writes: 1 to WBMP_MAX_SIDE
// lines of 1 to WBMP_MAX_SIDE characters, all of one length, "." for a set
// pixel and "#" for a clear one. Each line ends with LF or CR LF (the last
// one may have no end), and a UTF-8 byte-order mark (EF BB BF) at the very
// start is skipped. Line and column numbers count from 1; columns count the
// characters after the byte-order mark.
#ifndef PIXQUILL_APP_PICTURE_H
#define PIXQUILL_APP_PICTURE_H

#include <cstdint>
#include <cstdio>

#include "pixquill/image.h"

// Answers of picture_read. 1 to 3 are tested first, in that order; the
// faults of the picture itself (4 and up) are the first one met in reading
// order.
inline constexpr int PICTURE_LOADED = 0;
inline constexpr int PICTURE_NO_ARGUMENT = 1;    // image or stream is null
inline constexpr int PICTURE_READ_FAILED = 2;    // the stream reported an error
inline constexpr int PICTURE_NO_MEMORY = 3;      // bitmap_create failed
inline constexpr int PICTURE_EMPTY_FILE = 4;     // no character at all (a lone BOM included)
inline constexpr int PICTURE_BAD_CHARACTER = 5;  // a byte other than . # CR LF
inline constexpr int PICTURE_LONE_CR = 6;        // a CR not followed by LF
inline constexpr int PICTURE_EMPTY_LINE = 7;     // a line end at column 1
inline constexpr int PICTURE_LINE_LONGER = 8;    // a line longer than line 1
inline constexpr int PICTURE_LINE_SHORTER = 9;   // a line shorter than line 1
inline constexpr int PICTURE_TOO_WIDE = 10;      // line 1 has a column WBMP_MAX_SIDE + 1
inline constexpr int PICTURE_TOO_HIGH = 11;      // there is a line WBMP_MAX_SIDE + 1

// Where and what the fault of a refused picture is.
struct PictureFault {
  std::int32_t line;    // the line of the fault, from 1
  std::int32_t column;  // its column, from 1; the line end's own column for a short line
  std::int32_t width;   // the length of line 1 once it is known, else 0
  int byte;             // the offending byte for PICTURE_BAD_CHARACTER, else -1
};

// Reads a text picture from `stream`, open for binary reading, into `image`
// (whose former contents are ignored), taking the pixel block from
// `allocate`. Width and height come from the text; padding bits are 0.
// The block is taken once line 1 is read, with room for WBMP_MAX_SIDE rows
// of that width, so its size may exceed byte_count; bitmap_release gives it
// back all the same.
// Answers one of the PICTURE_ codes above. On any answer but 0 and 1 the
// record may hold a pixel block (its sizes then describe that block, not a
// picture), which the caller gives back with bitmap_release (it answers
// no_pixels when there is none). On 4 and up, `fault` (when not null) says
// where; on 0 to 3 it holds line 0, column 0.
// The stream stays the caller's; it is read to its end on success.
int picture_read(pixquill::MonoBitmap* image, std::FILE* stream, pixquill::AllocateFn allocate,
                 PictureFault* fault);

// Writes to `stream` the message for a picture refused with `status` (4 and
// up) at `fault`, naming `path` as given:
//   *** pixQuill ERROR "bad picture "PATH" line L column C: WHAT"
// and an empty line. Answers false when `status` is not a fault of the
// picture (nothing is written then) or the stream failed.
bool picture_report(std::FILE* stream, const char* path, int status, const PictureFault& fault);

#endif  // PIXQUILL_APP_PICTURE_H
