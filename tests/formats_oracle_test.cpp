// The formats module against its peers, whose verdict is the answer:
//   - netpbm: our raw PBM through pbmtowbmp, and netpbm's PBM of our WBMP
//     (wbmptopbm) through our reader; our plain PBM byte for byte against
//     pnmtoplainpnm; our XBM through xbmtopbm, and pbmtoxbm's XBM through
//     our reader;
//   - a C compiler: the C headers (and the XBM files, which are C too)
//     compiled as C and as C++ into a program that draws them as
//     Adafruit_GFX's drawBitmap and drawXBitmap and the SSD1306 page buffer
//     define them; avr-gcc puts the bytes in flash (PROGMEM);
//   - MicroPython's framebuf (its WebAssembly port, run by node): every
//     module we write, read back through FrameBuffer.pixel, and a buffer of
//     each layout drawn by FrameBuffer.pixel, read by our reader.
// Each prints how many cases agreed ("agreed: ..."). Where a tool is
// missing, the test skips and says why.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "pixquill/formats.h"
#include "tests/formats_support.h"
#include "tests/test_support.h"

#ifndef _WIN32
#include <sys/wait.h>

#include "tests/netpbm_support.h"
#endif

namespace {

#ifndef _WIN32
// The packing's cases (kSizes), pages cut short at the bottom (9, 17) and a
// whole display of 128 x 64.
std::vector<Size> oracle_sizes() {
  std::vector<Size> sizes(std::begin(kSizes), std::end(kSizes));
  sizes.push_back({10, 9});
  sizes.push_back({3, 17});
  sizes.push_back({128, 64});
  return sizes;
}

std::vector<pixquill::Bitmap> oracle_pictures() {
  std::vector<pixquill::Bitmap> pictures;
  std::uint32_t seed = 100;
  for (const Size size : oracle_sizes()) {
    pictures.push_back(random_picture(size.width, size.height, seed++));
  }
  return pictures;
}

std::string side_name(const pixquill::MonoBitmap& image) {
  return std::to_string(image.width) + " x " + std::to_string(image.height);
}

// Counts the cases where the peer's answer equals the picture.
struct Tally {
  const char* what;
  int agreed = 0;
  int cases = 0;
  void check(const std::string& ours, const std::string& theirs, const std::string& which) {
    ++cases;
    if (ours == theirs) {
      ++agreed;
    } else {
      ADD_FAILURE() << what << ": " << which << " differs";
    }
  }
  ~Tally() { std::printf("agreed: %s: %d of %d\n", what, agreed, cases); }
};

// Runs `command` through the shell, its output and errors to `log`;
// answers its exit status. (A cross build has no compiler or node to run.)
[[maybe_unused]] int run(const std::string& command, const fs::path& log) {
  const int status = std::system((command + " > '" + log.string() + "' 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The picture our reader makes of the file at `path` in `format`.
std::string read_as(OneBitFormat format, const fs::path& path) {
  const ReadBack back = read_back(format, read_file(path));
  EXPECT_EQ(back.status, FormatReadStatus::ok) << path;
  return back.status == FormatReadStatus::ok ? drawn(*back.image.get()) : "";
}
#endif  // _WIN32

// ---------------------------------------------------------------------------
// netpbm

#ifdef _WIN32
TEST(FormatsNetpbm, PbmAndXbmBothWays) {
  GTEST_SKIP() << "netpbm's programs do not run under Windows: the native build runs the "
                  "cross-check";
}
#else
TEST(FormatsNetpbm, PbmAndXbmBothWays) {
  for (const char* program : {"pbmtowbmp", "wbmptopbm", "pnmtoplainpnm", "pbmtoxbm", "xbmtopbm"}) {
    if (!on_path(program)) {
      GTEST_SKIP() << "netpbm's " << program << " is not on PATH (apt-get install netpbm): "
                   << "cross-check not run";
    }
  }
  ScratchDir scratch;
  const fs::path dir = scratch.dir;
  Tally pbm_write{"netpbm pbmtowbmp of our PBM"};
  Tally pbm_read{"our PBM reader on netpbm's wbmptopbm"};
  Tally plain_write{"netpbm pnmtoplainpnm, byte for byte our plain PBM"};
  Tally plain_read{"our PBM reader on netpbm's plain PBM"};
  Tally xbm_write{"netpbm xbmtopbm of our XBM"};
  Tally xbm_read{"our XBM reader on netpbm's pbmtoxbm"};
  for (const pixquill::Bitmap& image : oracle_pictures()) {
    const std::string which = side_name(*image.get());
    SCOPED_TRACE(which);
    const std::string picture = drawn(*image.get());

    write_file(dir / "ours.pbm", written(*image.get(), {OneBitFormat::pbm, BitLayout::horizontal, nullptr}));
    ASSERT_EQ(filter("pbmtowbmp", dir / "ours.pbm", dir / "theirs.wbmp"), 0);
    pixquill::Bitmap wbmp;
    const std::string wbmp_bytes = read_file(dir / "theirs.wbmp");
    ASSERT_EQ(pixquill::wbmp_read_bytes(wbmp.record(),
                                        reinterpret_cast<const std::uint8_t*>(wbmp_bytes.data()),
                                        wbmp_bytes.size(), pixquill::heap_allocate),
              pixquill::ReadStatus::ok);
    pbm_write.check(picture, drawn(*wbmp.get()), which);

    Bytes our_wbmp(pixquill::wbmp_size(image.get()));
    ASSERT_EQ(pixquill::wbmp_write_bytes(image.get(), our_wbmp.data(), our_wbmp.size()),
              pixquill::WriteStatus::ok);
    write_file(dir / "ours.wbmp", our_wbmp);
    ASSERT_EQ(filter("wbmptopbm", dir / "ours.wbmp", dir / "theirs.pbm"), 0);
    pbm_read.check(picture, read_as(OneBitFormat::pbm, dir / "theirs.pbm"), which);

    ASSERT_EQ(filter("pnmtoplainpnm", dir / "ours.pbm", dir / "theirs_plain.pbm"), 0);
    const std::string their_plain = read_file(dir / "theirs_plain.pbm");
    plain_write.check(written(*image.get(), {OneBitFormat::plain_pbm, BitLayout::horizontal, nullptr}),
                      their_plain, which);
    plain_read.check(picture, read_as(OneBitFormat::plain_pbm, dir / "theirs_plain.pbm"), which);

    write_file(dir / "ours.xbm", written(*image.get(), {OneBitFormat::xbm, BitLayout::horizontal, "ours"}));
    ASSERT_EQ(filter("xbmtopbm", dir / "ours.xbm", dir / "theirs_from_xbm.pbm"), 0);
    xbm_write.check(picture, read_as(OneBitFormat::pbm, dir / "theirs_from_xbm.pbm"), which);

    ASSERT_EQ(filter("pbmtoxbm", dir / "ours.pbm", dir / "theirs.xbm"), 0);
    xbm_read.check(picture, read_as(OneBitFormat::xbm, dir / "theirs.xbm"), which);
  }
}
#endif

// ---------------------------------------------------------------------------
// The C header, compiled

#if defined(PIXQUILL_TEST_CC) && defined(PIXQUILL_TEST_CXX) && !defined(_WIN32)

// A drawing program's output, "=name" lines each followed by that
// picture, by name.
std::map<std::string, std::string> drawn_sections(const std::string& out) {
  std::map<std::string, std::string> got;
  std::string name;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at + 1);
    at = end == std::string::npos ? out.size() : end + 1;
    if (line[0] == '=') {
      name = line.substr(1, line.size() - 2);
    } else {
      got[name] += line;
    }
  }
  return got;
}

// A compiler and its flags, as a shell command's start.
struct Compiler {
  const char* what;
  std::string command;
};

// The C compiler, strict C99, warnings as errors.
Compiler c99() {
  return {"C (" PIXQUILL_TEST_CC " -std=c99)",
          std::string("'") + PIXQUILL_TEST_CC + "' -std=c99 -Wall -Wextra -pedantic -Werror"};
}

// A drawing program in `dir`: draw.c, the pictures it includes (in
// `includes_file`) and the calls its main makes (calls.h).
void write_drawing(const fs::path& dir, const char* includes_file, const std::string& includes,
                   const std::string& calls, const char* program) {
  write_file(dir / includes_file, includes);
  write_file(dir / "calls.h", calls);
  write_file(dir / "draw.c", program);
}

// Compiles dir/draw.c (with -I dir) and runs it: the pictures it drew, by
// name; none when it did not compile or run.
std::map<std::string, std::string> compiled_drawings(const Compiler& compiler, const fs::path& dir) {
  const fs::path program = dir / "draw";
  const fs::path log = dir / "log";
  const int compiled = run(compiler.command + " -I'" + dir.string() + "' '" +
                               (dir / "draw.c").string() + "' -o '" + program.string() + "'",
                           log);
  EXPECT_EQ(compiled, 0) << read_file(log);
  if (compiled != 0) return {};
  EXPECT_EQ(run("'" + program.string() + "'", dir / "drawn.txt"), 0) << read_file(dir / "drawn.txt");
  return drawn_sections(read_file(dir / "drawn.txt"));
}

// The rows of the table that write C headers and are presets.
std::vector<const pixquill::Target*> c_presets() {
  std::vector<const pixquill::Target*> presets;
  for (std::size_t i = 0; i < pixquill::target_count(); ++i) {
    const pixquill::Target* target = pixquill::target_at(i);
    if (target->format == OneBitFormat::c_header && (target->takes & pixquill::TARGET_PRESET) != 0) {
      presets.push_back(target);
    }
  }
  return presets;
}

// A preset's name as part of an identifier: "adafruit-gfx" -> "adafruit_gfx".
std::string preset_identifier(const pixquill::Target& target) {
  std::string name = target.name;
  for (char& c : name) c = c == '-' ? '_' : c;
  return name;
}

// The drawing function of kDrawing that does what the call a preset is
// named after does; a preset without one fails the test.
const char* preset_drawing(const pixquill::Target& target) {
  const std::map<std::string, const char*> drawings = {
      {"adafruit-gfx", "draw_bitmap"},           // Adafruit_GFX drawBitmap
      {"adafruit-gfx-xbitmap", "draw_xbitmap"},  // Adafruit_GFX drawXBitmap
      {"u8g2", "draw_xbm"},                      // u8g2 drawXBM / drawXBMP
      {"ssd1306", "draw_pages"},                 // the SSD1306 page buffer
  };
  const auto found = drawings.find(target.name);
  EXPECT_NE(found, drawings.end()) << target.name << ": no drawing call to check it with";
  return found == drawings.end() ? "no_drawing" : found->second;
}

// The drawing program, valid C and C++. The three functions are the
// drawing loops of Adafruit_GFX's drawBitmap and drawXBitmap, and the
// SSD1306 driver's pixel lookup in its page buffer, with the pixel printed
// instead of set.
constexpr const char* kDrawing = R"(#include <stdint.h>
#include <stdio.h>
#include "pictures.h"

/* drawBitmap: rows of whole bytes, the leftmost pixel in the most
   significant bit; a set bit is drawn. */
static void draw_bitmap(const uint8_t *bitmap, int16_t w, int16_t h) {
  int16_t byteWidth = (int16_t)((w + 7) / 8);
  uint8_t b = 0;
  int16_t i, j;
  for (j = 0; j < h; j++) {
    for (i = 0; i < w; i++) {
      if (i & 7)
        b = (uint8_t)(b << 1);
      else
        b = bitmap[j * byteWidth + i / 8];
      putchar((b & 0x80) ? '#' : '.');
    }
    putchar('\n');
  }
}

/* drawXBitmap: the same rows, the leftmost pixel in the least significant bit. */
static void draw_xbitmap(const uint8_t *bitmap, int16_t w, int16_t h) {
  int16_t byteWidth = (int16_t)((w + 7) / 8);
  uint8_t b = 0;
  int16_t i, j;
  for (j = 0; j < h; j++) {
    for (i = 0; i < w; i++) {
      if (i & 7)
        b = (uint8_t)(b >> 1);
      else
        b = bitmap[j * byteWidth + i / 8];
      putchar((b & 0x01) ? '#' : '.');
    }
    putchar('\n');
  }
}

/* u8g2's drawXBM, its own loop: a row at a time, a mask from the least
   significant bit up, the next byte when it has passed the most
   significant. */
static void draw_xbm(const uint8_t *bitmap, int16_t w, int16_t h) {
  int16_t blen = (int16_t)((w + 7) / 8);
  while (h > 0) {
    const uint8_t *b = bitmap;
    uint8_t mask = 1;
    int16_t len = w;
    while (len > 0) {
      putchar((*b & mask) ? '#' : '.');
      mask = (uint8_t)(mask << 1);
      if (mask == 0) {
        mask = 1;
        b++;
      }
      len--;
    }
    putchar('\n');
    bitmap += blen;
    h--;
  }
}

/* The SSD1306 page buffer of a w x h display: pixel (x, y) is bit y & 7 of
   byte x + (y / 8) * w. */
static void draw_pages(const uint8_t *buffer, int16_t w, int16_t h) {
  int16_t x, y;
  for (y = 0; y < h; y++) {
    for (x = 0; x < w; x++) putchar((buffer[x + (y / 8) * w] & (1 << (y & 7))) ? '#' : '.');
    putchar('\n');
  }
}

int main(void) {
#include "calls.h"
  return 0;
}
)";

TEST(FormatsCHeader, CompiledAsCAndCxxItDrawsThePicture) {
  ScratchDir scratch;
  const fs::path dir = scratch.dir;
  const std::vector<pixquill::Bitmap> pictures = oracle_pictures();
  std::string includes;
  std::string calls;
  std::map<std::string, std::string> expected;  // name -> picture
  std::map<std::string, std::string> drawer;    // name -> the drawing call
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const pixquill::MonoBitmap& image = *pictures[i].get();
    const std::string n = std::to_string(i);
    struct Kind {
      std::string name;
      FormatOptions options;
      const char* draw;
      std::string width, height;
    };
    const std::string h = "p" + n + "_h", v = "p" + n + "_v", l = "p" + n + "_l", x = "x" + n;
    std::vector<Kind> kinds = {
        {h, {OneBitFormat::c_header, BitLayout::horizontal, h.c_str()}, "draw_bitmap", h + "_WIDTH", h + "_HEIGHT"},
        {v, {OneBitFormat::c_header, BitLayout::vertical, v.c_str()}, "draw_pages", v + "_WIDTH", v + "_HEIGHT"},
        {l, {OneBitFormat::c_header, BitLayout::horizontal_lsb, l.c_str()}, "draw_xbitmap", l + "_WIDTH", l + "_HEIGHT"},
        {x, {OneBitFormat::xbm, BitLayout::horizontal, x.c_str()}, "draw_xbitmap", x + "_width", x + "_height"},
    };
    // Each preset of C, drawn by the call it is named after.
    for (const pixquill::Target* preset : c_presets()) {
      const std::string name = "p" + n + "_" + preset_identifier(*preset);
      kinds.push_back({name, {}, preset_drawing(*preset), name + "_WIDTH", name + "_HEIGHT"});
      kinds.back().options = pixquill::target_options(*preset, BitLayout::horizontal, nullptr);
    }
    for (Kind& kind : kinds) {
      kind.options.name = kind.name.c_str();
      write_file(dir / (kind.name + ".h"), written(image, kind.options));
      // Twice, for the include guard (the XBM has none: once).
      const int times = kind.options.format == OneBitFormat::xbm ? 1 : 2;
      for (int t = 0; t < times; ++t) includes += "#include \"" + kind.name + ".h\"\n";
      const std::string array = kind.options.format == OneBitFormat::xbm ? kind.name + "_bits" : kind.name;
      calls += "  puts(\"=" + kind.name + "\");\n  " + kind.draw + "(" + array + ", " + kind.width +
               ", " + kind.height + ");\n";
      expected[kind.name] = drawn(image);
      drawer[kind.name] = kind.draw;
    }
  }
  write_drawing(dir, "pictures.h", includes, calls, kDrawing);
  const Compiler compilers[] = {
      c99(),
      {"C++ (" PIXQUILL_TEST_CXX " -std=c++11)",
       std::string("'") + PIXQUILL_TEST_CXX + "' -x c++ -std=c++11 -Wall -Wextra -pedantic -Werror"},
  };
  for (const Compiler& compiler : compilers) {
    SCOPED_TRACE(compiler.what);
    std::map<std::string, std::string> got = compiled_drawings(compiler, dir);
    Tally tally{compiler.what};
    for (const auto& [each, picture] : expected) tally.check(picture, got[each], each + ": " + drawer[each]);
  }
}

#if defined(PIXQUILL_TEST_AVR_GCC) && defined(PIXQUILL_TEST_AVR_OBJDUMP)
// On AVR the array is in flash, where drawBitmap's, drawXBitmap's and
// drawXBMP's PROGMEM forms read it: avr-gcc compiles the generic header and
// every preset of C, with <avr/pgmspace.h>, and puts each array's bytes in
// .progmem.data. With a 128 x 64 picture, ssd1306's is the display's whole
// 1024-byte buffer.
TEST(FormatsCHeader, OnAvrTheBytesStayInFlash) {
  ScratchDir scratch;
  const fs::path dir = scratch.dir;
  const pixquill::Bitmap image = random_picture(128, 64, 7);
  std::vector<const pixquill::Target*> targets = c_presets();
  targets.insert(targets.begin(), pixquill::target_find("c"));
  std::string program;
  std::map<std::string, std::size_t> sizes;  // array -> bytes
  for (const pixquill::Target* target : targets) {
    const std::string name = "logo_" + preset_identifier(*target);
    write_file(dir / (name + ".h"),
               written(*image.get(), pixquill::target_options(*target, BitLayout::vertical, name.c_str())));
    program += "#include \"" + name + ".h\"\n#include \"" + name + ".h\"\n"
               "uint8_t " + name + "_byte(uint16_t i) { return pgm_read_byte(&" + name + "[i]); }\n"
               "uint16_t " + name + "_size(void) { return sizeof " + name + " + " + name + "_WIDTH * 0 + " +
               name + "_HEIGHT * 0; }\n";
    sizes[name] = pixquill::layout_byte_count(128, 64, pixquill::target_options(*target, BitLayout::vertical, nullptr).layout);
  }
  EXPECT_EQ(sizes["logo_ssd1306"], 1024u);
  write_file(dir / "avr.c", program);
  const fs::path log = dir / "log";
  ASSERT_EQ(run(std::string("'") + PIXQUILL_TEST_AVR_GCC + "' -mmcu=atmega328p -Os -std=c99 -Wall -Wextra -Werror -c '" +
                    (dir / "avr.c").string() + "' -o '" + (dir / "avr.o").string() + "'",
                log),
            0)
      << read_file(log);
  ASSERT_EQ(run(std::string("'") + PIXQUILL_TEST_AVR_OBJDUMP + "' -t '" + (dir / "avr.o").string() + "'", log), 0);
  const std::string symbols = read_file(log);
  for (const auto& [name, size] : sizes) {
    char entry[96];
    std::snprintf(entry, sizeof entry, ".progmem.data\t%08zx %s\n", size, name.c_str());
    EXPECT_NE(symbols.find(entry), std::string::npos) << entry << " not in\n" << symbols;
  }
}
#else
TEST(FormatsCHeader, OnAvrTheBytesStayInFlash) {
  GTEST_SKIP() << "avr-gcc and avr-objdump were not found when the build was configured "
                  "(apt-get install gcc-avr avr-libc): PROGMEM not checked";
}
#endif

// LVGL 9's image descriptor as lv_image_dsc.h declares it on a
// little-endian machine (the bit fields' order, then data_size, data and
// reserved), with the values of LV_IMAGE_HEADER_MAGIC and
// LV_COLOR_FORMAT_I1; the .c files include it as "lvgl/lvgl.h".
constexpr const char* kLvglHeader = R"(#ifndef LVGL_H
#define LVGL_H
#include <stdint.h>
#define LV_IMAGE_HEADER_MAGIC (0x19)
typedef enum { LV_COLOR_FORMAT_UNKNOWN = 0, LV_COLOR_FORMAT_I1 = 0x07 } lv_color_format_t;
typedef struct {
  uint32_t magic : 8;
  uint32_t cf : 8;
  uint32_t flags : 16;
  uint32_t w : 16;
  uint32_t h : 16;
  uint32_t stride : 16;
  uint32_t reserved_2 : 16;
} lv_image_header_t;
typedef struct {
  lv_image_header_t header;
  uint32_t data_size;
  const uint8_t *data;
  const void *reserved;
} lv_image_dsc_t;
#endif
)";

// Draws an I1 image as LVGL does: checks the header, then each pixel's
// index (bit 7 - x % 8 of byte x / 8 of its row, `stride` bytes a row,
// after the palette) picks a B, G, R, A entry of the palette; black is "#".
constexpr const char* kLvglDrawing = R"(#include <stdio.h>
#include "images.h"

static int draw_image(const lv_image_dsc_t *image) {
  const uint8_t *palette = image->data;
  const uint8_t *rows = image->data + 8;
  uint32_t x, y;
  if (image->header.magic != LV_IMAGE_HEADER_MAGIC || image->header.cf != LV_COLOR_FORMAT_I1 ||
      image->header.stride != (image->header.w + 7u) / 8u ||
      image->data_size != 8u + (uint32_t)image->header.stride * image->header.h) {
    puts("a header LVGL does not take");
    return 1;
  }
  for (y = 0; y < image->header.h; y++) {
    for (x = 0; x < image->header.w; x++) {
      const unsigned index = (rows[y * image->header.stride + x / 8] >> (7 - x % 8)) & 1u;
      const uint8_t *colour = palette + 4 * index;
      if (colour[3] != 0xff) return 1;  /* opaque */
      putchar(colour[0] == 0 && colour[1] == 0 && colour[2] == 0 ? '#' : '.');
    }
    putchar('\n');
  }
  return 0;
}

int main(void) {
  int failed = 0;
#include "calls.h"
  return failed;
}
)";

// The lvgl preset's .c, compiled as C and as C++ against LVGL 9's
// descriptor, drawn through its palette.
TEST(FormatsLvgl, CompiledItDrawsThePictureThroughThePalette) {
  ScratchDir scratch;
  const fs::path dir = scratch.dir;
  const pixquill::Target* lvgl = pixquill::target_find("lvgl");
  ASSERT_NE(lvgl, nullptr);
  fs::create_directories(dir / "lvgl");
  write_file(dir / "lvgl" / "lvgl.h", kLvglHeader);
  const std::vector<pixquill::Bitmap> pictures = oracle_pictures();
  std::string includes;
  std::string calls;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const std::string name = "img" + std::to_string(i);
    write_file(dir / (name + ".c"),
               written(*pictures[i].get(), pixquill::target_options(*lvgl, BitLayout::vertical, name.c_str())));
    includes += "#include \"" + name + ".c\"\n";
    calls += "  puts(\"=" + name + "\");\n  failed |= draw_image(&" + name + ");\n";
  }
  write_drawing(dir, "images.h", includes, calls, kLvglDrawing);
  const Compiler compilers[] = {
      c99(),
      // LVGL 9.0's descriptor has no `reserved`, so the file leaves it to
      // its zero; g++'s -Wextra names any member a designated initializer
      // leaves out.
      {"C++ (" PIXQUILL_TEST_CXX " -std=c++20)",
       std::string("'") + PIXQUILL_TEST_CXX +
           "' -x c++ -std=c++20 -Wall -Wextra -pedantic -Werror -Wno-missing-field-initializers"},
  };
  for (const Compiler& compiler : compilers) {
    SCOPED_TRACE(compiler.what);
    std::map<std::string, std::string> got = compiled_drawings(compiler, dir);
    Tally tally{compiler.what};
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      const std::string name = "img" + std::to_string(i);
      tally.check(drawn(*pictures[i].get()), got[name],
                  name + " " + side_name(*pictures[i].get()) + ": LVGL's I1 through the palette");
    }
  }
}

#else
TEST(FormatsCHeader, CompiledAsCAndCxxItDrawsThePicture) {
  GTEST_SKIP() << "no C compiler to run here (a cross build, or none found): the native build "
                  "compiles the headers";
}
TEST(FormatsLvgl, CompiledItDrawsThePictureThroughThePalette) {
  GTEST_SKIP() << "no C compiler to run here (a cross build, or none found): the native build "
                  "compiles the LVGL images";
}
#endif

// ---------------------------------------------------------------------------
// MicroPython's framebuf

#if defined(PIXQUILL_NODE) && !defined(_WIN32)
// Runs the framebuf oracle in `mode` over `dir`; skips the test when the
// npm package was not installed.
bool framebuf_oracle(const char* mode, const fs::path& dir) {
  const fs::path package = fs::path(PIXQUILL_NODE_MODULES) /
                           "@micropython/micropython-webassembly-pyscript/micropython.mjs";
  if (!fs::exists(package)) return false;
  const fs::path log = dir / "oracle.log";
  EXPECT_EQ(run(std::string("'") + PIXQUILL_NODE + "' '" + PIXQUILL_FRAMEBUF_ORACLE + "' '" +
                    PIXQUILL_NODE_MODULES + "' " + mode + " '" + dir.string() + "'",
                log),
            0)
      << read_file(log);
  return true;
}

constexpr const char* kNoPackage =
    "npm's @micropython/micropython-webassembly-pyscript is not installed (npm ci in "
    "tests/micropython failed when the tests were built): framebuf not consulted";

TEST(FormatsMicroPython, FramebufReadsEveryLayoutAsThePicture) {
  ScratchDir scratch;
  const fs::path dir = scratch.dir;
  const std::vector<pixquill::Bitmap> pictures = oracle_pictures();
  const BitLayout layouts[] = {BitLayout::horizontal, BitLayout::vertical, BitLayout::horizontal_lsb};
  const char* suffixes[] = {"h", "v", "l"};
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    for (int l = 0; l < 3; ++l) {
      const std::string name = "p" + std::to_string(i) + "_" + suffixes[l];
      write_file(dir / (name + ".py"),
                 written(*pictures[i].get(), {OneBitFormat::micropython, layouts[l], name.c_str()}));
    }
  }
  // Each framebuf preset, named for the constant its FORMAT must be.
  std::vector<const pixquill::Target*> presets;
  for (std::size_t t = 0; t < pixquill::target_count(); ++t) {
    const pixquill::Target* target = pixquill::target_at(t);
    if (target->format == OneBitFormat::micropython && (target->takes & pixquill::TARGET_PRESET) != 0) {
      presets.push_back(target);
    }
  }
  EXPECT_EQ(presets.size(), 3u);  // framebuf-hlsb, -vlsb, -hmsb
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    for (const pixquill::Target* preset : presets) {
      const std::string name = "p" + std::to_string(i) + "_" + (preset->name + 9);  // after "framebuf-"
      const std::string text = written(*pictures[i].get(), pixquill::target_options(*preset, BitLayout::vertical, name.c_str()));
      std::string constant = preset->name + 9;
      for (char& c : constant) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_NE(text.find("\nFORMAT = framebuf.MONO_" + constant + "\n"), std::string::npos)
          << preset->name << " writes another FORMAT";
      write_file(dir / (name + ".py"), text);
    }
  }
  if (!framebuf_oracle("read", dir)) GTEST_SKIP() << kNoPackage;
  Tally tally{"MicroPython framebuf FrameBuffer.pixel of our modules"};
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    for (int l = 0; l < 3; ++l) {
      const std::string name = "p" + std::to_string(i) + "_" + suffixes[l];
      tally.check(drawn(*pictures[i].get()), read_file(dir / (name + ".framebuf.txt")),
                  name + " " + side_name(*pictures[i].get()) + " " + pixquill::layout_name(layouts[l]));
    }
  }
  Tally preset_tally{"MicroPython framebuf FrameBuffer.pixel of the framebuf presets"};
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    for (const pixquill::Target* preset : presets) {
      const std::string name = "p" + std::to_string(i) + "_" + (preset->name + 9);
      preset_tally.check(drawn(*pictures[i].get()), read_file(dir / (name + ".framebuf.txt")),
                         name + " " + side_name(*pictures[i].get()) + " " + preset->name);
    }
  }
}

TEST(FormatsMicroPython, OurReaderReadsWhatFramebufDrew) {
  ScratchDir scratch;
  const fs::path dir = scratch.dir;
  const std::vector<pixquill::Bitmap> pictures = oracle_pictures();
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    write_file(dir / ("p" + std::to_string(i) + ".txt"), drawn(*pictures[i].get()));
  }
  if (!framebuf_oracle("make", dir)) GTEST_SKIP() << kNoPackage;
  Tally tally{"our module reader on framebuf's buffers (repr of bytes)"};
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    for (const char* format : {"hlsb", "vlsb", "hmsb"}) {
      const std::string name = "p" + std::to_string(i) + "_" + format;
      tally.check(drawn(*pictures[i].get()), read_as(OneBitFormat::micropython, dir / (name + ".module")),
                  name + " " + side_name(*pictures[i].get()));
    }
  }
}
#else
TEST(FormatsMicroPython, FramebufReadsEveryLayoutAsThePicture) {
  GTEST_SKIP() << "node was not found when the build was configured, or this is a cross build: "
                  "MicroPython's framebuf not consulted";
}
#endif

}  // namespace
