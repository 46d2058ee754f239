// pixquill convert module: any picture into a one-bit image.
//
// One call, convert_bytes (or convert_read from a stream), takes a source
// picture and the options and answers the MonoBitmap the programs and the
// page write out; writing it into a target format is <pixquill/image.h>'s,
// <pixquill/picture.h>'s or <pixquill/formats.h>'s. The steps, in this
// order:
//
//   1. Recognise the source by its content (never by a name): PNG, JPEG,
//      GIF, BMP, netpbm (PBM, PGM, PPM, PAM; raw and plain), WBMP, XBM, a
//      text picture, and the C header and MicroPython module the formats
//      module writes.
//   2. Read its sides from its header, before any pixel is decoded, and
//      refuse sides beyond max_source_side, or a result beyond max_side.
//      The sides counted are those once turned (step 4).
//   3. Decode it row by row. A one-bit source (PBM, WBMP, text picture,
//      XBM, C, MicroPython) gives its bits; any other gives 8-bit channels.
//      BMP is decoded by stb_image (Debian's libstb-dev), which holds the
//      whole picture: no library of the field reads it row by row better.
//   4. Grey: a grey source keeps its grey; a colour pixel's is
//      (R*299 + G*587 + B*114) / 1000 truncated, as Pillow's convert('1')
//      of an RGB picture takes it; then composited over the background:
//      (Y*A + B*(255-A) + 127) / 255 with B = 255 for white, 0 for black.
//   5. Turn: the EXIF orientation (unless ignore_orientation), as Pillow's
//      ImageOps.exif_transpose, then rotate degrees clockwise.
//   6. Scale (Scale::fit, size or canvas): area averaging in integers. Each
//      result pixel is the mean of the source area it covers, every source
//      pixel weighted by the part of it inside, rounded half up, no rounding
//      before the end. An integer upscale therefore repeats pixels. For a
//      canvas the picture is then placed on the background.
//   7. One bit, by the chosen Dither; a one-bit source that is not scaled
//      keeps its bits, one that is scaled goes through threshold.
//   8. Invert, when asked: every pixel, padding bits kept.
//
// The rows flow through these steps one at a time: a call's storage grows
// with the source's width and the result, not with the source's height or
// its bytes (a turned picture is held once, scaled, at the result's size;
// a BMP whole; a one-bit source, small as its bits, is read whole).
//
// The result's set bit is white, as everywhere in MonoBitmap.
//
// Conventions as in <pixquill/image.h>: plain records and free functions in
// namespace pixquill, statuses whose values never change (new ones only at
// the end) with words for each, pixel blocks only from the caller's
// AllocateFn, limits per call, nothing printed, opened or closed, no
// exceptions. The working storage (the decoder's included) comes from the
// same AllocateFn and goes back through the ReleaseFn within the call; it
// is held to max_memory, beyond which the call answers over_budget. (The
// text picture's reader alone keeps its rows on the standard heap while it
// reads, as <pixquill/picture.h> says.) The calls keep no state between
// them and may run on several threads at once. The header compiles as
// C++17.
#ifndef PIXQUILL_CONVERT_H
#define PIXQUILL_CONVERT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "pixquill/formats.h"
#include "pixquill/image.h"

namespace pixquill {

// What a source was recognised as.
enum class SourceFormat : int {
  unknown = 0,
  png = 1,
  jpeg = 2,
  gif = 3,
  bmp = 4,
  pbm = 5,          // P1 or P4
  pgm = 6,          // P2 or P5
  ppm = 7,          // P3 or P6
  pam = 8,          // P7
  wbmp = 9,         // type 0
  xbm = 10,
  picture = 11,     // the text picture
  c_header = 12,    // as the formats module writes it
  micropython = 13, // as the formats module writes it
};

// How grey becomes one bit.
enum class Dither : int {
  // floyd_steinberg for a grey or colour source (a one-bit source is never
  // dithered)
  automatic = 0,
  // Error diffusion as Pillow's convert('1') does it on a grey image: the
  // error carried in sixteenths, a pixel white when its value with the
  // error is above 128.
  floyd_steinberg = 1,
  // Error diffusion, 1/8 of the error to each of six neighbours (right,
  // right+2, below-left, below, below-right, two below), 1/4 lost; white
  // when the value with the error is 128 or more.
  atkinson = 2,
  // Ordered, by the 8 x 8 Bayer matrix M (values 0 to 63): pixel (x, y) is
  // white when its grey is 4 * M[y % 8][x % 8] + 2 or more.
  bayer = 3,
  // Grey >= threshold is white.
  threshold = 4,
};

// Three-colour e-paper: each pixel white, black or the colour, in two
// planes (ConvertPlanes).
enum class Palette : int {
  none = 0,
  black_white_red = 1,     // white, black, red (255, 0, 0)
  black_white_yellow = 2,  // white, black, yellow (255, 255, 0)
};

// What a transparent pixel becomes before anything else.
enum class Background : int { white = 0, black = 1 };

// How the sides change.
enum class Scale : int {
  none = 0,  // the source's sides
  // Scale down, never up, to fit within scale_width x scale_height keeping
  // the aspect ratio. A source that fits keeps its sides. Otherwise the
  // side that limits gets the asked length and the other one
  // source_other * asked / source_limiting rounded half up, at least 1.
  // When both limit equally (W * source_height == H * source_width) both
  // get the asked lengths.
  fit = 1,
  size = 2,  // exactly scale_width x scale_height, up or down
  // The result is exactly scale_width x scale_height: the picture scaled up
  // or down to the largest size that fits keeping its aspect ratio (sides
  // as for fit), centred (left margin (W - w) / 2 rounded down, top
  // likewise), the margin the background colour.
  canvas = 3,
};

// A source's largest width and height by default.
inline constexpr std::int32_t CONVERT_MAX_SOURCE_SIDE = 16384;

// The most bytes convert_read takes from a stream by default.
inline constexpr std::size_t CONVERT_MAX_SOURCE_BYTES = std::size_t{256} << 20;

// The working storage one call may take by default (256 MiB).
inline constexpr std::size_t CONVERT_MAX_MEMORY = std::size_t{256} << 20;

// What to do. The defaults are the programs' defaults; a caller sets the
// fields it wants after default construction.
struct ConvertOptions {
  Scale scale = Scale::none;
  std::int32_t scale_width = 0;   // for fit, size and canvas: 1 to max_side
  std::int32_t scale_height = 0;  // for fit, size and canvas: 1 to max_side
  Dither dither = Dither::automatic;
  std::int32_t threshold = 128;  // for Dither::threshold: 0 to 255
  bool invert = false;           // swap black and white at the end
  Background background = Background::white;
  // Sources wider or higher are refused from their header: 1 to 16384.
  std::int32_t max_source_side = CONVERT_MAX_SOURCE_SIDE;
  // Results wider or higher are refused before any pixel is decoded: 1 to
  // 16384 (the programs keep WBMP_MAX_SIDE).
  std::int32_t max_side = WBMP_MAX_SIDE;
  // Degrees clockwise, 0, 90, 180 or 270: applied after the EXIF
  // orientation and before any scaling.
  std::int32_t rotate = 0;
  // true keeps the stored pixel order; false turns a photo as its EXIF
  // orientation (JPEG's APP1, PNG's eXIf) says, as Pillow's
  // ImageOps.exif_transpose does.
  bool ignore_orientation = false;
  // The working storage of one call, every decoder's included (the
  // result's pixel block aside): at least 1 MiB. Beyond it the call
  // answers over_budget, and the report says how much it needed.
  std::size_t max_memory = CONVERT_MAX_MEMORY;
  // For convert_planes_bytes and convert_planes_read (none for the other
  // calls): the colours. Floyd-Steinberg (automatic, floyd_steinberg)
  // diffuses the error in RGB against them exactly as Pillow's
  // convert('RGB').quantize(palette=P, dither=FLOYDSTEINBERG) with P
  // white, black, then the colour; threshold takes the nearest colour
  // (Pillow's dither=NONE); atkinson and bayer are refused.
  Palette palette = Palette::none;
  // Which picture of a source holding several, counted from 1: a GIF's
  // frames composed as Pillow's ImageSequence gives them; the images of a
  // netpbm file one after another (white space between them; anything
  // after an image that starts no other of its kind, P1 or P4 after a PBM,
  // P2, P3, P5, P6 or P7 after the others, ends them, as after a single
  // one); the frames of a C header or MicroPython module the formats
  // module wrote with frames. Any other source holds one.
  std::int32_t frame = 1;
};

// What convert_peek, convert_bytes and convert_read answer: ok, or the
// first fault met.
enum class ConvertStatus : int {
  ok = 0,
  // image is null (convert_bytes, convert_read), report is null
  // (convert_peek), data is null with a size above 0, the stream is null,
  // or allocate or release is null
  no_argument = 1,
  bad_options = 2,    // an option out of its range
  not_a_picture = 3,  // no format this module reads
  truncated = 4,      // the source ends before its picture does
  corrupt = 5,        // the source breaks its format; report->detail says how
  source_too_large = 6,  // the source is wider or higher than max_source_side
  // the result would be wider or higher than max_side (report has its
  // sides): Scale::fit makes it smaller
  too_large = 7,
  no_memory = 8,       // allocate answered null
  // the call needed more working storage than max_memory
  // (report->memory_needed says how much, at least)
  over_budget = 9,
  // a variant of a known format this module does not decode (a 12-bit or
  // arithmetic-coded JPEG, say); report->detail says which
  unsupported = 10,
  read_failed = 11,  // convert_read: the stream reported an error
  // convert_read: the stream holds more than max_source_bytes
  source_too_long = 12,
  // options.frame is beyond the source's last picture (report->frames
  // says how many it holds)
  no_such_frame = 13,
  // convert_frames_bytes, convert_frames_read: the source holds more
  // pictures than max_frames, or a GIF more frames than max_source_side
  // squared pixels hold canvases (report->frames is the limit that
  // applied)
  too_many_frames = 14,
};

// What a call found out about the source, filled in as far as it got (every
// field 0, format unknown and detail "" before that).
struct ConvertReport {
  SourceFormat format;        // what the source was recognised as
  std::int32_t source_width;  // its sides, from its header
  std::int32_t source_height;
  std::int32_t width;  // the result's sides (what they would be, for too_large)
  std::int32_t height;
  std::size_t source_size;  // the source's bytes: for truncated, where it ends
  bool one_bit;             // the source is one-bit: it was not dithered
  // Static words (never null, never to be freed) that say more for corrupt
  // and unsupported, such as "bad zlib header"; "" otherwise.
  const char* detail;
  // For over_budget: the working storage the call would have had in use
  // at the request that was refused (bytes); 0 otherwise.
  std::size_t memory_needed;
  // How many pictures the source holds (1 for a format of one): for ok,
  // and for no_such_frame; for too_many_frames, max_frames; 0 otherwise
  // (convert_peek, which reads no further than the header, leaves it 0).
  // The one-picture calls count the pictures after the one taken without
  // decoding them: a GIF's frames as Pillow's n_frames counts them (each
  // once its image descriptor is read, bytes between blocks passed over,
  // up to the trailer or the file's end), a netpbm file's images whose
  // header is sound and raster whole. A fault met while only counting
  // ends the count there; the picture taken stands.
  std::int32_t frames;
};

// Recognises the `size` bytes at `data` and reads the sides from the
// header, decoding no pixel and allocating nothing: fills `report` (format,
// source sides, result sides, source_size) and answers as convert_bytes
// would as far as that tells (ok, no_argument, bad_options, not_a_picture,
// truncated when even the header is cut short, corrupt, source_too_large,
// too_large). A one-bit format whose sides come only from reading every
// row (the text picture) is read for them.
[[nodiscard]] ConvertStatus convert_peek(const std::uint8_t* data, std::size_t size,
                                         const ConvertOptions& options, ConvertReport* report);

// The whole conversion of the `size` bytes at `data` (the caller's, only
// read) with `options`, into `image`, whose former contents are ignored.
// The pixel block comes from `allocate` and belongs to the record (a
// Bitmap owner built with the matching ReleaseFn gives it back); the
// decoder's working storage comes from `allocate` too and is handed to
// `release` before the call answers. On any answer but ok the record holds
// no pixel block (all fields 0, pixels null). `report` may be null.
// The same bytes and options give the same image on every platform.
[[nodiscard]] ConvertStatus convert_bytes(MonoBitmap* image, const std::uint8_t* data,
                                          std::size_t size, const ConvertOptions& options,
                                          AllocateFn allocate, ReleaseFn release,
                                          ConvertReport* report);

// The same from `stream`, open for binary reading, read as the decoder
// needs it through a 64 KiB buffer of the working storage (never whole;
// a BMP or a one-bit source is held whole in the working storage), at
// most max_source_bytes of it (more answers source_too_long). The stream
// stays the caller's, read up to where the conversion stopped.
[[nodiscard]] ConvertStatus convert_read(MonoBitmap* image, std::FILE* stream,
                                         const ConvertOptions& options, AllocateFn allocate,
                                         ReleaseFn release, ConvertReport* report,
                                         std::size_t max_source_bytes = CONVERT_MAX_SOURCE_BYTES);

// A three-colour picture as two planes of the same sides, each a one-bit
// picture of one ink: in `black` the black pixels are black (clear bits),
// in `color` the pixels of the colour are; every other pixel is white (set)
// in both, and no pixel is black in both. invert inverts both.
struct ConvertPlanes {
  MonoBitmap black;
  MonoBitmap color;
};

// The conversion of convert_bytes (and of convert_read, from a stream)
// with options.palette black_white_red or black_white_yellow (else
// bad_options): the steps up to the canvas in RGB (a grey source as its
// grey in each channel; alpha composited over the background channel by
// channel; each channel scaled alone), then the palette's colours instead
// of one bit. Both blocks come from `allocate` and belong to the records;
// on any answer but ok neither holds one. Answers as convert_bytes.
[[nodiscard]] ConvertStatus convert_planes_bytes(ConvertPlanes* planes, const std::uint8_t* data,
                                                 std::size_t size, const ConvertOptions& options,
                                                 AllocateFn allocate, ReleaseFn release,
                                                 ConvertReport* report);
[[nodiscard]] ConvertStatus convert_planes_read(ConvertPlanes* planes, std::FILE* stream,
                                                const ConvertOptions& options, AllocateFn allocate,
                                                ReleaseFn release, ConvertReport* report,
                                                std::size_t max_source_bytes = CONVERT_MAX_SOURCE_BYTES);

// The most pictures convert_frames_bytes and convert_frames_read take from
// one source by default.
inline constexpr std::int32_t CONVERT_MAX_FRAMES = 10000;

// Every picture of the `size` bytes at `data` (or of `stream`), each
// through the steps of convert_bytes on its own (dithered alone, so that
// frame N here equals convert_bytes with options.frame N; options.frame
// is not read; options.palette must be none), into `frames`
// (<pixquill/formats.h>): the pictures of a source that holds several
// (a GIF's frames composed as Pillow's ImageSequence gives them; the
// images of a netpbm file one after another; the frames of a C header or
// MicroPython module the formats module wrote), else the one picture.
// delays_ms holds each frame's delay in milliseconds as Pillow's
// info['duration'] gives it, 0 where the source gives none.
// The frames' block comes from `allocate` and belongs to the record
// (frames_release gives it back); on any answer but ok the record holds no
// block (all fields 0). The frames made so far count against max_memory
// while the call runs, so that a source of many frames is bounded as any
// other (each frame's own block, from `allocate`, lives only until it is
// copied there). A GIF's every frame is converted on the whole canvas, so
// the frames taken hold at most max_source_side x max_source_side canvas
// pixels together, the most a single source holds: a small file of many
// frames on a large screen takes no longer than any other source. Answers
// as convert_bytes and convert_read (a fault in any frame is the call's),
// too_many_frames beyond max_frames (1 or more, else bad_options) or
// beyond those pixels (a GIF of 1000 x 1000 takes 268 frames with the
// default side), and unsupported, detail "pictures of other sides
// than the first's", for netpbm images whose results differ in sides (a
// canvas or a size makes them one).
[[nodiscard]] ConvertStatus convert_frames_bytes(MonoFrames* frames, const std::uint8_t* data,
                                                 std::size_t size, const ConvertOptions& options,
                                                 AllocateFn allocate, ReleaseFn release,
                                                 ConvertReport* report,
                                                 std::int32_t max_frames = CONVERT_MAX_FRAMES);
[[nodiscard]] ConvertStatus convert_frames_read(MonoFrames* frames, std::FILE* stream,
                                                const ConvertOptions& options, AllocateFn allocate,
                                                ReleaseFn release, ConvertReport* report,
                                                std::int32_t max_frames = CONVERT_MAX_FRAMES,
                                                std::size_t max_source_bytes = CONVERT_MAX_SOURCE_BYTES);

// The words that tell a person what went wrong, the same in every program
// and on the page, without the program's or the file's name, stored with a
// terminating NUL in `out` (256 bytes always suffice), cut to fit
// `capacity`. Answers the length of the whole words (0, storing nothing,
// for ok). `options` are those of the call. For example:
//   too_large      "4000 x 3000 pixels, more than 1000 x 1000"
//   not_a_picture  "not a PNG, JPEG, GIF, BMP, netpbm, WBMP, XBM or text picture"
// The words name no program and no option: advice is the caller's.
//   truncated      "cut short after 812 bytes"
//   over_budget    "a BMP of 4000 x 3000 pixels needs at least 34 MiB of working
//                   storage, more than the 16 MiB allowed"

std::size_t convert_message(ConvertStatus status, const ConvertReport& report,
                            const ConvertOptions& options, char* out, std::size_t capacity);

// The words for a status: a short lowercase phrase, never null,
// "unknown status" for a number that is none of them. Static text.
const char* status_words(ConvertStatus status);

// A format's name as messages show it ("PNG", "JPEG", "PBM", "text
// picture"; "unknown"). Static text.
const char* source_format_name(SourceFormat format);

// The option names the programs and the page use: "floyd-steinberg",
// "atkinson", "bayer", "threshold" ("automatic" for automatic); "white",
// "black". Static text; "unknown" for a number that is none of them.
const char* dither_name(Dither dither);
const char* background_name(Background background);
// "black-white-red", "black-white-yellow" ("none" for none).
const char* palette_name(Palette palette);

// Reads those names back (exact, lowercase); answers false, storing
// nothing, for any other text or a null pointer. "automatic" is not
// accepted: it is the absence of a choice.
[[nodiscard]] bool dither_from_name(const char* name, Dither* dither);
[[nodiscard]] bool background_from_name(const char* name, Background* background);
// "none" is not accepted: it is the absence of a choice.
[[nodiscard]] bool palette_from_name(const char* name, Palette* palette);

// Reads "WxH" (two decimal numbers 1 to 16384 and a lowercase x, nothing
// else) into *width and *height; answers false, storing nothing, otherwise.
[[nodiscard]] bool sides_from_text(const char* text, std::int32_t* width, std::int32_t* height);

}  // namespace pixquill

#endif  // PIXQUILL_CONVERT_H
