// End to end, pixconvert: each row runs the program in a fresh directory
// and names what it prints, its status and the files it writes. Every start
// publishes the page as cv.html. The one-bit answers for grey and colour
// pictures are Pillow's (tests/pixconvert_oracle_test.py holds them to it
// at length); these rows hold the command: formats both ways, options,
// "-", messages and statuses.
#include <string>
#include <vector>

#include "tests/e2e_family.h"
#include "tests/e2e_harness.h"

namespace {

using e2e::bytes;
using e2e::Case;
using e2e::kBanner;
using e2e::kCantWriteCv;
using e2e::kDirectory;
using e2e::kStandardInput;
using e2e::kUnchanged;
using e2e::Start;
using e2e::text;

// A 4 x 2 grey PNG (Pillow's), samples 0 100 200 255 / 255 128 127 0.
const std::string kPng(
    "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00"
    "\x02\x08\x00\x00\x00\x00\x5A\xC3\x22\xBF\x00\x00\x00\x12\x49\x44\x41\x54\x78\xDA\x63\x60\x48"
    "\x39\xF1\x9F\xE9\xBF\xCC\x76\x46\x00\x14\x65\x04\x01\x41\xCD\x94\x40\x00\x00\x00\x00\x49\x45"
    "\x4E\x44\xAE\x42\x60\x82",
    75);
// 3 x 2 grey, black at the top left, with an eXIf chunk saying orientation 6
// (Pillow's: Image.new('L', (3, 2)) saved with that Exif).
const std::string kOrientation6Png(
    "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x03\x00\x00\x00"
    "\x02\x08\x00\x00\x00\x00\xB8\x1F\x39\xC6\x00\x00\x00\x1A\x65\x58\x49\x66\x4D\x4D\x00\x2A\x00"
    "\x00\x00\x08\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00\x00\x00\x00\x00\xD6\x67"
    "\x4B\x69\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9C\x63\x64\xF8\xCF\xC0\xF4\x9F\x81\x01\x00\x09"
    "\x0F\x02\x02\xAD\x26\x99\xD2\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82",
    111);
// Two frames of 3 x 1 grey (Pillow's save_all): black at the left, then
// black at the right.
const std::string kTwoFrameGif(
    "\x47\x49\x46\x38\x39\x61\x03\x00\x01\x00\x81\x00\x00\x00\x00\x00\xFF\xFF\xFF\x00\x00\x00\x00"
    "\x00\x00\x21\xFF\x0B\x4E\x45\x54\x53\x43\x41\x50\x45\x32\x2E\x30\x03\x01\x00\x00\x00\x21\xF9"
    "\x04\x00\x0A\x00\x00\x00\x2C\x00\x00\x00\x00\x03\x00\x01\x00\x00\x08\x06\x00\x01\x04\x08\x10"
    "\x10\x00\x21\xF9\x04\x00\x0A\x00\x00\x00\x2C\x00\x00\x00\x00\x03\x00\x01\x00\x81\x00\x00\x00"
    "\xFF\xFF\xFF\x00\x00\x00\x00\x00\x00\x08\x06\x00\x03\x04\x00\x10\x10\x00\x3B",
    111);
// Its one bit, by threshold and by Pillow's convert('1') alike: white where
// the grey is 128 or more (set bits in WBMP).
const std::string kWbmp = bytes({0, 0, 4, 2, 0x30, 0xC0});
const std::string kText = "##..\n..##\n";
// PBM's set bit is black.
const std::string kPbm = std::string("P4\n4 2\n") + bytes({0xC0, 0x30});

const std::string kUsageLine = "usage: pixconvert [OPTIONS] SRC DEST (pixconvert --help tells more)\n";
std::string usage_error(const std::string& what) { return text("pixconvert: " + what + "\n" + kUsageLine); }
std::string failure(const std::string& what) { return text("pixconvert: " + what + "\n"); }
const std::string kNotAPicture =
    "not a PNG, JPEG, GIF, BMP, netpbm, WBMP, XBM or text picture";

// --help: the options, then the table of targets, a line a row.
const std::string kHelp =
    "usage: pixconvert [OPTIONS] SRC DEST\n"
    "\n"
    "Turns a picture (PNG, JPEG, GIF, BMP, netpbm, WBMP, XBM, text picture, or\n"
    "the C header and MicroPython module it writes) into a one-bit picture.\n"
    "DEST's suffix names its format (below); \"-\" is standard input or output\n"
    "(then --to or --for is required).\n"
    "\n"
    "  --fit WxH            scale down, never up, to fit within W x H\n"
    "  --size WxH           scale to exactly W x H\n"
    "  --canvas WxH         exactly W x H: scaled up or down to fit, centred on\n"
    "                       the background\n"
    "  --rotate DEGREES     90, 180 or 270, clockwise, before any scaling\n"
    "  --ignore-orientation keep the stored pixel order (a photo is otherwise\n"
    "                       turned upright by its EXIF orientation)\n"
    "  --frame N            picture N, from 1, of a GIF or a netpbm file of several\n"
    "  --frames             every picture, into .pbm, .h or .py\n"
    "  --palette COLOURS    black-white-red or black-white-yellow: two planes,\n"
    "                       black and the colour, into .h or .py\n"
    "  --dither METHOD      floyd-steinberg (default), atkinson, bayer, threshold\n"
    "  --threshold N        0-255, for --dither threshold (default 128)\n"
    "  --invert             swap black and white (with --palette, in both planes)\n"
    "  --background COLOUR  white (default) or black, under transparent pixels\n"
    "  --to FORMAT          a format below, whatever DEST's suffix\n"
    "  --for PRESET         a preset below: the format and layout its call takes\n"
    "  --layout LAYOUT      horizontal (default), vertical, horizontal-lsb\n"
    "  --name IDENT         the identifier in the file (default: from DEST)\n"
    "  --max-memory MB      the most a conversion may use (default 256)\n"
    "  --help (-h), --version\n"
    "\n"
    "Formats (--to), DEST's suffix choosing the first of its own:\n"
    "  wbmp         .wbmp  WBMP type 0, a set bit white\n"
    "  text         .txt   text picture, \".\" white and \"#\" black, a line a row\n"
    "  pbm          .pbm   netpbm PBM, raw (P4)\n"
    "  plain-pbm    .pbm   netpbm PBM, plain (P1)\n"
    "  xbm          .xbm   X11 bitmap, static unsigned char NAME_bits[]\n"
    "  c            .h     C header, const uint8_t NAME[] in the layout chosen, in flash on AVR\n"
    "  micropython  .py    MicroPython module for framebuf, in the layout chosen\n"
    "Presets (--for), each named after what draws its bytes:\n"
    "  adafruit-gfx          .h   Adafruit_GFX drawBitmap (and GxEPD2, which draws through it)\n"
    "  adafruit-gfx-xbitmap  .h   Adafruit_GFX drawXBitmap\n"
    "  u8g2                  .h   u8g2 drawXBMP (drawXBM off AVR)\n"
    "  ssd1306               .h   SSD1306/SH1106 page buffer (128 x 64: the whole 1024-byte buffer)\n"
    "  framebuf-hlsb         .py  MicroPython framebuf.MONO_HLSB\n"
    "  framebuf-vlsb         .py  MicroPython framebuf.MONO_VLSB\n"
    "  framebuf-hmsb         .py  MicroPython framebuf.MONO_HMSB\n"
    "  lvgl                  .c   LVGL 9 lv_image_set_src(image, &NAME)\n"
    "A set bit is a drawn pixel: where drawn means lit (an OLED), a photo wants\n"
    "--invert. man pixconvert tells the rest: the bit order of each layout, the\n"
    "dithering, the messages.\n";

// The picture above as the SSD1306 page buffer: one byte a column, the top
// row in bit 0, a set bit black ("##.." over "..##").
const std::string kSsd1306 =
    "/* oled: 4 x 2 pixels, layout vertical:\n"
    "   pages of 8 rows top first, one byte per column left first, the\n"
    "   page's top row in the least significant bit, the height padded\n"
    "   to 8 (SSD1306/SH1106 page buffer, framebuf.MONO_VLSB).\n"
    "   A set bit is a black pixel. */\n"
    "#ifndef oled_H_INCLUDED\n"
    "#define oled_H_INCLUDED\n"
    "\n"
    "#include <stdint.h>\n"
    "\n"
    "/* On AVR the bytes stay in flash: read them with pgm_read_byte. */\n"
    "#if defined(__AVR__)\n"
    "#include <avr/pgmspace.h>\n"
    "#define oled_PROGMEM PROGMEM\n"
    "#else\n"
    "#define oled_PROGMEM\n"
    "#endif\n"
    "\n"
    "#define oled_WIDTH 4\n"
    "#define oled_HEIGHT 2\n"
    "\n"
    "static const uint8_t oled[] oled_PROGMEM = {\n"
    "    0x01, 0x01, 0x02, 0x02,\n"
    "};\n"
    "\n"
    "#endif /* oled_H_INCLUDED */\n";

// clang-format off
std::vector<Case> cases() {
  // 1001 x 1 white pixels: one more than the destination may have.
  const std::string wide = "P4\n1001 1\n" + std::string(126, '\0');
  std::string fitted = bytes({0, 0, 0x87, 0x68, 1}) + std::string(125, '\xFF');
  return {
    // sources by content, destinations by suffix
    {"png_to_wbmp", {"in.png", "out.wbmp"}, {{"in.png", kPng}}, kBanner, "", 0, {{"out.wbmp", kWbmp}}},
    {"png_to_text", {"in.png", "out.txt"}, {{"in.png", kPng}}, kBanner, "", 0, {{"out.txt", text(kText)}}},
    {"png_to_pbm", {"in.png", "out.pbm"}, {{"in.png", kPng}}, kBanner, "", 0, {{"out.pbm", kPbm}}},
    {"png_named_jpg", {"in.jpg", "out.wbmp"}, {{"in.jpg", kPng}}, kBanner, "", 0, {{"out.wbmp", kWbmp}}},
    {"threshold_200", {"in.png", "out.txt", "--threshold", "200"}, {{"in.png", kPng}}, kBanner, "", 0,
     {{"out.txt", text("##..\n.###\n")}}},
    {"invert", {"in.png", "out.txt", "--invert"}, {{"in.png", kPng}}, kBanner, "", 0, {{"out.txt", text("..##\n##..\n")}}},
    {"plain_pgm", {"in.pgm", "out.txt"}, {{"in.pgm", "P2\n4 2\n255\n0 100 200 255\n255 128 127 0\n"}}, kBanner, "", 0,
     {{"out.txt", text(kText)}}},
    // one-bit sources keep their bits
    {"text_to_pbm", {"in.txt", "out.pbm"}, {{"in.txt", kText}}, kBanner, "", 0, {{"out.pbm", kPbm}}},
    {"wbmp_to_text", {"in.wbmp", "out.txt"}, {{"in.wbmp", kWbmp}}, kBanner, "", 0, {{"out.txt", text(kText)}}},
    {"plain_pbm_to_wbmp", {"in.pbm", "out.wbmp"}, {{"in.pbm", "P1\n4 2\n1100\n0011\n"}}, kBanner, "", 0, {{"out.wbmp", kWbmp}}},
    // XBM as netpbm's pbmtoxbm writes it: the least significant bit leftmost, set is black
    {"xbm_to_wbmp", {"in.xbm", "out.wbmp"},
     {{"in.xbm", "#define noname_width 4\n#define noname_height 2\nstatic char noname_bits[] = {\n 0x03,0x0c};\n"}},
     kBanner, "", 0, {{"out.wbmp", kWbmp}}},
    // a comment straight after PBM's magic number, as netpbm reads it
    {"pbm_comment_after_magic", {"in.pbm", "out.txt"}, {{"in.pbm", std::string("P4#c\n3 2\n") + bytes({0x00, 0xE0})}}, kBanner, "", 0,
     {{"out.txt", text("...\n###\n")}}},
    // scaling: an integer upscale repeats pixels; --fit keeps the aspect ratio, rounded
    {"size_doubles", {"in.png", "out.txt", "--size", "8x4", "--dither", "threshold"}, {{"in.png", kPng}}, kBanner, "", 0,
     {{"out.txt", text("####....\n####....\n....####\n....####\n")}}},
    {"fit_the_limit", {"wide.pbm", "out.wbmp", "--fit", "1000x1000"}, {{"wide.pbm", wide}}, kBanner, "", 0, {{"out.wbmp", fitted}}},
    {"fit_never_enlarges", {"in.png", "out.wbmp", "--fit=64x64"}, {{"in.png", kPng}}, kBanner, "", 0, {{"out.wbmp", kWbmp}}},
    // a canvas: doubled to fit 8 x 8, centred, the margin white
    {"canvas", {"in.png", "out.txt", "--canvas", "8x8", "--dither", "threshold"}, {{"in.png", kPng}}, kBanner, "", 0,
     {{"out.txt", text("........\n........\n####....\n####....\n....####\n....####\n........\n........\n")}}},
    // a quarter turn clockwise: the left column becomes the top row
    {"rotate_90", {"in.png", "out.txt", "--rotate", "90", "--dither", "threshold"}, {{"in.png", kPng}}, kBanner, "", 0,
     {{"out.txt", text(".#\n.#\n#.\n#.\n")}}},
    // turned upright as Pillow's ImageOps.exif_transpose turns it, unless asked not to
    {"exif_orientation", {"photo.png", "out.txt"}, {{"photo.png", kOrientation6Png}}, kBanner, "", 0,
     {{"out.txt", text(".#\n..\n..\n")}}},
    // the frames as Pillow's ImageSequence gives them; the first without --frame, with a note
    {"first_frame", {"anim.gif", "out.txt"}, {{"anim.gif", kTwoFrameGif}}, kBanner,
     failure("anim.gif: 2 frames; the first is taken (--frames for all)"), 0, {{"out.txt", text("#..\n")}}},
    {"first_frame_asked", {"anim.gif", "out.txt", "--frame", "1"}, {{"anim.gif", kTwoFrameGif}}, kBanner, "", 0,
     {{"out.txt", text("#..\n")}}},
    // every frame: PBM's one after another, as netpbm writes several (a set bit black)
    {"frames_into_pbm", {"anim.gif", "out.pbm", "--frames"}, {{"anim.gif", kTwoFrameGif}}, kBanner, "", 0,
     {{"out.pbm", "P4\n3 1\n" + bytes({0x80}) + "P4\n3 1\n" + bytes({0x20})}}},
    {"frames_into_wbmp", {"anim.gif", "out.wbmp", "--frames"}, {{"anim.gif", kTwoFrameGif}}, kBanner,
     usage_error("--frames is for .pbm, .h and .py destinations; --frame N takes one picture"), 2, {}},
    {"frames_and_frame", {"anim.gif", "out.h", "--frames", "--frame", "2"}, {{"anim.gif", kTwoFrameGif}}, kBanner,
     usage_error("--frames and --frame: one or the other"), 2, {}},
    {"frames_and_palette", {"anim.gif", "out.h", "--frames", "--palette", "black-white-red"}, {{"anim.gif", kTwoFrameGif}},
     kBanner, usage_error("--frames and --palette: one or the other"), 2, {}},
    {"second_frame", {"anim.gif", "out.txt", "--frame", "2"}, {{"anim.gif", kTwoFrameGif}}, kBanner, "", 0,
     {{"out.txt", text("..#\n")}}},
    {"no_third_frame", {"anim.gif", "out.txt", "--frame=3"}, {{"anim.gif", kTwoFrameGif}}, kBanner,
     failure("anim.gif: no frame 3: the GIF holds 2"), 1, {}},
    {"frame_zero", {"anim.gif", "out.txt", "--frame", "0"}, {{"anim.gif", kTwoFrameGif}}, kBanner,
     usage_error("--frame 0: not a number from 1"), 2, {}},
    {"ignore_orientation", {"photo.png", "out.txt", "--ignore-orientation"}, {{"photo.png", kOrientation6Png}}, kBanner, "", 0,
     {{"out.txt", text("#..\n...\n")}}},
    // a preset: the format and the layout of the call that takes the bytes
    {"for_ssd1306", {"--for", "ssd1306", "in.png", "oled.h"}, {{"in.png", kPng}}, kBanner, "", 0, {{"oled.h", kSsd1306}}},
    // "-" both ways; standard output then carries the picture alone
    {"pipe_in_pipe_out", {"-", "-", "--to", "wbmp"}, {{kStandardInput, kPng}}, kWbmp, kBanner, 0, {}, Start::output_pipe},
    {"stdin_to_file", {"-", "out.pbm"}, {{kStandardInput, kPng}}, kBanner, "", 0, {{"out.pbm", kPbm}}},
    {"file_to_stdout_text", {"in.png", "-", "--to", "text"}, {{"in.png", kPng}}, text(kText), kBanner, 0, {}},
    // bad sources: the message, status 1, the destination untouched
    {"cut_short", {"icon.png", "out.wbmp"}, {{"icon.png", kPng.substr(0, 50)}, {"out.wbmp", "keep"}}, kBanner,
     failure("icon.png: cut short after 50 bytes"), 1, {}},
    {"not_a_picture", {"logo.png", "out.wbmp"}, {{"logo.png", "GIF8"}, {"out.wbmp", "keep"}}, kBanner,
     failure("logo.png: " + kNotAPicture), 1, {}},
    // an XBM told as an XBM, whatever is wrong with it
    {"xbm_negative_width", {"in.xbm", "out.wbmp"},
     {{"in.xbm", "#define a_width -8\n#define a_height 1\nstatic char a_bits[] = {0};\n"}}, kBanner,
     failure("in.xbm: not a sound XBM: width or height out of range"), 1, {}},
    // a text picture's fault where quillpix finds it, line and column
    {"hash_then_a_million_line_ends", {"tall.txt", "out.wbmp"}, {{"tall.txt", std::string("#").append(1000000, '\n')}}, kBanner,
     failure("tall.txt: bad text picture, line 2 column 1: empty line"), 1, {}},
    {"too_large", {"wide.pbm", "out.wbmp"}, {{"wide.pbm", wide}}, kBanner,
     failure("wide.pbm: 1001 x 1 pixels, more than 1000 x 1000; add --fit 1000x1000"), 1, {}},
    {"size_too_large", {"in.png", "out.wbmp", "--size", "1001x2"}, {{"in.png", kPng}}, kBanner,
     failure("in.png: --size 1001x2 is more than 1000 x 1000"), 1, {}},
    {"bad_stdin_leaves_stdout_empty", {"-", "-", "--to", "pbm"}, {{kStandardInput, "P4\n4 2\n"}}, "",
     kBanner + failure("-: cut short after 7 bytes"), 1, {}, Start::output_pipe},
    // the source's trouble said for what it is
    {"missing_source", {"nothere.png", "out.wbmp"}, {}, kBanner, failure("nothere.png: does not exist"), 1, {}},
    {"source_is_a_directory", {"sub", "out.wbmp"}, {{"sub", kDirectory}}, kBanner,
     failure("sub: is a directory, not a picture"), 1, {}},
    {"empty_source", {"logo.png", "out.wbmp"}, {{"logo.png", ""}, {"out.wbmp", "keep"}}, kBanner,
     failure("logo.png: is empty"), 1, {}},
    {"empty_stdin", {"-", "out.wbmp"}, {{kStandardInput, ""}}, kBanner, failure("-: is empty"), 1, {}},
    {"destination_in_missing_directory", {"in.png", "no/out.wbmp"}, {{"in.png", kPng}}, kBanner,
     failure("no/out.wbmp: can't write"), 1, {}},
    {"cv_html_cannot_be_written", {"in.png", "out.wbmp"}, {{"in.png", kPng}, {"cv.html", kDirectory}}, kBanner,
     failure("can't write cv.html"), 1, {{"cv.html", kUnchanged}}},
    // command-line mistakes: status 2
    {"no_arguments", {}, {}, kBanner, usage_error("a source and a destination are needed"), 2, {}},
    // the banner on standard error, where it goes whenever the destination is standard output
    {"stdout_needs_to", {"in.png", "-"}, {{"in.png", kPng}}, "", kBanner +
     usage_error("-: standard output needs --to wbmp|text|pbm|plain-pbm|xbm|c|micropython"), 2, {}},
    {"unknown_suffix", {"in.png", "out.bmp"}, {{"in.png", kPng}}, kBanner,
     usage_error("out.bmp: no format goes by that suffix (.wbmp .txt .pbm .xbm .h .py); add --to"), 2, {}},
    {"unknown_dither", {"in.png", "out.wbmp", "--dither", "random"}, {{"in.png", kPng}}, kBanner,
     usage_error("--dither random: not floyd-steinberg, atkinson, bayer or threshold"), 2, {}},
    {"threshold_out_of_range", {"in.png", "out.wbmp", "--threshold", "256"}, {{"in.png", kPng}}, kBanner,
     usage_error("--threshold 256: not a number 0 to 255"), 2, {}},
    {"fit_and_size", {"in.png", "out.wbmp", "--fit", "8x8", "--size", "8x8"}, {{"in.png", kPng}}, kBanner,
     usage_error("--fit and --size: one or the other"), 2, {}},
    {"size_and_canvas", {"in.png", "out.wbmp", "--size=8x8", "--canvas=8x8"}, {{"in.png", kPng}}, kBanner,
     usage_error("--size and --canvas: one or the other"), 2, {}},
    {"rotate_by_45", {"in.png", "out.wbmp", "--rotate", "45"}, {{"in.png", kPng}}, kBanner,
     usage_error("--rotate 45: not 90, 180 or 270"), 2, {}},
    {"max_memory_zero", {"in.png", "out.wbmp", "--max-memory", "0"}, {{"in.png", kPng}}, kBanner,
     usage_error("--max-memory 0: not a number of MB from 1 to 4095"), 2, {}},
    {"bad_sides", {"in.png", "out.wbmp", "--fit", "128X64"}, {{"in.png", kPng}}, kBanner,
     usage_error("--fit 128X64: not WxH (two numbers 1 to 16384, as 128x64)"), 2, {}},
    {"layout_for_wbmp", {"in.png", "out.wbmp", "--layout", "vertical"}, {{"in.png", kPng}}, kBanner,
     usage_error("--layout is for .h and .py destinations"), 2, {}},
    {"unknown_option", {"in.png", "out.wbmp", "--colour"}, {{"in.png", kPng}}, kBanner,
     usage_error("--colour: no such option"), 2, {}},
    // a name that starts with "-" follows "--"; without it, it is taken for an option
    {"dash_dash_before_a_name", {"--", "-in.png", "-out.txt"}, {{"-in.png", kPng}}, kBanner, "", 0,
     {{"-out.txt", text(kText)}}},
    {"name_like_an_option", {"-in.png", "out.txt"}, {{"-in.png", kPng}}, kBanner,
     usage_error("-in.png: no such option; put -- before a name that starts with -"), 2, {}},
    {"flag_given_a_value", {"in.png", "out.txt", "--invert=yes"}, {{"in.png", kPng}}, kBanner,
     usage_error("--invert: takes no value"), 2, {}},
    {"value_missing", {"in.png", "out.txt", "--fit"}, {{"in.png", kPng}}, kBanner,
     usage_error("--fit: needs a value"), 2, {}},
    // a preset refuses what disagrees with it, naming both
    {"for_and_suffix_disagree", {"--for", "ssd1306", "in.png", "oled.py"}, {{"in.png", kPng}}, kBanner,
     usage_error("--for ssd1306 and oled.py disagree: ssd1306 writes .h"), 2, {}},
    {"for_and_layout_disagree", {"--for", "ssd1306", "--layout", "horizontal", "in.png", "oled.h"}, {{"in.png", kPng}}, kBanner,
     usage_error("--for ssd1306 and --layout horizontal disagree: ssd1306 lays the bytes out vertical"), 2, {}},
    {"for_and_to_disagree", {"--for=framebuf-vlsb", "--to=pbm", "in.png", "-"}, {{"in.png", kPng}}, "", kBanner +
     usage_error("--for framebuf-vlsb and --to pbm disagree: framebuf-vlsb writes .py"), 2, {}},
    {"lvgl_into_a_header", {"--for", "lvgl", "in.png", "logo.h"}, {{"in.png", kPng}}, kBanner,
     usage_error("--for lvgl and logo.h disagree: lvgl writes .c"), 2, {}},
    {"unknown_preset", {"--for", "oled", "in.png", "out.h"}, {{"in.png", kPng}}, kBanner,
     usage_error("--for oled: not adafruit-gfx, adafruit-gfx-xbitmap, u8g2, ssd1306, framebuf-hlsb, framebuf-vlsb, framebuf-hmsb or lvgl"), 2, {}},
    {"preset_given_to_to", {"--to", "u8g2", "in.png", "out.h"}, {{"in.png", kPng}}, kBanner,
     usage_error("--to u8g2: a preset; say --for u8g2"), 2, {}},
    {"format_given_to_for", {"--for", "pbm", "in.png", "out.pbm"}, {{"in.png", kPng}}, kBanner,
     usage_error("--for pbm: a format; say --to pbm"), 2, {}},
    // three colours: two planes, which the one-picture files have no room for (checked
    // before the source is read: it is missing here); Pillow's quantize defines the
    // planes (tests/pixconvert_frames_test.py)
    {"palette_into_pbm", {"nothere.png", "out.pbm", "--palette", "black-white-red"}, {}, kBanner,
     usage_error("--palette is for .h and .py destinations"), 2, {}},
    {"palette_into_lvgl", {"--for", "lvgl", "--palette=black-white-yellow", "nothere.png", "out.c"}, {}, kBanner,
     usage_error("--palette is for .h and .py destinations"), 2, {}},
    {"palette_atkinson", {"in.png", "out.h", "--palette", "black-white-red", "--dither", "atkinson"}, {{"in.png", kPng}},
     kBanner, usage_error("--dither atkinson and --palette: a palette takes floyd-steinberg or threshold"), 2, {}},
    {"palette_unknown", {"in.png", "out.h", "--palette", "black-white-blue"}, {{"in.png", kPng}}, kBanner,
     usage_error("--palette black-white-blue: not black-white-red or black-white-yellow"), 2, {}},
    // a name that would not compile: a <stdint.h> typedef
    {"name_taken_by_stdint", {"in.png", "out.h", "--name", "int16_t"}, {{"in.png", kPng}}, kBanner,
     usage_error("--name int16_t: name already taken by the C library or the compiler (a <stdint.h>, "
                 "<stddef.h> or <stdio.h> name, main, std, or a predefined macro such as linux)"), 2, {}},
    // PBM holds no identifier
    {"name_for_pbm", {"in.png", "out.pbm", "--name", "logo"}, {{"in.png", kPng}}, kBanner,
     usage_error("--name is for .xbm, .h and .py destinations"), 2, {}},
    {"three_names", {"in.png", "out.wbmp", "x"}, {{"in.png", kPng}}, kBanner,
     usage_error("x: one source and one destination only"), 2, {}},
    // --version and --help answer on standard output, the banner on standard error
    {"version", {"--version"}, {}, text("pixconvert " PIXQUILL_VERSION "\n"), kBanner, 0, {}},
    {"help", {"--help"}, {}, text(kHelp), kBanner, 0, {}},
    {"help_short", {"-h"}, {}, text(kHelp), kBanner, 0, {}},
    {"help_given_a_value", {"--help=all"}, {}, kBanner, usage_error("--help: takes no value"), 2, {}},
  };
}
// clang-format on

const e2e::Program& pixconvert() {
  static const e2e::Program program{
      "PIXCONVERT_EXE", PIXCONVERT_DEFAULT_EXE, {{"cv.html", text(read_file(PIXQUILL_CV_HTML))}}};
  return program;
}

E2E_TABLE(PixconvertEndToEnd, pixconvert, cases);

}  // namespace
