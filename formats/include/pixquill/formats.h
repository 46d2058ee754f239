// pixquill formats module: the one-bit files that displays and tools take,
// written from a MonoBitmap and read back into one.
//
//   pbm          netpbm PBM, raw (P4): "P4\n<w> <h>\n", then rows padded
//                to whole bytes, most significant bit leftmost
//   plain_pbm    netpbm PBM, plain (P1): "P1\n<w> <h>\n", then one "0" or
//                "1" per pixel, 70 characters a line at most
//   xbm          the X11 bitmap: "#define NAME_width 16", "#define
//                NAME_height 2", "static unsigned char NAME_bits[] = {
//                0x.., };", rows padded to whole bytes, least significant
//                bit leftmost
//   c_header     a C/C++ header: NAME_WIDTH, NAME_HEIGHT and
//                "static const uint8_t NAME[]" (PROGMEM on AVR), in one of
//                the three layouts below
//   micropython  a MicroPython module: WIDTH, HEIGHT, FORMAT (a framebuf
//                constant) and DATA (a bytes literal), so that
//                framebuf.FrameBuffer(bytearray(DATA), WIDTH, HEIGHT, FORMAT)
//                is the picture
//   lvgl         an LVGL 9 image as C source: NAME_WIDTH, NAME_HEIGHT,
//                "static const uint8_t NAME_map[]" holding a palette of two
//                B, G, R, A entries (white, then black) and the rows, most
//                significant bit leftmost, and "const lv_image_dsc_t NAME"
//                (LV_COLOR_FORMAT_I1) describing it: lv_image_set_src(img,
//                &NAME) shows the picture. Sides up to 65535.
//
// Polarity: in every format here a set bit is a black pixel ("#" in the
// text picture), as PBM, XBM and display drivers take it. A MonoBitmap's
// set bit is white (as in WBMP): the writers and readers turn each pixel
// over on the way, so a black pixel stays black. Padding bits of the files
// are written as 0; padding bits of a record read are 0.
//
// Conventions as in <pixquill/image.h>: plain records and free functions in
// namespace pixquill, statuses whose values never change (ok is 0, the
// checks run in the order of their values, new values only at the end),
// status_words for each, pixel blocks only from the caller's AllocateFn,
// limits per call. Nothing here prints, throws, opens, closes or rewinds a
// stream; no file name is opened. Every function that answers a status is
// [[nodiscard]]. The header compiles as C++17.
#ifndef PIXQUILL_FORMATS_H
#define PIXQUILL_FORMATS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "pixquill/image.h"

namespace pixquill {

// The formats of this module. none is what format_sniff answers for bytes
// that are none of them.
enum class OneBitFormat : int {
  none = 0,
  pbm = 1,          // raw PBM (P4)
  plain_pbm = 2,    // plain PBM (P1)
  xbm = 3,          // X11 bitmap
  c_header = 4,     // C/C++ header
  micropython = 5,  // MicroPython module
  lvgl = 6,         // LVGL 9 image source (C), LV_COLOR_FORMAT_I1
};

// The byte layouts of c_header and micropython (the others have one each).
// A set bit is black in all three.
enum class BitLayout : int {
  // rows top first, each padded to whole bytes, the leftmost pixel in the
  // most significant bit: Adafruit_GFX drawBitmap, framebuf.MONO_HLSB.
  // A 10 x 2 picture takes 4 bytes: row 0 in bytes 0-1, row 1 in 2-3.
  horizontal = 0,
  // pages of 8 rows, top page first; in a page one byte per column, left
  // first, the page's top row in the least significant bit; the height
  // padded to a multiple of 8: the SSD1306/SH1106 page buffer,
  // framebuf.MONO_VLSB. A 10 x 9 picture takes 20 bytes: rows 0-7 in bytes
  // 0-9, row 8 in bit 0 of bytes 10-19.
  vertical = 1,
  // as horizontal, but the leftmost pixel in the least significant bit:
  // framebuf.MONO_HMSB (and the XBM order).
  horizontal_lsb = 2,
};

// The name of a format: "pbm", "plain-pbm", "xbm", "c", "micropython",
// "lvgl"; "none" for none and "unknown format" for a number that is no
// format. Static text.
const char* format_name(OneBitFormat format);

// The name of a layout as --layout takes it: "horizontal", "vertical",
// "horizontal-lsb"; "unknown layout" for a number that is no layout.
// Static text.
const char* layout_name(BitLayout layout);

// Sets *layout to the layout named `name` (exactly as layout_name spells
// it) and answers true; answers false, touching nothing, for a null
// argument or another name.
[[nodiscard]] bool layout_from_name(const char* name, BitLayout* layout);

// The number of data bytes a width x height picture takes in `layout`
// (horizontal and horizontal-lsb: (width + 7) / 8 * height; vertical:
// width * ((height + 7) / 8)), or 0 for a side below 1, an unknown layout
// or a count above INT32_MAX.
std::size_t layout_byte_count(std::int32_t width, std::int32_t height, BitLayout layout);

// ---------------------------------------------------------------------------
// Recognising a format by content

// How many leading bytes format_sniff looks at, at most.
inline constexpr std::size_t FORMAT_SNIFF_BYTES = 4096;

// Which format of this module the bytes at `data` are, judged from their
// first min(size, FORMAT_SNIFF_BYTES) bytes (null or 0 bytes: none):
//   pbm / plain_pbm  "P4" / "P1" followed by whitespace or "#";
//   xbm              after blank lines and C comments, a line
//                    "#define <identifier>_width <digits>";
//   c_header         a line "#define <identifier>_WIDTH <digits>" among the
//                    lines looked at, all of them blank, C comments or
//                    preprocessor lines before it;
//   micropython      a line "import framebuf" or "FORMAT = framebuf.MONO_"
//                    among the lines looked at, all of them blank, "#"
//                    comments, "import ..." or "from ..." lines or
//                    "NAME = ..." assignments before it;
//   lvgl             as c_header, with an "#include" of "lvgl.h" (or
//                    "lvgl/lvgl.h") before the define.
// None of the family's other sources (WBMP, a text picture, PNG, ...) is
// taken for one of these. A sniffed format may still be refused by its
// reader: the reader checks everything.
OneBitFormat format_sniff(const std::uint8_t* data, std::size_t size);

// ---------------------------------------------------------------------------
// Reading

// What format_read and format_read_bytes answer. no_argument to bad_format
// are tested first; then the text is read in order and the first fault met
// answers.
enum class FormatReadStatus : int {
  ok = 0,            // loaded
  no_argument = 1,   // image or stream is null, or data is null with a size above 0
  bad_format = 2,    // the format asked for is none or no format
  read_failed = 3,   // the stream reported an error
  // the bytes do not start as the format does: PBM without "P1"/"P4", or
  // no width or height met before the data or a fault (the others)
  not_format = 4,
  bad_number = 5,    // a width, height or other number that is not a decimal integer
  no_width = 6,      // xbm, c_header, micropython, lvgl: a height but no width before the data
  no_height = 7,     // xbm, c_header, micropython, lvgl: a width but no height before the data
  bad_size = 8,      // width or height lies outside 1 to max_side (a negative one too)
  // micropython: FORMAT is not framebuf.MONO_HLSB, MONO_VLSB or MONO_HMSB,
  // or is missing before the data
  bad_layout = 9,
  // xbm, c_header, lvgl: the array's name is not the defines' NAME (NAME_bits
  // for xbm, NAME_map for lvgl)
  name_mismatch = 10,
  bad_syntax = 11,   // xbm, c_header, micropython, lvgl: a token other than the one the format has there
  wide_elements = 12,  // xbm: an array of short (the X10 bitmap), which is not read
  bad_value = 13,    // an element above 255, a byte escape other than \xNN and the like,
                     // a plain PBM character other than 0, 1 or whitespace
  // bitmap_create failed: allocate is null or answered null (the sides are
  // checked first, so this is a real lack of memory or a null allocator)
  no_memory = 14,
  truncated = 15,    // the data ended before the last pixel
  too_long = 16,     // xbm, c_header, micropython, lvgl: more elements than the sides take
  // lvgl: the palette, the array's first 8 elements, is not white then
  // black as B, G, R, A (0xff 0xff 0xff 0xff 0x00 0x00 0x00 0xff)
  bad_palette = 17,
  // format_read_frames_bytes: a frame whose sides are not the first's (PBM)
  sides_differ = 18,
};

// What a read found, for messages. The reader fills every field it
// reaches; the rest are 0 (format none, layout horizontal).
struct FormatDetails {
  OneBitFormat format;  // pbm or plain_pbm for PBM (as the file was), else the format read
  BitLayout layout;     // c_header and micropython: the data's layout; else horizontal
  std::int32_t width;   // the sides from the header once read, even when bad_size
  std::int32_t height;  // refuses them (saturated at INT32_MAX, a negative one at INT32_MIN)
  std::size_t offset;   // bytes read when the read answered (on truncated: all there were)
  std::int32_t line;    // the line (from 1) the read answered on; 0 for pbm's raster
};

// Reads a picture in `format` from `stream`, open for binary reading at its
// first byte, into `image` (whose former contents are ignored), taking the
// pixel block from `allocate`. For pbm and plain_pbm either kind of PBM is
// read (P1 or P4, details->format says which).
//
// Every format's header (PBM's "P4 w h", XBM's and C's defines, the
// module's WIDTH, HEIGHT and FORMAT) must come before its data, and the
// sides are checked against `max_side` before anything is allocated. The
// format's own syntax as this module writes it is read, and what people
// write by hand of the same: comments (PBM "#", C /* */ and //, Python
// "#"), any whitespace, for PBM as netpbm reads it (a comment may stand
// anywhere in the header; after the height one whitespace character, for
// P4), for XBM optional _x_hot/_y_hot defines and "static"/"const"/
// "unsigned"/PROGMEM words, hexadecimal or decimal elements and a trailing
// comma, for C any #if/#include lines, for Python b"" or b'' literals,
// several of them in parentheses (joined), and "import" lines. Only the
// first picture of a file is read; the stream is left right after its data
// (PBM: the last raster byte or digit; xbm, c_header and lvgl: the array's
// closing ";", so lvgl's descriptor is left unread; micropython: the
// closing ")" of the literals, or the last literal and the blanks after
// it), whatever follows unread.
//
// The block: `allocate` is called once, after the header was found sound,
// for the record's byte_count bytes. On ok the record owns that block, every
// padding bit 0. On no_memory the record holds the sides and a null block.
// On a status met after the block was taken (truncated, too_long,
// bad_value or bad_syntax in the data, or read_failed then) the record
// keeps its partly filled block, which the caller must give back (a Bitmap
// does). Before that, nothing is allocated and the record is all 0.
// `details`, when not null, says what was read (see FormatDetails).
[[nodiscard]] FormatReadStatus format_read(MonoBitmap* image, OneBitFormat format,
                                           std::FILE* stream, AllocateFn allocate,
                                           std::int32_t max_side = WBMP_MAX_SIDE,
                                           FormatDetails* details = nullptr);

// The same from the `size` bytes at `data`, which stay the caller's and are
// only read; answers and details exactly as format_read over a stream of
// the same bytes.
[[nodiscard]] FormatReadStatus format_read_bytes(MonoBitmap* image, OneBitFormat format,
                                                 const std::uint8_t* data, std::size_t size,
                                                 AllocateFn allocate,
                                                 std::int32_t max_side = WBMP_MAX_SIDE,
                                                 FormatDetails* details = nullptr);

// The two readers into an owner: the block it held is released first, the
// new one comes from image.allocator() and is the owner's whatever the
// answer.
[[nodiscard]] inline FormatReadStatus format_read(Bitmap& image, OneBitFormat format,
                                                  std::FILE* stream,
                                                  std::int32_t max_side = WBMP_MAX_SIDE,
                                                  FormatDetails* details = nullptr) {
  const AllocateFn allocate = image.allocator();
  return format_read(image.record(), format, stream, allocate, max_side, details);
}
[[nodiscard]] inline FormatReadStatus format_read_bytes(Bitmap& image, OneBitFormat format,
                                                        const std::uint8_t* data,
                                                        std::size_t size,
                                                        std::int32_t max_side = WBMP_MAX_SIDE,
                                                        FormatDetails* details = nullptr) {
  const AllocateFn allocate = image.allocator();
  return format_read_bytes(image.record(), format, data, size, allocate, max_side, details);
}

// The sides of a picture in `format` from its header alone (PBM's "P4 w
// h", the defines, the module's WIDTH, HEIGHT and FORMAT, up to the data),
// checked as format_read checks them, with no pixel read and nothing
// allocated. Answers ok when format_read with the same max_side would go
// on to allocate the pixel block (a file whose data is cut short or bad
// included), else what format_read answers for the header: the first
// fault met up to the data (no_argument for a null `sides`). `sides` holds
// the width and height on ok and on bad_size (as read, saturated at
// INT32_MAX, so that a caller can say how large), else 0 x 0; `details`
// as format_read's, up to where the read stopped. The stream stays the
// caller's and stands right after the header (before the first data byte
// or element), or after the refused byte; the bytes stay the caller's and
// are only read.
[[nodiscard]] FormatReadStatus format_read_sides(Sides* sides, OneBitFormat format,
                                                 std::FILE* stream,
                                                 std::int32_t max_side = WBMP_MAX_SIDE,
                                                 FormatDetails* details = nullptr);
[[nodiscard]] FormatReadStatus format_read_sides_bytes(Sides* sides, OneBitFormat format,
                                                       const std::uint8_t* data, std::size_t size,
                                                       std::int32_t max_side = WBMP_MAX_SIDE,
                                                       FormatDetails* details = nullptr);

// ---------------------------------------------------------------------------
// Names

// The longest name the writers take, in characters (C guarantees 63
// significant characters of an identifier); a buffer of
// FORMAT_NAME_MAX + 1 bytes holds any name with its NUL.
inline constexpr std::size_t FORMAT_NAME_MAX = 63;

// What format_name_check answers. The checks run in this order.
enum class FormatNameStatus : int {
  ok = 0,             // a name the xbm and c_header writers take
  no_name = 1,        // the name is null
  empty = 2,          // ""
  too_long = 3,       // more than FORMAT_NAME_MAX characters
  // the first character is not an ASCII letter ("_" too: a name that starts
  // with one is reserved to C at file scope, where the array is)
  bad_start = 4,
  bad_character = 5,  // a character other than ASCII letters, digits and "_"
  // "__" anywhere, or "_" at the end (NAME_WIDTH would hold "__"): reserved
  // to C and C++
  reserved = 6,
  // a C or C++ keyword, a name the header itself uses (uint8_t, PROGMEM),
  // or one whose NAME_WIDTH <stdint.h> or <limits.h> defines (SIZE, INT8,
  // UINTPTR, CHAR, ...)
  keyword = 7,
  // a name the program that draws the picture has already: an object-like
  // macro, a type or a function of <stdint.h>, <stddef.h> or <stdio.h>
  // (INT8_MAX, int16_t, size_t, NULL, stdin, printf), main, C++'s std, or
  // a macro gcc or clang predefine in their GNU modes (linux, unix, i386,
  // AVR, WIN32)
  taken = 8,
};

// Whether `name` makes valid identifiers NAME, NAME_WIDTH, NAME_bits, ...
// in C and C++ (and Python). Answers the first check that fails.
[[nodiscard]] FormatNameStatus format_name_check(const char* name);

// Makes a name that format_name_check takes from a destination's file name,
// as the programs' default for a name: the last part of the path (after
// the last "/" or "\"), up to its last ".", each run of characters other
// than ASCII letters and digits made one "_", leading and trailing "_"
// dropped, cut to FORMAT_NAME_MAX - 6 characters, "image_" put before a
// name that starts with a digit, is a keyword or is taken, and "image" for
// what is left empty: "icons/8x8 logo.h" -> "image_8x8_logo", "int.py" ->
// "image_int", "linux.h" -> "image_linux", "/tmp/.h" -> "image". Stores it with a NUL at `out` when it fits in
// `capacity` (FORMAT_NAME_MAX + 1 always does) and answers its length; answers
// 0, storing nothing, when file_name or out is null or it does not fit.
std::size_t format_name_from_file_name(const char* file_name, char* out, std::size_t capacity);

// ---------------------------------------------------------------------------
// Writing

// What to write: the format, the layout (c_header and micropython; the
// others ignore it) and the name (xbm, c_header and lvgl: NAME of the
// defines and the arrays, which format_name_check must take; micropython:
// shown in the leading comment when not null; pbm and plain_pbm: ignored).
// The name stays the caller's.
struct FormatOptions {
  OneBitFormat format;
  BitLayout layout;
  const char* name;
  // format_write_frames: the two frames are the planes of a three-colour
  // panel (black, white and red or yellow), not an animation; the other
  // writers ignore it.
  bool planes = false;
  // With planes: the records come inverted (ConvertOptions::invert), ink a
  // set pixel, so that a set bit of the file is a pixel that is not its
  // plane's ink, for drivers whose set bit is white; a pixel is then set
  // in one record at most, and the leading comment says a clear bit is ink.
  bool inverted = false;
};

// What the writers answer. Nothing is written unless the status is ok or
// stream_failed.
enum class FormatWriteStatus : int {
  ok = 0,          // written (and a stream flushed)
  no_image = 1,    // image is null
  no_pixels = 2,   // the record holds no pixel data
  // width or height below 1, or bytes_per_row or byte_count other than
  // the sides make (bitmap_sizes_agree answers false): the one status of
  // the idea, as image's WriteStatus::bad_sizes and InvertStatus::bad_sizes
  bad_sizes = 3,
  bad_format = 4,  // options.format is none or no format
  bad_layout = 5,  // c_header or micropython: options.layout is no layout
  bad_name = 6,    // xbm, c_header or lvgl: format_name_check refuses options.name
  no_stream = 7,   // the stream, the buffer or the block's out-arguments are null
  // the stream's error indicator is set after the text was written and
  // flushed (a full disk, a closed pipe, an error left from before)
  stream_failed = 8,
  too_small = 9,   // the buffer holds fewer than format_size(image, options) bytes
  too_large = 10,  // format_write_block: the text is more than INT32_MAX bytes
  no_memory = 11,  // format_write_block: allocate is null or answered null
  // lvgl: a width or height above 65535, which its header cannot hold
  // (checked after bad_name)
  side_too_large = 12,
  // format_write_frames: a format that holds one picture (xbm and lvgl;
  // pbm and plain_pbm too for planes)
  one_picture = 13,
};

// Writes `image` to `stream`, open for binary writing, as `options` say.
// The text formats end each line with "\n". The record is not changed, the
// stream stays the caller's (neither opened nor closed) and is flushed at
// the end so that a failed write shows.
[[nodiscard]] FormatWriteStatus format_write(const MonoBitmap* image, const FormatOptions& options,
                                             std::FILE* stream);

// The number of bytes format_write writes for `image` and `options`, or 0
// where it would refuse them (any status from no_image to bad_name).
std::size_t format_size(const MonoBitmap* image, const FormatOptions& options);

// Stores the same bytes as format_write in the first format_size(image,
// options) bytes at `out`, which the caller owns, and touches no byte of it
// unless the status is ok. `capacity` is the room at `out`. No NUL is added.
[[nodiscard]] FormatWriteStatus format_write_bytes(const MonoBitmap* image,
                                                   const FormatOptions& options, std::uint8_t* out,
                                                   std::size_t capacity);

// The same bytes in a block of exactly *size bytes taken from `allocate`
// (one call, for format_size(image, options) bytes), handed to the caller
// through *block: the caller owns it and gives it back with the ReleaseFn
// that matches `allocate`. On any status but ok, *block is null and *size
// 0 (when they are not null) and nothing is allocated, or, on no_memory,
// the allocator answered null.
[[nodiscard]] FormatWriteStatus format_write_block(const MonoBitmap* image,
                                                   const FormatOptions& options,
                                                   AllocateFn allocate, std::uint8_t** block,
                                                   std::size_t* size);

// The writers and format_size from an owner's record.
[[nodiscard]] inline FormatWriteStatus format_write(const Bitmap& image,
                                                    const FormatOptions& options,
                                                    std::FILE* stream) {
  return format_write(image.get(), options, stream);
}
inline std::size_t format_size(const Bitmap& image, const FormatOptions& options) {
  return format_size(image.get(), options);
}
[[nodiscard]] inline FormatWriteStatus format_write_bytes(const Bitmap& image,
                                                          const FormatOptions& options,
                                                          std::uint8_t* out,
                                                          std::size_t capacity) {
  return format_write_bytes(image.get(), options, out, capacity);
}
// The block from the owner's AllocateFn (image.allocator()): the caller
// gives it back with the owner's ReleaseFn (heap_release by default).
[[nodiscard]] inline FormatWriteStatus format_write_block(const Bitmap& image,
                                                          const FormatOptions& options,
                                                          std::uint8_t** block,
                                                          std::size_t* size) {
  return format_write_block(image.get(), options, image.allocator(), block, size);
}

// ---------------------------------------------------------------------------
// Frames: a sequence of one-bit pictures of the same sides, each with how
// long it is shown, as an animation on a display takes them.

// The frames in one block from the caller's AllocateFn: frame f's rows (as
// a MonoBitmap's, a set bit white) at pixels + f * frame_bytes, then, at
// delays_ms, count delays in milliseconds. The caller owns the record; the
// record owns the block until frames_release.
struct MonoFrames {
  std::int32_t width;          // pixels per row of each frame
  std::int32_t height;         // rows of each frame
  std::int32_t bytes_per_row;  // bitmap_row_bytes(width)
  std::int32_t frame_bytes;    // bytes_per_row * height
  std::int32_t count;          // frames, 1 or more
  std::uint8_t* pixels;        // count * frame_bytes bytes, or null
  std::int32_t* delays_ms;     // count delays inside the same block, or null
};

// What frames_create answers.
enum class FramesStatus : int {
  ok = 0,          // set up: every frame all black (clear), every delay 0
  no_record = 1,   // frames is null
  bad_width = 2,   // width below 1 (nothing stored)
  bad_height = 3,  // height below 1 (nothing stored)
  bad_count = 4,   // count below 1 (nothing stored)
  // allocate is null or answered null, or the block would pass INT32_MAX
  // bytes: the sizes are stored, pixels and delays_ms are null
  no_memory = 5,
};

// Sets up `frames` as `count` frames of width x height, all black, delays
// 0, in one block from `allocate` (the pixels, then the delays at the next
// multiple of 4 bytes).
[[nodiscard]] FramesStatus frames_create(MonoFrames* frames, std::int32_t width,
                                         std::int32_t height, std::int32_t count,
                                         AllocateFn allocate);

// Frame `index` (from 0) as a MonoBitmap whose pixels point into the
// frames' block: a view, which the frames still own (never release it);
// every field 0 for a null record, one without a block, or an index
// outside 0 to count - 1.
MonoBitmap frames_at(const MonoFrames* frames, std::int32_t index);

// Hands the block to `release` (as bitmap_release does a record's) and
// sets pixels and delays_ms to null; the sizes stay.
[[nodiscard]] ReleaseStatus frames_release(MonoFrames* frames, ReleaseFn release);

// Writes the frames in `options.format`, as format_write writes one
// picture but for these:
//   pbm, plain_pbm  the pictures one after another, as netpbm writes
//                   several (the delays are not kept);
//   c_header        NAME_FRAMES, NAME_WIDTH, NAME_HEIGHT,
//                   "static const uint32_t NAME_DELAYS_MS[NAME_FRAMES]" and
//                   the frames one after another in NAME, frame f from
//                   byte f * sizeof NAME / NAME_FRAMES (all in flash on AVR);
//   micropython     WIDTH, HEIGHT, FORMAT, DELAYS_MS (a tuple of ints) and
//                   FRAMES, a tuple of bytes objects, one a frame.
// With options.planes, the two frames are the planes of a three-colour
// panel, frame 0 the black ink and frame 1 the colour's (red or yellow):
// in each, as in every picture here, a clear pixel of the record is ink and
// is written as a set bit; a pixel is ink in one plane at most. Written as
//   c_header        NAME_WIDTH, NAME_HEIGHT and "static const uint8_t
//                   NAME_BLACK[]" and "NAME_COLOR[]" (in flash on AVR);
//   micropython     WIDTH, HEIGHT, FORMAT, BLACK and COLOR.
// Answers as format_write, and one_picture for xbm and lvgl (checked after
// bad_format; with options.planes for pbm and plain_pbm too); bad_sizes
// when the fields disagree (count below 1 included), and with
// options.planes for a count other than 2 or a pixel that is ink in both
// (with options.inverted, a pixel set in both records).
[[nodiscard]] FormatWriteStatus format_write_frames(const MonoFrames* frames,
                                                    const FormatOptions& options,
                                                    std::FILE* stream);

// The number of bytes format_write_frames writes, or 0 where it refuses.
std::size_t format_frames_size(const MonoFrames* frames, const FormatOptions& options);

// The same bytes at `out`, as format_write_bytes.
[[nodiscard]] FormatWriteStatus format_write_frames_bytes(const MonoFrames* frames,
                                                          const FormatOptions& options,
                                                          std::uint8_t* out, std::size_t capacity);


// Reads frames in `format` (pbm: one PBM after another, P1 or P4, up to
// the end, delays 0; c_header and micropython: as format_write_frames
// writes them, with what format_read takes by hand) from the `size` bytes
// at `data` into `frames`, taking the block from `allocate` once the sides
// and count are known (PBM: two passes, the first counting and checking
// the images, the second filling the frames). Answers as format_read_bytes,
// and: bad_size for no frames or more than max_frames; sides_differ for a
// PBM image whose sides are not the first's; not_format for a single
// picture's header or module (read it with format_read); bad_format for
// xbm and lvgl. On a status after the block was taken, the record keeps it
// for the caller to give back (frames_release); before, the record is all
// 0. `details` as format_read's, of the first image or the fault.
[[nodiscard]] FormatReadStatus format_read_frames_bytes(MonoFrames* frames, OneBitFormat format,
                                                        const std::uint8_t* data, std::size_t size,
                                                        AllocateFn allocate,
                                                        std::int32_t max_side = WBMP_MAX_SIDE,
                                                        std::int32_t max_frames = 10000,
                                                        FormatDetails* details = nullptr);

// ---------------------------------------------------------------------------
// The table of targets
//
// Every file the family writes is one row of one table: the name a caller
// chooses it by, the suffix of its files, which module writes it (and reads
// it back), the format and layout written, which choices it leaves to the
// caller, and words for a list. The generic targets come first (wbmp, text,
// pbm, plain-pbm, xbm, c, micropython), then the presets, each named after
// the drawing call or library that takes its bytes and fixing the format
// and the layout. The rows are plain data (C strings and ints), static,
// never to be freed or changed, in the same order in every build, so that
// a program's list, its choice by suffix and a web page's saves are made
// from them.

// Which module writes a target's file and reads it back.
enum class TargetCodec : int {
  wbmp = 0,     // <pixquill/image.h>: wbmp_write, wbmp_read
  text = 1,     // <pixquill/picture.h>: the text picture, picture_write, picture_read
  formats = 2,  // this module: format_write and format_read with the row's format
};

// Bits of Target::takes: the choices a target leaves to the caller.
// layout: FormatOptions::layout may differ from the row's (else the row's
// layout is the one written). name: FormatOptions::name names the file's
// identifiers (xbm, c and the presets of C: required; micropython: shown
// in its leading comment when given).
inline constexpr std::uint32_t TARGET_TAKES_LAYOUT = 1u << 0;
inline constexpr std::uint32_t TARGET_TAKES_NAME = 1u << 1;
// A preset: chosen by its name, never by a suffix (its suffix is shared
// with a generic target or is the preset's alone, as lvgl's ".c").
inline constexpr std::uint32_t TARGET_PRESET = 1u << 2;
// frames: format_write_frames writes several pictures in it (PBM, the C
// header, the module). planes: format_write_frames writes the two planes
// of a three-colour panel in it (the C header, the module).
inline constexpr std::uint32_t TARGET_TAKES_FRAMES = 1u << 3;
inline constexpr std::uint32_t TARGET_TAKES_PLANES = 1u << 4;

struct Target {
  const char* name;       // "wbmp", "plain-pbm", "adafruit-gfx": lowercase, digits, "-"
  const char* suffix;     // the files' suffix with its dot: ".wbmp", ".h"
  TargetCodec codec;      // which module writes and reads it
  OneBitFormat format;    // codec formats: the format written; else none
  BitLayout layout;       // codec formats: the layout written (or the default when
                          // takes has TARGET_TAKES_LAYOUT); else horizontal
  std::uint32_t takes;    // TARGET_* bits
  const char* summary;    // what the file is, a short lowercase phrase
  const char* taken_by;   // presets: the calls that take the bytes; else ""
};

// The number of rows.
std::size_t target_count();

// Row `index` (from 0, below target_count()), or null beyond the table.
const Target* target_at(std::size_t index);

// The row named `name` (exactly as Target::name spells it), or null for a
// null or unknown name.
const Target* target_find(const char* name);

// The generic row whose suffix ends `file_name` (a whole file name or path,
// or a suffix alone, ".pbm"), ASCII letters compared in either case:
// "logo.PBM" -> pbm, "icons/a.h" -> c, "a.py" -> micropython, "a.txt" ->
// text. Presets are never answered. Null for a null name, a name without
// a suffix, or a suffix no generic row has (".c", ".png").
const Target* target_from_suffix(const char* file_name);

// The options that write `target`'s format: its format, its layout (or
// `layout` when it takes one: the caller's choice), and `name`. For a
// target of another codec (wbmp, text) the format is none, which the
// writers refuse.
inline FormatOptions target_options(const Target& target, BitLayout layout, const char* name) {
  const bool chosen = (target.takes & TARGET_TAKES_LAYOUT) != 0;
  return FormatOptions{target.format, chosen ? layout : target.layout, name};
}

// The words for a status, as for the statuses of <pixquill/image.h>: a
// short lowercase phrase, never null, different for each value of its
// enumeration, "unknown status" for a number that is none of them. Static
// text, never to be freed.
const char* status_words(FormatReadStatus status);
const char* status_words(FormatWriteStatus status);
const char* status_words(FormatNameStatus status);
const char* status_words(FramesStatus status);

}  // namespace pixquill

#endif  // PIXQUILL_FORMATS_H
