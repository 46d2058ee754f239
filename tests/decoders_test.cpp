// The library decoders (convert/src/decode_jpeg.cpp, decode_png.cpp,
// decode_gif.cpp, decode_stb.cpp for BMP) called through the decoder
// interface, on memory:
//   - decoded samples equal Pillow's convert('RGB'), 'L', 'LA' or 'RGBA'
//     (/usr/bin/python3 with python3-pil): JPEGs that ImageMagick makes in
//     every subsampling, progressive, grey, CMYK and YCCK; reduce against
//     Pillow's draft; PNG transparency and palette corners; GIF canvases;
//     BMP palettes shorter than their indices, and core headers' palettes;
//     and the photographs of PIXQUILL_PHOTO_CORPUS when it names a folder
//   - a table of faulty files, each with its status and whole words
//   - the EXIF orientation of a JPEG's APP1 and a PNG's eXIf
//   - a GIF's frames, composed as Pillow's ImageSequence composes them,
//     with their durations
//   - bounds: pixconvert run on small files that declare huge pictures
//     (and on a real 16384 x 16384 PNG of 16-bit RGBA), each refused or
//     converted within 64 MB, its peak memory from the kernel (wait4); how
//     long each takes is the benchmark's to say, not this test's
// Every decoding also checks that each WorkHeap block went back.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/src/decode_gif.h"
#include "convert/src/internal.h"
#include "tests/gif_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using pixquill::ConvertStatus;
using pixquill::SourceFormat;
using namespace pixquill::convert_internal;
using namespace pixquill_tests;
namespace fs = std::filesystem;

constexpr std::size_t DEFAULT_BUDGET = std::size_t{256} << 20;

struct Decoding {
  ConvertStatus status = ConvertStatus::ok;
  std::string detail;
  SourceInfo info;
  std::int32_t width = 0;  // of the delivered rows (after reduce)
  std::int32_t height = 0;
  std::vector<std::uint8_t> samples;
  std::size_t needed = 0;    // the WorkHeap's, for over_budget
  std::size_t left_over = 0;  // bytes the WorkHeap still counted after the decoder ended
};

// Opens, reduces when asked (want_width > 0), reads every row and
// finishes, as the pipeline does.
Decoding decode(SourceFormat format, const std::string& bytes, std::size_t budget = DEFAULT_BUDGET,
                std::int32_t want_width = 0, std::int32_t want_height = 0) {
  Decoding d;
  WorkHeap heap(pixquill::heap_allocate, pixquill::heap_release, budget);
  Input input(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  Decoder* decoder = format == SourceFormat::jpeg  ? make_jpeg_decoder(input, heap)
                     : format == SourceFormat::png ? make_png_decoder(input, heap)
                     : format == SourceFormat::bmp ? make_bmp_decoder(input, heap)
                                                   : make_gif_decoder(input, heap);
  if (decoder == nullptr) {
    d.status = heap.over_budget() ? ConvertStatus::over_budget : ConvertStatus::no_memory;
    d.left_over = heap.in_use();
    return d;
  }
  d.status = decoder->open(&d.info);
  if (d.status == ConvertStatus::ok) {
    d.width = d.info.width;
    d.height = d.info.height;
    if (want_width > 0) decoder->reduce(want_width, want_height, &d.width, &d.height);
    const std::size_t row = static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.info.channels);
    d.samples.resize(row * static_cast<std::size_t>(d.height));
    for (std::int32_t y = 0; y < d.height && d.status == ConvertStatus::ok; ++y) {
      d.status = decoder->row(d.samples.data() + row * static_cast<std::size_t>(y));
    }
    if (d.status == ConvertStatus::ok) d.status = decoder->finish();
  }
  d.detail = decoder->detail();
  d.needed = heap.needed();
  heap.destroy(decoder);
  d.left_over = heap.in_use();
  return d;
}

// --- Fixtures written here. ---

std::string chunk(const char* type, const std::string& data) {
  std::string out;
  const auto n = static_cast<std::uint32_t>(data.size());
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(n >> s & 0xFF);
  std::string body = std::string(type, 4) + data;
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  out += body;
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(crc >> s & 0xFF);
  return out;
}

std::string deflated(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 8 & 0xFF),
          static_cast<char>(v & 0xFF)};
}

// A PNG of `rows` (each without its filter byte: filter 0 is added),
// `extra` chunks between IHDR and IDAT.
std::string png(std::uint32_t w, std::uint32_t h, int depth, int colour, const std::vector<std::string>& rows,
                const std::string& extra = "") {
  std::string ihdr = be32(w) + be32(h);
  ihdr += {static_cast<char>(depth), static_cast<char>(colour), 0, 0, 0};
  std::string raw;
  for (const std::string& r : rows) raw += '\0' + r;
  return "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr) + extra + chunk("IDAT", deflated(raw)) + chunk("IEND", "");
}

// A JPEG made by libjpeg of a w x h picture of `components` (1, 3, 4),
// with an APP1 when `app1` is not empty. Progressive: a first scan of
// every component's DC, then each component's AC, all at full precision,
// so that the first scan may come again (with_scans) without breaking the
// progression.
std::string jpeg(int w, int h, int components, bool progressive, const std::string& app1 = "") {
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_scan_info scans[5] = {};
  if (progressive) {
    scans[0].comps_in_scan = components;
    for (int i = 0; i < components; ++i) {
      scans[0].component_index[i] = i;
      scans[i + 1].comps_in_scan = 1;
      scans[i + 1].component_index[0] = i;
      scans[i + 1].Ss = 1;
      scans[i + 1].Se = 63;
    }
    c.scan_info = scans;
    c.num_scans = components + 1;
  }
  jpeg_start_compress(&c, TRUE);
  if (!app1.empty()) {
    jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.data()),
                      static_cast<unsigned int>(app1.size()));
  }
  std::vector<JSAMPLE> row(static_cast<std::size_t>(w * components));
  for (int y = 0; y < h; ++y) {
    for (int i = 0; i < w * components; ++i) row[static_cast<std::size_t>(i)] = static_cast<JSAMPLE>((i * 7 + y * 13) % 256);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string bytes(reinterpret_cast<char*>(out), size);
  std::free(out);
  return bytes;
}

// Where the first scan (its SOS segment and entropy-coded data) of a JPEG
// starts and ends.
std::pair<std::size_t, std::size_t> first_scan(const std::string& j) {
  const std::size_t sos = j.find("\xFF\xDA");
  const std::size_t length = static_cast<std::uint8_t>(j[sos + 2]) << 8 | static_cast<std::uint8_t>(j[sos + 3]);
  std::size_t end = sos + 2 + length;
  while (!(j[end] == '\xFF' && j[end + 1] != '\0' && (static_cast<std::uint8_t>(j[end + 1]) & 0xF8) != 0xD0)) ++end;
  return {sos, end};
}

// A progressive JPEG whose first scan (its DC scan) comes `copies` times.
std::string with_scans(const std::string& progressive, int copies) {
  const auto [start, end] = first_scan(progressive);
  std::string out = progressive.substr(0, end);
  for (int i = 1; i < copies; ++i) out += progressive.substr(start, end - start);
  return out + progressive.substr(end);
}

// An EXIF block ("Exif\0\0" optional) of one IFD0 entry: the orientation.
std::string exif(int orientation, bool exif_prefix) {
  std::string tiff("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01", 18);
  tiff += static_cast<char>(0);
  tiff += static_cast<char>(orientation);
  tiff += std::string(6, '\0');
  return exif_prefix ? std::string("Exif\0\0", 6) + tiff : tiff;
}

// A BMP of 1, 4 or 8 bits a pixel, `rows` of indices (top row first; a
// negative `height_sign` writes them top-down): a core header (12 bytes,
// entries of blue, green, red) or a 40-byte one (entries of blue, green,
// red, 0; `used` its colour count), then the `palette` (red, green, blue
// triples) as listed, then the pixels.
std::string palette_bmp(int bits, bool core, const std::vector<std::array<int, 3>>& palette, std::uint32_t used,
                        const std::vector<std::vector<int>>& rows, int height_sign = 1) {
  auto le = [](std::uint32_t v, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
    return out;
  };
  const auto width = static_cast<std::uint32_t>(rows[0].size());
  const auto height = static_cast<std::uint32_t>(rows.size());
  std::string entries;
  for (const auto& c : palette) {
    entries += {static_cast<char>(c[2]), static_cast<char>(c[1]), static_cast<char>(c[0])};
    if (!core) entries += '\0';
  }
  const std::size_t stride = (width * static_cast<std::size_t>(bits) + 31) / 32 * 4;
  std::string pixels;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& row = rows[height_sign < 0 ? r : rows.size() - 1 - r];
    std::string packed(stride, '\0');
    for (std::size_t x = 0; x < row.size(); ++x) {
      const std::size_t bit = x * static_cast<std::size_t>(bits);
      packed[bit / 8] = static_cast<char>(packed[bit / 8] | row[x] << (8 - bits - static_cast<int>(bit % 8)));
    }
    pixels += packed;
  }
  const std::string header =
      core ? le(12, 4) + le(width, 2) + le(height, 2) + le(1, 2) + le(static_cast<std::uint32_t>(bits), 2)
           : le(40, 4) + le(width, 4) + le(height_sign < 0 ? 0U - height : height, 4) + le(1, 2) +
                 le(static_cast<std::uint32_t>(bits), 2) + le(0, 4) + le(static_cast<std::uint32_t>(pixels.size()), 4) +
                 le(2835, 4) + le(2835, 4) + le(used, 4) + le(0, 4);
  const std::size_t offset = 14 + header.size() + entries.size();
  return "BM" + le(static_cast<std::uint32_t>(offset + pixels.size()), 4) + le(0, 4) +
         le(static_cast<std::uint32_t>(offset), 4) + header + entries + pixels;
}

// --- Pillow and ImageMagick. ---

#ifndef _WIN32
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("decoders_test_" + std::to_string(::getpid()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

void write_file(const fs::path& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string read_file(const fs::path& path) {
  std::string bytes;
  std::FILE* f = std::fopen(path.string().c_str(), "rb");
  if (f == nullptr) return bytes;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

// Pillow's Image.open(path), draft(draft_mode, (w, h)) when w > 0, then
// convert(mode): its sides and samples.
struct Pillow {
  int width = -1;
  int height = -1;
  std::vector<std::uint8_t> samples;
};

Pillow pillow(const fs::path& path, const char* mode, int draft_w = 0, int draft_h = 0,
              const char* draft_mode = "None") {
  const std::string script =
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
      "w, h = int(sys.argv[3]), int(sys.argv[4])\n"
      "if w: im.draft(None if sys.argv[5] == 'None' else sys.argv[5], (w, h))\n"
      "im = im.convert(sys.argv[2])\n"
      "sys.stdout.buffer.write(b'%d %d\\n' % im.size + im.tobytes())\n";
  const std::string out = output_of("/usr/bin/python3 -c \"" + script + "\" '" + path.string() + "' " + mode + " " +
                                    std::to_string(draft_w) + " " + std::to_string(draft_h) + " " + draft_mode);
  Pillow p;
  const std::size_t eol = out.find('\n');
  if (eol == std::string::npos || std::sscanf(out.c_str(), "%d %d", &p.width, &p.height) != 2) return p;
  p.samples.assign(out.begin() + static_cast<std::ptrdiff_t>(eol + 1), out.end());
  return p;
}

const char* pillow_mode(int channels) {
  static const char* const modes[] = {"", "L", "LA", "RGB", "RGBA"};
  return modes[channels];
}

// "equal", or where the first sample differs and how many do.
std::string compared(const Decoding& d, const Pillow& p) {
  if (d.status != ConvertStatus::ok) return std::string("not decoded: ") + pixquill::status_words(d.status) + ": " + d.detail;
  if (p.width != d.width || p.height != d.height) {
    return "sides " + std::to_string(d.width) + " x " + std::to_string(d.height) + ", Pillow's " +
           std::to_string(p.width) + " x " + std::to_string(p.height);
  }
  if (p.samples.size() != d.samples.size()) return "sample counts differ (channels?)";
  std::size_t differ = 0;
  std::size_t first = 0;
  for (std::size_t i = d.samples.size(); i-- > 0;) {
    if (d.samples[i] != p.samples[i]) {
      ++differ;
      first = i;
    }
  }
  if (differ == 0) return "equal";
  return std::to_string(differ) + " samples differ, first at " + std::to_string(first) + ": " +
         std::to_string(d.samples[first]) + " against Pillow's " + std::to_string(p.samples[first]);
}

// Writes `bytes` to `file` (unless they are there), decodes them and
// holds the samples to Pillow's conversion to the same channels.
void expect_as_pillow(const fs::path& file, SourceFormat format, const std::string& bytes) {
  if (!fs::exists(file)) write_file(file, bytes);
  const Decoding d = decode(format, bytes);
  EXPECT_EQ(compared(d, pillow(file, pillow_mode(d.info.channels))), "equal") << file.filename();
  EXPECT_EQ(d.left_over, 0U) << file.filename();
}

// ImageMagick's reading of `file` (libpng's, with tRNS as the PNG format
// says), turned into `channels` as the decoders deliver them: its RGBA
// samples, grey taken from R.
Pillow imagemagick(const fs::path& file, int channels) {
  Pillow p;
  const std::string sides = output_of("identify -format '%w %h' '" + file.string() + "'");
  if (std::sscanf(sides.c_str(), "%d %d", &p.width, &p.height) != 2) return p;
  const std::string rgba = output_of("convert '" + file.string() + "' -depth 8 rgba:-");
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(rgba[i + k]); };
    switch (channels) {
      case 1: p.samples.push_back(at(0)); break;
      case 2: p.samples.insert(p.samples.end(), {at(0), at(3)}); break;
      case 3: p.samples.insert(p.samples.end(), {at(0), at(1), at(2)}); break;
      default: p.samples.insert(p.samples.end(), {at(0), at(1), at(2), at(3)}); break;
    }
  }
  return p;
}

// A 97 x 61 picture of smooth colour with some grain, as a PPM, for
// ImageMagick to encode (odd sides: partial blocks on both edges).
std::string photo_like_ppm() {
  const int w = 97;
  const int h = 61;
  std::string out = "P6\n97 61\n255\n";
  std::uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245U + 12345U;
      const int grain = static_cast<int>(seed >> 27) - 16;
      out += static_cast<char>(std::clamp(x * 255 / w + grain, 0, 255));
      out += static_cast<char>(std::clamp(y * 255 / h - grain, 0, 255));
      out += static_cast<char>(std::clamp(((x + y) * 3) % 256 + grain / 2, 0, 255));
    }
  }
  return out;
}

TEST(JpegDecoder, EqualsPillowForWhatImageMagickWrites) {
  if (!has_pillow()) GTEST_SKIP() << "no Pillow for /usr/bin/python3 (apt-get install python3-pil)";
  if (!has_imagemagick()) GTEST_SKIP() << "ImageMagick's convert is not on PATH (apt-get install imagemagick)";
  TempDir dir;
  write_file(dir.path / "source.ppm", photo_like_ppm());
  const struct {
    const char* name;
    const char* options;
  } cases[] = {
      {"444", "-sampling-factor 4:4:4"},                               // no subsampling
      {"422", "-sampling-factor 4:2:2"},                               // half the columns of chroma
      {"420", "-sampling-factor 4:2:0"},                               // half both ways
      {"440", "-sampling-factor 4:4:0"},                               // half the rows
      {"411", "-sampling-factor 4:1:1"},                               // a quarter of the columns
      {"progressive-420", "-sampling-factor 4:2:0 -interlace Plane"},  // progressive scans
      {"progressive-444", "-sampling-factor 4:4:4 -interlace Plane"},
      {"grey", "-colorspace Gray"},                                    // one component
      {"grey-progressive", "-colorspace Gray -interlace Plane"},
      {"cmyk", "-colorspace CMYK"},                                    // Adobe CMYK, inverted
      {"cmyk-progressive", "-colorspace CMYK -interlace Plane"},
      {"ycck", "-colorspace CMYK -define jpeg:colorspace=5"},          // Adobe transform 2
      {"quality-30", "-quality 30"},                                   // coarse quantization
  };
  for (const auto& c : cases) {
    const fs::path file = dir.path / (std::string(c.name) + ".jpg");
    ASSERT_FALSE(output_of("convert '" + (dir.path / "source.ppm").string() + "' " + c.options + " '" + file.string() +
                           "' && echo made")
                     .empty())
        << c.name;
    expect_as_pillow(file, SourceFormat::jpeg, read_file(file));
  }
}

// Reduced, a YCbCr JPEG is its grey (Pillow's draft('L', ...)) as RGB.
TEST(JpegDecoder, ReduceEqualsPillowsDraft) {
  if (!has_pillow()) GTEST_SKIP() << "no Pillow for /usr/bin/python3 (apt-get install python3-pil)";
  TempDir dir;
  const fs::path file = dir.path / "reduce.jpg";
  write_file(file, jpeg(203, 119, 3, false));
  const struct {
    std::int32_t want_w, want_h;
    std::int32_t width, height;  // delivered
  } cases[] = {
      {102, 60, 203, 119},  // 203 / 102 = 1: no scale
      {101, 59, 102, 60},   // 2 on both sides: 1/2, rounded up
      {60, 29, 102, 60},    // 3 and 4: the smaller decides, 1/2
      {50, 29, 51, 30},     // 4 on both: 1/4
      {25, 14, 26, 15},     // 8: 1/8
      {1, 1, 26, 15},       // never below 1/8
  };
  for (const auto& c : cases) {
    const Decoding d = decode(SourceFormat::jpeg, read_file(file), DEFAULT_BUDGET, c.want_w, c.want_h);
    EXPECT_EQ(d.width, c.width) << c.want_w << " x " << c.want_h;
    EXPECT_EQ(d.height, c.height) << c.want_w << " x " << c.want_h;
    const bool reduced = d.width < 203;
    EXPECT_EQ(compared(d, pillow(file, "RGB", c.want_w, c.want_h, reduced ? "L" : "None")), "equal")
        << c.want_w << " x " << c.want_h;
  }
}

TEST(JpegDecoder, EqualsPillowOnThePhotographsOfTheCorpus) {
#ifndef PIXQUILL_PHOTO_CORPUS
  GTEST_SKIP() << "no folder of photographs: cmake -DPIXQUILL_PHOTO_CORPUS=/path/to/jpegs";
#else
  if (!has_pillow()) GTEST_SKIP() << "no Pillow for /usr/bin/python3 (apt-get install python3-pil)";
  int seen = 0;
  for (const auto& entry : fs::directory_iterator(PIXQUILL_PHOTO_CORPUS)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".jpg" && ext != ".jpeg" && ext != ".JPG") continue;
    ++seen;
    expect_as_pillow(entry.path(), SourceFormat::jpeg, read_file(entry.path()));
  }
  EXPECT_GT(seen, 0) << "no JPEG in " << PIXQUILL_PHOTO_CORPUS;
#endif
}

TEST(PngDecoder, EqualsPillowAtTheCornersOfTransparencyAndPalettes) {
  if (!has_pillow()) GTEST_SKIP() << "no Pillow for /usr/bin/python3 (apt-get install python3-pil)";
  TempDir dir;
  const std::string trns0("\0\0", 2);
  const std::string plte = chunk("PLTE", std::string("\x0A\x14\x1E\x28\x32\x3C", 6));
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      // 1-bit grey: tRNS 0 matches black
      {"grey1-trns0", png(8, 1, 1, 0, {"\x55"}, chunk("tRNS", trns0))},
      // palette of two colours, index 7 beyond it
      {"palette-beyond", png(3, 1, 8, 3, {std::string("\0\x01\x07", 3)}, plte)},
      // palette with alpha for the first entry only
      {"palette-trns", png(3, 1, 8, 3, {std::string("\0\x01\x07", 3)}, plte + chunk("tRNS", std::string("\x07", 1)))},
      // 16-bit grey and alpha: both by the high byte
      {"grey-alpha16", png(2, 1, 16, 4, {std::string("\x12\x34\x80\0\xFF\xFF\0\xFF", 8)})},
  };
  for (const auto& c : cases) expect_as_pillow(dir.path / (std::string(c.name) + ".png"), SourceFormat::png, c.file);
}

// Where Pillow departs from the PNG format (it clips a 16-bit grey sample
// at 255, and holds tRNS to the 8-bit result), ImageMagick is the
// reference: a 16-bit sample by its high byte (the samples are chosen
// where that and ImageMagick's own scaling agree), tRNS against the
// samples as stored.
TEST(PngDecoder, SixteenBitGreyAndTransparencyAsThePngFormatSays) {
  if (!has_imagemagick()) GTEST_SKIP() << "no ImageMagick (apt-get install imagemagick)";
  TempDir dir;
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      // 2-bit grey 0, 1, 2, 3: tRNS 1 makes the second pixel transparent
      {"grey2-trns", png(4, 1, 2, 0, {"\x1B"}, chunk("tRNS", std::string("\0\x01", 2)))},
      // 16-bit grey 0x0505, 0x2C2C, 0x8080, 0xFFFF: no clipping at 255
      {"grey16", png(4, 1, 16, 0, {std::string("\x05\x05\x2C\x2C\x80\x80\xFF\xFF", 8)})},
      // 16-bit grey with tRNS 0x2C2C: the second pixel alone
      {"grey16-trns", png(4, 1, 16, 0, {std::string("\x05\x05\x2C\x2C\x80\x80\xFF\xFF", 8)},
                          chunk("tRNS", std::string("\x2C\x2C", 2)))},
      // 16-bit RGB: tRNS (0x0101, 0x0202, 0x0303) against the whole samples;
      // the second pixel (0x0102, 0x0203, 0x0304) shares their high bytes only
      {"rgb16-trns", png(2, 1, 16, 2, {std::string("\x01\x01\x02\x02\x03\x03\x01\x02\x02\x03\x03\x04", 12)},
                         chunk("tRNS", std::string("\x01\x01\x02\x02\x03\x03", 6)))},
  };
  for (const auto& c : cases) {
    const fs::path file = dir.path / (std::string(c.name) + ".png");
    write_file(file, c.file);
    const Decoding d = decode(SourceFormat::png, c.file);
    EXPECT_EQ(compared(d, imagemagick(file, d.info.channels)), "equal") << c.name;
  }
}

TEST(GifDecoder, EqualsPillowsFirstFrameOnItsCanvas) {
  if (!has_pillow()) GTEST_SKIP() << "no Pillow for /usr/bin/python3 (apt-get install python3-pil)";
  TempDir dir;
  std::string four_colours("\xFF\0\0\0\xFF\0\0\0\xFF\x10\x20\x30", 12);
  std::vector<int> pixels;
  for (int i = 0; i < 6 * 4; ++i) pixels.push_back((i * 5) % 7);  // 4 to 6 lie beyond the table
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      // the frame inside a larger screen: the rest is index 0
      {"inside", gif(10, 8, four_colours, {2, 3, 6, 4, pixels})},
      // the frame beyond the screen: the canvas grows
      {"beyond", gif(4, 4, four_colours, {2, 3, 6, 4, pixels})},
      // a transparent index: RGBA, the rest of the canvas transparent
      {"transparent", gif(10, 8, four_colours, {1, 1, 6, 4, pixels, 2})},
      // no colour table at all: indices as greys
      {"no-table", gif(6, 4, "", {0, 0, 6, 4, pixels})},
      // a local table over the global one
      {"local-table", gif(6, 4, four_colours, {0, 0, 6, 4, pixels, -1, std::string("\x01\x02\x03\x04\x05\x06", 6)})},
  };
  for (const auto& c : cases) expect_as_pillow(dir.path / (std::string(c.name) + ".gif"), SourceFormat::gif, c.file);
}

// A palette shorter than its pixels' indices (fewer colours listed than
// 2^bits, or a pixel offset that cuts the palette short) and a core
// header's palette: the colours are Pillow's, never unset memory.
TEST(BmpDecoder, EqualsPillowPastAShortPalette) {
  if (!has_pillow()) GTEST_SKIP() << "no Pillow for /usr/bin/python3 (apt-get install python3-pil)";
  TempDir dir;
  // Colours that Pillow takes for no greys (a palette of greys (i, i, i)
  // turns its image to L, which it reads 8 bits a pixel whatever the
  // file's depth).
  const std::vector<std::array<int, 3>> two = {{200, 10, 10}, {5, 6, 7}};
  const std::vector<std::array<int, 3>> three = {{200, 10, 10}, {5, 6, 7}, {9, 9, 200}};
  std::vector<std::array<int, 3>> sixteen;
  for (int i = 0; i < 16; ++i) sixteen.push_back({i * 16, 255 - i * 9, (i * 77) % 256});
  const std::vector<std::vector<int>> bits1 = {{0, 1, 1, 0, 1, 1, 1, 0, 1}, {1, 0, 0, 1, 0, 1, 0, 0, 1}};
  const std::vector<std::vector<int>> bits4 = {{0, 1, 2, 3, 7, 15, 9}, {15, 14, 13, 12, 2, 1, 0}};
  const std::vector<std::vector<int>> bits8 = {{0, 1, 2, 3, 100, 255}, {255, 254, 1, 0, 17, 2}};
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      // one colour listed: index 1 is the grey (1, 1, 1)
      {"info1-used1", palette_bmp(1, false, {two[0]}, 1, bits1)},
      // three of sixteen listed: 3 to 15 are greys
      {"info4-used3", palette_bmp(4, false, three, 3, bits4)},
      // two of 256 listed, rows top-down
      {"info8-used2-topdown", palette_bmp(8, false, two, 2, bits8, -1)},
      // no count, the offset leaves room for two: Pillow reads the rest of
      // the sixteen from the pixel bytes that follow, greys past the file
      {"info4-offset2", palette_bmp(4, false, two, 0, bits4)},
      // two listed, room for three: the third is a grey all the same
      {"info8-used2-room3", palette_bmp(8, false, three, 2, bits8)},
      // core headers have no count: the offset cuts the palette short
      {"core1-offset1", palette_bmp(1, true, {two[0]}, 0, bits1)},
      {"core8-offset2", palette_bmp(8, true, two, 0, bits8)},
      // whole core palettes, their last entries in use
      {"core1-whole", palette_bmp(1, true, two, 0, bits1)},
      {"core4-whole", palette_bmp(4, true, sixteen, 0, bits4)},
  };
  for (const auto& c : cases) expect_as_pillow(dir.path / (std::string(c.name) + ".bmp"), SourceFormat::bmp, c.file);
}
// A frame as composed: its duration and its canvas (RGBA).
struct ComposedFrame {
  int duration_ms = 0;
  std::vector<std::uint8_t> rgba;
  bool operator==(const ComposedFrame& o) const { return duration_ms == o.duration_ms && rgba == o.rgba; }
};

// Pillow's ImageSequence over the file: each frame's info['duration'] (-1
// for none) and convert('RGBA').
std::vector<ComposedFrame> pillow_frames(const fs::path& path, int* width, int* height) {
  const std::string script =
      "import sys\nfrom PIL import Image, ImageSequence\nim = Image.open(sys.argv[1])\n"
      "for f in ImageSequence.Iterator(im):\n"
      "    d = f.info.get('duration')\n"
      "    r = f.convert('RGBA')\n"
      "    sys.stdout.buffer.write(b'%d %d %d\\n' % (r.size[0], r.size[1], -1 if d is None else d) + r.tobytes())\n";
  const std::string out = output_of("/usr/bin/python3 -c \"" + script + "\" '" + path.string() + "'");
  std::vector<ComposedFrame> frames;
  for (std::size_t at = 0; at < out.size();) {
    ComposedFrame f;
    const std::size_t eol = out.find('\n', at);
    if (eol == std::string::npos || std::sscanf(out.c_str() + at, "%d %d %d", width, height, &f.duration_ms) != 3) break;
    const std::size_t n = static_cast<std::size_t>(*width) * static_cast<std::size_t>(*height) * 4;
    f.rgba.assign(out.begin() + static_cast<std::ptrdiff_t>(eol + 1), out.begin() + static_cast<std::ptrdiff_t>(eol + 1 + n));
    frames.push_back(std::move(f));
    at = eol + 1 + n;
  }
  return frames;
}

// Every frame of `bytes` (written to `file` unless there) and its
// duration, composed here and by Pillow's ImageSequence.
void expect_frames_as_pillow(const fs::path& file, const std::string& bytes) {
  if (!fs::exists(file)) write_file(file, bytes);
  int w = 0;
  int h = 0;
  const std::vector<ComposedFrame> expected = pillow_frames(file, &w, &h);
  ASSERT_FALSE(expected.empty()) << file.filename();
  WorkHeap heap(pixquill::heap_allocate, pixquill::heap_release, DEFAULT_BUDGET);
  Input input(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  GifFrames* frames = make_gif_frames(input, heap);
  ASSERT_NE(frames, nullptr);
  std::int32_t width = 0;
  std::int32_t height = 0;
  ASSERT_EQ(frames->open(&width, &height), ConvertStatus::ok) << file.filename() << ": " << frames->detail();
  EXPECT_EQ(width, w) << file.filename();
  EXPECT_EQ(height, h) << file.filename();
  std::vector<ComposedFrame> got;
  for (bool done = false;;) {
    ComposedFrame f;
    ASSERT_EQ(frames->next(&done, &f.duration_ms), ConvertStatus::ok) << file.filename() << ": " << frames->detail();
    if (done) break;
    f.rgba.assign(frames->canvas(), frames->canvas() + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    got.push_back(std::move(f));
  }
  heap.destroy(frames);
  EXPECT_EQ(heap.in_use(), 0U) << file.filename();
  ASSERT_EQ(got.size(), expected.size()) << file.filename();
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].duration_ms, expected[i].duration_ms) << file.filename() << " frame " << i;
    EXPECT_TRUE(got[i].rgba == expected[i].rgba) << file.filename() << " frame " << i;
  }
}

TEST(GifFrames, EqualPillowsImageSequence) {
  if (!has_pillow()) GTEST_SKIP() << "no Pillow for /usr/bin/python3 (apt-get install python3-pil)";
  TempDir dir;
  std::vector<NamedGif> cases = composing_gifs();
  // the file ends after the second frame: two frames
  const std::string moving = cases.front().file;
  cases.push_back({"cut-between", moving.substr(0, moving.find(",\x06\0\x05\0") - 8)});
  for (const auto& c : cases) expect_frames_as_pillow(dir.path / (std::string(c.name) + ".gif"), c.file);
  // ImageMagick's optimised animations of a moving square and disc: frames
  // of the changed rectangle only, with and without transparency.
  if (!has_imagemagick()) GTEST_SKIP() << "ImageMagick's convert is not on PATH (apt-get install imagemagick)";
  for (const char* optimise : {"Optimize", "OptimizeTransparency"}) {
    const fs::path file = dir.path / (std::string(optimise) + ".gif");
    ASSERT_FALSE(output_of("convert -size 64x48 xc:white -fill black -draw 'rectangle 4,4 12,12' -fill red "
                           "-draw 'circle 40,30 46,30' -duplicate 39 -virtual-pixel white "
                           "-distort SRT '0,0 1 %[fx:t*9] %[fx:t*1.2],%[fx:t*0.8]' -set delay '%[fx:t%3+2]' -layers " +
                           std::string(optimise) + " '" + file.string() + "' && echo made")
                     .empty());
    expect_frames_as_pillow(file, read_file(file));
  }
}
#endif  // _WIN32

TEST(Decoders, RefuseFaultyFilesWithTheirWords) {
  const std::string baseline = jpeg(64, 48, 3, false);
  const std::string progressive = jpeg(64, 48, 3, true);
  std::string twelve_bit = baseline;
  twelve_bit[baseline.find("\xFF\xC0") + 4] = 12;
  std::string lossless = baseline;
  lossless[baseline.find("\xFF\xC0") + 1] = '\xC3';
  std::string marker_inside = baseline;
  marker_inside.replace(first_scan(baseline).second - 40, 2, "\xFF\xD9");
  const std::string rows(4, '\x11');
  const std::string good_png = png(4, 4, 8, 0, {rows, rows, rows, rows});
  std::string bad_crc = good_png;
  bad_crc[bad_crc.size() - 13] ^= 1;  // the IDAT's CRC
  const std::string bad_zlib = "\x89PNG\r\n\x1a\n" + chunk("IHDR", be32(4) + be32(4) + std::string("\x08\0\0\0\0", 5)) +
                               chunk("IDAT", "\x78\x9D\x01\x02") + chunk("IEND", "");
  const std::string text_bomb = png(4, 4, 8, 0, {rows, rows, rows, rows},
                                    chunk("zTXt", std::string("k\0\0", 3) + deflated(std::string(8 << 20, '\0'))));
  const std::string colours("\0\0\0\xFF\xFF\xFF", 6);
  const std::string good_gif = gif(4, 4, colours, {0, 0, 4, 4, std::vector<int>(16, 1)});
  const std::string large_bmp =
      palette_bmp(8, false, {{1, 2, 3}}, 1, std::vector<std::vector<int>>(200, std::vector<int>(200, 0)));
  const std::string short_offset_bmp = palette_bmp(8, false, {}, 2, {{0, 1, 0, 1}});
  const struct {
    const char* name;
    SourceFormat format;
    std::string bytes;
    std::size_t budget;
    ConvertStatus status;
    const char* detail;
  } cases[] = {
      {"jpeg cut in its data", SourceFormat::jpeg, baseline.substr(0, baseline.size() / 2), DEFAULT_BUDGET,
       ConvertStatus::truncated, "premature end of JPEG data"},
      {"jpeg cut in its header", SourceFormat::jpeg, baseline.substr(0, 30), DEFAULT_BUDGET, ConvertStatus::truncated,
       "premature end of JPEG data"},
      {"jpeg of 12-bit samples", SourceFormat::jpeg, twelve_bit, DEFAULT_BUDGET, ConvertStatus::unsupported,
       "samples of other than 8 bits"},
      {"lossless jpeg", SourceFormat::jpeg, lossless, DEFAULT_BUDGET, ConvertStatus::unsupported,
       "lossless or hierarchical coding"},
      {"jpeg whose data meets EOI early", SourceFormat::jpeg, marker_inside, DEFAULT_BUDGET, ConvertStatus::corrupt,
       "premature end of a data segment"},
      {"progressive jpeg of 1001 scans", SourceFormat::jpeg, with_scans(progressive, 1001 - 3), DEFAULT_BUDGET,
       ConvertStatus::unsupported, "more than 1000 scans"},
      {"progressive jpeg beyond the budget", SourceFormat::jpeg, progressive, 40000, ConvertStatus::over_budget, ""},
      {"png cut", SourceFormat::png, good_png.substr(0, good_png.size() - 20), DEFAULT_BUDGET,
       ConvertStatus::truncated, "premature end of data"},
      {"png with a bad IDAT CRC", SourceFormat::png, bad_crc, DEFAULT_BUDGET, ConvertStatus::corrupt, "bad chunk CRC"},
      {"png with bad zlib data", SourceFormat::png, bad_zlib, DEFAULT_BUDGET, ConvertStatus::corrupt, "bad zlib data"},
      {"png text chunk unpacking to 8 MB", SourceFormat::png, text_bomb, DEFAULT_BUDGET, ConvertStatus::unsupported,
       "a text, profile or EXIF chunk beyond 1 MB"},
      {"png beyond the budget", SourceFormat::png, good_png, 1000, ConvertStatus::over_budget, ""},
      {"gif cut in its data", SourceFormat::gif, good_gif.substr(0, good_gif.size() - 5), DEFAULT_BUDGET,
       ConvertStatus::truncated, "premature end of data"},
      {"gif without a frame", SourceFormat::gif, good_gif.substr(0, 19) + ";", DEFAULT_BUDGET, ConvertStatus::corrupt,
       "no image"},
      {"gif with an unknown block", SourceFormat::gif, good_gif.substr(0, 19) + "\x01", DEFAULT_BUDGET,
       ConvertStatus::corrupt, "unknown block"},
      // Pillow: "image file is truncated"
      {"gif whose data stops early", SourceFormat::gif,
       gif(4, 4, colours, {0, 0, 4, 4, std::vector<int>(16, 1), -1, "", 9}), DEFAULT_BUDGET, ConvertStatus::corrupt,
       "frame data ends before its last pixel"},
      // found by decoders_fuzz: a screen and a frame of no rows
      {"gif of zero rows", SourceFormat::gif, gif(4626, 0, colours, {0, 0, 2065, 0, {}}), DEFAULT_BUDGET,
       ConvertStatus::corrupt, "zero sides"},
      {"gif beyond the budget", SourceFormat::gif, good_gif, 1000, ConvertStatus::over_budget, ""},
      // Pillow takes the palette to follow the header and the pixels to
      // follow it: a reading of other bytes than the offset names
      {"bmp of 8 bits whose pixels follow the header", SourceFormat::bmp, short_offset_bmp, DEFAULT_BUDGET,
       ConvertStatus::corrupt, "no palette before the pixels"},
      // the palette made whole is a copy of the file
      {"bmp of 8 bits beyond the budget", SourceFormat::bmp, large_bmp, 20000, ConvertStatus::over_budget, ""},
  };
  for (const auto& c : cases) {
    const Decoding d = decode(c.format, c.bytes, c.budget);
    EXPECT_EQ(pixquill::status_words(d.status), std::string(pixquill::status_words(c.status))) << c.name;
    EXPECT_EQ(d.detail, c.detail) << c.name;
    EXPECT_EQ(d.left_over, 0U) << c.name;
  }
}

TEST(JpegDecoder, TakesAThousandScans) {
  const Decoding d = decode(SourceFormat::jpeg, with_scans(jpeg(64, 48, 3, true), 1000 - 3));
  EXPECT_EQ(d.status, ConvertStatus::ok) << d.detail;
}

TEST(JpegDecoder, OverBudgetSaysWhatTheCoefficientsNeed) {
  // 2048 x 2048, 4:2:0: 1.5 x 2048 x 2048 coefficients of 2 bytes, held
  // whole for a progressive JPEG.
  const Decoding d = decode(SourceFormat::jpeg, jpeg(2048, 2048, 3, true), std::size_t{4} << 20);
  EXPECT_EQ(d.status, ConvertStatus::over_budget);
  EXPECT_GE(d.needed, std::size_t{3} * 2048 * 2048 / 2 * 2);
  EXPECT_EQ(d.left_over, 0U);
}

TEST(Decoders, GiveTheExifOrientation) {
  const Decoding j = decode(SourceFormat::jpeg, jpeg(16, 8, 3, false, exif(6, true)));
  EXPECT_EQ(j.status, ConvertStatus::ok);
  EXPECT_EQ(j.info.orientation, 6);
  const std::string row(3 * 2, '\x40');
  const Decoding p = decode(SourceFormat::png, png(2, 2, 8, 2, {row, row}, chunk("eXIf", exif(3, false))));
  EXPECT_EQ(p.status, ConvertStatus::ok);
  EXPECT_EQ(p.info.orientation, 3);
  // None: 1.
  EXPECT_EQ(decode(SourceFormat::jpeg, jpeg(16, 8, 1, false)).info.orientation, 1);
}

#ifdef PIXQUILL_PIXCONVERT
// What a run of pixconvert in `dir` answered: its exit status, standard
// error, and its peak resident memory in KB as the kernel counted it.
struct Outcome {
  int status = -1;
  std::string errors;
  long peak_kb = -1;
};

Outcome run_pixconvert(const fs::path& dir, const std::vector<std::string>& args) {
  Outcome run;
  const fs::path errors = dir / "stderr.txt";
  const pid_t child = ::fork();
  if (child == 0) {
    // The program writes its page into the working directory.
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const int out = ::open("/dev/null", O_WRONLY);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(PIXQUILL_PIXCONVERT)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(PIXQUILL_PIXCONVERT, argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.peak_kb = usage.ru_maxrss;
  run.errors = read_file(errors);
  return run;
}

// A JPEG whose frame header (SOF0 or SOF2) is made to declare w x h.
std::string declaring(std::string jpeg_bytes, int w, int h) {
  std::size_t sof = jpeg_bytes.find("\xFF\xC0");
  if (sof == std::string::npos) sof = jpeg_bytes.find("\xFF\xC2");
  jpeg_bytes[sof + 5] = static_cast<char>(h >> 8);
  jpeg_bytes[sof + 6] = static_cast<char>(h & 0xFF);
  jpeg_bytes[sof + 7] = static_cast<char>(w >> 8);
  jpeg_bytes[sof + 8] = static_cast<char>(w & 0xFF);
  return jpeg_bytes;
}

// A PNG of 16384 x 16384 pixels whose rows `row(y, out)` fills (filter
// byte included), deflated a row at a time into `path`: never whole in
// memory, here or in pixconvert.
template <typename RowFn>
void write_large_png(const fs::path& path, int depth, int colour, std::size_t row_bytes, RowFn row) {
  constexpr std::uint32_t SIDE = 16384;
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::string ihdr = be32(SIDE) + be32(SIDE);
  ihdr += {static_cast<char>(depth), static_cast<char>(colour), 0, 0, 0};
  const std::string head = "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr);
  std::fwrite(head.data(), 1, head.size(), f);
  z_stream z{};
  deflateInit(&z, 1);
  std::string raw(row_bytes + 1, '\0');
  std::string packed(1 << 20, '\0');
  const auto flush_idat = [&](std::size_t n) {
    if (n == 0) return;
    const std::string c = chunk("IDAT", packed.substr(0, n));
    std::fwrite(c.data(), 1, c.size(), f);
  };
  for (std::uint32_t y = 0; y <= SIDE; ++y) {
    if (y < SIDE) row(y, reinterpret_cast<std::uint8_t*>(raw.data()));
    z.next_in = reinterpret_cast<Bytef*>(raw.data());
    z.avail_in = y < SIDE ? static_cast<uInt>(raw.size()) : 0;
    int result = Z_OK;
    do {
      z.next_out = reinterpret_cast<Bytef*>(packed.data());
      z.avail_out = static_cast<uInt>(packed.size());
      result = deflate(&z, y < SIDE ? Z_NO_FLUSH : Z_FINISH);
      flush_idat(packed.size() - z.avail_out);
    } while (z.avail_out == 0 || (y == SIDE && result != Z_STREAM_END));
  }
  deflateEnd(&z);
  const std::string end = chunk("IEND", "");
  std::fwrite(end.data(), 1, end.size(), f);
  std::fclose(f);
}

constexpr long MOST_KB = 64 * 1024;
// Under AddressSanitizer its shadow memory and quarantine count in the
// peak: the bound is the plain build's, and only the answers are held there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool PEAK_MEASURED = false;
#else
constexpr bool PEAK_MEASURED = true;
#endif

TEST(Bounds, SmallFilesDeclaringHugePicturesCostLittle) {
  TempDir dir;
  std::string frames = "GIF89a" + le16(100) + le16(100) + std::string("\x80\0\0\0\0\0\xFF\xFF\xFF", 9);
  for (int i = 0; i < 10000; ++i) {
    frames += std::string("!\xF9\x04\0\x01\0\0\0", 8) + ',' + le16(0) + le16(0) + le16(1) + le16(1) +
              std::string("\0\x02\x02\x44\x01\0", 6);
  }
  frames += ';';
  const struct {
    const char* name;
    std::string bytes;
    int status;
    const char* errors;  // standard error after "pixconvert: NAME: " ("": none)
  } cases[] = {
      // 35 bytes: a screen of 16384 x 16384, one pixel of frame
      {"screen.gif",
       "GIF89a" + le16(16384) + le16(16384) + std::string("\x80\0\0\0\0\0\xFF\xFF\xFF,\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;", 25),
       0, ""},
      // 10,000 frames of one pixel: the first is the picture, all counted
      {"frames.gif", frames, 0, "10000 frames; the first is taken (--frames for all)"},
      // a baseline JPEG of one block declaring 16384 x 16384: its data ends at EOI
      {"baseline.jpg", declaring(jpeg(8, 8, 1, false), 16384, 16384), 1,
       "not a sound JPEG: premature end of a data segment"},
      // a progressive one: its coefficients would need 512 MiB
      {"progressive.jpg", declaring(jpeg(8, 8, 1, true), 16384, 16384), 1,
       "a JPEG of 16384 x 16384 pixels needs at least 513 MiB of working storage, more than the 256 MiB allowed; a larger --max-memory allows more"},
      // 3000 scans of 256 x 256
      {"scans.jpg", with_scans(jpeg(256, 256, 1, true), 3000), 1, "a JPEG variant not decoded: more than 1000 scans"},
  };
  for (const auto& c : cases) {
    write_file(dir.path / c.name, c.bytes);
    const Outcome run = run_pixconvert(dir.path, {"--fit", "128x64", c.name, "out.wbmp"});
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.errors;
    const std::string expected =
        *c.errors == '\0' ? "" : std::string("pixconvert: ") + c.name + ": " + c.errors + "\n";
    EXPECT_EQ(run.errors, expected) << c.name;
    if (PEAK_MEASURED) {
      EXPECT_LE(run.peak_kb, MOST_KB) << c.name;
    }
  }
}

TEST(Bounds, PngsOfSixteenThousandRowsConvertRowByRow) {
  TempDir dir;
  // A zlib bomb: 16384 x 16384 grey of zeros, 256 MiB inflated from a
  // quarter of a megabyte.
  write_large_png(dir.path / "bomb.png", 8, 0, 16384, [](std::uint32_t, std::uint8_t* out) {
    std::memset(out, 0, 16385);
  });
  // A real picture at the limit: 16384 x 16384 RGBA of 16-bit samples (2
  // GiB of pixels), gradients across and down, each row Up-filtered.
  write_large_png(dir.path / "rgba16.png", 16, 6, 16384 * 8, [](std::uint32_t y, std::uint8_t* out) {
    out[0] = y == 0 ? 0 : 2;
    for (std::uint32_t x = 0; x < 16384; ++x) {
      std::uint8_t* p = out + 1 + 8 * x;
      const std::uint32_t r = x * 4;
      const std::uint32_t g = y == 0 ? 0 : 4;  // Up: the difference from the row above
      const std::uint32_t b = y == 0 ? x * 2 : 2;
      p[0] = static_cast<std::uint8_t>(y == 0 ? r >> 8 : 0);
      p[1] = static_cast<std::uint8_t>(y == 0 ? r & 0xFF : 0);
      p[2] = static_cast<std::uint8_t>(g >> 8);
      p[3] = static_cast<std::uint8_t>(g & 0xFF);
      p[4] = static_cast<std::uint8_t>(y == 0 ? b >> 8 : 0);
      p[5] = static_cast<std::uint8_t>(b & 0xFF);
      p[6] = static_cast<std::uint8_t>(y == 0 ? 0xFF : 0);
      p[7] = static_cast<std::uint8_t>(y == 0 ? 0xFF : 0);
    }
  });
  for (const char* name : {"bomb.png", "rgba16.png"}) {
    const Outcome run = run_pixconvert(dir.path, {"--fit", "128x64", name, "out.wbmp"});
    EXPECT_EQ(run.status, 0) << name << ": " << run.errors;
    EXPECT_EQ(run.errors, "") << name;
    if (PEAK_MEASURED) {
      EXPECT_LE(run.peak_kb, MOST_KB) << name;
    }
  }
}
#endif  // PIXQUILL_PIXCONVERT

}  // namespace
