// The convert module's interface: the options' ranges, --fit's rounding,
// the peek, the steps that no peer defines (bayer, atkinson, the
// background, invert), the caller's allocator and its failures, the stream
// form, and the words. What Pillow defines (grey, threshold,
// floyd-steinberg, decoded samples) is held to Pillow in
// tests/pixconvert_oracle_test.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "convert/src/internal.h"
#include "pixquill/convert.h"
#include "tests/test_support.h"

namespace {

using pixquill::ConvertOptions;
using pixquill::ConvertReport;
using pixquill::ConvertStatus;
using pixquill::MonoBitmap;

// Views the string's bytes as unsigned bytes, without copying, for the interfaces that take a byte
// pointer; the pointer stays valid only while `s` is alive and unchanged.
const std::uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// A PGM of `w` x `h` samples all `v`.
std::string flat_pgm(int w, int h, int v) {
  // A binary PGM with maxval 255. For example, flat_pgm(2, 2, 0) is "P5\n2 2\n255\n" followed by
  // four zero bytes; w * h is computed in int, which holds the 3000 x 3000 used below.
  return "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" +
         std::string(static_cast<std::size_t>(w * h), static_cast<char>(v));
}

// The picture of a converted record, "." white, "#" black.
std::string convert_to_text(const std::string& source, const ConvertOptions& options,
                            ConvertStatus* status = nullptr) {
  // The Bitmap owns whatever block the conversion leaves in its record and gives it back when the
  // function returns, so no failing row leaks.
  pixquill::Bitmap image;
  ConvertReport report{};
  const ConvertStatus answer =
      pixquill::convert_bytes(image.record(), bytes_of(source), source.size(), options,
                              pixquill::heap_allocate, pixquill::heap_release, &report);
  // The status goes out only when the caller asks for it. On any failure the text is empty, so a
  // caller that needs to tell a failure from an empty drawing must pass `status`.
  if (status != nullptr) *status = answer;
  return answer == ConvertStatus::ok ? drawn(*image.get()) : std::string();
}

// Each row moves one field away from the defaults. The source is a valid 2 x 2 black PGM, so
// bad_options can come only from that field.
TEST(ConvertOptions, OutOfRangeRefused) {
  const std::string source = flat_pgm(2, 2, 0);
  struct Row {
    const char* what;
    void (*set)(ConvertOptions*);
  };
  // The rows sit just past the accepted edges: threshold outside 0..255, a side of 16385,
  // max_memory one byte under 1 MiB, frame 0, a negative or non-right-angle rotation, enum values
  // past the last one, and a palette passed to the one-picture call.
  const Row rows[] = {
      {"threshold 256", [](ConvertOptions* o) { o->threshold = 256; }},
      {"threshold -1", [](ConvertOptions* o) { o->threshold = -1; }},
      {"fit without sides", [](ConvertOptions* o) { o->scale = pixquill::Scale::fit; }},
      {"size 16385 wide", [](ConvertOptions* o) { o->scale = pixquill::Scale::size; o->scale_width = 16385; o->scale_height = 1; }},
      {"dither 5", [](ConvertOptions* o) { o->dither = static_cast<pixquill::Dither>(5); }},
      {"background 2", [](ConvertOptions* o) { o->background = static_cast<pixquill::Background>(2); }},
      {"max_side 0", [](ConvertOptions* o) { o->max_side = 0; }},
      {"max_source_side 16385", [](ConvertOptions* o) { o->max_source_side = 16385; }},
      {"canvas without sides", [](ConvertOptions* o) { o->scale = pixquill::Scale::canvas; }},
      {"scale 4", [](ConvertOptions* o) { o->scale = static_cast<pixquill::Scale>(4); o->scale_width = 1; o->scale_height = 1; }},
      {"rotate 45", [](ConvertOptions* o) { o->rotate = 45; }},
      {"rotate -90", [](ConvertOptions* o) { o->rotate = -90; }},
      {"max_memory below 1 MiB", [](ConvertOptions* o) { o->max_memory = (std::size_t{1} << 20) - 1; }},
      {"a palette for one picture", [](ConvertOptions* o) { o->palette = pixquill::Palette::black_white_red; }},
      {"frame 0", [](ConvertOptions* o) { o->frame = 0; }},
  };
  // A fresh default ConvertOptions on every pass, so an earlier row's change cannot carry into the
  // next one.
  for (const Row& row : rows) {
    ConvertOptions options;
    row.set(&options);
    ConvertStatus status = ConvertStatus::ok;
    convert_to_text(source, options, &status);
    EXPECT_EQ(status, ConvertStatus::bad_options) << row.what;
  }
}

// With fit, the side that limits more is set to its box side, and the other side is scaled by the
// same ratio, rounded half up, at least 1, and never enlarged. For 4000 x 3000 into 128 x 64, the
// ratios are 0.032 across and 0.0213 down, so the height limits and the width is 4000 * 64 / 3000
// = 85.33, giving 85.
TEST(ConvertPeek, FitSidesRoundHalfUp) {
  struct Row {
    int w, h, fit_w, fit_h, out_w, out_h;
  };
  const Row rows[] = {
      {4000, 3000, 128, 64, 85, 64},   // height limits: 4000 * 64 / 3000 = 85.3
      {3000, 4000, 128, 64, 48, 64},   // 3000 * 64 / 4000 = 48
      {1001, 1, 1000, 1000, 1000, 1},  // 1 * 1000 / 1001 = 0.999, rounded to 1
      {3, 1, 2, 2, 2, 1},              // 1 * 2 / 3 = 0.67 -> 1
      {5, 1, 2, 2, 2, 1},              // 0.4, at least 1
      {200, 100, 100, 50, 100, 50},    // both limit alike
      {10, 10, 64, 64, 10, 10},        // fits: never enlarged
      {7, 2, 4, 4, 4, 1},              // 2 * 4 / 7 = 1.14 -> 1
      {7, 3, 4, 4, 4, 2},              // 3 * 4 / 7 = 1.71 -> 2
      {8, 3, 4, 4, 4, 2},              // 1.5, half up -> 2
  };
  for (const Row& row : rows) {
    // A header only, with no samples: the peek reads sides from the header and never needs the
    // pixels.
    const std::string source = "P5\n" + std::to_string(row.w) + " " + std::to_string(row.h) + "\n255\n";
    ConvertOptions options;
    options.scale = pixquill::Scale::fit;
    options.scale_width = row.fit_w;
    options.scale_height = row.fit_h;
    // Raised so that large sources such as 4000 x 3000 are not refused as too_large. The next test
    // shows the default limit is 1000 x 1000.
    options.max_side = 16384;
    ConvertReport report{};
    EXPECT_EQ(pixquill::convert_peek(bytes_of(source), source.size(), options, &report), ConvertStatus::ok);
    EXPECT_TRUE(report.format == pixquill::SourceFormat::pgm);
    EXPECT_EQ(report.width, row.out_w) << row.w << "x" << row.h << " in " << row.fit_w << "x" << row.fit_h;
    EXPECT_EQ(report.height, row.out_h) << row.w << "x" << row.h << " in " << row.fit_w << "x" << row.fit_h;
  }
}

TEST(ConvertPeek, LimitsFromTheHeaderAlone) {
  // No pixel data at all: the header says enough.
  const std::string wide = "P6\n4000 3000\n255\n";
  ConvertReport report{};
  // With default options, a 4000 x 3000 header is refused, but the report still carries the
  // source's width, which the message then uses.
  EXPECT_EQ(pixquill::convert_peek(bytes_of(wide), wide.size(), ConvertOptions{}, &report), ConvertStatus::too_large);
  EXPECT_EQ(report.width, 4000);
  char words[256];
  pixquill::convert_message(ConvertStatus::too_large, report, ConvertOptions{}, words, sizeof words);
  EXPECT_STREQ(words, "4000 x 3000 pixels, more than 1000 x 1000");
  // One past 16384 is a different refusal, source_too_large, decided from the header alone like
  // the first.
  const std::string huge = "P6\n16385 1\n255\n";
  EXPECT_EQ(pixquill::convert_peek(bytes_of(huge), huge.size(), ConvertOptions{}, &report),
            ConvertStatus::source_too_large);
}

// Each row gives the expected picture rectangle and its top-left corner. The expected text below
// is built from that rectangle, so the margins and the centring are checked pixel for pixel.
TEST(ConvertCanvas, SidesMarginsAndCentring) {
  // A flat source of grey `v` on a canvas of the other colour: the picture
  // is the rectangle of its colour, the margins the background.
  struct Row {
    const char* what;
    int w, h, canvas_w, canvas_h;
    int picture_w, picture_h, left, top;
    bool black_background;
  };
  const Row rows[] = {
      {"smaller, wider: enlarged to the width", 8, 4, 16, 16, 16, 8, 0, 4, false},
      {"smaller, higher: enlarged to the height", 4, 8, 16, 16, 8, 16, 4, 0, false},
      {"larger, wider: reduced to the width", 40, 10, 16, 16, 16, 4, 0, 6, false},
      {"square into a wide canvas", 10, 10, 16, 8, 8, 8, 4, 0, false},
      {"other side rounded up: 1 * 8 / 3 = 2.67", 3, 1, 8, 7, 8, 3, 0, 2, false},
      {"other side rounded down: 3 * 10 / 7 = 4.29, top (10 - 4) / 2", 7, 3, 10, 10, 10, 4, 0, 3, false},
      {"odd margin: left (9 - 1) / 2, the thin side at least 1", 1, 100, 9, 9, 1, 9, 4, 0, false},
      {"odd margin rounded down: (8 - 3) / 2", 3, 3, 8, 3, 3, 3, 2, 0, false},
      {"same sides: no margin", 5, 5, 5, 5, 5, 5, 0, 0, false},
      {"black margins around a white picture", 6, 2, 6, 6, 6, 2, 0, 2, true},
  };
  for (const Row& row : rows) {
    ConvertOptions options;
    options.scale = pixquill::Scale::canvas;
    options.scale_width = row.canvas_w;
    options.scale_height = row.canvas_h;
    // With the threshold dither, a flat 0 or 255 source turns into solid black or solid white with
    // no pattern, so every pixel's character is known in advance.
    options.dither = pixquill::Dither::threshold;
    if (row.black_background) options.background = pixquill::Background::black;
    // A black source (grey 0) on the default white background, or a white source (grey 255) on a
    // black background; either way the picture and the margins differ.
    const char picture = row.black_background ? '.' : '#';
    const char margin = row.black_background ? '#' : '.';
    std::string expected;
    for (int y = 0; y < row.canvas_h; ++y) {
      for (int x = 0; x < row.canvas_w; ++x) {
        const bool inside = x >= row.left && x < row.left + row.picture_w && y >= row.top && y < row.top + row.picture_h;
        expected += inside ? picture : margin;
      }
      expected += '\n';
    }
    EXPECT_EQ(convert_to_text(flat_pgm(row.w, row.h, row.black_background ? 255 : 0), options), expected) << row.what;
  }
}

// A TIFF block with an IFD0 of the entries given, each (tag, type, count,
// value), in either byte order, the value first in its field.
std::string tiff(bool big, std::initializer_list<std::array<std::uint32_t, 4>> entries) {
  // The length is given because the byte-order marks contain NUL bytes; a plain char-pointer
  // constructor would stop at the first NUL.
  std::string out = big ? std::string("MM\0*", 4) : std::string("II*\0", 4);
  // Writes `v` in the byte order chosen. With big, the most significant byte comes first;
  // otherwise the least significant byte comes first.
  auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      const int shift = big ? 8 * (bytes - 1 - i) : 8 * i;
      out += static_cast<char>((v >> shift) & 0xFF);
    }
  };
  // IFD0's offset is 8, right after the header. Then come a 2-byte entry count and 12 bytes per
  // entry, so one entry gives 8 + 2 + 12 + 4 = 26 bytes.
  put(8, 4);
  put(static_cast<std::uint32_t>(entries.size()), 2);
  for (const auto& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 4);
    // A value of one or two bytes stands first in the four-byte field.
    if (e[1] == 1) {
      put(e[3], 1);
      put(0, 3);
    } else if (e[1] == 3) {
      put(e[3], 2);
      put(0, 2);
    } else {
      put(e[3], 4);
    }
  }
  // The next-IFD offset is 0, so there is no IFD after IFD0.
  put(0, 4);
  return out;
}

// Every row that is unreadable, or holds a value outside 1..8 or more than one value, must answer
// 1. So 1 stands both for an upright image and for having no usable tag.
TEST(ConvertOrientation, TagOfIfdZeroInBothByteOrders) {
  struct Row {
    const char* what;
    std::string block;
    int orientation;
  };
  // Built with its length for the same reason as the TIFF marks: "Exif" is followed by two NUL
  // bytes.
  const std::string app1 = std::string("Exif\0\0", 6);
  // "cut in the entry" keeps 17 bytes: 8 of header, 2 of count and only 7 of the 12-byte entry.
  // "IFD beyond the block" points IFD0 at offset 0xFF in a block of 8 bytes.
  const Row rows[] = {
      {"little-endian SHORT", tiff(false, {{0x0112, 3, 1, 6}}), 6},
      {"big-endian SHORT", tiff(true, {{0x0112, 3, 1, 8}}), 8},
      {"after APP1's Exif header", app1 + tiff(false, {{0x0112, 3, 1, 3}}), 3},
      {"big-endian after APP1's header", app1 + tiff(true, {{0x0112, 3, 1, 5}}), 5},
      {"a LONG value", tiff(true, {{0x0112, 4, 1, 7}}), 7},
      {"a BYTE value", tiff(false, {{0x0112, 1, 1, 2}}), 2},
      {"after other tags", tiff(false, {{0x010F, 2, 4, 0x414243}, {0x0110, 2, 4, 0x444546}, {0x0112, 3, 1, 4}}), 4},
      {"two values: none", tiff(false, {{0x0112, 3, 2, 6}}), 1},
      {"9: none", tiff(false, {{0x0112, 3, 1, 9}}), 1},
      {"0: none", tiff(true, {{0x0112, 3, 1, 0}}), 1},
      {"no orientation tag", tiff(false, {{0x0110, 2, 4, 0x41424344}}), 1},
      {"cut in the entry", tiff(false, {{0x0112, 3, 1, 6}}).substr(0, 17), 1},
      {"IFD beyond the block", std::string("II*\0\xFF\0\0\0", 8), 1},
      {"not TIFF", std::string("XX*\0\x08\0\0\0", 8) + tiff(false, {{0x0112, 3, 1, 6}}).substr(8), 1},
      {"empty", std::string(), 1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(pixquill::convert_internal::exif_orientation(bytes_of(row.block), row.block.size()), row.orientation)
        << row.what;
  }
}

// A 24-bit BMP of `w` x `h` pixels, all grey `v`.
std::string flat_bmp(int w, int h, int v) {
  // BMP rows are padded to a multiple of 4 bytes. For w = 2, (6 + 3) / 4 * 4 = 8; for w = 1000,
  // 3000 is already a multiple.
  const int stride = (3 * w + 3) / 4 * 4;
  const int pixels = stride * h;
  std::string out = "BM";
  auto put = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  // The file size, then the reserved field, then the offset 54 to the pixels: a 14-byte file
  // header plus the 40-byte info header written next.
  put(static_cast<std::uint32_t>(54 + pixels), 4);
  put(0, 4);
  put(54, 4);
  put(40, 4);
  put(static_cast<std::uint32_t>(w), 4);
  // A positive height puts the rows bottom-up in BMP; the pixels are flat, so the order does not
  // matter here.
  put(static_cast<std::uint32_t>(h), 4);
  put(1, 2);
  put(24, 2);
  // Compression 0 means uncompressed. Then come the pixel byte count, the two resolution fields,
  // and zero palette counts.
  put(0, 4);
  put(static_cast<std::uint32_t>(pixels), 4);
  put(2835, 4);
  put(2835, 4);
  put(0, 4);
  put(0, 4);
  out += std::string(static_cast<std::size_t>(pixels), static_cast<char>(v));
  return out;
}

// Both sources are converted under the same 1 MiB budget. The PGM is read row by row, so its 9 MB
// fit; the BMP is kept whole, so its 3,000,000 bytes do not.
TEST(ConvertMemory, TheBudgetHoldsEveryDecoder) {
  // Rows stream: 3000 x 3000 samples (9 MB) fitted within 1 MiB.
  ConvertOptions options;
  options.max_memory = std::size_t{1} << 20;
  options.scale = pixquill::Scale::fit;
  options.scale_width = 4;
  options.scale_height = 4;
  options.dither = pixquill::Dither::threshold;
  ConvertStatus status = ConvertStatus::ok;
  // Grey 200 comes out all white under the threshold dither, fitted into 4 x 4.
  EXPECT_EQ(convert_to_text(flat_pgm(3000, 3000, 200), options, &status), "....\n....\n....\n....\n");
  // A BMP is held whole: 1000 x 1000 x 3 bytes are more than 1 MiB.
  const std::string bmp = flat_bmp(1000, 1000, 90);
  pixquill::Bitmap image;
  ConvertReport report{};
  ASSERT_EQ(pixquill::convert_bytes(image.record(), bytes_of(bmp), bmp.size(), options, pixquill::heap_allocate,
                                    pixquill::heap_release, &report),
            ConvertStatus::over_budget);
  EXPECT_GT(report.memory_needed, std::size_t{3000000});
  // Refused for budget, the record is left without a block.
  EXPECT_EQ(image.get()->pixels, nullptr);
  // The figure in the words: MiB rounded up, with one decimal below 10.
  const std::size_t tenths = (report.memory_needed * 10 + (std::size_t{1} << 20) - 1) >> 20;
  const std::string needed = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MiB";
  char words[256];
  pixquill::convert_message(ConvertStatus::over_budget, report, options, words, sizeof words);
  EXPECT_EQ(std::string(words), "a BMP of 1000 x 1000 pixels needs at least " + needed +
                                    " of working storage, more than the 1 MiB allowed");
  // With the default budget it converts.
  EXPECT_EQ(convert_to_text(bmp, ConvertOptions{}, &status).size(), std::size_t{1001 * 1000});
  EXPECT_EQ(status, ConvertStatus::ok);
}

// Both images are laid on a grid of w * dw by h * dh units. Source pixel i spans [i * dw, (i + 1)
// * dw) and result pixel x spans [x * w, (x + 1) * w). The weights for one result pixel therefore
// add up to w * h.
TEST(ConvertSteps, AreaAveragingRoundsOnceAtTheEnd) {
  // The scaler, fed row by row, against the definition summed whole: each
  // result pixel the overlap-weighted sum of the source pixels over sw * sh,
  // rounded half up.
  struct Row {
    const char* what;
    int w, h, dw, dh;
  };
  const Row rows[] = {
      {"narrower and lower by uneven ratios", 37, 23, 5, 4},
      {"wider and higher", 3, 2, 11, 7},
      {"narrower, higher", 40, 3, 7, 8},
      {"one column and row", 9, 9, 1, 1},
      {"the same sides", 6, 5, 6, 5},
      {"a whole ratio down", 32, 16, 8, 4},
  };
  // A fixed seed, so the same greys come up each run and any failure can be repeated; each sample
  // takes bits 16 to 23 of the state.
  unsigned seed = 12345;
  for (const Row& row : rows) {
    std::string grey(static_cast<std::size_t>(row.w * row.h), '\0');
    for (char& c : grey) {
      seed = seed * 1103515245U + 12345U;
      c = static_cast<char>((seed >> 16) & 0xFF);
    }
    // The scaler takes its working storage from this 1 MiB heap in start and returns it in end.
    pixquill::convert_internal::WorkHeap heap(pixquill::heap_allocate, pixquill::heap_release, std::size_t{1} << 20);
    pixquill::convert_internal::Scaler scaler;
    ASSERT_TRUE(scaler.start(heap, row.w, row.h, row.dw, row.dh)) << row.what;
    std::string got;
    // A lambda with no capture, so it converts to a plain function pointer. The target pair tells
    // it where to append and how many bytes, dw, make one result row.
    const auto emit = [](void* context, const std::uint8_t* out_row) {
      auto* target = static_cast<std::pair<std::string*, int>*>(context);
      target->first->append(reinterpret_cast<const char*>(out_row), static_cast<std::size_t>(target->second));
      return ConvertStatus::ok;
    };
    std::pair<std::string*, int> target{&got, row.dw};
    for (int y = 0; y < row.h; ++y) {
      // One source row per push; the scaler calls emit for each result row as soon as that row is
      // complete.
      ASSERT_EQ(scaler.push(bytes_of(grey) + y * row.w, emit, &target), ConvertStatus::ok);
    }
    scaler.end(heap);
    std::string expected;
    const auto overlap = [](long a0, long a1, long b0, long b1) { return std::max(0L, std::min(a1, b1) - std::max(a0, b0)); };
    for (long y = 0; y < row.dh; ++y) {
      for (long x = 0; x < row.dw; ++x) {
        unsigned long long sum = 0;
        for (long j = 0; j < row.h; ++j) {
          for (long i = 0; i < row.w; ++i) {
            const long weight = overlap(i * row.dw, (i + 1) * row.dw, x * row.w, (x + 1) * row.w) *
                                overlap(j * row.dh, (j + 1) * row.dh, y * row.h, (y + 1) * row.h);
            sum += static_cast<unsigned long long>(weight) * static_cast<std::uint8_t>(grey[static_cast<std::size_t>(j * row.w + i)]);
          }
        }
        const unsigned long long total = static_cast<unsigned long long>(row.w) * static_cast<unsigned long long>(row.h);
        // Adding half the total before dividing rounds half up, with one division on the exact
        // sum, as the test's name says.
        expected += static_cast<char>((sum + total / 2) / total);
      }
    }
    EXPECT_EQ(got, expected) << row.what;
  }
}

TEST(ConvertSteps, BayerOfFlatGreys) {
  ConvertOptions options;
  options.dither = pixquill::Dither::bayer;
  struct Row {
    int grey;
    // M is the 8 x 8 matrix entry, 0 to 63. For example, grey 1 whitens nothing, since 4 * 0 + 2 =
    // 2 > 1, while grey 254 whitens all 64 pixels, since 4 * 63 + 2 = 254.
    std::size_t white;  // of 64 pixels: those whose 4 * M + 2 <= grey
  };
  const Row rows[] = {{0, 0}, {1, 0}, {2, 1}, {6, 2}, {128, 32}, {253, 63}, {254, 64}, {255, 64}};
  for (const Row& row : rows) {
    const std::string text = convert_to_text(flat_pgm(8, 8, row.grey), options);
    std::size_t white = 0;
    for (char c : text) white += c == '.' ? 1 : 0;
    EXPECT_EQ(white, row.white) << "grey " << row.grey;
  }
  // The first row of the matrix: 0 32 8 40 2 34 10 42, so grey 34 whitens 0, 8 and 2.
  EXPECT_EQ(convert_to_text(flat_pgm(8, 1, 34), options), ".#.#.###\n");
}

TEST(ConvertSteps, AtkinsonSpreadsAnEighth) {
  ConvertOptions options;
  options.dither = pixquill::Dither::atkinson;
  // Pure white and pure black leave no error to spread, so they come out solid.
  EXPECT_EQ(convert_to_text(flat_pgm(3, 2, 255), options), "...\n...\n");
  EXPECT_EQ(convert_to_text(flat_pgm(3, 2, 0), options), "###\n###\n");
  // Four of 100: 100 black (12 to each of the next two); 112 black (14
  // on); 100 + 12 + 14 = 126 black (15 on); 100 + 14 + 15 = 129 white.
  EXPECT_EQ(convert_to_text("P5\n4 1\n255\n" + std::string(4, '\x64'), options), "###.\n");
}

// The PAM's samples are grey then alpha: (0, 0) is a black pixel with zero alpha, and (0, 255) is
// opaque black. Only the first one shows the background.
TEST(ConvertSteps, BackgroundUnderTransparentPixels) {
  // A PAM of two pixels: transparent black, and opaque black.
  const std::string pam = std::string("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n") +
                          std::string("\x00\x00\x00\xFF", 4);
  ConvertOptions options;
  EXPECT_EQ(convert_to_text(pam, options), ".#\n");
  options.background = pixquill::Background::black;
  EXPECT_EQ(convert_to_text(pam, options), "##\n");
}

TEST(ConvertSteps, PaddingBitsOfAOneBitSourceAreCleared) {
  // A WBMP of 3 x 1 whose padding bits are set: they are no pixels, so the
  // record has them clear, as quillpix and the page write them, inverted or not.
  const std::string wbmp("\x00\x00\x03\x01\xA5", 5);
  // {invert, the pixel byte}
  const std::pair<bool, int> rows[] = {
      {false, 0xA0},  // 101, padding cleared
      {true, 0x40},   // 101 -> 010, padding still clear
  };
  // 0xA5 is 10100101: the first three bits, 101, are the pixels, taken from the most significant
  // bit down, and the five that follow are padding.
  for (const auto& [invert, expected] : rows) {
    ConvertOptions options;
    options.invert = invert;
    pixquill::Bitmap image;
    ASSERT_EQ(pixquill::convert_bytes(image.record(), bytes_of(wbmp), wbmp.size(), options,
                                      pixquill::heap_allocate, pixquill::heap_release, nullptr),
              ConvertStatus::ok);
    EXPECT_EQ(image->pixels[0], expected) << invert;
  }
}

// The source is a text picture, ".#.#" read as white, black, white, black. Halving pairs 255 with
// 0 into 127.5, which rounds to 128.
TEST(ConvertSteps, OneBitSourceScaledIsThresholded) {
  ConvertOptions options;
  options.scale = pixquill::Scale::size;
  options.scale_width = 2;
  options.scale_height = 1;
  // 4 x 1 ".#.#" halves to two pixels of grey 128 each: white, no dither.
  EXPECT_EQ(convert_to_text(".#.#\n", options), "..\n");
  // At threshold 129 a grey of 128 falls below it and goes black; so the default threshold is at
  // most 128.
  options.threshold = 129;
  EXPECT_EQ(convert_to_text(".#.#\n", options), "##\n");
}

// An allocator that counts its blocks and fails from the n-th call on.
int calls = 0;
// Large enough that no test here reaches it, so no allocation fails until a test lowers it.
int fail_from = 1 << 30;
// The blocks handed out and not yet released; it must be back at 0 after any failed conversion.
int live = 0;
void* counting_allocate(std::int32_t n) {
  // The call is counted before it fails, so fail_from = n makes the n-th call fail and every call
  // after it. A request of zero or fewer bytes also gets nullptr.
  if (++calls >= fail_from || n <= 0) return nullptr;
  ++live;
  return std::malloc(static_cast<std::size_t>(n));
}
void counting_release(void* block) {
  // A null block is ignored without touching live, so releasing a record that holds no pixels
  // keeps the count balanced.
  if (block == nullptr) return;
  --live;
  std::free(block);
}

// A 4 x 2 grey PNG (tests/pixconvert_e2e_test.cpp has it too).
const std::string kPng(
    "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00"
    "\x02\x08\x00\x00\x00\x00\x5A\xC3\x22\xBF\x00\x00\x00\x12\x49\x44\x41\x54\x78\xDA\x63\x60\x48"
    "\x39\xF1\x9F\xE9\xBF\xCC\x76\x46\x00\x14\x65\x04\x01\x41\xCD\x94\x40\x00\x00\x00\x00\x49\x45"
    "\x4E\x44\xAE\x42\x60\x82",
    75);

// A first run that succeeds counts the allocator's calls; then each of those calls is made to fail
// in turn.
TEST(ConvertMemory, EveryBlockFromTheCallersAllocatorAndBack) {
  calls = 0;
  fail_from = 1 << 30;
  live = 0;
  MonoBitmap image{};
  ASSERT_EQ(pixquill::convert_bytes(&image, bytes_of(kPng), kPng.size(), ConvertOptions{}, counting_allocate,
                                    counting_release, nullptr),
            ConvertStatus::ok);
  // The decoder's blocks came from it too: more calls than the one result.
  const int successful = calls;
  EXPECT_GT(successful, 2);
  // Only the result's block is still live; everything the decoder took was given back.
  EXPECT_EQ(live, 1);
  // Released here so that the next runs start with no live block.
  counting_release(image.pixels);
  // Failing at each call in turn: no_memory, nothing kept, nothing lost.
  for (int n = 1; n <= successful; ++n) {
    calls = 0;
    fail_from = n;
    live = 0;
    MonoBitmap failed{};
    EXPECT_EQ(pixquill::convert_bytes(&failed, bytes_of(kPng), kPng.size(), ConvertOptions{}, counting_allocate,
                                      counting_release, nullptr),
              ConvertStatus::no_memory)
        << "allocation " << n;
    EXPECT_EQ(failed.pixels, nullptr);
    EXPECT_EQ(live, 0) << "allocation " << n;
  }
}

TEST(ConvertPlanes, TwoInksNeverOverlapAndFailuresKeepNothing) {
  // A 4 x 2 PPM: white, black, red, yellow; then orange, dark red, grey
  // (96), light grey (192). Without diffusion each takes the colour nearest
  // its 4 x 4 x 4 cube's first corner (255 counts as 252), as Pillow does.
  const std::string ppm = std::string("P6\n4 2\n255\n") +
                          std::string("\xFF\xFF\xFF\x00\x00\x00\xFF\x00\x00\xFF\xFF\x00", 12) +
                          std::string("\xFF\x80\x00\x80\x00\x00\x60\x60\x60\xC0\xC0\xC0", 12);
  struct Row {
    const char* what;
    pixquill::Palette palette;
    bool invert;
    const char* black;  // the black plane drawn, "#" its ink
    const char* color;
  };
  const Row rows[] = {
      // (252, 252, 0) is 63,513 from red, 65,043 from white; dark red 16,129
      // from red, 16,384 from black
      {"red: yellow, orange and dark red are red", pixquill::Palette::black_white_red, false, ".#..\n..#.\n", "..##\n##..\n"},
      // (252, 0, 0) is 63,504 from black, 65,034 from yellow
      {"yellow: red and dark red are black", pixquill::Palette::black_white_yellow, false, ".##.\n.##.\n", "...#\n#...\n"},
      {"inverted: both planes", pixquill::Palette::black_white_red, true, "#.##\n##.#\n", "##..\n..##\n"},
  };
  for (const Row& row : rows) {
    ConvertOptions options;
    options.palette = row.palette;
    options.dither = pixquill::Dither::threshold;
    options.invert = row.invert;
    // Zero-initialised so that a failed run can be checked for null pixels in both planes.
    pixquill::ConvertPlanes planes{};
    ASSERT_EQ(pixquill::convert_planes_bytes(&planes, bytes_of(ppm), ppm.size(), options, pixquill::heap_allocate,
                                             pixquill::heap_release, nullptr),
              ConvertStatus::ok)
        << row.what;
    // Each plane is drawn with "#" as its ink; a pixel is inked in at most one of the two planes.
    EXPECT_EQ(drawn(planes.black), row.black) << row.what;
    EXPECT_EQ(drawn(planes.color), row.color) << row.what;
    pixquill::heap_release(planes.black.pixels);
    pixquill::heap_release(planes.color.pixels);
  }
  // The other dithers, and no palette, are refused for planes.
  for (const pixquill::Dither dither : {pixquill::Dither::atkinson, pixquill::Dither::bayer}) {
    ConvertOptions options;
    options.palette = pixquill::Palette::black_white_red;
    options.dither = dither;
    pixquill::ConvertPlanes planes{};
    EXPECT_EQ(pixquill::convert_planes_bytes(&planes, bytes_of(ppm), ppm.size(), options, pixquill::heap_allocate,
                                             pixquill::heap_release, nullptr),
              ConvertStatus::bad_options);
  }
  // The default palette is none, and two planes need a palette, so this is bad_options as well.
  pixquill::ConvertPlanes none{};
  EXPECT_EQ(pixquill::convert_planes_bytes(&none, bytes_of(ppm), ppm.size(), ConvertOptions{}, pixquill::heap_allocate,
                                           pixquill::heap_release, nullptr),
            ConvertStatus::bad_options);
  // Failing at each allocation in turn: no_memory, neither plane kept.
  ConvertOptions options;
  options.palette = pixquill::Palette::black_white_yellow;
  // The default dither this time. If n lies past the number of allocations the conversion makes,
  // the run succeeds, and both planes must be the only live blocks.
  for (int n = 1; n <= 8; ++n) {
    calls = 0;
    fail_from = n;
    live = 0;
    pixquill::ConvertPlanes planes{};
    const ConvertStatus status = pixquill::convert_planes_bytes(&planes, bytes_of(ppm), ppm.size(), options,
                                                                counting_allocate, counting_release, nullptr);
    if (status == ConvertStatus::ok) {
      EXPECT_EQ(live, 2) << "allocation " << n;
      counting_release(planes.black.pixels);
      counting_release(planes.color.pixels);
      continue;
    }
    EXPECT_EQ(status, ConvertStatus::no_memory) << "allocation " << n;
    EXPECT_EQ(planes.black.pixels, nullptr);
    EXPECT_EQ(planes.color.pixels, nullptr);
    EXPECT_EQ(live, 0) << "allocation " << n;
  }
  EXPECT_STREQ(pixquill::palette_name(pixquill::Palette::black_white_yellow), "black-white-yellow");
  pixquill::Palette back = pixquill::Palette::none;
  EXPECT_TRUE(pixquill::palette_from_name("black-white-red", &back));
  EXPECT_TRUE(back == pixquill::Palette::black_white_red);
  // "none" is no palette name that palette_from_name accepts.
  EXPECT_FALSE(pixquill::palette_from_name("none", &back));
}

TEST(ConvertFrames, NetpbmImagesOneAfterAnother) {
  // Three images: a raw PGM, a plain PGM ended by white space, a raw PPM.
  const std::string first = flat_pgm(3, 2, 0);
  // A plain PGM ("P2") whose samples are written as text, followed by an extra blank line before
  // the next image starts.
  const std::string second = "P2\n2 2\n255\n255 0\n0 255\n\n";
  const std::string third = std::string("P6\n1 1\n255\n") + std::string("\xFF\xFF\xFF", 3);
  const std::string file = first + second + third;
  ConvertOptions options;
  options.dither = pixquill::Dither::threshold;
  struct Row {
    int frame;
    const char* drawn;  // "" when refused
  };
  // Frames count from 1. A fourth frame does not exist, so that row expects a refusal rather than
  // a drawing.
  const Row rows[] = {{1, "###\n###\n"}, {2, ".#\n#.\n"}, {3, ".\n"}, {4, ""}};
  for (const Row& row : rows) {
    options.frame = row.frame;
    pixquill::Bitmap image;
    ConvertReport report{};
    const ConvertStatus status = pixquill::convert_bytes(image.record(), bytes_of(file), file.size(), options,
                                                         pixquill::heap_allocate, pixquill::heap_release, &report);
    if (row.drawn[0] != '\0') {
      EXPECT_EQ(status, ConvertStatus::ok) << row.frame;
      EXPECT_EQ(drawn(*image.get()), row.drawn) << row.frame;
      continue;
    }
    EXPECT_EQ(status, ConvertStatus::no_such_frame);
    // The report gives the number of frames found, and the message uses that count.
    EXPECT_EQ(report.frames, 3);
    char words[256];
    pixquill::convert_message(status, report, options, words, sizeof words);
    EXPECT_STREQ(words, "no frame 4: the PGM holds 3");
  }
  // A PNG holds one picture.
  options.frame = 2;
  ConvertReport report{};
  pixquill::Bitmap image;
  EXPECT_EQ(pixquill::convert_bytes(image.record(), bytes_of(kPng), kPng.size(), options, pixquill::heap_allocate,
                                    pixquill::heap_release, &report),
            ConvertStatus::no_such_frame);
  // A PNG reports one frame, so frame 2 is refused.
  EXPECT_EQ(report.frames, 1);
}

TEST(ConvertRead, StreamAnswersAsMemory) {
  // A file of the test's own in its working directory (tmpfile() wants a
  // writable root on Windows).
  const char* name = "convert_test_stream.png";
  std::FILE* stream = std::fopen(name, "w+b");
  ASSERT_NE(stream, nullptr);
  std::fwrite(kPng.data(), 1, kPng.size(), stream);
  std::rewind(stream);
  pixquill::Bitmap image;
  ConvertReport report{};
  EXPECT_EQ(pixquill::convert_read(image.record(), stream, ConvertOptions{}, pixquill::heap_allocate,
                                   pixquill::heap_release, &report),
            ConvertStatus::ok);
  EXPECT_EQ(drawn(*image.get()), "##..\n..##\n");
  // The report gives the number of bytes read from the stream, 75 here.
  EXPECT_EQ(report.source_size, kPng.size());
  // More bytes than allowed.
  std::rewind(stream);
  // A limit of 74, one byte under the PNG's 75, gives source_too_long.
  EXPECT_EQ(pixquill::convert_read(image.record(), stream, ConvertOptions{}, pixquill::heap_allocate,
                                   pixquill::heap_release, &report, 74),
            ConvertStatus::source_too_long);
  std::fclose(stream);
  std::remove(name);
}

TEST(ConvertWords, NamesBothWaysAndSides) {
  // Dithers 1 to 4 each survive a round trip through their name.
  for (int d = 1; d <= 4; ++d) {
    pixquill::Dither back = pixquill::Dither::automatic;
    const auto dither = static_cast<pixquill::Dither>(d);
    EXPECT_TRUE(pixquill::dither_from_name(pixquill::dither_name(dither), &back));
    EXPECT_TRUE(back == dither) << d;
  }
  pixquill::Dither unchanged = pixquill::Dither::bayer;
  // "automatic" is refused, and the refused call leaves the output untouched.
  EXPECT_FALSE(pixquill::dither_from_name("automatic", &unchanged));
  EXPECT_TRUE(unchanged == pixquill::Dither::bayer);
  std::int32_t w = 0;
  std::int32_t h = 0;
  EXPECT_TRUE(pixquill::sides_from_text("128x64", &w, &h));
  EXPECT_EQ(w, 128);
  EXPECT_EQ(h, 64);
  // A lowercase x only, both sides from 1 to 16384, and no spaces or text before, after or
  // between.
  for (const char* bad : {"128X64", "0x5", "5x", "x5", "16385x1", "12x34x", " 1x1", "1x1 "}) {
    EXPECT_FALSE(pixquill::sides_from_text(bad, &w, &h)) << bad;
  }
  // Statuses 0 to 14 each have their own words; 15 lies past them and gets the fallback "unknown
  // status".
  for (int s = 0; s <= 14; ++s) {
    EXPECT_STRNE(pixquill::status_words(static_cast<ConvertStatus>(s)), "unknown status") << s;
  }
  EXPECT_STREQ(pixquill::status_words(static_cast<ConvertStatus>(15)), "unknown status");
}

}  // namespace
