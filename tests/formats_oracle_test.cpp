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

#include <algorithm>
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

// PBM as netpbm reads it: hand-made files, each given to netpbm's
// pbmtowbmp (which reads one image, as our reader does) and to our reader;
// the two agree on taking it and on its picture, and both verdicts are
// pinned so that a case that says nothing (both refuse a file meant to be
// read) shows.
#ifdef _WIN32
TEST(FormatsNetpbm, PbmAsNetpbmReadsIt) {
  GTEST_SKIP() << "netpbm's programs do not run under Windows: the native build runs the "
                  "cross-check";
}
#else
TEST(FormatsNetpbm, PbmAsNetpbmReadsIt) {
  if (!on_path("pbmtowbmp")) {
    GTEST_SKIP() << "netpbm's pbmtowbmp is not on PATH (apt-get install netpbm): cross-check not run";
  }
  struct Case {
    const char* what;
    std::string bytes;
    bool netpbm_reads;
    bool we_read;
  };
  const std::string raster("\xA0\x60", 2);  // "#.#" over ".##"
  const Case cases[] = {
      {"the usual header", "P4\n3 2\n" + raster, true, true},
      {"a comment right after the magic", "P4#c\n3 2\n" + raster, true, true},
      {"a comment right after the height", "P4\n3 2#c\n" + raster, true, true},
      {"a comment ended by CR", "P4\n#c\r3 2\n" + raster, true, true},
      {"blanks of every kind", "P4 3\t2\v" + raster, true, true},
      {"a blank and a line end after the height", "P4\n3 2 \n" + raster, true, true},  // LF is raster
      {"padding bits set", "P4\n3 2\n" + std::string("\xBF\x7F", 2), true, true},
      {"bytes after the picture", "P4\n3 2\n" + raster + "more", true, true},
      {"plain, one digit a pixel", "P1\n3 2\n1 0 1\n0 1 1\n", true, true},
      {"plain, digits together", "P1 3 2 101011", true, true},
      {"plain, a comment after the magic", "P1#c\n3 2\n101011", true, true},
      {"plain, comments among numbers and digits", "P1\n3#c\n2\n101#x\n011\n", true, true},
      {"plain, rows not on their lines", "P1\n3 2\n10\n1\n011\n", true, true},
      {"plain, digits after the picture", "P1\n3 2\n1 0 1 0 1 1 0 0", true, true},
      {"a width of 0 (our records have sides of 1 or more)", "P4\n0 2\n", true, false},
      {"a blank before the magic", " P4\n3 2\n" + raster, false, false},
      {"a sign before the width", "P4\n+3 2\n" + raster, false, false},
      {"a negative width", "P4\n-3 2\n" + raster, false, false},
      {"a width of 11 digits", "P4\n99999999999 1\n" + std::string(1, '\0'), false, false},
      {"no raster", "P4\n3 2", false, false},
      {"the raster cut short", "P4\n3 2\n\xA0", false, false},
      {"plain, a 2 among the digits", "P1\n3 2\n102\n011\n", false, false},
      {"plain, a digit short", "P1\n3 2\n1 0 1 0 1", false, false},
  };
  ScratchDir scratch;
  const fs::path dir = scratch.dir;
  Tally tally{"netpbm pbmtowbmp and our PBM reader on hand-made PBM"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir / "case.pbm", c.bytes);
    const bool netpbm_reads =
        run("pbmtowbmp '" + (dir / "case.pbm").string() + "'", dir / "case.wbmp") == 0;
    EXPECT_EQ(netpbm_reads, c.netpbm_reads);
    const ReadBack ours = read_back(OneBitFormat::pbm, c.bytes);
    EXPECT_EQ(ours.status == FormatReadStatus::ok, c.we_read) << ours.status;
    if (!netpbm_reads || ours.status != FormatReadStatus::ok) continue;
    const std::string wbmp = read_file(dir / "case.wbmp");
    pixquill::Bitmap theirs;
    ASSERT_EQ(pixquill::wbmp_read_bytes(theirs, reinterpret_cast<const std::uint8_t*>(wbmp.data()),
                                        wbmp.size()),
              pixquill::ReadStatus::ok);
    tally.check(drawn(*theirs.get()), drawn(*ours.image.get()), c.what);
  }
}
#endif

// Frames as PBM images one after another, as netpbm reads several:
// pamsplit cuts ours into one file an image, each read by our reader as
// the frame it was; and the images netpbm writes (pnmtoplainpnm of each)
// put one after another read back as our frames.
#ifdef _WIN32
TEST(FormatsNetpbm, FramesAsImagesOneAfterAnother) {
  GTEST_SKIP() << "netpbm's programs do not run under Windows: the native build runs the "
                  "cross-check";
}
#else
TEST(FormatsNetpbm, FramesAsImagesOneAfterAnother) {
  for (const char* program : {"pamsplit", "pnmtoplainpnm"}) {
    if (!on_path(program)) GTEST_SKIP() << "netpbm's " << program << " is not on PATH: cross-check not run";
  }
  ScratchDir scratch;
  const fs::path dir = scratch.dir;
  pixquill::MonoFrames frames{};
  ASSERT_EQ(pixquill::frames_create(&frames, 21, 5, 3, pixquill::heap_allocate), pixquill::FramesStatus::ok);
  std::vector<std::string> pictures;
  std::string theirs;  // netpbm's plain PBM of each frame, one after another
  for (std::int32_t f = 0; f < frames.count; ++f) {
    const pixquill::Bitmap picture = random_picture(21, 5, 40 + static_cast<std::uint32_t>(f));
    std::copy(picture->pixels, picture->pixels + frames.frame_bytes, frames.pixels + f * frames.frame_bytes);
    pictures.push_back(drawn(*picture.get()));
    write_file(dir / "one.pbm", written(*picture.get(), {OneBitFormat::pbm, BitLayout::horizontal, nullptr}));
    ASSERT_EQ(filter("pnmtoplainpnm", dir / "one.pbm", dir / "one_plain.pbm"), 0);
    theirs += read_file(dir / "one_plain.pbm");
  }
  write_file(dir / "ours.pbm", frames_written(frames, {OneBitFormat::pbm, BitLayout::horizontal, nullptr}));
  ASSERT_EQ(run("cd '" + dir.string() + "' && pamsplit ours.pbm 'split%d.pbm'", dir / "log"), 0) << read_file(dir / "log");
  Tally split{"netpbm pamsplit of our frames, each read by our PBM reader"};
  for (std::size_t f = 0; f < pictures.size(); ++f) {
    split.check(pictures[f], read_as(OneBitFormat::pbm, dir / ("split" + std::to_string(f) + ".pbm")),
                "frame " + std::to_string(f));
  }
  EXPECT_FALSE(fs::exists(dir / ("split" + std::to_string(pictures.size()) + ".pbm")));
  pixquill::MonoFrames back{};
  ASSERT_EQ(pixquill::format_read_frames_bytes(&back, OneBitFormat::pbm,
                                               reinterpret_cast<const std::uint8_t*>(theirs.data()),
                                               theirs.size(), pixquill::heap_allocate),
            FormatReadStatus::ok);
  Tally joined{"our frames reader on netpbm's plain PBM images one after another"};
  for (std::int32_t f = 0; f < back.count; ++f) {
    const pixquill::MonoBitmap frame = pixquill::frames_at(&back, f);
    joined.check(pictures[static_cast<std::size_t>(f)], drawn(frame), "frame " + std::to_string(f));
  }
  EXPECT_EQ(back.count, frames.count);
  EXPECT_EQ(pixquill::frames_release(&back, pixquill::heap_release), pixquill::ReleaseStatus::ok);
  EXPECT_EQ(pixquill::frames_release(&frames, pixquill::heap_release), pixquill::ReleaseStatus::ok);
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

// The C++ compiler, strict C++11, warnings as errors.
Compiler cxx11() {
  return {"C++ (" PIXQUILL_TEST_CXX " -std=c++11)",
          std::string("'") + PIXQUILL_TEST_CXX + "' -x c++ -std=c++11 -Wall -Wextra -pedantic -Werror"};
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

// Planes of `black` and `color`'s sides: frame 0 `black`, frame 1 `color`
// with its ink taken off wherever `black` has ink (ink is a clear pixel);
// the caller gives the block back with frames_release.
pixquill::MonoFrames planes_of(const pixquill::MonoBitmap& black, const pixquill::MonoBitmap& color) {
  pixquill::MonoFrames planes{};
  EXPECT_EQ(pixquill::frames_create(&planes, black.width, black.height, 2, pixquill::heap_allocate),
            pixquill::FramesStatus::ok);
  for (std::int32_t i = 0; i < black.byte_count; ++i) {
    planes.pixels[i] = black.pixels[i];
    planes.pixels[planes.frame_bytes + i] = static_cast<std::uint8_t>(color.pixels[i] | ~black.pixels[i]);
  }
  return planes;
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
  for (const Compiler& compiler : {c99(), cxx11()}) {
    const std::map<std::string, std::string> got = compiled_drawings(compiler, dir);
    Tally tally{compiler.what};
    for (const auto& [each, picture] : expected) {
      const auto found = got.find(each);
      tally.check(picture, found == got.end() ? "" : found->second, each + ": " + drawer[each]);
    }
  }
}

// Frames of the C header in each layout, compiled as C and C++: frame f
// from byte f * sizeof NAME / NAME_FRAMES, drawn by the call of its
// layout, and its delay from NAME_DELAYS_MS[f].
TEST(FormatsCHeader, FramesCompiledDrawEachFrame) {
  ScratchDir scratch;
  const fs::path dir = scratch.dir;
  pixquill::MonoFrames frames{};
  ASSERT_EQ(pixquill::frames_create(&frames, 10, 9, 3, pixquill::heap_allocate), pixquill::FramesStatus::ok);
  std::string expected;  // each layout's frames as the program prints them
  for (std::int32_t f = 0; f < frames.count; ++f) {
    const pixquill::Bitmap picture = random_picture(10, 9, 70 + static_cast<std::uint32_t>(f));
    std::copy(picture->pixels, picture->pixels + frames.frame_bytes, frames.pixels + f * frames.frame_bytes);
    frames.delays_ms[f] = 10 * (f + 1);
    expected += "+" + std::to_string(frames.delays_ms[f]) + " ms\n" + drawn(*picture.get());
  }
  struct Kind {
    const char* name;
    BitLayout layout;
    const char* draw;
  };
  const Kind kinds[] = {
      {"a_h", BitLayout::horizontal, "draw_bitmap"},
      {"a_v", BitLayout::vertical, "draw_pages"},
      {"a_l", BitLayout::horizontal_lsb, "draw_xbitmap"},
      {"a_u", BitLayout::horizontal_lsb, "draw_xbm"},
  };
  std::string includes;
  std::string calls;
  for (const Kind& kind : kinds) {
    const FormatOptions options{OneBitFormat::c_header, kind.layout, kind.name};
    const std::string text = frames_written(frames, options);
    write_file(dir / (std::string(kind.name) + ".h"), text);
    const std::string n = kind.name;
    includes += "#include \"" + n + ".h\"\n";
    calls += "  puts(\"=" + n + "\");\n  for (f = 0; f < " + n + "_FRAMES; f++) {\n    printf(\"+%lu ms\\n\", (unsigned long)" +
             n + "_DELAYS_MS[f]);\n    " + kind.draw + "(" + n + " + f * (sizeof " + n + " / " + n + "_FRAMES), " + n +
             "_WIDTH, " + n + "_HEIGHT);\n  }\n";
  }
  EXPECT_EQ(pixquill::frames_release(&frames, pixquill::heap_release), pixquill::ReleaseStatus::ok);
  write_drawing(dir, "pictures.h", includes, "  int f;\n" + calls, kDrawing);
  for (const Compiler& compiler : {c99(), cxx11()}) {
    const std::map<std::string, std::string> got = compiled_drawings(compiler, dir);
    Tally tally{compiler.what};
    for (const Kind& kind : kinds) {
      const auto found = got.find(kind.name);
      tally.check(expected, found == got.end() ? "" : found->second, std::string(kind.name) + ": " + kind.draw);
    }
  }
}

// The two planes of the C header, compiled as C and C++, each drawn by
// drawBitmap as a driver of a three-colour panel takes them: the black
// plane's ink, then the colour's, never both on one pixel.
TEST(FormatsCHeader, PlanesCompiledDrawEachPlane) {
  ScratchDir scratch;
  const fs::path dir = scratch.dir;
  const pixquill::Bitmap black = random_picture(13, 7, 61);
  const pixquill::Bitmap color = random_picture(13, 7, 62);
  pixquill::MonoFrames planes = planes_of(*black.get(), *color.get());
  const FormatOptions options{OneBitFormat::c_header, BitLayout::horizontal, "label", true};
  const std::string text = frames_written(planes, options);
  const pixquill::MonoBitmap color_drawn = pixquill::frames_at(&planes, 1);  // ink where black has none
  write_file(dir / "label.h", text);
  write_drawing(dir, "pictures.h", "#include \"label.h\"\n",
                "  puts(\"=black\");\n  draw_bitmap(label_BLACK, label_WIDTH, label_HEIGHT);\n"
                "  puts(\"=color\");\n  draw_bitmap(label_COLOR, label_WIDTH, label_HEIGHT);\n"
                // the other drawings, of nothing, so that none is unused
                "  draw_xbitmap(label_BLACK, 0, 0);\n  draw_xbm(label_BLACK, 0, 0);\n"
                "  draw_pages(label_BLACK, 0, 0);\n",
                kDrawing);
  for (const Compiler& compiler : {c99(), cxx11()}) {
    const std::map<std::string, std::string> got = compiled_drawings(compiler, dir);
    Tally tally{compiler.what};
    using Plane = std::pair<const char*, const pixquill::MonoBitmap*>;
    for (const auto& [plane, picture] : {Plane{"black", black.get()}, Plane{"color", &color_drawn}}) {
      const auto found = got.find(plane);
      tally.check(drawn(*picture), found == got.end() ? "" : found->second, std::string(plane) + " plane");
    }
  }
  EXPECT_EQ(pixquill::frames_release(&planes, pixquill::heap_release), pixquill::ReleaseStatus::ok);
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

// ---------------------------------------------------------------------------
// Names, compiled

// A compiler in one mode, checking syntax only. `command` is empty where
// the compiler was not found when the build was configured.
struct Mode {
  const char* what;
  std::string command;
};

std::string tool(const char* path, const char* flags) {
  return path == nullptr ? "" : std::string("'") + path + "' " + flags + " -fsyntax-only -Wall -Wextra -Werror";
}

#ifdef PIXQUILL_TEST_CLANG
constexpr const char* kClang = PIXQUILL_TEST_CLANG;
#else
constexpr const char* kClang = nullptr;
#endif
#ifdef PIXQUILL_TEST_AVR_GCC
constexpr const char* kAvrGcc = PIXQUILL_TEST_AVR_GCC;
#else
constexpr const char* kAvrGcc = nullptr;
#endif
#ifdef PIXQUILL_TEST_X86_64_W64_MINGW32_GCC
constexpr const char* kMingwGcc = PIXQUILL_TEST_X86_64_W64_MINGW32_GCC;
#else
constexpr const char* kMingwGcc = nullptr;
#endif

// The modes every header must compile in: C by gcc and clang and C++ by
// g++, strict and GNU, C23 (whose <stdint.h> and <limits.h> define
// NAME_WIDTH macros), and the machines whose GNU modes predefine a name.
const std::vector<Mode>& modes() {
  static const std::vector<Mode> all = {
      {"gcc C99", tool(PIXQUILL_TEST_CC, "-x c -std=c99 -pedantic")},
      {"gcc GNU C11", tool(PIXQUILL_TEST_CC, "-x c -std=gnu11")},
      {"gcc C23", tool(PIXQUILL_TEST_CC, "-x c -std=c2x -pedantic")},
      {"clang C99", tool(kClang, "-x c -std=c99 -pedantic")},
      {"clang GNU C11", tool(kClang, "-x c -std=gnu11")},
      {"g++ C++17", tool(PIXQUILL_TEST_CXX, "-x c++ -std=c++17 -pedantic")},
      {"g++ GNU C++17", tool(PIXQUILL_TEST_CXX, "-x c++ -std=gnu++17")},
      {"gcc -m32 GNU C11", tool(PIXQUILL_TEST_CC, "-x c -m32 -std=gnu11")},
      {"avr-gcc GNU C11", tool(kAvrGcc, "-x c -mmcu=atmega328p -std=gnu11")},
      {"MinGW-w64 gcc GNU C11", tool(kMingwGcc, "-x c -std=gnu11")},
  };
  return all;
}

const Mode& mode(const std::string& what) {
  for (const Mode& each : modes()) {
    if (what == each.what) return each;
  }
  ADD_FAILURE() << "no mode " << what;
  return modes().front();
}

// A program with what a drawing program has before the pictures: the
// headers whose names a picture's name must not take, and main.
constexpr const char* kNamesProgram = R"(#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include "headers.h"

int main(void) {
  size_t sum = 0;
#include "uses.h"
  return sum == 0;
}
)";

// Every name format_name_check takes compiles as NAME of the C header and
// of the XBM in every mode; every name it refuses breaks the header in the
// mode the row names (or in none of the compilers here: "").
TEST(FormatsNames, TakenNamesCompileAndRefusedOnesWouldNot) {
  struct Case {
    const char* name;
    pixquill::FormatNameStatus status;
    const char* breaks;  // the mode where it breaks; null for a name taken
  };
  const Case cases[] = {
      {"logo", pixquill::FormatNameStatus::ok, nullptr},
      {"Linux", pixquill::FormatNameStatus::ok, nullptr},          // linux's case differs
      {"unix2", pixquill::FormatNameStatus::ok, nullptr},          //
      {"int8", pixquill::FormatNameStatus::ok, nullptr},           // no such type
      {"INT128", pixquill::FormatNameStatus::ok, nullptr},         // INT128_WIDTH is none
      {"stdio", pixquill::FormatNameStatus::ok, nullptr},          //
      {"module", pixquill::FormatNameStatus::ok, nullptr},         // C++'s contextual words are names
      {"final", pixquill::FormatNameStatus::ok, nullptr},          //
      {"offsetof", pixquill::FormatNameStatus::ok, nullptr},       // function-like macros
      {"INT8_C", pixquill::FormatNameStatus::ok, nullptr},         //
      {"int", pixquill::FormatNameStatus::keyword, "gcc C99"},     // a C keyword
      {"class", pixquill::FormatNameStatus::keyword, "g++ C++17"},  // a C++ keyword
      {"uint8_t", pixquill::FormatNameStatus::keyword, "gcc C99"},  // the header's own type
      {"PROGMEM", pixquill::FormatNameStatus::keyword, "avr-gcc GNU C11"},
      {"INT8", pixquill::FormatNameStatus::keyword, "gcc C23"},     // INT8_WIDTH
      {"SIZE", pixquill::FormatNameStatus::keyword, "gcc C23"},     // SIZE_WIDTH
      {"INT", pixquill::FormatNameStatus::keyword, "gcc C23"},      // INT_WIDTH of <limits.h>
      {"INT8_MAX", pixquill::FormatNameStatus::taken, "gcc C99"},   // <stdint.h> macros
      {"SIZE_MAX", pixquill::FormatNameStatus::taken, "gcc C99"},
      {"WCHAR_MIN", pixquill::FormatNameStatus::taken, "gcc C99"},
      {"UINT_FAST16_MAX", pixquill::FormatNameStatus::taken, "gcc C99"},
      {"int16_t", pixquill::FormatNameStatus::taken, "gcc C99"},    // <stdint.h> types
      {"uint_fast16_t", pixquill::FormatNameStatus::taken, "gcc C99"},
      {"size_t", pixquill::FormatNameStatus::taken, "gcc C99"},     // <stddef.h>
      {"NULL", pixquill::FormatNameStatus::taken, "gcc C99"},

      {"stdin", pixquill::FormatNameStatus::taken, "gcc C99"},      // <stdio.h>
      {"EOF", pixquill::FormatNameStatus::taken, "gcc C99"},
      {"FILE", pixquill::FormatNameStatus::taken, "gcc C99"},
      {"printf", pixquill::FormatNameStatus::taken, "gcc C99"},
      {"main", pixquill::FormatNameStatus::taken, "gcc C99"},
      {"std", pixquill::FormatNameStatus::taken, "g++ C++17"},       // C++'s namespace
      {"linux", pixquill::FormatNameStatus::taken, "gcc GNU C11"},   // predefined macros
      {"unix", pixquill::FormatNameStatus::taken, "clang GNU C11"},
      {"i386", pixquill::FormatNameStatus::taken, "gcc -m32 GNU C11"},
      {"AVR", pixquill::FormatNameStatus::taken, "avr-gcc GNU C11"},
      {"WIN32", pixquill::FormatNameStatus::taken, "MinGW-w64 gcc GNU C11"},
      {"sparc", pixquill::FormatNameStatus::taken, ""},              // SPARC's gcc
  };
  ScratchDir scratch;
  const fs::path dir = scratch.dir;
  write_file(dir / "names.c", kNamesProgram);
  const pixquill::Bitmap image = random_picture(9, 3, 33);
  const auto header = [&](const char* name, OneBitFormat format) {
    return written(*image.get(), {format, BitLayout::horizontal, name});
  };
  const auto compiles = [&](const Mode& with, const std::string& headers, const std::string& uses) {
    write_file(dir / "headers.h", headers);
    write_file(dir / "uses.h", uses);
    return run(with.command + " -I'" + dir.string() + "' '" + (dir / "names.c").string() + "'",
               dir / "log") == 0;
  };
  std::string headers;
  std::string uses;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pixquill::format_name_check(c.name), c.status);
    const std::string name = c.name;
    if (c.breaks == nullptr) {
      // "n_" keeps a name's file from standing for a system header (stdio.h).
      write_file(dir / ("n_" + name + ".h"), header(c.name, OneBitFormat::c_header));
      write_file(dir / ("n_" + name + ".xbm"), header(c.name, OneBitFormat::xbm));
      headers += "#include \"n_" + name + ".h\"\n#include \"n_" + name + ".xbm\"\n";
      uses += "  sum += sizeof " + name + " + " + name + "_WIDTH + " + name + "_HEIGHT;\n" +
              "  sum += sizeof " + name + "_bits + " + name + "_width + " + name + "_height;\n";
      continue;
    }
    if (*c.breaks == '\0' || mode(c.breaks).command.empty()) continue;
    // The header as it would be, written under a stand-in name.
    std::string text = header("zqname", OneBitFormat::c_header);
    for (std::size_t at = text.find("zqname"); at != std::string::npos; at = text.find("zqname", at)) {
      text.replace(at, 6, name);
      at += name.size();
    }
    write_file(dir / "refused.h", text);
    EXPECT_FALSE(compiles(mode(c.breaks), "#include \"refused.h\"\n",
                          "  sum += sizeof " + name + ";\n"))
        << c.name << " compiles in " << c.breaks << ": it need not be refused";
  }
  std::vector<std::string> missing;
  for (const Mode& each : modes()) {
    if (each.command.empty()) {
      missing.push_back(each.what);
      continue;
    }
    EXPECT_TRUE(compiles(each, headers, uses)) << each.what << ":\n" << read_file(dir / "log");
  }
  if (!missing.empty()) {
    std::string list;
    for (const std::string& each : missing) list += " " + each;
    std::printf("not found when the build was configured, so not compiled in:%s\n", list.c_str());
  }
}

#else
TEST(FormatsCHeader, CompiledAsCAndCxxItDrawsThePicture) {
  GTEST_SKIP() << "no C compiler to run here (a cross build, or none found): the native build "
                  "compiles the headers";
}
TEST(FormatsNames, TakenNamesCompileAndRefusedOnesWouldNot) {
  GTEST_SKIP() << "no C compiler to run here (a cross build, or none found): the native build "
                  "compiles the names";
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
  // Frames in each layout: FRAMES and DELAYS_MS.
  pixquill::MonoFrames frames{};
  ASSERT_EQ(pixquill::frames_create(&frames, 10, 9, 3, pixquill::heap_allocate), pixquill::FramesStatus::ok);
  std::string frames_drawn;
  for (std::int32_t f = 0; f < frames.count; ++f) {
    const pixquill::Bitmap picture = random_picture(10, 9, 90 + static_cast<std::uint32_t>(f));
    std::copy(picture->pixels, picture->pixels + frames.frame_bytes, frames.pixels + f * frames.frame_bytes);
    frames.delays_ms[f] = 25 * (f + 1);
    frames_drawn += "+" + std::to_string(frames.delays_ms[f]) + " ms\n" + drawn(*picture.get());
  }
  for (int l = 0; l < 3; ++l) {
    const FormatOptions options{OneBitFormat::micropython, layouts[l], nullptr};
    const std::string text = frames_written(frames, options);
    write_file(dir / (std::string("frames_") + suffixes[l] + ".py"), text);
  }
  EXPECT_EQ(pixquill::frames_release(&frames, pixquill::heap_release), pixquill::ReleaseStatus::ok);
  // Planes in each layout: BLACK and COLOR, ink in one of them at most.
  const pixquill::Bitmap black = random_picture(10, 9, 81);
  const pixquill::Bitmap color = random_picture(10, 9, 82);
  pixquill::MonoFrames planes = planes_of(*black.get(), *color.get());
  const pixquill::MonoBitmap color_plane = pixquill::frames_at(&planes, 1);
  const std::string planes_drawn = "=black\n" + drawn(*black.get()) + "=color\n" + drawn(color_plane);
  for (int l = 0; l < 3; ++l) {
    const FormatOptions options{OneBitFormat::micropython, layouts[l], nullptr, true};
    const std::string text = frames_written(planes, options);
    write_file(dir / (std::string("planes_") + suffixes[l] + ".py"), text);
  }
  EXPECT_EQ(pixquill::frames_release(&planes, pixquill::heap_release), pixquill::ReleaseStatus::ok);
  if (!framebuf_oracle("read", dir)) GTEST_SKIP() << kNoPackage;
  Tally tally{"MicroPython framebuf FrameBuffer.pixel of our modules"};
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    for (int l = 0; l < 3; ++l) {
      const std::string name = "p" + std::to_string(i) + "_" + suffixes[l];
      tally.check(drawn(*pictures[i].get()), read_file(dir / (name + ".framebuf.txt")),
                  name + " " + side_name(*pictures[i].get()) + " " + pixquill::layout_name(layouts[l]));
    }
  }
  Tally frames_tally{"MicroPython framebuf FrameBuffer.pixel of each of FRAMES, and DELAYS_MS"};
  for (int l = 0; l < 3; ++l) {
    frames_tally.check(frames_drawn, read_file(dir / (std::string("frames_") + suffixes[l] + ".framebuf.txt")),
                       std::string("frames ") + pixquill::layout_name(layouts[l]));
  }
  Tally planes_tally{"MicroPython framebuf FrameBuffer.pixel of BLACK and COLOR"};
  for (int l = 0; l < 3; ++l) {
    planes_tally.check(planes_drawn, read_file(dir / (std::string("planes_") + suffixes[l] + ".framebuf.txt")),
                       std::string("planes ") + pixquill::layout_name(layouts[l]));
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
