// The formats module on its own: the exact text of each format, round
// trips of every target at the sizes that meet each case of the packing,
// what the readers take that people write by hand, tables of bad input for
// each reader, the writers' refusals, sniffing, names and words. The peers'
// verdicts (netpbm, a C compiler, MicroPython's framebuf) are in
// formats_oracle_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "pixquill/formats.h"
#include "pixquill/picture.h"
#include "tests/formats_support.h"
#include "tests/test_support.h"

using pixquill::FormatNameStatus;
using pixquill::MonoBitmap;

namespace {

// "#.#" over ".##": pixel bytes (white set) 0x40 and 0x80.
pixquill::Bitmap dot() { return bitmap_of(3, 2, {0x40, 0x80}); }

// ---------------------------------------------------------------------------
// Each format's whole text for one small picture.

TEST(FormatsWrite, EachFormatsWholeText) {
  // Each case pairs one target with the whole file it must give for dot(). The record keeps white
  // as a set bit, while in every format here a set bit is black, so each writer inverts. The row
  // "#.#" becomes 101, which is 0xA0 with the leftmost pixel in the most significant bit (PBM,
  // LVGL) and 0x05 with it in the least (XBM, horizontal-lsb). The row ".##" becomes 0x60 or 0x06.
  struct Case {
    FormatOptions options;
    std::string text;
  };
  // The raw PBM string is built with an explicit length of 9: seven header bytes, "P4\n3 2\n",
  // then the two raster bytes. In the vertical C header, each column is one byte with row 0 in bit
  // 0. Column 0 (black, white) gives 0x01, column 1 (white, black) gives 0x02, and column 2
  // (black, black) gives 0x03.
  const Case cases[] = {
      {{OneBitFormat::pbm, BitLayout::horizontal, nullptr}, std::string("P4\n3 2\n\xA0\x60", 9)},
      {{OneBitFormat::plain_pbm, BitLayout::horizontal, nullptr}, "P1\n3 2\n101\n011\n"},
      {{OneBitFormat::xbm, BitLayout::horizontal, "dot"},
       "#define dot_width 3\n"
       "#define dot_height 2\n"
       "static unsigned char dot_bits[] = {\n"
       "   0x05, 0x06};\n"},
      {{OneBitFormat::c_header, BitLayout::vertical, "dot"},
       "/* dot: 3 x 2 pixels, layout vertical:\n"
       "   pages of 8 rows top first, one byte per column left first, the\n"
       "   page's top row in the least significant bit, the height padded\n"
       "   to 8 (SSD1306/SH1106 page buffer, framebuf.MONO_VLSB).\n"
       "   A set bit is a black pixel. */\n"
       "#ifndef dot_H_INCLUDED\n"
       "#define dot_H_INCLUDED\n"
       "\n"
       "#include <stdint.h>\n"
       "\n"
       "/* On AVR the bytes stay in flash: read them with pgm_read_byte. */\n"
       "#if defined(__AVR__)\n"
       "#include <avr/pgmspace.h>\n"
       "#define dot_PROGMEM PROGMEM\n"
       "#else\n"
       "#define dot_PROGMEM\n"
       "#endif\n"
       "\n"
       "#define dot_WIDTH 3\n"
       "#define dot_HEIGHT 2\n"
       "\n"
       "static const uint8_t dot[] dot_PROGMEM = {\n"
       "    0x01, 0x02, 0x03,\n"
       "};\n"
       "\n"
       "#endif /* dot_H_INCLUDED */\n"},
      {{OneBitFormat::micropython, BitLayout::horizontal_lsb, "dot"},
       "# dot: 3 x 2 pixels, layout horizontal-lsb:\n"
       "# rows top first, each padded to whole bytes, the leftmost pixel\n"
       "# in the least significant bit (framebuf.MONO_HMSB).\n"
       "# A set bit is a black pixel.\n"
       "import framebuf\n"
       "\n"
       "WIDTH = 3\n"
       "HEIGHT = 2\n"
       "FORMAT = framebuf.MONO_HMSB\n"
       "DATA = (\n"
       "    b\"\\x05\\x06\"\n"
       ")\n"},
      {{OneBitFormat::lvgl, BitLayout::horizontal, "dot"},
       "/* dot: 3 x 2 pixels, layout horizontal:\n"
       "   an LVGL 9 image, LV_COLOR_FORMAT_I1: a palette of two B, G, R, A\n"
       "   entries (0 white, 1 black), then rows top first, header.stride\n"
       "   bytes each, the leftmost pixel in the most significant bit. Shown\n"
       "   by lv_image_set_src(image, &dot). */\n"
       "#if defined(LV_LVGL_H_INCLUDE_SIMPLE)\n"
       "#include \"lvgl.h\"\n"
       "#else\n"
       "#include \"lvgl/lvgl.h\"\n"
       "#endif\n"
       "\n"
       "#define dot_WIDTH 3\n"
       "#define dot_HEIGHT 2\n"
       "\n"
       "static const uint8_t dot_map[] = {\n"
       "    0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0xff, /* white, black */\n"
       "    0xa0, 0x60,\n"
       "};\n"
       "\n"
       "const lv_image_dsc_t dot = {\n"
       "    .header = {\n"
       "        .magic = LV_IMAGE_HEADER_MAGIC,\n"
       "        .cf = LV_COLOR_FORMAT_I1,\n"
       "        .flags = 0,\n"
       "        .w = 3,\n"
       "        .h = 2,\n"
       "        .stride = 1,\n"
       "    },\n"
       "    .data_size = sizeof dot_map,\n"
       "    .data = dot_map,\n"
       "};\n"},
  };
  // dot() gives a fresh owner on each call, so this picture belongs to this test alone.
  const pixquill::Bitmap image = dot();
  // The cases share the one picture, so a difference in a text can only come from the options.
  for (const Case& c : cases) {
    // SCOPED_TRACE puts the format, and for C and the module the layout as well, in front of any
    // failure inside the loop.
    SCOPED_TRACE(target_name(c.options));
    // written() compares all three write forms with one another before this compares the result
    // with the whole expected text.
    EXPECT_EQ(written(*image.get(), c.options), c.text);
  }
}

// The three layouts of pictures whose padding shows: bytes, rows and pages.
TEST(FormatsWrite, LayoutsPadWithZeroBits) {
  // 10 x 9, only the bottom-right pixel black: horizontal rows of 2 bytes,
  // vertical pages of 10 bytes, the second page holding row 8 alone.
  pixquill::Bitmap image = bitmap_of(10, 9);
  // Every byte is set to 0xFF, padding bits included, so a writer that copied the record's padding
  // would give non-zero padding bits. The expected DATA shows that the padding comes out as 0.
  for (std::int32_t i = 0; i < image->byte_count; ++i) image->pixels[i] = 0xFF;  // padding set too
  // A 0 clears the bit, which makes the bottom-right pixel (9, 8) the only black one. Every other
  // pixel, and all the padding, stays set.
  ASSERT_EQ(pixquill::bitmap_set_pixel(image.get(), 9, 8, 0), pixquill::SetPixelStatus::ok);
  // Each case holds one layout and the DATA bytes exactly as they appear in the module's text:
  // backslash escapes written out as characters, not the bytes they stand for.
  struct Case {
    BitLayout layout;
    std::string data;  // the DATA literal's bytes
  };
  // Horizontal: 10 pixels need 2 bytes per row, so 9 rows give 18 bytes. Pixel x = 9 is the second
  // bit of the last byte, so it shows as 0x40 with the most significant bit first and as 0x02 with
  // the least significant bit first. Vertical: 10 columns per page and 2 pages give 20 bytes. Row
  // 8 is bit 0 of page 1, so the last byte is 0x01.
  const Case cases[] = {
      {BitLayout::horizontal, repeat("\\x00", 17) + "\\x40"},
      {BitLayout::horizontal_lsb, repeat("\\x00", 17) + "\\x02"},
      {BitLayout::vertical, repeat("\\x00", 19) + "\\x01"},
  };
  // The same picture goes through each layout of the module, the one format that names its layout
  // in the file.
  for (const Case& c : cases) {
    SCOPED_TRACE(pixquill::layout_name(c.layout));
    // The module is written with no name: a module takes none, as a later test shows.
    const std::string text = written(*image.get(), {OneBitFormat::micropython, c.layout, nullptr});
    // The module may split DATA over several b"..." literals. The text of each literal, escapes
    // and all, is appended in order.
    std::string data;
    // Each search starts one byte past the last b" found. The end of a literal is the first quote
    // after its opening two characters.
    for (std::size_t at = text.find("b\""); at != std::string::npos; at = text.find("b\"", at + 1)) {
      data += text.substr(at + 2, text.find('"', at + 2) - at - 2);
    }
    // The concatenated escape text must match exactly. Any stray set padding bit would show up as
    // a non-zero escape.
    EXPECT_EQ(data, c.data);
    // layout_byte_count agrees with what the writers emitted: 18 bytes for the two row layouts and
    // 20 for the paged one.
    EXPECT_EQ(pixquill::layout_byte_count(10, 9, c.layout), c.layout == BitLayout::vertical ? 20u : 18u);
  }
}

// ---------------------------------------------------------------------------
// Round trips: every target, every size, through memory and stream.

TEST(FormatsRoundTrip, EveryTargetGivesThePictureBack) {
  // Extra sizes beyond the shared ones. 10 x 9 pads both a row's byte and a page. 3 x 17 needs
  // three pages of 8 rows. 128 x 64 fills whole bytes and whole pages.
  constexpr Size kMore[] = {{10, 9}, {3, 17}, {128, 64}};
  // The seed goes up for each size, so every size gets its own random picture.
  std::uint32_t seed = 1;
  // The lambda captures seed by reference, so seed++ moves on across both loops below.
  auto check = [&](Size size) {
    const pixquill::Bitmap image = random_picture(size.width, size.height, seed++);
    for (const FormatOptions& options : kTargets) {
      SCOPED_TRACE(target_name(options) + " " + std::to_string(size.width) + " x " +
                   std::to_string(size.height));
      // written() also checks that the memory, block and stream writers agree for this target and
      // size.
      const std::string text = written(*image.get(), options);
      // Sniffing must recognise every writer's output as its own format, with nothing told about
      // the source.
      EXPECT_EQ(pixquill::format_sniff(reinterpret_cast<const std::uint8_t*>(text.data()),
                                       text.size()),
                options.format);
      // read_back() reads from memory and from a stream, and fails the test if they differ in
      // status, details or pixels.
      const ReadBack back = read_back(options.format, text);
      // ASSERT, because the checks below read back.image, which is only meaningful after an ok
      // read.
      ASSERT_EQ(back.status, FormatReadStatus::ok);
      EXPECT_EQ(drawn(*back.image.get()), drawn(*image.get()));
      // pixels_of compares whole bytes, padding included. random_picture leaves padding 0, so a
      // reader must also produce zero padding.
      EXPECT_EQ(pixels_of(*back.image.get()), pixels_of(*image.get()));  // padding 0 both
      EXPECT_EQ(back.details.format, options.format);
      // Only the C header and the module carry a layout. For every other format the details report
      // horizontal, whatever layout the options named.
      const bool laid_out =
          options.format == OneBitFormat::c_header || options.format == OneBitFormat::micropython;
      EXPECT_EQ(back.details.layout, laid_out ? options.layout : BitLayout::horizontal);
      EXPECT_EQ(back.details.width, size.width);
      EXPECT_EQ(back.details.height, size.height);
      // A PBM is read to its last byte, a plain one to its last digit.
      if (options.format == OneBitFormat::pbm) {
        EXPECT_EQ(back.details.offset, text.size());
      }
      // The plain PBM writer ends its last row with "\n", and the reader stops after the last
      // digit, so the offset is one short of the size. The plain PBM text in the whole-text test
      // shows that final "\n".
      if (options.format == OneBitFormat::plain_pbm) {
        EXPECT_EQ(back.details.offset, text.size() - 1);
      }
    }
  };
  // The shared sizes come first, then the extra ones. Both loops feed the same lambda, so the
  // seeds run on from one loop to the next.
  for (const Size size : kSizes) check(size);
  for (const Size size : kMore) check(size);
}

// A reader leaves the stream right after the picture's data.
TEST(FormatsRead, StreamStandsAfterTheData) {
  // Each case holds a file up to where its picture's data ends, followed by bytes the reader must
  // leave in the stream.
  struct Case {
    OneBitFormat format;
    std::string data;  // up to the data's end
    std::string rest;  // left unread
  };
  // Every case holds the 3 x 2 dot picture. In the module's literal, the backtick is the byte 0x60
  // written as itself rather than escaped.
  const Case cases[] = {
      // raw PBM: the next image of the file follows at once
      {OneBitFormat::pbm, std::string("P4\n3 2\n\xA0\x60", 9), "P4"},
      // plain PBM: the last digit
      {OneBitFormat::plain_pbm, "P1 3 2 101 011", "\nrest"},
      // XBM and C: the ";"
      {OneBitFormat::xbm, "#define a_width 3\n#define a_height 2\nchar a_bits[]={5,6};", "\nrest"},
      {OneBitFormat::c_header, "#define a_WIDTH 3\n#define a_HEIGHT 2\nuint8_t a[]={0xa0,0x60};",
       "//"},
      // the module: the literal's closing quote
      {OneBitFormat::micropython, "WIDTH=3\nHEIGHT=2\nFORMAT=framebuf.MONO_HLSB\nDATA=b'\\xa0`'",
       "\nrest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(pixquill::format_name(c.format));
    // The stream holds data and rest together, so the reader cannot tell from an end of stream
    // where to stop.
    ByteStream stream(bytes_of(c.data + c.rest));
    pixquill::Bitmap image;
    FormatDetails details{};
    // Here format_read is called directly, not through read_back, because the test checks the
    // stream's position afterwards.
    ASSERT_EQ(pixquill::format_read(image.record(), c.format, stream.file, pixquill::heap_allocate,
                                    pixquill::WBMP_MAX_SIDE, &details),
              FormatReadStatus::ok);
    // drawn() shows black as '#'. Every case must give "#.#" over ".##".
    EXPECT_EQ(drawn(*image.get()), "#.#\n.##\n");
    // The offset in the details counts bytes from the start, which for every case here is exactly
    // the data's length.
    EXPECT_EQ(details.offset, c.data.size());
    // The stream's own position must agree with the details. A reader that read ahead and kept
    // bytes in a buffer would fail here.
    EXPECT_EQ(std::ftell(stream.file), static_cast<long>(c.data.size()));
    // read_all returns what is left after the current position, which must be the rest exactly.
    EXPECT_EQ(read_all(stream.file), c.rest);
  }
}

// ---------------------------------------------------------------------------
// What people write by hand, and what other tools write, read as the
// picture "#.#" over ".##".

TEST(FormatsRead, TakesTheFormatsAsPeopleWriteThem) {
  // Each case says what the reader was asked for (format), what the details must name (read_as)
  // and the layout they must report. A case may also give a picture other than dot.
  struct Case {
    const char* what;
    OneBitFormat format;
    std::string text;
    OneBitFormat read_as;
    BitLayout layout;  // as details say it
    // Most cases encode dot. The module case with 11 columns overrides this.
    std::string picture = "#.#\n.##\n";
  };
  // Short aliases keep each case on a few lines.
  const OneBitFormat pbm = OneBitFormat::pbm;
  const OneBitFormat plain = OneBitFormat::plain_pbm;
  const OneBitFormat xbm = OneBitFormat::xbm;
  const OneBitFormat c = OneBitFormat::c_header;
  const OneBitFormat py = OneBitFormat::micropython;
  // Worked example for the 11-wide module (MONO_HMSB, leftmost pixel in bit 0). Row 0 is a
  // backslash, byte 0x5C, then 0x03. The bits of 0x5C from the lowest up read "..###.#.", and 0x03
  // adds "##.". Row 1 is a quote, byte 0x27, giving "###..#..", then 0x00 giving "...". DATA2
  // after DATA must not be taken as part of it.
  const Case cases[] = {
      {"raw PBM, comments in the header, one ending the height", pbm,
       std::string("P4 # made by hand\n3# width\n2#height\n\xA0\x60", 39), pbm,
       BitLayout::horizontal},
      {"raw PBM asked for as plain: either kind is read", plain,
       std::string("P4\n3 2\n\xA0\x60", 9), pbm, BitLayout::horizontal},
      {"plain PBM, digits not apart", pbm, "P1\n3 2\n101011", plain, BitLayout::horizontal},
      {"plain PBM, CR LF, tabs and comments in the raster", plain,
       "P1\r\n# by hand\r\n3\t2\r\n1 0 1 # row 0\r\n0\t1 1\r\n", plain, BitLayout::horizontal},
      {"XBM as netpbm's pbmtoxbm writes it", xbm,
       "#define noname_width 3\n#define noname_height 2\nstatic char noname_bits[] = {\n"
       " 0x05,0x06};\n",
       xbm, BitLayout::horizontal},
      {"XBM with a hot spot, decimal and octal elements, a trailing comma, u8g2's PROGMEM", xbm,
       "/* icon */\n#define i_width 3\n#define i_height 2\n#define i_x_hot 1\n#define i_y_hot 0\n"
       "static const unsigned char i_bits[] U8X8_PROGMEM = { 5, 06, };\n",
       xbm, BitLayout::horizontal},
      {"C header as Adafruit's examples write it: PROGMEM before the name", c,
       "#define logo_WIDTH  3 // pixels\n#define logo_HEIGHT 2\n"
       "static const unsigned char PROGMEM logo[] = {\n  0xA0, 0x60 };",
       c, BitLayout::horizontal},
      {"C header, uppercase hex, a size in the brackets, no comment", c,
       "#define logo_WIDTH 3\n#define logo_HEIGHT 2\nconst uint8_t logo[2] = {0XA0,0x60U};", c,
       BitLayout::horizontal},
      {"C header whose // comment names the layout", c,
       "// logo, layout horizontal-lsb\n#define logo_WIDTH 3\n#define logo_HEIGHT 2\n"
       "const uint8_t logo[] = {0x05, 0x06};",
       c, BitLayout::horizontal_lsb},
      {"module with literals side by side and the escapes of a backslash and a quote", py,
       "WIDTH = 11\nHEIGHT = 2\nFORMAT = framebuf.MONO_HMSB\n"
       "DATA = b'\\\\\\x03' b\"\\'\\x00\"\nDATA2 = 1\n",
       py, BitLayout::horizontal_lsb, "..###.#.##.\n###..#.....\n"},
      {"module of octal escapes, a joined line, literals in parentheses with comments", py,
       "from micropython import const\nNAME = 'logo'  # not ours\nWIDTH = 3\nHEIGHT = 2\n"
       "FORMAT = framebuf.MONO_VLSB  # pages\nDATA = (  # bytes\n  b'\\001\\\n'  # col 0\n"
       "  B\"\\2\\3\"\n)\n",
       py, BitLayout::vertical},
  };
  // The first two cases show that either PBM kind is read whichever one was asked for. The details
  // then name the kind actually found.
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    // read_back() also checks that the stream reader accepts the same hand-written text in the
    // same way.
    const ReadBack back = read_back(each.format, each.text);
    // On failure the status prints as its words, through the status operator<< that the support
    // header pulls in.
    ASSERT_EQ(back.status, FormatReadStatus::ok) << back.status;
    EXPECT_EQ(drawn(*back.image.get()), each.picture);
    EXPECT_EQ(back.details.format, each.read_as);
    // A C header's layout comes from its // comment when one names it. Without such a comment it
    // is horizontal.
    EXPECT_EQ(back.details.layout, each.layout);
  }
}

// ---------------------------------------------------------------------------
// Bad input: truncated, corrupt and oversized files, each reader's own.

struct BadCase {
  // what labels the case in the trace, so a failure names the input that caused it.
  const char* what;
  OneBitFormat format;
  std::string text;
  FormatReadStatus status;
  // Set where the read went through the whole text before it stopped. The test then checks that
  // the details offset equals the text's size.
  bool read_to_end = false;  // the case shows that the read answered at the end
};

// A header of each C-like format for a 3 x 2 picture, and the module's.
const std::string kXbmHead = "#define a_width 3\n#define a_height 2\n";
// The C header's defines are NAME_WIDTH and NAME_HEIGHT in capitals. XBM uses lower case, which is
// how the C reader refuses an XBM below.
const std::string kCHead = "#define a_WIDTH 3\n#define a_HEIGHT 2\n";
// The module header for 3 x 2 horizontal. It lacks DATA, which each case appends.
const std::string kPyHead = "WIDTH = 3\nHEIGHT = 2\nFORMAT = framebuf.MONO_HLSB\n";

// Each case is run through read_back and peek, so both memory and stream forms, and both the full
// read and the sides alone, must give the expected status.
TEST(FormatsRead, RefusesBadInputWithItsStatus) {
  using S = FormatReadStatus;
  const OneBitFormat pbm = OneBitFormat::pbm;
  const OneBitFormat xbm = OneBitFormat::xbm;
  const OneBitFormat c = OneBitFormat::c_header;
  const OneBitFormat py = OneBitFormat::micropython;
  const OneBitFormat lvgl = OneBitFormat::lvgl;
  // The sides are checked for overflow and for the limit, not only for syntax. Eleven digits give
  // bad_size rather than bad_number, and a height of 1001 is above the default limit. For LVGL the
  // palette must be white then black, each with alpha 255, so swapping the entries or a zero alpha
  // gives bad_palette.
  const BadCase cases[] = {
      // PBM
      {"empty", pbm, "", S::not_format},
      {"a PGM", pbm, "P5\n1 1\n255\n\x80", S::not_format},
      {"a WBMP", pbm, std::string("\0\0\3\2\x40\x80", 6), S::not_format},
      {"the magic alone", pbm, "P4", S::truncated},
      {"no height", pbm, "P4\n3", S::truncated},
      {"a width of letters", pbm, "P4\nx 2\n", S::bad_number},
      {"sides glued by x", pbm, "P4\n3x2\n", S::bad_number},
      {"a width of 0", pbm, "P4\n0 2\n", S::bad_size},
      {"a height above the limit", pbm, "P4\n1 1001\n", S::bad_size},
      {"a width of 11 digits", pbm, "P4\n99999999999 1\n", S::bad_size},
      {"raw raster cut short", pbm, "P4\n3 2\n\xA0", S::truncated, true},
      {"raw header without raster", pbm, "P4\n3 2\n", S::truncated},
      {"plain raster with a 2", pbm, "P1\n3 2\n1012", S::bad_value},
      {"plain raster cut short", pbm, "P1\n3 2\n10101", S::truncated},
      // XBM
      {"empty", xbm, "", S::not_format},
      {"no defines", xbm, "static char a_bits[] = {5, 6};", S::not_format},
      {"only a height", xbm, "#define a_height 2\nstatic char a_bits[] = {5, 6};", S::no_width},
      {"only a width", xbm, "#define a_width 3\nstatic char a_bits[] = {5, 6};", S::no_height},
      {"a width in words", xbm, "#define a_width three\n", S::bad_number},
      {"a width with a tail", xbm, "#define a_width 3px\n", S::bad_number},
      {"two names in the defines", xbm, "#define a_width 3\n#define b_height 2\n",
       S::name_mismatch},
      {"another array's name", xbm, kXbmHead + "static char b_bits[] = {5, 6};", S::name_mismatch},
      {"an X10 bitmap", xbm, kXbmHead + "static short a_bits[] = {5, 6};", S::wide_elements},
      {"a negative width", xbm, "#define a_width -8\n#define a_height 2\n", S::bad_size},
      {"a width above the limit", xbm, "#define a_width 2000\n#define a_height 2\nchar a_bits[]={",
       S::bad_size},
      {"an element above 255", xbm, kXbmHead + "static char a_bits[] = {5, 256};", S::bad_value},
      {"an element 0x", xbm, kXbmHead + "static char a_bits[] = {5, 0x};", S::bad_value},
      {"no comma", xbm, kXbmHead + "static char a_bits[] = {5 6};", S::bad_syntax},
      {"no brackets", xbm, kXbmHead + "static char a_bits = {5, 6};", S::bad_syntax},
      {"an element too many", xbm, kXbmHead + "static char a_bits[] = {5, 6, 7};", S::too_long},
      {"an element too few", xbm, kXbmHead + "static char a_bits[] = {5};", S::truncated},
      {"cut in the elements", xbm, kXbmHead + "static char a_bits[] = {5, 6", S::truncated, true},
      {"no closing semicolon", xbm, kXbmHead + "static char a_bits[] = {5, 6}", S::truncated},
      {"cut in the declaration", xbm, kXbmHead + "static char a_bits[", S::truncated},
      {"a comment never closed", xbm, kXbmHead + "/* static char", S::truncated},
      // C header
      {"the XBM's defines", c, kXbmHead + "static char a_bits[] = {5, 6};", S::not_format},
      {"another array's name", c, kCHead + "const uint8_t b[] = {0xa0, 0x60};", S::name_mismatch},
      {"no =", c, kCHead + "const uint8_t a[] {0xa0, 0x60};", S::bad_syntax},
      {"a negative element", c, kCHead + "const uint8_t a[] = {-1, 0x60};", S::bad_syntax},
      {"a negative C height", c, "#define a_WIDTH 3\n#define a_HEIGHT -2\n", S::bad_size},
      {"a bad octal element", c, kCHead + "const uint8_t a[] = {09, 0x60};", S::bad_value},
      // LVGL image
      {"the C header's array", lvgl, kCHead + "const uint8_t a[] = {0xa0, 0x60};",
       S::name_mismatch},
      {"black, then white", lvgl, kCHead + "const uint8_t a_map[] = {0,0,0,255, 255,255,255,255, 0xa0, 0x60};",
       S::bad_palette},
      {"no alpha", lvgl, kCHead + "const uint8_t a_map[] = {255,255,255,0, 0,0,0,255, 0xa0, 0x60};",
       S::bad_palette},
      {"the palette alone", lvgl, kCHead + "const uint8_t a_map[] = {255,255,255,255, 0,0,0,255};",
       S::truncated},
      {"cut in the palette", lvgl, kCHead + "const uint8_t a_map[] = {255,255,255,255};",
       S::truncated},
      {"a row too many", lvgl,
       kCHead + "const uint8_t a_map[] = {255,255,255,255, 0,0,0,255, 0xa0, 0x60, 0};", S::too_long},
      // the module
      {"empty", py, "", S::not_format},
      {"another module", py, "x = 1\nprint(x)\n", S::not_format},
      {"a PNG", py, "\x89PNG\r\n", S::not_format},
      {"no HEIGHT", py, "WIDTH = 3\nFORMAT = framebuf.MONO_HLSB\nDATA = b''\n", S::no_height},
      {"no WIDTH", py, "HEIGHT = 2\nFORMAT = framebuf.MONO_HLSB\nDATA = b''\n", S::no_width},
      {"no FORMAT", py, "WIDTH = 3\nHEIGHT = 2\nDATA = b''\n", S::bad_layout},
      {"a FORMAT of grey", py, "WIDTH = 3\nHEIGHT = 2\nFORMAT = framebuf.GS8\n", S::bad_layout},
      {"a WIDTH in words", py, "WIDTH = three\n", S::bad_number},
      {"a WIDTH with a tail", py, "WIDTH = 3 + 1\n", S::bad_number},
      {"a negative HEIGHT", py, "WIDTH = 3\nHEIGHT = -2\nFORMAT = framebuf.MONO_HLSB\nDATA = b''",
       S::bad_size},
      {"a WIDTH of 0", py, "WIDTH = 0\nHEIGHT = 2\nFORMAT = framebuf.MONO_HLSB\nDATA = b''",
       S::bad_size},
      {"no DATA", py, kPyHead, S::truncated},
      {"a byte too few", py, kPyHead + "DATA = b'\\xa0'\n", S::truncated},
      {"a byte too many", py, kPyHead + "DATA = b'\\xa0\\x60\\x00'\n", S::too_long},
      {"a bad escape", py, kPyHead + "DATA = b'\\xa0\\xZZ'\n", S::bad_value},
      {"an octal escape above 255", py, kPyHead + "DATA = b'\\xa0\\777'\n", S::bad_value},
      {"a byte above 127 as itself", py, kPyHead + "DATA = b'\\xa0\xe9'\n", S::bad_value},
      {"a str, not bytes", py, kPyHead + "DATA = '\\xa0\\x60'\n", S::bad_syntax},
      {"a literal left open at the line end", py, kPyHead + "DATA = b'\\xa0\n'", S::bad_syntax},
      {"parentheses never closed", py, kPyHead + "DATA = (b'\\xa0\\x60'\n", S::truncated, true},
      {"an expression line", py, kPyHead + "3 + 4\n", S::bad_syntax},
  };
  // All cases share the same checks: status, whether anything was allocated, what the sides alone
  // give, and the offset when read_to_end is set.
  for (const BadCase& bad : cases) {
    // The trace names the format before the case's words, because several cases share words such
    // as "empty".
    SCOPED_TRACE(std::string(pixquill::format_name(bad.format)) + ": " + bad.what);
    const ReadBack back = read_back(bad.format, bad.text);
    EXPECT_EQ(back.status, bad.status);
    // Nothing is left allocated unless the data had begun.
    const bool in_data = bad.status == FormatReadStatus::truncated ||
                         bad.status == FormatReadStatus::too_long ||
                         bad.status == FormatReadStatus::bad_value ||
                         bad.status == FormatReadStatus::bad_syntax ||
                         bad.status == FormatReadStatus::bad_palette;
    // Header failures are checked for no allocation. For in-data failures either result is allowed
    // here.
    if (!in_data) {
      EXPECT_EQ(back.image->pixels, nullptr);
    }
    // The sides alone answer as the read does up to the block, and ok
    // where the read took one.
    const FormatReadStatus peeked = back.image->pixels != nullptr ? S::ok : bad.status;
    // peek() also compares the memory and stream forms of the sides read, and checks the stream's
    // position against the details offset.
    EXPECT_EQ(peek(bad.format, bad.text).status, peeked);
    // The offset at failure points at the end of the text for cases that ran through it.
    if (bad.read_to_end) {
      EXPECT_EQ(back.details.offset, bad.text.size());
    }
  }
}

// The sides alone, of every target: what the read finds, from the header,
// with the stream left at the data and nothing allocated.
TEST(FormatsPeek, SidesFromTheHeaderAlone) {
  // 21 x 9 gives three bytes per row with three padding bits, and two pages in the vertical
  // layout. Seed 5 is used only here.
  const pixquill::Bitmap image = random_picture(21, 9, 5);
  for (const FormatOptions& options : kTargets) {
    SCOPED_TRACE(target_name(options));
    const std::string text = written(*image.get(), options);
    // peek() fails the test if the stream form differs or leaves the stream anywhere other than at
    // the reported offset.
    const Peek whole = peek(options.format, text);
    ASSERT_EQ(whole.status, FormatReadStatus::ok);
    EXPECT_EQ(whole.sides.width, 21);
    EXPECT_EQ(whole.sides.height, 9);
    // The sides are found before the data, so the offset must stop short of the end.
    EXPECT_LT(whole.details.offset, text.size());
    // The header alone is enough, and it ends where the data begins.
    const Peek head = peek(options.format, text.substr(0, whole.details.offset));
    EXPECT_EQ(head.status, FormatReadStatus::ok);
    EXPECT_EQ(head.details.offset, whole.details.offset);
  }
  // Sides above the limit are refused, but the width and height are still reported, so a caller
  // can say how large the picture was.
  const Peek large = peek(OneBitFormat::pbm, "P4 4000 3000\n");
  EXPECT_EQ(large.status, FormatReadStatus::bad_size);
  EXPECT_EQ(large.sides.width, 4000);
  EXPECT_EQ(large.sides.height, 3000);
  // A negative XBM width is reported as found, not clamped or zeroed.
  const Peek negative = peek(OneBitFormat::xbm, "#define a_width -8\n#define a_height 2\n");
  EXPECT_EQ(negative.status, FormatReadStatus::bad_size);  // for a message: -8 x 2 pixels
  EXPECT_EQ(negative.sides.width, -8);
  // When the names disagree no sides are trusted, so the width stays 0.
  const Peek bad = peek(OneBitFormat::xbm, "#define a_width 3\n#define b_height 2\n");
  EXPECT_EQ(bad.status, FormatReadStatus::name_mismatch);
  EXPECT_EQ(bad.sides.width, 0);
  // The sides start at 7 x 7 so the test can see that a refusal resets them to 0.
  pixquill::Sides sides{7, 7};
  EXPECT_EQ(pixquill::format_read_sides_bytes(&sides, OneBitFormat::none, nullptr, 0),
            FormatReadStatus::bad_format);
  EXPECT_EQ(sides.width, 0);
  // A null sides pointer is refused before anything is read. The trailing arguments take their
  // defaults here.
  EXPECT_EQ(pixquill::format_read_sides_bytes(nullptr, OneBitFormat::pbm, nullptr, 0),
            FormatReadStatus::no_argument);
  // A null stream is refused the same way as null sides.
  EXPECT_EQ(pixquill::format_read_sides(&sides, OneBitFormat::pbm, nullptr),
            FormatReadStatus::no_argument);
}

// What a refusal says for messages: the sides it found, and where.
TEST(FormatsRead, DetailsSayWhatAndWhere) {
  // The details keep the found sides even when the read refuses them.
  const ReadBack big = read_back(OneBitFormat::pbm, "P4\n4000 3000\n");
  EXPECT_EQ(big.status, FormatReadStatus::bad_size);
  EXPECT_EQ(big.details.width, 4000);
  EXPECT_EQ(big.details.height, 3000);
  EXPECT_EQ(big.details.line, 3);  // the height's line end was read

  // A width too large for int32 saturates at INT32_MAX in the details, and the status is bad_size.
  const ReadBack huge = read_back(OneBitFormat::xbm, "#define a_width 99999999999999\n#define a_height 1\n;");
  EXPECT_EQ(huge.status, FormatReadStatus::bad_size);
  EXPECT_EQ(huge.details.width, INT32_MAX);

  const ReadBack cut = read_back(OneBitFormat::micropython, kPyHead + "DATA = (\n  b'\\xa0'\n");
  EXPECT_EQ(cut.status, FormatReadStatus::truncated);
  EXPECT_EQ(cut.details.line, 6);  // the empty line after the last line end
  // The FORMAT line, MONO_HLSB, has set the layout in the details before the data runs short.
  EXPECT_EQ(cut.details.layout, BitLayout::horizontal);

  const ReadBack odd = read_back(OneBitFormat::c_header, kCHead + "\nconst uint8_t a[] = {0xa0,\n 0x60 0};");
  EXPECT_EQ(odd.status, FormatReadStatus::bad_syntax);
  EXPECT_EQ(odd.details.line, 5);
}

// The limit is the caller's, and the sides are checked before anything is
// allocated.
TEST(FormatsRead, LimitsAndTheAllocator) {
  // A 1001 x 1 raw PBM needs ceil(1001 / 8) = 126 bytes for its one row, so the raster is complete
  // and only the size limit decides.
  const std::string wide = "P4\n1001 1\n" + std::string(126, '\0');
  // The default limit refuses a side of 1001.
  EXPECT_EQ(read_back(OneBitFormat::pbm, wide).status, FormatReadStatus::bad_size);
  // Raising the limit to 1001 accepts the same bytes, so the limit comes from the caller.
  EXPECT_EQ(read_back(OneBitFormat::pbm, wide, 1001).status, FormatReadStatus::ok);

  // A bare record, not an owner, so the test can see the width and the pixel pointer that a failed
  // read leaves.
  MonoBitmap image{};
  // 16384 x 16384 would need 16384 * 2048 = 33,554,432 bytes, and the raster is absent.
  const std::string text = "P4\n16384 16384\n";
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  // With the default limit the sides are refused as bad_size before the allocator is ever used.
  EXPECT_EQ(pixquill::format_read_bytes(&image, OneBitFormat::pbm, data, text.size(),
                                        must_not_allocate),
            FormatReadStatus::bad_size);
  // With the limit raised to 16384 the sides pass. The allocator then fails, so the status is
  // no_memory.
  EXPECT_EQ(pixquill::format_read_bytes(&image, OneBitFormat::pbm, data, text.size(), no_memory,
                                        16384),
            FormatReadStatus::no_memory);
  // The width is recorded before the allocation fails, but the pixel pointer stays null.
  EXPECT_EQ(image.width, 16384);
  EXPECT_EQ(image.pixels, nullptr);
  // A null allocator gives the same no_memory as one that fails.
  EXPECT_EQ(pixquill::format_read_bytes(&image, OneBitFormat::pbm, data, text.size(), nullptr, 16384),
            FormatReadStatus::no_memory);
}

// The owner's overloads: its own allocator, its record.
TEST(FormatsRead, IntoAnOwnerAndFromIt) {
  // These calls take the owner rather than a record pointer and use the owner's allocator.
  const pixquill::Bitmap image = dot();
  const FormatOptions options{OneBitFormat::c_header, BitLayout::vertical, "dot"};
  // format_size on the owner sizes the buffer for format_write_bytes on the owner.
  std::string text(pixquill::format_size(image, options), '\0');
  ASSERT_EQ(pixquill::format_write_bytes(image, options, reinterpret_cast<std::uint8_t*>(text.data()),
                                         text.size()),
            FormatWriteStatus::ok);
  // The owner form must give the same bytes as the record form, which written() also checks three
  // ways.
  EXPECT_EQ(text, written(*image.get(), options));
  pixquill::Bitmap back;
  FormatDetails details{};
  // The read into an owner takes no allocator argument. The limit and the details pointer follow
  // directly after the size.
  ASSERT_EQ(pixquill::format_read_bytes(back, OneBitFormat::c_header,
                                        reinterpret_cast<const std::uint8_t*>(text.data()),
                                        text.size(), pixquill::WBMP_MAX_SIDE, &details),
            FormatReadStatus::ok);
  EXPECT_EQ(drawn(*back.get()), "#.#\n.##\n");
  // The C header written with vertical layout names that layout in its comment, and the reader
  // reports it.
  EXPECT_EQ(details.layout, BitLayout::vertical);
  ByteStream stream;
  // The stream write leaves the position after the text, so the stream is rewound before it is
  // read back.
  ASSERT_EQ(pixquill::format_write(back, options, stream.file), FormatWriteStatus::ok);
  std::rewind(stream.file);
  pixquill::Bitmap again;
  // This read uses the default limit and no details, the shortest owner form.
  ASSERT_EQ(pixquill::format_read(again, OneBitFormat::c_header, stream.file), FormatReadStatus::ok);
  EXPECT_EQ(pixels_of(*again.get()), pixels_of(*image.get()));
  // The block from the owner's allocator, the caller's to give back.
  std::uint8_t* block = nullptr;
  std::size_t size = 0;
  // The block comes from the owner's allocator. It must be released with heap_release because that
  // owner allocates with heap_allocate.
  ASSERT_EQ(pixquill::format_write_block(again, options, &block, &size), FormatWriteStatus::ok);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), size), text);
  pixquill::heap_release(block);
  // This owner is built with a release function and no allocator. bitmap_create is then given
  // heap_allocate explicitly so the record has pixels.
  pixquill::Bitmap no_allocator(pixquill::heap_release);  // a 1.2 owner: no AllocateFn
  ASSERT_EQ(pixquill::bitmap_create(no_allocator.get(), 1, 1, pixquill::heap_allocate),
            pixquill::CreateStatus::ok);
  // Without an allocator in the owner, format_write_block cannot get a block and answers no_memory
  // with the block left null.
  EXPECT_EQ(pixquill::format_write_block(no_allocator, options, &block, &size), FormatWriteStatus::no_memory);
  EXPECT_EQ(block, nullptr);
}

TEST(FormatsRead, RefusesBadArguments) {
  // A zero record is enough, because every call here is refused before it would be filled.
  MonoBitmap image{};
  const std::uint8_t byte = 'P';
  // A null record with a non-empty source is no_argument.
  EXPECT_EQ(pixquill::format_read_bytes(nullptr, OneBitFormat::pbm, &byte, 1, pixquill::heap_allocate),
            FormatReadStatus::no_argument);
  // A null source with a size of 1 is no_argument. Compare the null source of size 0 at the end.
  EXPECT_EQ(pixquill::format_read_bytes(&image, OneBitFormat::pbm, nullptr, 1, pixquill::heap_allocate),
            FormatReadStatus::no_argument);
  EXPECT_EQ(pixquill::format_read(&image, OneBitFormat::pbm, nullptr, pixquill::heap_allocate),
            FormatReadStatus::no_argument);
  // none is never a readable format.
  EXPECT_EQ(pixquill::format_read_bytes(&image, OneBitFormat::none, &byte, 1, pixquill::heap_allocate),
            FormatReadStatus::bad_format);
  // 9 is past every format value. Values 0 to 6 are the ones named in the names test.
  EXPECT_EQ(pixquill::format_read_bytes(&image, static_cast<OneBitFormat>(9), &byte, 1,
                                        pixquill::heap_allocate),
            FormatReadStatus::bad_format);
  // An empty source in memory may be null.
  EXPECT_EQ(pixquill::format_read_bytes(&image, OneBitFormat::pbm, nullptr, 0, pixquill::heap_allocate),
            FormatReadStatus::not_format);
}

// A stream that fails: one open for writing only.
TEST(FormatsRead, AStreamErrorIsReadFailed) {
#ifdef _WIN32
  // On Windows the read meets an end of stream instead of an error, so the expectation cannot hold
  // there and the test is skipped.
  GTEST_SKIP() << "msvcrt answers a read from a stream open for writing with the end of the "
                  "stream and no error: the POSIX builds make the read fail";
#endif
  // ScratchDir gives a directory for the write-only file.
  ScratchDir scratch;
  for (const FormatOptions& options : kTargets) {
    SCOPED_TRACE(target_name(options));
    // The file is opened "wb" on every pass, so each reader meets a fresh stream that can only be
    // written.
    std::FILE* stream = std::fopen((scratch.dir / "w").string().c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    pixquill::Bitmap image;
    // Each reader's first read fails, and the status must be read_failed rather than truncated or
    // not_format.
    EXPECT_EQ(pixquill::format_read(image.record(), options.format, stream, pixquill::heap_allocate),
              FormatReadStatus::read_failed);
    // The stream is closed in every pass, including after a failed EXPECT.
    std::fclose(stream);
  }
}

// ---------------------------------------------------------------------------
// The writers' refusals: nothing written.

TEST(FormatsWrite, RefusesWithNothingWritten) {
  using S = FormatWriteStatus;
  // dot() serves as the valid picture for the refusals that concern options rather than the
  // record.
  const pixquill::Bitmap image = dot();
  pixquill::Bitmap disagreeing = dot();
  // Only the width changes. The two pixel bytes no longer match 40 pixels per row, so the record's
  // sizes disagree.
  disagreeing->width = 40;  // an embedder's edit: the bytes are still 2 x 2's
  // A record with sides but a null pixel pointer.
  MonoBitmap empty{3, 2, 1, 2, nullptr};
  // 65536 does not fit a 16-bit side. The C header would take it, so only LVGL refuses it.
  const pixquill::Bitmap wide = bitmap_of(65536, 1);   // one more than LVGL's header holds
  const pixquill::Bitmap high = bitmap_of(1, 65536);
  const OneBitFormat c = OneBitFormat::c_header;
  struct Case {
    const char* what;
    const MonoBitmap* image;
    FormatOptions options;
    S status;
  };
  // Each refusal must give the same status from all four entry points and leave every output
  // untouched.
  const Case cases[] = {
      {"no record", nullptr, {c, BitLayout::horizontal, "a"}, S::no_image},
      {"no pixels", &empty, {c, BitLayout::horizontal, "a"}, S::no_pixels},
      {"a width the bytes do not have", disagreeing.get(), {c, BitLayout::horizontal, "a"},
       S::bad_sizes},
      {"no format", image.get(), {OneBitFormat::none, BitLayout::horizontal, "a"}, S::bad_format},
      {"a number that is no format", image.get(),
       {static_cast<OneBitFormat>(7), BitLayout::horizontal, "a"}, S::bad_format},
      {"a number that is no layout", image.get(), {c, static_cast<BitLayout>(3), "a"},
       S::bad_layout},
      {"a C header without a name", image.get(), {c, BitLayout::horizontal, nullptr}, S::bad_name},
      {"an XBM named a keyword", image.get(), {OneBitFormat::xbm, BitLayout::horizontal, "int"},
       S::bad_name},
      {"a module named with a line end", image.get(),
       {OneBitFormat::micropython, BitLayout::horizontal, "a\nimport os"}, S::bad_name},
      {"an LVGL image without a name", image.get(), {OneBitFormat::lvgl, BitLayout::horizontal, nullptr},
       S::bad_name},
      {"an LVGL image 65536 wide", wide.get(), {OneBitFormat::lvgl, BitLayout::horizontal, "a"},
       S::side_too_large},
      {"an LVGL image 65536 high", high.get(), {OneBitFormat::lvgl, BitLayout::horizontal, "a"},
       S::side_too_large},
  };
  // All four forms share each case: the size, the stream write, the buffer write and the block
  // write.
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    // A refused write is sized as 0, which callers can test before they allocate.
    EXPECT_EQ(pixquill::format_size(each.image, each.options), 0u);
    ByteStream stream;
    EXPECT_EQ(pixquill::format_write(each.image, each.options, stream.file), each.status);
    EXPECT_TRUE(stream.bytes().empty());
    // Only the first byte is 0x7F. The aggregate sets the rest to 0, and the first byte is the one
    // that would change.
    std::uint8_t buffer[4096] = {0x7F};
    EXPECT_EQ(pixquill::format_write_bytes(each.image, each.options, buffer, sizeof buffer),
              each.status);
    // The buffer was large enough, so an untouched first byte shows that the refusal came before
    // any output.
    EXPECT_EQ(buffer[0], 0x7F);
    // The block pointer and size start as non-null and 1, so the test can see that a refusal
    // resets them to null and 0.
    std::uint8_t* block = buffer;
    std::size_t size = 1;
    // must_not_allocate stands where the allocator goes: a refused write must not ask for a block.
    EXPECT_EQ(pixquill::format_write_block(each.image, each.options, must_not_allocate, &block,
                                           &size),
              each.status);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(size, 0u);
  }
  // Every record whose sizes are not its sides' (one of them 64 bits wide
  // only), as image's writers refuse them.
  for (const BadSizes& sizes : kBadSizes) {
    SCOPED_TRACE(sizes.what);
    // Four bytes are all any bad record here points at. The refusal must come before they are read
    // past.
    Bytes pixels(4);
    const MonoBitmap bad = bad_record(sizes, pixels);
    // A record that fails the size check must be refused by every format.
    for (const FormatOptions& options : kTargets) {
      EXPECT_EQ(pixquill::format_size(&bad, options), 0u);
      std::uint8_t buffer[64] = {0x7F};
      EXPECT_EQ(pixquill::format_write_bytes(&bad, options, buffer, sizeof buffer), S::bad_sizes);
      // The 64-byte buffer is left untouched for every target.
      EXPECT_EQ(buffer[0], 0x7F);
    }
  }
  // A module, a PBM and a plain PBM take no name at all, whatever it is.
  for (const OneBitFormat format : {OneBitFormat::micropython, OneBitFormat::pbm}) {
    EXPECT_GT(pixquill::format_size(image.get(), {format, BitLayout::horizontal, nullptr}), 0u);
  }
  // "in t" would fail the name check, but a plain PBM does not use the name at all.
  EXPECT_GT(pixquill::format_size(image.get(), {OneBitFormat::plain_pbm, BitLayout::horizontal, "in t"}), 0u);
}

TEST(FormatsWrite, RefusesWhereTheOutputFails) {
  // The XBM of dot() is used for every output failure here.
  const pixquill::Bitmap image = dot();
  const FormatOptions options{OneBitFormat::xbm, BitLayout::horizontal, "dot"};
  const std::size_t size = pixquill::format_size(image.get(), options);
  std::string buffer(size, '\x7F');
  auto* out = reinterpret_cast<std::uint8_t*>(buffer.data());
  // A buffer one byte short is refused as too_small before anything is written.
  EXPECT_EQ(pixquill::format_write_bytes(image.get(), options, out, size - 1),
            FormatWriteStatus::too_small);
  // Not a single byte of the short buffer is changed, so the writer does not fill it partway.
  EXPECT_EQ(buffer, std::string(size, '\x7F'));
  // A null output with a size is no_stream.
  EXPECT_EQ(pixquill::format_write_bytes(image.get(), options, nullptr, size),
            FormatWriteStatus::no_stream);
  EXPECT_EQ(pixquill::format_write(image.get(), options, nullptr), FormatWriteStatus::no_stream);
  std::uint8_t* block = nullptr;
  std::size_t block_size = 0;
  // A null allocator is no_memory, like one that fails.
  EXPECT_EQ(pixquill::format_write_block(image.get(), options, nullptr, &block, &block_size),
            FormatWriteStatus::no_memory);
  EXPECT_EQ(pixquill::format_write_block(image.get(), options, no_memory, &block, &block_size),
            FormatWriteStatus::no_memory);
  // After the failing allocator, the block is left null.
  EXPECT_EQ(block, nullptr);
  // A null pointer for the block's address is no_stream, even with an allocator that works.
  EXPECT_EQ(pixquill::format_write_block(image.get(), options, pixquill::heap_allocate, nullptr,
                                         &block_size),
            FormatWriteStatus::no_stream);
  // A stream opened for reading makes the writes fail, and the writer reports stream_failed.
  ReadOnlyStream read_only({0x00});
  EXPECT_EQ(pixquill::format_write(image.get(), options, read_only.file),
            FormatWriteStatus::stream_failed);
}

// ---------------------------------------------------------------------------
// Sniffing.

TEST(FormatsSniff, TellsEachFormatFromItsFirstLines) {
  // Each case holds bytes and the format sniffing must name for them, none where no format of this
  // module fits.
  struct Case {
    const char* what;
    std::string bytes;
    OneBitFormat format;
  };
  // A define is only looked for within the first 4096 bytes. A C comment before a module hides it,
  // and a negative XBM width still sniffs as XBM so that the reader can report bad_size.
  const Case cases[] = {
      {"raw PBM", "P4\n3 2\n", OneBitFormat::pbm},
      {"raw PBM with a comment at once", "P4# c\n3 2\n", OneBitFormat::pbm},
      {"plain PBM", "P1 3 2", OneBitFormat::plain_pbm},
      {"XBM", "#define a_width 3\n", OneBitFormat::xbm},
      {"XBM after a comment and blank lines", "/* made\n by hand */\n\n  # define a_width 3\n",
       OneBitFormat::xbm},
      {"C header after the guard", "// x\n#ifndef A_H\n#define A_H\n#define a_WIDTH 3\n",
       OneBitFormat::c_header},
      {"LVGL image", "/* a */\n#if defined(X)\n#include \"lvgl.h\"\n#else\n#include \"lvgl/lvgl.h\"\n"
                     "#endif\n#define a_WIDTH 3\n", OneBitFormat::lvgl},
      {"LVGL image, its header in <>", "#include <lvgl.h>\n#define a_WIDTH 3\n", OneBitFormat::lvgl},
      {"a C header that includes another", "#include \"mylvgl.h\"\n#define a_WIDTH 3\n",
       OneBitFormat::c_header},
      {"module", "# logo\nimport framebuf\n", OneBitFormat::micropython},
      {"module without the import", "WIDTH = 3\nHEIGHT = 2\nFORMAT = framebuf.MONO_VLSB\n",
       OneBitFormat::micropython},
      {"module with CR LF", "WIDTH = 3\r\nFORMAT = framebuf.MONO_VLSB\r\n", OneBitFormat::micropython},
      {"nothing", "", OneBitFormat::none},
      {"a WBMP", std::string("\0\0\3\2\x40\x80", 6), OneBitFormat::none},
      {"a text picture", "#.#\n.##\n", OneBitFormat::none},
      {"a text picture all black", "###\n###\n", OneBitFormat::none},
      {"a PGM", "P5\n3 2\n255\n", OneBitFormat::none},
      {"P4 glued to a word", "P4x", OneBitFormat::none},
      {"a PNG", "\x89PNG\r\n\x1a\n", OneBitFormat::none},
      {"a C file of other defines", "#define A 3\nint main(void) { return 0; }\n", OneBitFormat::none},
      {"a define of a width in letters", "#define a_width three\n", OneBitFormat::none},
      {"XBM of a negative width", "#define a_width -8\n", OneBitFormat::xbm},  // the reader says why
      {"a module of other things", "import os\nx = 1\nprint(x)\n", OneBitFormat::none},
      {"a C comment then a module", "/* c */\nimport framebuf\n", OneBitFormat::none},
      {"a define past the first 4096 bytes",
       "/*" + std::string(4096, ' ') + "*/\n#define a_width 3\n", OneBitFormat::none},
  };
  // format_sniff needs only bytes and a count, so each case is a single call.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pixquill::format_sniff(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                                     c.bytes.size()),
              c.format);
  }
  // A null pointer is none, even when a size is given.
  EXPECT_EQ(pixquill::format_sniff(nullptr, 10), OneBitFormat::none);
}

// ---------------------------------------------------------------------------
// Names.

TEST(FormatsNames, CheckNamesForCAndPython) {
  // Each case holds a candidate name and the status format_name_check must give it.
  struct Case {
    const char* name;
    FormatNameStatus status;
  };
  // 63 characters are accepted and 64 are too_long.
  const std::string longest(63, 'a');
  const std::string too_long(64, 'a');
  // A name must be a C identifier that starts with a letter, holds no double underscore and does
  // not end in "_" (which would make NAME__WIDTH). It must also avoid keywords, the standard
  // headers' names, and names whose NAME_WIDTH would clash. Matching is case-sensitive: "linux" is
  // taken but "Linux" is not.
  const Case cases[] = {
      {"logo", FormatNameStatus::ok},
      {"logo_2", FormatNameStatus::ok},
      {"INT128", FormatNameStatus::ok},
      {"Logo", FormatNameStatus::ok},
      {longest.c_str(), FormatNameStatus::ok},
      {nullptr, FormatNameStatus::no_name},
      {"", FormatNameStatus::empty},
      {too_long.c_str(), FormatNameStatus::too_long},
      {"8x8", FormatNameStatus::bad_start},
      {"_logo", FormatNameStatus::bad_start},  // file scope: reserved in C
      {"my-logo", FormatNameStatus::bad_character},
      {"caf\xc3\xa9", FormatNameStatus::bad_character},
      {"a__b", FormatNameStatus::reserved},
      {"logo_", FormatNameStatus::reserved},  // logo__WIDTH
      {"int", FormatNameStatus::keyword},
      {"class", FormatNameStatus::keyword},
      {"uint8_t", FormatNameStatus::keyword},
      {"SIZE", FormatNameStatus::keyword},  // SIZE_WIDTH is <stdint.h>'s
      {"UINT_LEAST16", FormatNameStatus::keyword},
      {"INT8", FormatNameStatus::keyword},
      {"INT", FormatNameStatus::keyword},           // INT_WIDTH is <limits.h>'s
      {"INT8_MAX", FormatNameStatus::taken},        // <stdint.h> macros
      {"UINT_FAST16_MAX", FormatNameStatus::taken},
      {"SIZE_MAX", FormatNameStatus::taken},
      {"WCHAR_MIN", FormatNameStatus::taken},
      {"INT64_C", FormatNameStatus::ok},            // function-like: no name without "("
      {"int16_t", FormatNameStatus::taken},         // <stdint.h> types
      {"uint_fast16_t", FormatNameStatus::taken},
      {"intptr_t", FormatNameStatus::taken},
      {"size_t", FormatNameStatus::taken},          // <stddef.h>
      {"NULL", FormatNameStatus::taken},
      {"stdin", FormatNameStatus::taken},           // <stdio.h>
      {"EOF", FormatNameStatus::taken},
      {"printf", FormatNameStatus::taken},
      {"FILE", FormatNameStatus::taken},
      {"main", FormatNameStatus::taken},
      {"std", FormatNameStatus::taken},             // C++'s namespace
      {"linux", FormatNameStatus::taken},           // gcc's and clang's GNU modes
      {"unix", FormatNameStatus::taken},
      {"i386", FormatNameStatus::taken},
      {"AVR", FormatNameStatus::taken},
      {"Linux", FormatNameStatus::ok},              // letters' case counts
      {"int8", FormatNameStatus::ok},               // no such type or macro
      {"stdio", FormatNameStatus::ok},
      {"INT8_MAXIMUM", FormatNameStatus::ok},
  };
  // A null name is traced as "null" because SCOPED_TRACE cannot take a null string.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name == nullptr ? "null" : c.name);
    EXPECT_EQ(pixquill::format_name_check(c.name), c.status);
  }
}

// Each case holds a file name and the C name made from it.
TEST(FormatsNames, MadeFromFileNames) {
  struct Case {
    const char* file_name;
    const char* name;
  };
  // 70 letters plus ".h": the name is cut to 57 characters even though no prefix is needed.
  const std::string long_file = std::string(70, 'b') + ".h";
  // 57 + 6 for "image_" = 63, the longest accepted name, so the cut leaves room for a prefix in
  // every case.
  const std::string long_name(57, 'b');  // room for "image_"
  // All digits: the name needs "image_" in front, and the cut at 57 keeps the result at 63.
  const std::string digit_file = std::string(70, '9') + ".h";
  const std::string long_digits = "image_" + std::string(57, '9');
  // Folders are dropped after either slash and the last suffix is cut. Other characters become
  // "_", with runs merged and underscores trimmed at both ends. A name that starts with a digit or
  // is taken gets "image_" in front, and an empty one becomes "image". Bytes outside ASCII are
  // dropped, as in "caf".
  const Case cases[] = {
      {"logo.h", "logo"},
      {"icons/8x8 logo.h", "image_8x8_logo"},
      {"C:\\icons\\Logo-Big.xbm", "Logo_Big"},
      {"int.py", "image_int"},
      {"SIZE.h", "image_SIZE"},
      {"linux.h", "image_linux"},     // predefined in GNU modes
      {"main.h", "image_main"},       //
      {"INT8_MAX.h", "image_INT8_MAX"},
      {"size_t.h", "image_size_t"},
      {"/tmp/.h", "image"},
      {"-", "image"},
      {"__init__.py", "init"},
      {"my..logo.v2.h", "my_logo_v2"},
      {"caf\xc3\xa9.h", "caf"},
      {"noext", "noext"},
      {long_file.c_str(), long_name.c_str()},
      {digit_file.c_str(), long_digits.c_str()},
  };
  // Each result must also pass format_name_check, so every name made here can be written.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_name);
    // The buffer holds the longest name plus its terminator.
    char name[pixquill::FORMAT_NAME_MAX + 1];
    const std::size_t length = pixquill::format_name_from_file_name(c.file_name, name, sizeof name);
    EXPECT_EQ(std::string(name, length), c.name);
    // name is passed as a C string here, so the writer must have ended it with a null.
    EXPECT_EQ(pixquill::format_name_check(name), FormatNameStatus::ok);
  }
  // "logo" needs five bytes with its terminator, so a buffer of four is refused.
  char small[4] = "xyz";
  EXPECT_EQ(pixquill::format_name_from_file_name("logo.h", small, sizeof small), 0u);
  // A refusal returns 0 and leaves the buffer unchanged.
  EXPECT_STREQ(small, "xyz");
  // A null file name is refused the same way.
  EXPECT_EQ(pixquill::format_name_from_file_name(nullptr, small, sizeof small), 0u);
}

TEST(FormatsNames, LayoutAndFormatNames) {
  // Each layout's name parses back to the same layout.
  for (const FormatOptions& options : kTargets) {
    // The output starts as vertical, so a parse that did not assign would fail for the other
    // layouts.
    BitLayout layout = BitLayout::vertical;
    ASSERT_TRUE(pixquill::layout_from_name(pixquill::layout_name(options.layout), &layout));
    EXPECT_EQ(layout, options.layout);
  }
  BitLayout layout = BitLayout::vertical;
  // Layout names are case-sensitive.
  EXPECT_FALSE(pixquill::layout_from_name("Horizontal", &layout));
  EXPECT_FALSE(pixquill::layout_from_name(nullptr, &layout));
  // Neither failed parse changed the layout.
  EXPECT_EQ(layout, BitLayout::vertical);
  // An unknown layout value gives a fixed phrase, not null.
  EXPECT_STREQ(pixquill::layout_name(static_cast<BitLayout>(7)), "unknown layout");
  // The format names in value order, 0 for none up to 6 for lvgl.
  const char* names[] = {"none", "pbm", "plain-pbm", "xbm", "c", "micropython", "lvgl"};
  for (int value = 0; value < 7; ++value) {
    EXPECT_STREQ(pixquill::format_name(static_cast<OneBitFormat>(value)), names[value]);
  }
  // Value 7, one past lvgl, gives the fixed phrase.
  EXPECT_STREQ(pixquill::format_name(static_cast<OneBitFormat>(7)), "unknown format");
}

// ---------------------------------------------------------------------------
// The table of targets.

// The bytes `target` makes of `image`, written by the module its row names.
std::string written_by(const pixquill::Target& target, const MonoBitmap& image) {
  // A row's codec chooses the module that writes it: WBMP and text pictures have their own
  // writers. Only the formats codec reaches written().
  switch (target.codec) {
    case pixquill::TargetCodec::wbmp: {
      // wbmp_size gives the exact byte count, and wbmp_write_bytes must fill it.
      std::string bytes(pixquill::wbmp_size(&image), '\0');
      EXPECT_EQ(pixquill::wbmp_write_bytes(&image, reinterpret_cast<std::uint8_t*>(bytes.data()),
                                           bytes.size()),
                pixquill::WriteStatus::ok);
      return bytes;
    }
    case pixquill::TargetCodec::text: {
      // The text picture is sized and written in the same two steps.
      std::string text(pixquill::picture_size(&image), '\0');
      EXPECT_TRUE(pixquill::picture_write_bytes(&image, text.data(), text.size()));
      return text;
    }
    // The formats codec leaves the switch and goes through written(), so its three write forms are
    // compared too.
    case pixquill::TargetCodec::formats:
      break;
  }
  // target_options is given the row's own layout and the name "pic". A preset fixes its layout
  // whatever it is given.
  return written(image, pixquill::target_options(target, target.layout, "pic"));
}

// Every row writes a file that its own module reads back into the same
// picture, recognised by content as the row's format, in the row's layout.
TEST(FormatsTargets, EveryRowReadsBackIntoThePicture) {
  // 13 x 11 has padding in rows and in pages. Seed 36 is used only here.
  const pixquill::Bitmap image = random_picture(13, 11, 36);
  // Rows are walked by index from 0 to target_count.
  for (std::size_t i = 0; i < pixquill::target_count(); ++i) {
    const pixquill::Target& target = *pixquill::target_at(i);
    SCOPED_TRACE(target.name);
    // Each row's bytes come from its own writer.
    const std::string bytes = written_by(target, *image.get());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    pixquill::Bitmap back;
    switch (target.codec) {
      // A WBMP is read by its own reader and must not sniff as any format of this module.
      case pixquill::TargetCodec::wbmp:
        ASSERT_EQ(pixquill::wbmp_read_bytes(back, data, bytes.size()), pixquill::ReadStatus::ok);
        EXPECT_EQ(pixquill::format_sniff(data, bytes.size()), OneBitFormat::none);
        break;
      case pixquill::TargetCodec::text:
        // A text picture is read by its own reader, and likewise sniffs as none.
        ASSERT_EQ(pixquill::picture_read_bytes(back, bytes.data(), bytes.size(), nullptr),
                  pixquill::PictureStatus::ok);
        EXPECT_EQ(pixquill::format_sniff(data, bytes.size()), OneBitFormat::none);
        break;
      case pixquill::TargetCodec::formats: {
        // A formats row must sniff as the row's format, and read_back must read it in both its
        // forms.
        EXPECT_EQ(pixquill::format_sniff(data, bytes.size()), target.format);
        ReadBack read = read_back(target.format, bytes);
        ASSERT_EQ(read.status, FormatReadStatus::ok);
        // Only the C header and the module store a layout to compare.
        if (target.format == OneBitFormat::c_header ||
            target.format == OneBitFormat::micropython) {
          EXPECT_EQ(read.details.layout, target.layout);
        }
        // The image moves into back, so the common checks below apply to every codec.
        back = std::move(read.image);
        break;
      }
    }
    // Every codec must give back the sides and all the pixel bytes.
    EXPECT_EQ(back->width, 13);
    EXPECT_EQ(back->height, 11);
    EXPECT_EQ(pixels_of(*back.get()), pixels_of(*image.get()));
  }
}

// What a program and a page make of the rows: unique names and suffixes
// with their dot, formats only for the formats module, words that name no
// program or option (the programs add their own), and presets that fix
// the layout.
TEST(FormatsTargets, RowsAreSoundForAList) {
  // The set collects names so that a repeat shows when an insert fails.
  std::set<std::string> names;
  for (std::size_t i = 0; i < pixquill::target_count(); ++i) {
    const pixquill::Target& target = *pixquill::target_at(i);
    SCOPED_TRACE(target.name);
    // insert's second member is false when the name was already present.
    EXPECT_TRUE(names.insert(target.name).second) << "a name twice";
    // Finding a row by its name must return that very row, which also shows that names are unique.
    EXPECT_EQ(pixquill::target_find(target.name), &target);
    // Every suffix starts with its dot.
    EXPECT_EQ(target.suffix[0], '.');
    // A row has a format exactly when the formats module writes it.
    EXPECT_EQ(target.codec == pixquill::TargetCodec::formats, target.format != OneBitFormat::none);
    // A preset has a non-empty taken_by phrase, and no preset takes a layout.
    const bool preset = (target.takes & pixquill::TARGET_PRESET) != 0;
    EXPECT_EQ(preset, target.taken_by[0] != '\0');
    EXPECT_EQ(preset && (target.takes & pixquill::TARGET_TAKES_LAYOUT) != 0, false);
    // Neither phrase may name a program or an option, because each program adds its own.
    for (const char* words : {target.summary, target.taken_by}) {
      for (const char* program : {"pixconvert", "pixquill", "quillpix", "--"}) {
        EXPECT_EQ(std::string(words).find(program), std::string::npos) << words;
      }
    }
  }
  // One past the end gives null.
  EXPECT_EQ(pixquill::target_at(pixquill::target_count()), nullptr);
  // Names are matched case-sensitively: "adafruit-gfx" is a row, "Adafruit-GFX" finds nothing.
  EXPECT_EQ(pixquill::target_find("Adafruit-GFX"), nullptr);
  // A null name finds nothing.
  EXPECT_EQ(pixquill::target_find(nullptr), nullptr);
}

// Each preset is the format and layout the call it is named after takes.
TEST(FormatsTargets, PresetsFixTheirFormatAndLayout) {
  // Each case holds a preset's name, its suffix, and the format and layout it must fix.
  struct Case {
    const char* name;
    const char* suffix;
    OneBitFormat format;
    BitLayout layout;
  };
  // The trailing comments give the bit order each named library reads, which decides the layout:
  // testing 0x80 means the leftmost pixel is in the top bit, testing 1 means it is in the low bit.
  const Case cases[] = {
      {"adafruit-gfx", ".h", OneBitFormat::c_header, BitLayout::horizontal},  // b & 0x80, b <<= 1
      {"adafruit-gfx-xbitmap", ".h", OneBitFormat::c_header, BitLayout::horizontal_lsb},  // b & 1
      {"u8g2", ".h", OneBitFormat::c_header, BitLayout::horizontal_lsb},  // drawXBM: b & 1
      {"ssd1306", ".h", OneBitFormat::c_header, BitLayout::vertical},     // pages, LSB on top
      {"framebuf-hlsb", ".py", OneBitFormat::micropython, BitLayout::horizontal},
      {"framebuf-vlsb", ".py", OneBitFormat::micropython, BitLayout::vertical},
      {"framebuf-hmsb", ".py", OneBitFormat::micropython, BitLayout::horizontal_lsb},
      {"lvgl", ".c", OneBitFormat::lvgl, BitLayout::horizontal},  // I1: rows, MSB first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pixquill::Target* target = pixquill::target_find(c.name);
    ASSERT_NE(target, nullptr);
    EXPECT_STREQ(target->suffix, c.suffix);
    // vertical is passed to show that a preset's own layout wins.
    const FormatOptions options = pixquill::target_options(*target, BitLayout::vertical, "pic");
    EXPECT_EQ(options.format, c.format);
    EXPECT_EQ(options.layout, c.layout);  // the caller's layout is not taken
    // The name passes through unchanged.
    EXPECT_STREQ(options.name, "pic");
  }
  // A generic row takes the caller's layout.
  EXPECT_EQ(pixquill::target_options(*pixquill::target_find("c"), BitLayout::vertical, "p").layout,
            BitLayout::vertical);
}

// Each case holds a file name and the row its suffix chooses, or null for none.
TEST(FormatsTargets, FoundBySuffix) {
  struct Case {
    const char* file_name;
    const char* target;  // null: none
  };
  // Only the last suffix of the last path part counts, in either letter case. A suffix shared with
  // a preset (.h) chooses the generic row, and a preset's own suffix (.c) chooses nothing.
  const Case cases[] = {
      {"logo.pbm", "pbm"},               // the first row of .pbm, raw
      {"logo.PBM", "pbm"},               // letters in either case
      {".wbmp", "wbmp"},                 // a suffix alone
      {"icons/logo.h", "c"},             // not a preset of .h
      {"C:\\icons\\logo.xbm", "xbm"},    // Windows path
      {"a.b/logo.py", "micropython"},    // the last part's dot
      {"logo.txt", "text"},              //
      {"logo.c", nullptr},               // lvgl's: a preset, chosen by name only
      {"a.h/logo", nullptr},             // a dot of a folder
      {"logo", nullptr},                 // no suffix
      {"logo.png", nullptr},             // not written
      {"logo.pbm.gz", nullptr},          // the last suffix counts
      {nullptr, nullptr},                //
  };
  // A null file name is traced as "null".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_name == nullptr ? "null" : c.file_name);
    // target_from_suffix returns a row pointer, or null where no row is chosen.
    const pixquill::Target* target = pixquill::target_from_suffix(c.file_name);
    if (c.target == nullptr) {
      EXPECT_EQ(target, nullptr);
    } else {
      ASSERT_NE(target, nullptr);
      EXPECT_STREQ(target->name, c.target);
    }
  }
}

// ---------------------------------------------------------------------------
// Frames.

// Two frames of 3 x 2: "#.#" over ".##", then its inverse, shown 100 ms
// and 40 ms; the caller gives the block back with frames_release.
pixquill::MonoFrames two_frames() {
  // A zero MonoFrames is filled by frames_create: two frames of 3 x 2, one byte per row.
  pixquill::MonoFrames frames{};
  EXPECT_EQ(pixquill::frames_create(&frames, 3, 2, 2, pixquill::heap_allocate),
            pixquill::FramesStatus::ok);
  // 0x40 and 0x80 are dot() with white set. 0xA0 (101) and 0x60 (011) mark white at x = 0 and 2,
  // then at x = 1 and 2, so frame 1 draws ".#." over "#..", the inverse of frame 0.
  const std::uint8_t pixels[] = {0x40, 0x80, 0xA0, 0x60};  // white set
  // Frame 1 follows frame 0 directly, because frame_bytes is 2.
  std::copy(std::begin(pixels), std::end(pixels), frames.pixels);
  // The delays start at 0 from frames_create and are set here.
  frames.delays_ms[0] = 100;
  frames.delays_ms[1] = 40;
  return frames;
}

// The frames as the C header, the module and PBM write them, whole.
TEST(FormatsFrames, EachFormatsWholeText) {
  // Frames are written with frames_written, which compares the buffer and stream forms.
  pixquill::MonoFrames frames = two_frames();
  // Each case holds a target and the whole file it must give for two_frames().
  struct Case {
    FormatOptions options;
    std::string text;
  };
  // A PBM concatenates one complete image per frame with nothing between them: 9 + 9 = 18 bytes.
  // Frame 1 in the vertical header is column 0 black at row 1 (0x02), column 1 black at row 0
  // (0x01), and column 2 white (0x00).
  const Case cases[] = {
      {{OneBitFormat::pbm, BitLayout::horizontal, nullptr},
       std::string("P4\n3 2\n\xA0\x60P4\n3 2\n\x40\x80", 18)},
      {{OneBitFormat::plain_pbm, BitLayout::horizontal, nullptr},
       "P1\n3 2\n101\n011\nP1\n3 2\n010\n100\n"},
      {{OneBitFormat::c_header, BitLayout::vertical, "anim"},
       "/* anim: 2 frames of 3 x 2 pixels, layout vertical:\n"
       "   pages of 8 rows top first, one byte per column left first, the\n"
       "   page's top row in the least significant bit, the height padded\n"
       "   to 8 (SSD1306/SH1106 page buffer, framebuf.MONO_VLSB).\n"
       "   A set bit is a black pixel.\n"
       "   Frame f is the bytes from f * sizeof anim / anim_FRAMES on,\n"
       "   shown for anim_DELAYS_MS[f] milliseconds. */\n"
       "#ifndef anim_H_INCLUDED\n"
       "#define anim_H_INCLUDED\n"
       "\n"
       "#include <stdint.h>\n"
       "\n"
       "/* On AVR the bytes stay in flash: read them with pgm_read_byte. */\n"
       "#if defined(__AVR__)\n"
       "#include <avr/pgmspace.h>\n"
       "#define anim_PROGMEM PROGMEM\n"
       "#else\n"
       "#define anim_PROGMEM\n"
       "#endif\n"
       "\n"
       "#define anim_FRAMES 2\n"
       "#define anim_WIDTH 3\n"
       "#define anim_HEIGHT 2\n"
       "\n"
       "static const uint32_t anim_DELAYS_MS[anim_FRAMES] anim_PROGMEM = {\n"
       "    100, 40,\n"
       "};\n"
       "\n"
       "static const uint8_t anim[] anim_PROGMEM = {\n"
       "    /* frame 0 */\n"
       "    0x01, 0x02, 0x03,\n"
       "    /* frame 1 */\n"
       "    0x02, 0x01, 0x00,\n"
       "};\n"
       "\n"
       "#endif /* anim_H_INCLUDED */\n"},
      {{OneBitFormat::micropython, BitLayout::horizontal, "anim"},
       "# anim: 2 frames of 3 x 2 pixels, layout horizontal:\n"
       "# rows top first, each padded to whole bytes, the leftmost pixel\n"
       "# in the most significant bit (Adafruit_GFX drawBitmap,\n"
       "# framebuf.MONO_HLSB).\n"
       "# A set bit is a black pixel.\n"
       "import framebuf\n"
       "\n"
       "WIDTH = 3\n"
       "HEIGHT = 2\n"
       "FORMAT = framebuf.MONO_HLSB\n"
       "DELAYS_MS = (100, 40)\n"
       "FRAMES = (\n"
       "    b\"\\xa0\\x60\",\n"
       "    b\"\\x40\\x80\",\n"
       ")\n"},
  };
  // Each target's text is compared whole.
  for (const Case& c : cases) {
    SCOPED_TRACE(target_name(c.options));
    EXPECT_EQ(frames_written(frames, c.options), c.text);
  }
  // One picture's formats, and a record whose sizes disagree.
  for (const OneBitFormat one : {OneBitFormat::xbm, OneBitFormat::lvgl}) {
    EXPECT_EQ(pixquill::format_write_frames_bytes(&frames, {one, BitLayout::horizontal, "a"}, nullptr, 0),
              FormatWriteStatus::one_picture);
  }
  // none copies the record and so shares frames' block. It is never released on its own.
  pixquill::MonoFrames none = frames;
  // A count of 0 is sized as 0.
  none.count = 0;
  EXPECT_EQ(pixquill::format_frames_size(&none, {OneBitFormat::pbm, BitLayout::horizontal, nullptr}), 0u);
  // frame_bytes of 3 disagrees with the two bytes a 3 x 2 frame needs. The refusal comes before
  // the null stream is looked at.
  none.frame_bytes = 3;
  none.count = 2;
  EXPECT_EQ(pixquill::format_write_frames(&none, {OneBitFormat::pbm, BitLayout::horizontal, nullptr},
                                          nullptr),
            FormatWriteStatus::bad_sizes);
  // Release frees the one block that holds pixels and delays, and sets both pointers to null.
  EXPECT_EQ(pixquill::frames_release(&frames, pixquill::heap_release), pixquill::ReleaseStatus::ok);
  EXPECT_EQ(frames.pixels, nullptr);
  EXPECT_EQ(frames.delays_ms, nullptr);
  // A second release finds no pixels and says so rather than freeing again.
  EXPECT_EQ(pixquill::frames_release(&frames, pixquill::heap_release), pixquill::ReleaseStatus::no_pixels);
}

TEST(FormatsFrames, CreateChecksInOrderAndViewsEachFrame) {
  // Each case holds sides, a count, an allocator and the status frames_create must give.
  struct Case {
    const char* what;
    std::int32_t width, height, count;
    pixquill::AllocateFn allocate;
    pixquill::FramesStatus status;
  };
  using F = pixquill::FramesStatus;
  // The width is checked first, then the height, then the count. 1000 x 1000 is 125 bytes x 1000
  // rows = 125,000 bytes per frame, times 20,000 frames is 2.5e9 bytes, over 2 GiB, so it is
  // refused as no_memory without asking the allocator.
  const Case cases[] = {
      {"a width of 0", 0, 1, 1, must_not_allocate, F::bad_width},
      {"a height of 0", 1, 0, 1, must_not_allocate, F::bad_height},
      {"no frames", 1, 1, 0, must_not_allocate, F::bad_count},
      {"more than 2 GiB of frames", 1000, 1000, 20000, must_not_allocate, F::no_memory},
      {"no allocator", 1, 1, 1, nullptr, F::no_memory},
      {"no memory", 1, 1, 1, no_memory, F::no_memory},
  };
  // Every failing create leaves pixels null.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pixquill::MonoFrames frames{};
    EXPECT_EQ(pixquill::frames_create(&frames, c.width, c.height, c.count, c.allocate), c.status);
    EXPECT_EQ(frames.pixels, nullptr);
  }
  // A null record is no_record.
  EXPECT_EQ(pixquill::frames_create(nullptr, 1, 1, 1, pixquill::heap_allocate), F::no_record);

  pixquill::MonoFrames frames{};
  // 9 pixels need 2 bytes per row, 3 rows give 6 bytes per frame, and 5 frames give 30 bytes.
  ASSERT_EQ(pixquill::frames_create(&frames, 9, 3, 5, pixquill::heap_allocate), F::ok);
  EXPECT_EQ(frames.bytes_per_row, 2);
  EXPECT_EQ(frames.frame_bytes, 6);
  // The delays after the 30 pixel bytes, at the next multiple of 4.
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(frames.delays_ms) - frames.pixels, 32);
  // Each frame view points into the shared block at 6 * f, its sizes agree with its sides, and its
  // delay starts at 0.
  for (std::int32_t f = 0; f < 5; ++f) {
    const MonoBitmap frame = pixquill::frames_at(&frames, f);
    EXPECT_EQ(frame.pixels, frames.pixels + 6 * f);
    EXPECT_TRUE(pixquill::bitmap_sizes_agree(&frame));
    EXPECT_EQ(frames.delays_ms[f], 0);
  }
  // Indexes outside 0 to count - 1 give a view with null pixels.
  EXPECT_EQ(pixquill::frames_at(&frames, 5).pixels, nullptr);
  EXPECT_EQ(pixquill::frames_at(&frames, -1).pixels, nullptr);
  // Views do not own memory, so only the frames record is released.
  EXPECT_EQ(pixquill::frames_release(&frames, pixquill::heap_release), pixquill::ReleaseStatus::ok);
}

// Frames written in every format that holds them read back as they were,
// delays included (PBM keeps none: 0).
TEST(FormatsFrames, ReadBackInEveryFormat) {
  // 19 x 10 is 3 bytes per row and 30 bytes per frame.
  pixquill::MonoFrames frames{};
  ASSERT_EQ(pixquill::frames_create(&frames, 19, 10, 4, pixquill::heap_allocate), pixquill::FramesStatus::ok);
  // Each frame copies a random picture with its own seed. The delays are 7, 1007, 2007 and 3007
  // ms.
  for (std::int32_t f = 0; f < frames.count; ++f) {
    const pixquill::Bitmap picture = random_picture(19, 10, 50 + static_cast<std::uint32_t>(f));
    std::copy(picture->pixels, picture->pixels + frames.frame_bytes, frames.pixels + f * frames.frame_bytes);
    frames.delays_ms[f] = 1000 * f + 7;
  }
  // All four frames' bytes are copied before writing, to compare with what is read back.
  const Bytes pixels(frames.pixels, frames.pixels + 4 * frames.frame_bytes);
  for (const FormatOptions& options : kTargets) {
    // XBM and LVGL hold one picture and are skipped.
    if (options.format == OneBitFormat::xbm || options.format == OneBitFormat::lvgl) continue;
    SCOPED_TRACE(target_name(options));
    const std::string text = frames_written(frames, options);
    pixquill::MonoFrames back{};
    FormatDetails details{};
    // The read passes a side limit of 1000 and a frame limit of 4. A refusal case below shows that
    // a third image over a limit of 2 is bad_size.
    ASSERT_EQ(pixquill::format_read_frames_bytes(&back, options.format,
                                                 reinterpret_cast<const std::uint8_t*>(text.data()),
                                                 text.size(), pixquill::heap_allocate, 1000, 4, &details),
              FormatReadStatus::ok);
    EXPECT_EQ(back.count, 4);
    // All frames' bytes, padding included, must come back unchanged.
    EXPECT_EQ(Bytes(back.pixels, back.pixels + 4 * back.frame_bytes), pixels);
    const bool pbm = options.format == OneBitFormat::pbm || options.format == OneBitFormat::plain_pbm;
    // PBM stores no delays, so every delay reads as 0. The other formats keep each one.
    for (std::int32_t f = 0; f < 4; ++f) EXPECT_EQ(back.delays_ms[f], pbm ? 0 : frames.delays_ms[f]);
    EXPECT_EQ(details.format, options.format);
    EXPECT_EQ(details.width, 19);
    // Each read allocated its own block, which is released before the next target.
    EXPECT_EQ(pixquill::frames_release(&back, pixquill::heap_release), pixquill::ReleaseStatus::ok);
  }
  EXPECT_EQ(pixquill::frames_release(&frames, pixquill::heap_release), pixquill::ReleaseStatus::ok);
}

TEST(FormatsFrames, ReadRefusesWithItsStatus) {
  using S = FormatReadStatus;
  // The frames header adds NAME_FRAMES before the sides.
  const std::string c_head = "#define a_FRAMES 2\n#define a_WIDTH 3\n#define a_HEIGHT 2\n";
  const std::string c_delays = "const uint32_t a_DELAYS_MS[a_FRAMES] = {100, 40};\n";
  const std::string py_head = "WIDTH = 3\nHEIGHT = 2\nFORMAT = framebuf.MONO_HLSB\n";
  // The raster is built with an explicit length because it ends without a null and is joined to
  // other text below.
  const std::string raster("\xA0\x60", 2);
  struct Case {
    const char* what;
    OneBitFormat format;
    std::string text;
    S status;
  };
  // Notes on these cases. A frames C header must have NAME_FRAMES and then the delays array before
  // the bytes, so a missing delays array gives name_mismatch and a header without FRAMES gives
  // not_format. 2147483648 is INT32_MAX + 1. Text after a PBM that is not a PBM gives not_format,
  // and a third image over the frame limit gives bad_size.
  const Case cases[] = {
      {"a PBM, then one of other sides", OneBitFormat::pbm, "P4 3 2 " + raster + "P4 2 2 \x80\x40",
       S::sides_differ},
      {"a PBM, then bytes that are none", OneBitFormat::pbm, "P4 3 2 " + raster + "\nx", S::not_format},
      {"three PBM images, two taken", OneBitFormat::pbm,
       "P4 3 2 " + raster + "P4 3 2 " + raster + "P4 3 2 " + raster, S::bad_size},
      {"one picture's C header", OneBitFormat::c_header, "#define a_WIDTH 3\n#define a_HEIGHT 2\n",
       S::not_format},
      {"no frames", OneBitFormat::c_header, "#define a_FRAMES 0\n#define a_WIDTH 3\n#define a_HEIGHT 2\n",
       S::bad_size},
      {"a delay short", OneBitFormat::c_header,
       c_head + "const uint32_t a_DELAYS_MS[a_FRAMES] = {100};\n", S::truncated},
      {"a delay above INT32_MAX", OneBitFormat::c_header,
       c_head + "const uint32_t a_DELAYS_MS[2] = {100, 2147483648};\n", S::bad_value},
      {"the frames before the delays", OneBitFormat::c_header,
       c_head + "const uint8_t a[] = {0xa0, 0x60, 0x40, 0x80};\n", S::name_mismatch},
      {"a frame short", OneBitFormat::c_header, c_head + c_delays + "const uint8_t a[] = {0xa0, 0x60, 0x40};\n",
       S::truncated},
      {"one picture's module", OneBitFormat::micropython, py_head + "DATA = b'\\xa0\\x60'\n", S::not_format},
      {"no DELAYS_MS", OneBitFormat::micropython, py_head + "FRAMES = (b'\\xa0\\x60',)\n", S::bad_syntax},
      {"a frame's bytes short", OneBitFormat::micropython,
       py_head + "DELAYS_MS = (100, 40)\nFRAMES = (b'\\xa0', b'\\x60\\x40\\x80')\n", S::truncated},
      {"a frame too few", OneBitFormat::micropython,
       py_head + "DELAYS_MS = (100, 40)\nFRAMES = (b'\\xa0\\x60',)\n", S::truncated},
      {"an XBM", OneBitFormat::xbm, "#define a_width 3\n", S::bad_format},
  };
  // Each case reads into a zero record with a side limit of 1000 and a frame limit of 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pixquill::MonoFrames frames{};
    EXPECT_EQ(pixquill::format_read_frames_bytes(&frames, c.format,
                                                 reinterpret_cast<const std::uint8_t*>(c.text.data()),
                                                 c.text.size(), pixquill::heap_allocate, 1000, 2),
              c.status);
    // The status of the release is ignored, since a failed read may have left nothing to release.
    static_cast<void>(pixquill::frames_release(&frames, pixquill::heap_release));
  }
  // Hand-made: a module over several lines with comments, and a PBM with
  // whitespace between its images.
  const std::string module = py_head + "DELAYS_MS = (\n  100,  # first\n  40,\n)\nFRAMES = (\n"
                             "    b'\\xa0'  # row 0\n    b'\\x60',\n    b'\\x40\\x80'\n)\n";
  // This read uses the default limits.
  pixquill::MonoFrames frames{};
  ASSERT_EQ(pixquill::format_read_frames_bytes(&frames, OneBitFormat::micropython,
                                               reinterpret_cast<const std::uint8_t*>(module.data()),
                                               module.size(), pixquill::heap_allocate),
            S::ok);
  // Adjacent literals join into one frame: b'\xa0' b'\x60' is frame 0, which inverts to 0x40 0x80
  // in the record. The file's 0x40 0x80 becomes 0xA0 0x60 for frame 1.
  EXPECT_EQ(Bytes(frames.pixels, frames.pixels + 4), Bytes({0x40, 0x80, 0xA0, 0x60}));
  // The delays array spread over several lines with comments still gives 100 and 40.
  EXPECT_EQ(frames.delays_ms[1], 40);
  EXPECT_EQ(pixquill::frames_release(&frames, pixquill::heap_release), pixquill::ReleaseStatus::ok);
  // A plain image, then a raw one, with blank lines between: one file may mix the PBM kinds. The
  // plain "101 011" and the raw \x40\x80 give the same record bytes as the module.
  const std::string pbms = "P1 3 2 101 011\n\nP4 3 2 " + std::string("\x40\x80", 2) + "\n";
  ASSERT_EQ(pixquill::format_read_frames_bytes(&frames, OneBitFormat::pbm,
                                               reinterpret_cast<const std::uint8_t*>(pbms.data()),
                                               pbms.size(), pixquill::heap_allocate),
            S::ok);
  EXPECT_EQ(Bytes(frames.pixels, frames.pixels + 4), Bytes({0x40, 0x80, 0xA0, 0x60}));
  EXPECT_EQ(pixquill::frames_release(&frames, pixquill::heap_release), pixquill::ReleaseStatus::ok);
}

// ---------------------------------------------------------------------------
// Planes.

// Two frames of width x height whose pixel bytes (white set) are `pixels`,
// frame after frame; the caller gives the block back with frames_release.
pixquill::MonoFrames frames_of(std::int32_t width, std::int32_t height, std::int32_t count,
                               const Bytes& pixels) {
  // Frames are created by count, and pixels must hold at most count * frame_bytes bytes, since the
  // copy writes them all.
  pixquill::MonoFrames frames{};
  EXPECT_EQ(pixquill::frames_create(&frames, width, height, count, pixquill::heap_allocate),
            pixquill::FramesStatus::ok);
  // The bytes are copied as given, frame after frame, with white as a set bit.
  std::copy(pixels.begin(), pixels.end(), frames.pixels);
  return frames;
}

// A 3 x 2 label: black ink "#.." over "...", the colour's ".#." over "..#"
// (ink is a clear pixel in each record), written as planes.
TEST(FormatsPlanes, WholeTextAndRefusals) {
  // In the record, ink is a clear bit. Black: 0x60 (011) is ink at x = 0 and 0xE0 has none.
  // Colour: 0xA0 (101) is ink at x = 1 and 0xC0 (110) is ink at x = 2. Written with a set bit as
  // ink, black gives 0x80 0x00 and colour gives 0x40 0x20.
  pixquill::MonoFrames planes = frames_of(3, 2, 2, {0x60, 0xE0, 0xA0, 0xC0});
  struct Case {
    FormatOptions options;
    std::string text;
  };
  // The fourth option marks the frames as planes. Without a name, the module's comment starts with
  // "2 planes", and in vertical layout black gives 01 00 00 and colour gives 00 01 02.
  const Case cases[] = {
      {{OneBitFormat::c_header, BitLayout::horizontal, "label", true},
       "/* label: 2 planes of 3 x 2 pixels, layout horizontal:\n"
       "   rows top first, each padded to whole bytes, the leftmost pixel\n"
       "   in the most significant bit (Adafruit_GFX drawBitmap,\n"
       "   framebuf.MONO_HLSB).\n"
       "   A set bit is a pixel of its plane's ink, black or the colour. */\n"
       "#ifndef label_H_INCLUDED\n"
       "#define label_H_INCLUDED\n"
       "\n"
       "#include <stdint.h>\n"
       "\n"
       "/* On AVR the bytes stay in flash: read them with pgm_read_byte. */\n"
       "#if defined(__AVR__)\n"
       "#include <avr/pgmspace.h>\n"
       "#define label_PROGMEM PROGMEM\n"
       "#else\n"
       "#define label_PROGMEM\n"
       "#endif\n"
       "\n"
       "#define label_WIDTH 3\n"
       "#define label_HEIGHT 2\n"
       "\n"
       "static const uint8_t label_BLACK[] label_PROGMEM = {\n"
       "    0x80, 0x00,\n"
       "};\n"
       "\n"
       "static const uint8_t label_COLOR[] label_PROGMEM = {\n"
       "    0x40, 0x20,\n"
       "};\n"
       "\n"
       "#endif /* label_H_INCLUDED */\n"},
      {{OneBitFormat::micropython, BitLayout::vertical, nullptr, true},
       "# 2 planes of 3 x 2 pixels, layout vertical:\n"
       "# pages of 8 rows top first, one byte per column left first, the\n"
       "# page's top row in the least significant bit, the height padded\n"
       "# to 8 (SSD1306/SH1106 page buffer, framebuf.MONO_VLSB).\n"
       "# A set bit is a pixel of its plane's ink, black or the colour.\n"
       "import framebuf\n"
       "\n"
       "WIDTH = 3\n"
       "HEIGHT = 2\n"
       "FORMAT = framebuf.MONO_VLSB\n"
       "BLACK = (\n"
       "    b\"\\x01\\x00\\x00\"\n"
       ")\n"
       "COLOR = (\n"
       "    b\"\\x00\\x01\\x02\"\n"
       ")\n"},
  };
  // Both the buffer and stream forms must give the whole text.
  for (const Case& c : cases) {
    SCOPED_TRACE(target_name(c.options));
    EXPECT_EQ(frames_written(planes, c.options), c.text);
  }

  // Ink at (0, 0) in both planes: a pixel cannot be black and the colour at once, so it is
  // refused.
  pixquill::MonoFrames both = frames_of(3, 2, 2, {0x60, 0xE0, 0x60, 0xC0});  // ink at (0, 0) twice
  // Planes are exactly two, so three are refused.
  pixquill::MonoFrames three = frames_of(3, 2, 3, {0x60, 0xE0, 0xA0, 0xC0, 0xE0, 0xE0});
  struct Refusal {
    const char* what;
    const pixquill::MonoFrames* planes;
    OneBitFormat format;
    FormatWriteStatus status;
  };
  const OneBitFormat c_header = OneBitFormat::c_header;
  // Pairs that cannot be planes are bad_sizes, and formats that hold one picture are one_picture.
  const Refusal refusals[] = {
      {"ink in both planes", &both, c_header, FormatWriteStatus::bad_sizes},
      {"three planes", &three, c_header, FormatWriteStatus::bad_sizes},
      {"a PBM", &planes, OneBitFormat::pbm, FormatWriteStatus::one_picture},
      {"a plain PBM", &planes, OneBitFormat::plain_pbm, FormatWriteStatus::one_picture},
      {"an XBM", &planes, OneBitFormat::xbm, FormatWriteStatus::one_picture},
      {"an LVGL image", &planes, OneBitFormat::lvgl, FormatWriteStatus::one_picture},
  };
  // A refusal is sized as 0 and leaves the buffer's first byte as it was.
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    // Each refusal asks for planes in horizontal layout with a name.
    const FormatOptions options{r.format, BitLayout::horizontal, "label", true};
    EXPECT_EQ(pixquill::format_frames_size(r.planes, options), 0u);
    std::uint8_t buffer[1024] = {0x7F};
    EXPECT_EQ(pixquill::format_write_frames_bytes(r.planes, options, buffer, sizeof buffer), r.status);
    EXPECT_EQ(buffer[0], 0x7F);
  }
  // As frames, three are an animation and a PBM holds them.
  EXPECT_GT(pixquill::format_frames_size(&three, {OneBitFormat::pbm, BitLayout::horizontal, nullptr}), 0u);
  // All three records are released. Their blocks were each made by frames_of.
  for (pixquill::MonoFrames* each : {&planes, &both, &three}) {
    EXPECT_EQ(pixquill::frames_release(each, pixquill::heap_release), pixquill::ReleaseStatus::ok);
  }
}

// The table's frames and planes bits say what format_write_frames takes:
// each row's options over two frames, as an animation and as planes (the
// label above, and inverted, where ink is a set bit of the record).
TEST(FormatsTargets, FramesAndPlanesBitsAreTheWritersAnswers) {
  // The label from the planes test, where ink is a clear bit.
  pixquill::MonoFrames planes = frames_of(3, 2, 2, {0x60, 0xE0, 0xA0, 0xC0});
  // The same label with ink as a set bit: black 0x80 0x00, colour 0x40 0x20.
  pixquill::MonoFrames inverted = frames_of(3, 2, 2, {0x80, 0x00, 0x40, 0x20});
  for (std::size_t i = 0; i < pixquill::target_count(); ++i) {
    const pixquill::Target& target = *pixquill::target_at(i);
    SCOPED_TRACE(target.name);
    // Each row's options use the row's layout and the name "label".
    FormatOptions options = pixquill::target_options(target, target.layout, "label");
    // The frames bit must say exactly whether the row's writer sizes two frames as an animation.
    const bool frames = (target.takes & pixquill::TARGET_TAKES_FRAMES) != 0;
    EXPECT_EQ(pixquill::format_frames_size(&planes, options) > 0, frames);
    // The planes bit must say whether the writer takes the same pair as planes.
    options.planes = true;
    const bool takes_planes = (target.takes & pixquill::TARGET_TAKES_PLANES) != 0;
    EXPECT_EQ(pixquill::format_frames_size(&planes, options) > 0, takes_planes);
    // With inverted set, a set bit is ink, so the inverted pair must be taken by the same rows.
    options.inverted = true;
    EXPECT_EQ(pixquill::format_frames_size(&inverted, options) > 0, takes_planes);
    // A pair that is sound one way is refused the other.
    EXPECT_EQ(pixquill::format_frames_size(&planes, options), 0u);
  }
  // Both records are released after the loop.
  for (pixquill::MonoFrames* each : {&planes, &inverted}) {
    EXPECT_EQ(pixquill::frames_release(each, pixquill::heap_release), pixquill::ReleaseStatus::ok);
  }
}

// ---------------------------------------------------------------------------
// Words: one phrase for each value, different from the others.

template <typename Status>
void expect_words(int last) {
  // The set collects phrases so that a repeat shows.
  std::set<std::string> seen;
  // Every value from 0 to last must have a phrase that is not null, not the unknown phrase, and
  // not used by another value.
  for (int value = 0; value <= last; ++value) {
    const char* words = pixquill::status_words(static_cast<Status>(value));
    ASSERT_NE(words, nullptr);
    EXPECT_STRNE(words, "unknown status") << value;
    EXPECT_TRUE(seen.insert(words).second) << words;
  }
  // One past the last and -1 both give the fixed unknown phrase.
  EXPECT_STREQ(pixquill::status_words(static_cast<Status>(last + 1)), "unknown status");
  EXPECT_STREQ(pixquill::status_words(static_cast<Status>(-1)), "unknown status");
}

TEST(FormatsWords, EachStatusHasItsOwnWords) {
  // Each call passes the last value of its enum, so a value added after it would go unchecked
  // until this argument changes.
  expect_words<FormatReadStatus>(static_cast<int>(FormatReadStatus::sides_differ));
  expect_words<FormatWriteStatus>(static_cast<int>(FormatWriteStatus::one_picture));
  expect_words<pixquill::FramesStatus>(static_cast<int>(pixquill::FramesStatus::no_memory));
  expect_words<FormatNameStatus>(static_cast<int>(FormatNameStatus::taken));
  // One phrase is pinned exactly, for truncated.
  EXPECT_STREQ(pixquill::status_words(FormatReadStatus::truncated), "cut short");
}

}  // namespace
