// convert_frames_bytes and convert_frames_read, every picture of a source
// at once, and ConvertReport::frames of the one-picture calls:
//   - a GIF's frames and delays equal Pillow's ImageSequence (each frame
//     over white, then convert('RGB').convert('1'); info.get('duration',
//     0)): frames of other sizes and places, both disposals, transparency,
//     a frame without a graphic control extension, and a recording of
//     hundreds of sub-rectangle frames as Pillow writes them; the count of
//     the one-picture call equals Pillow's n_frames, on cut files too
//   - frame N of them equals convert_bytes with options.frame N, with a
//     fit, a canvas, a turn and an inversion
//   - netpbm files of several images (PBM, PGM), and the C header and
//     MicroPython module of frames the formats module writes, read back
//   - the bounds of a GIF of many frames: too_many_frames, over_budget
//     (whole words), ten thousand tiny frames taken; the stream form
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pixquill/convert.h"
#include "pixquill/formats.h"
#include "tests/gif_support.h"
#include "tests/test_support.h"

namespace {

using pixquill::ConvertOptions;
using pixquill::ConvertReport;
using pixquill::ConvertStatus;
using namespace pixquill_tests;

const std::uint8_t* bytes_at(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// What convert_frames_bytes (or _read) gave: each frame's bytes and delay.
struct Taken {
  ConvertStatus status = ConvertStatus::ok;
  ConvertReport report{};
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::string> frames;
  std::vector<int> delays;
};

Taken taken_from(ConvertStatus status, const ConvertReport& report, pixquill::MonoFrames* frames) {
  Taken t;
  t.status = status;
  t.report = report;
  if (status != ConvertStatus::ok) {
    // Nothing left in the record.
    EXPECT_EQ(frames->pixels, nullptr);
    EXPECT_EQ(frames->count, 0);
    return t;
  }
  t.width = frames->width;
  t.height = frames->height;
  for (std::int32_t i = 0; i < frames->count; ++i) {
    const pixquill::MonoBitmap frame = pixquill::frames_at(frames, i);
    t.frames.emplace_back(reinterpret_cast<const char*>(frame.pixels), static_cast<std::size_t>(frame.byte_count));
    t.delays.push_back(frames->delays_ms[i]);
  }
  EXPECT_EQ(pixquill::frames_release(frames, pixquill::heap_release), pixquill::ReleaseStatus::ok);
  return t;
}

Taken every_frame(const std::string& source, const ConvertOptions& options = ConvertOptions{},
                  std::int32_t max_frames = pixquill::CONVERT_MAX_FRAMES) {
  pixquill::MonoFrames frames{};
  ConvertReport report{};
  const ConvertStatus status = pixquill::convert_frames_bytes(
      &frames, bytes_at(source), source.size(), options, pixquill::heap_allocate, pixquill::heap_release, &report,
      max_frames);
  return taken_from(status, report, &frames);
}

// convert_bytes with options.frame = frame: the picture's bytes ("" when
// refused) and the report.
std::string one_frame(const std::string& source, ConvertOptions options, std::int32_t frame,
                      ConvertReport* report) {
  options.frame = frame;
  pixquill::Bitmap image;
  if (pixquill::convert_bytes(image.record(), bytes_at(source), source.size(), options, pixquill::heap_allocate,
                              pixquill::heap_release, report) != ConvertStatus::ok) {
    return "";
  }
  return std::string(reinterpret_cast<const char*>(image.get()->pixels),
                     static_cast<std::size_t>(image.get()->byte_count));
}

std::string words(ConvertStatus status, const ConvertReport& report, const ConvertOptions& options) {
  char out[256];
  pixquill::convert_message(status, report, options, out, sizeof out);
  return out;
}

// Every frame against convert_bytes of that frame alone, and the count
// both calls report.
void expect_each_as_alone(const std::string& source, const ConvertOptions& options, const char* name) {
  const Taken all = every_frame(source, options);
  ASSERT_EQ(all.status, ConvertStatus::ok) << name << ": " << words(all.status, all.report, options);
  ASSERT_FALSE(all.frames.empty()) << name;
  EXPECT_EQ(all.report.frames, static_cast<std::int32_t>(all.frames.size())) << name;
  const std::int32_t count = static_cast<std::int32_t>(all.frames.size());
  for (std::int32_t n : {std::int32_t{1}, std::int32_t{2}, count / 2 + 1, count}) {
    if (n > count) continue;
    ConvertReport report{};
    EXPECT_EQ(one_frame(source, options, n, &report), all.frames[static_cast<std::size_t>(n - 1)])
        << name << " frame " << n;
    EXPECT_EQ(report.frames, count) << name << " frame " << n;
  }
}

// A GIF of `count` frames of w x h, each a changed picture (no extension:
// no delay).
std::string many_frames(int count, int w, int h) {
  std::vector<GifFrame> frames;
  for (int i = 0; i < count; ++i) frames.emplace_back(0, 0, w, h, indices(w, h, i));
  return gif(w, h, kFourColours, frames);
}

#ifndef _WIN32
// Pillow's frames of the file: each over white, convert('RGB') then
// convert('1'), with info.get('duration', 0); and n_frames.
struct PillowFrames {
  int width = 0;
  int height = 0;
  int n_frames = 0;
  std::vector<std::string> frames;
  std::vector<int> delays;
};

PillowFrames pillow_frames(const fs::path& path) {
  const std::string script =
      "import sys\nfrom PIL import Image, ImageSequence\nim = Image.open(sys.argv[1])\n"
      "sys.stdout.buffer.write(b'%d\\n' % im.n_frames)\n"
      "for f in ImageSequence.Iterator(im):\n"
      "    rgba = f.convert('RGBA')\n"
      "    one = Image.alpha_composite(Image.new('RGBA', rgba.size, 'white'), rgba).convert('RGB').convert('1')\n"
      "    sys.stdout.buffer.write(b'%d %d %d\\n' % (one.size[0], one.size[1], f.info.get('duration', 0))"
      " + one.tobytes())\n";
  const std::string out = output_of("/usr/bin/python3 -c \"" + script + "\" '" + path.string() + "'");
  PillowFrames p;
  std::size_t at = out.find('\n');
  if (at == std::string::npos || std::sscanf(out.c_str(), "%d", &p.n_frames) != 1) return p;
  for (++at; at < out.size();) {
    const std::size_t eol = out.find('\n', at);
    int delay = 0;
    if (eol == std::string::npos || std::sscanf(out.c_str() + at, "%d %d %d", &p.width, &p.height, &delay) != 3) break;
    const std::size_t n = static_cast<std::size_t>((p.width + 7) / 8) * static_cast<std::size_t>(p.height);
    p.frames.push_back(out.substr(eol + 1, n));
    p.delays.push_back(delay);
    at = eol + 1 + n;
  }
  return p;
}

// The frames, their delays and the one-picture call's count against
// Pillow's.
void expect_as_pillow(const fs::path& file, const std::string& source) {
  write_file(file, source);
  const PillowFrames expected = pillow_frames(file);
  ASSERT_FALSE(expected.frames.empty()) << file.filename();
  const Taken got = every_frame(source);
  ASSERT_EQ(got.status, ConvertStatus::ok) << file.filename() << ": " << words(got.status, got.report, {});
  EXPECT_EQ(got.width, expected.width) << file.filename();
  EXPECT_EQ(got.height, expected.height) << file.filename();
  EXPECT_EQ(got.delays, expected.delays) << file.filename();
  ASSERT_EQ(got.frames.size(), expected.frames.size()) << file.filename();
  for (std::size_t i = 0; i < got.frames.size(); ++i) {
    EXPECT_TRUE(got.frames[i] == expected.frames[i]) << file.filename() << " frame " << i;
  }
  ConvertReport report{};
  EXPECT_NE(one_frame(source, {}, 1, &report), "") << file.filename();
  EXPECT_EQ(report.frames, expected.n_frames) << file.filename();
}

TEST(ConvertFrames, GifFramesAndDelaysEqualPillows) {
  if (!has_pillow()) GTEST_SKIP() << "no Pillow for /usr/bin/python3 (apt-get install python3-pil)";
  ScratchDir dir;
  for (const auto& c : composing_gifs()) expect_as_pillow(dir.dir / (std::string(c.name) + ".gif"), c.file);
}

// The one-picture call counts the frames as Pillow's n_frames does, over
// the rest of a file it does not decode.
TEST(ConvertFrames, TheCountOfTheFirstFrameEqualsPillowsNFrames) {
  if (!has_pillow()) GTEST_SKIP() << "no Pillow for /usr/bin/python3 (apt-get install python3-pil)";
  ScratchDir dir;
  const std::string moving = composing_gifs().front().file;
  const std::size_t third = moving.find(",\x06\0\x05\0");  // the third frame's descriptor
  const std::size_t second = moving.find(",\x02\0\x02\0");
  const struct {
    const char* name;
    std::string file;
    int frames;  // where Pillow's n_frames raises: the frames before the fault
  } cases[] = {
      // cut inside the third frame's data: counted once its descriptor is read
      {"cut-in-data", moving.substr(0, third + 10 + 6 + 1 + 3), 0},
      // no trailer
      {"no-trailer", moving.substr(0, moving.size() - 1), 0},
      // bytes of no block between the first and second frames, passed over
      {"stray-bytes", moving.substr(0, second) + "\x01\x02junk" + moving.substr(second), 0},
      // an extension and a frame after the trailer are not read
      {"after-trailer", moving + "!\xF9\x04\0\0\0\0\0,\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;", 0},
      // cut inside the third frame's graphic control extension (Pillow's
      // n_frames raises struct.error): the picture stands, two frames
      {"cut-in-extension", moving.substr(0, third - 4), 2},
  };
  for (const auto& c : cases) {
    const fs::path file = dir.dir / (std::string(c.name) + ".gif");
    write_file(file, c.file);
    const std::string pillow = "/usr/bin/python3 -c \"import sys\nfrom PIL import Image\n"
                               "print(Image.open(sys.argv[1]).n_frames)\" '" + file.string() + "'";
    const std::string n_frames = c.frames > 0 ? std::to_string(c.frames) + "\n" : output_of(pillow);
    ConvertReport report{};
    EXPECT_NE(one_frame(c.file, {}, 1, &report), "") << c.name;
    EXPECT_EQ(std::to_string(report.frames) + "\n", n_frames) << c.name;
  }
}

TEST(ConvertFrames, ARecordingOfHundredsOfFramesEqualsPillows) {
  if (!has_pillow()) GTEST_SKIP() << "no Pillow for /usr/bin/python3 (apt-get install python3-pil)";
  ScratchDir dir;
  // A square and a disc moving over 300 frames, written by Pillow as the
  // changed rectangles, each with a palette of its own, disposal 1 and
  // every tenth 2, delays of 20 to 40 ms. (ImageMagick's GIF writer takes
  // minutes for as many here; decoders_test holds its optimised frames.)
  const fs::path file = dir.dir / "recording.gif";
  const std::string script =
      "import sys\nfrom PIL import Image, ImageDraw\nframes = []\n"
      "for t in range(300):\n"
      "    im = Image.new('RGB', (80, 60), 'white')\n"
      "    d = ImageDraw.Draw(im)\n"
      "    x = (t * 3) % 70\n"
      "    d.rectangle((x, 4 + t % 9, x + 9, 14 + t % 9), fill='black')\n"
      "    d.ellipse((40 - t % 30, 28, 52 - t % 30, 40), fill=(200, 30, 30))\n"
      "    frames.append(im)\n"
      "frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:],"
      " duration=[20 + 10 * (t % 3) for t in range(300)], disposal=[2 if t % 10 == 9 else 1 for t in range(300)])\n"
      "print('made')\n";
  ASSERT_EQ(output_of("/usr/bin/python3 -c \"" + script + "\" '" + file.string() + "'"), "made\n");
  const std::string source = read_file(file);
  expect_as_pillow(file, source);
  // With every step, frame N of them is frame N alone.
  ConvertOptions fit;
  fit.scale = pixquill::Scale::fit;
  fit.scale_width = 32;
  fit.scale_height = 32;
  fit.rotate = 90;
  ConvertOptions canvas;
  canvas.scale = pixquill::Scale::canvas;
  canvas.scale_width = 50;
  canvas.scale_height = 70;
  canvas.background = pixquill::Background::black;
  canvas.dither = pixquill::Dither::atkinson;
  canvas.invert = true;
  expect_each_as_alone(source, fit, "fit 32x32, turned 90");
  expect_each_as_alone(source, canvas, "canvas 50x70, black, atkinson, inverted");
}
#endif  // _WIN32

TEST(ConvertFrames, NetpbmImagesAndFormatsFramesBack) {
  ConvertOptions threshold;
  threshold.dither = pixquill::Dither::threshold;
  // PBM: a plain image, then a raw one; a "1" is black, a clear bit.
  const std::string pbm = std::string("P1\n3 2\n1 0 1\n0 1 0\n") + "P4\n3 2\n" + std::string("\x20\xC0", 2);
  // PGM: a raw image, a plain one, then bytes that start no image (as
  // after one image, they are left).
  const std::string pgm = std::string("P5\n3 2\n255\n\x00\xFF\x00\xFF\x00\xFF", 17) + "\nP2 3 2 1 1 1 0 0 0 1 \n\x1A\x1A";
  const struct {
    const char* name;
    const std::string& source;
    std::vector<std::string> drawn;
  } cases[] = {
      {"PBM", pbm, {"#.#\n.#.\n", "..#\n##.\n"}},
      {"PGM", pgm, {"#.#\n.#.\n", "..#\n##.\n"}},
  };
  for (const auto& c : cases) {
    const Taken all = every_frame(c.source, threshold);
    ASSERT_EQ(all.status, ConvertStatus::ok) << c.name << ": " << words(all.status, all.report, threshold);
    ASSERT_EQ(all.frames.size(), c.drawn.size()) << c.name;
    for (std::size_t i = 0; i < all.frames.size(); ++i) {
      const pixquill::Bitmap picture = bitmap_of(all.width, all.height, bytes_of(all.frames[i]));
      EXPECT_EQ(drawn(*picture.get()), c.drawn[i]) << c.name << " frame " << i;
    }
    EXPECT_EQ(all.delays, std::vector<int>(c.drawn.size(), 0)) << c.name;
    expect_each_as_alone(c.source, threshold, c.name);
    ConvertReport report{};
    EXPECT_EQ(one_frame(c.source, threshold, 3, &report), "") << c.name;
    EXPECT_EQ(words(ConvertStatus::no_such_frame, report, [] {
                ConvertOptions o;
                o.frame = 3;
                return o;
              }()),
              std::string("no frame 3: the ") + c.name + " holds 2");
  }
  // Images of other sides are refused unless a canvas makes them one.
  const std::string sides = std::string("P5\n1 1\n255\n\x80", 12) + std::string("P5\n2 1\n255\n\x10\x20", 13);
  const Taken differ = every_frame(sides);
  EXPECT_EQ(differ.status, ConvertStatus::unsupported);
  EXPECT_EQ(words(differ.status, differ.report, {}),
            "a PGM variant not decoded: pictures of other sides than the first's");
  ConvertOptions canvas;
  canvas.scale = pixquill::Scale::canvas;
  canvas.scale_width = 4;
  canvas.scale_height = 4;
  EXPECT_EQ(every_frame(sides, canvas).frames.size(), 2U);
}

TEST(ConvertFrames, HeaderAndModuleOfFramesReadBack) {
  // Three frames of 10 x 3 with their delays, written by the formats
  // module and converted back whole.
  pixquill::MonoFrames written{};
  ASSERT_EQ(pixquill::frames_create(&written, 10, 3, 3, pixquill::heap_allocate), pixquill::FramesStatus::ok);
  for (std::int32_t i = 0; i < written.frame_bytes * written.count; ++i) {
    written.pixels[i] = static_cast<std::uint8_t>(i * 37 + 5);
  }
  const int delays[] = {100, 40, 0};
  for (int i = 0; i < 3; ++i) written.delays_ms[i] = delays[i];
  for (pixquill::OneBitFormat format : {pixquill::OneBitFormat::c_header, pixquill::OneBitFormat::micropython}) {
    pixquill::FormatOptions options{};
    options.format = format;
    options.name = "anim";
    const std::size_t size = pixquill::format_frames_size(&written, options);
    ASSERT_GT(size, 0U);
    std::string text(size, '\0');
    ASSERT_EQ(pixquill::format_write_frames_bytes(&written, options, reinterpret_cast<std::uint8_t*>(text.data()), size),
              pixquill::FormatWriteStatus::ok);
    const Taken back = every_frame(text);
    ASSERT_EQ(back.status, ConvertStatus::ok) << text;
    EXPECT_EQ(back.delays, std::vector<int>(std::begin(delays), std::end(delays)));
    ASSERT_EQ(back.frames.size(), 3U);
    for (std::int32_t i = 0; i < 3; ++i) {
      // The written frames with their padding bits clear.
      pixquill::MonoBitmap frame = pixquill::frames_at(&written, i);
      std::string expected(reinterpret_cast<const char*>(frame.pixels), static_cast<std::size_t>(frame.byte_count));
      for (std::size_t at = 1; at < expected.size(); at += 2) expected[at] = static_cast<char>(expected[at] & 0xC0);
      EXPECT_TRUE(back.frames[static_cast<std::size_t>(i)] == expected) << "frame " << i;
    }
    ConvertOptions fit;
    fit.scale = pixquill::Scale::size;
    fit.scale_width = 5;
    fit.scale_height = 6;
    expect_each_as_alone(text, fit, "header or module, sized 5x6");
  }
  static_cast<void>(pixquill::frames_release(&written, pixquill::heap_release));
}

TEST(ConvertFrames, ManyFramesAreBoundedWithTheirWords) {
  // Ten thousand frames of 2 x 2 are taken, whole.
  const std::string tiny = many_frames(10000, 2, 2);
  const Taken all = every_frame(tiny);
  ASSERT_EQ(all.status, ConvertStatus::ok);
  EXPECT_EQ(all.frames.size(), 10000U);
  ConvertReport report{};
  EXPECT_NE(one_frame(tiny, {}, 1, &report), "");
  EXPECT_EQ(report.frames, 10000);
  // One more than the most.
  const Taken over = every_frame(tiny, {}, 9999);
  EXPECT_EQ(over.status, ConvertStatus::too_many_frames);
  EXPECT_EQ(over.report.frames, 9999);
  EXPECT_EQ(words(over.status, over.report, {}), "a GIF of more than 9999 frames");
  // Each frame converts its whole canvas: the canvases of a GIF hold no
  // more pixels than the largest source, here 200 x 200, twenty of 50 x 40.
  ConvertOptions side;
  side.max_source_side = 200;
  const auto dots = [](int count) {
    std::vector<GifFrame> frames;
    for (int i = 0; i < count; ++i) frames.emplace_back(i % 50, i % 40, 1, 1, std::vector<int>{i % 4});
    return gif(50, 40, kFourColours, frames);
  };
  EXPECT_EQ(every_frame(dots(20), side).frames.size(), 20U);
  const Taken screen = every_frame(dots(21), side);
  EXPECT_EQ(screen.status, ConvertStatus::too_many_frames);
  EXPECT_EQ(words(screen.status, screen.report, side), "a GIF of more than 20 frames");
  // The frames made so far count against the budget: 64 x 64 frames of 512
  // bytes, 4000 of them, within 1 MiB.
  ConvertOptions small;
  small.max_memory = std::size_t{1} << 20;
  const Taken budget = every_frame(many_frames(4000, 64, 64), small);
  EXPECT_EQ(budget.status, ConvertStatus::over_budget);
  EXPECT_GT(budget.report.memory_needed, small.max_memory);
  EXPECT_EQ(words(budget.status, budget.report, small),
            "a GIF of 64 x 64 pixels needs at least 1.3 MiB of working storage, more than the 1 MiB allowed");
  // Refused options.
  EXPECT_EQ(every_frame(tiny, {}, 0).status, ConvertStatus::bad_options);
  ConvertOptions palette;
  palette.palette = pixquill::Palette::black_white_red;
  EXPECT_EQ(every_frame(tiny, palette).status, ConvertStatus::bad_options);
}

TEST(ConvertFrames, StreamAnswersAsMemory) {
  const std::string source = many_frames(30, 9, 7);
  const char* name = "frames_test_stream.gif";
  std::FILE* stream = std::fopen(name, "w+b");
  ASSERT_NE(stream, nullptr);
  std::fwrite(source.data(), 1, source.size(), stream);
  std::rewind(stream);
  pixquill::MonoFrames frames{};
  ConvertReport report{};
  const ConvertStatus status = pixquill::convert_frames_read(&frames, stream, ConvertOptions{}, pixquill::heap_allocate,
                                                             pixquill::heap_release, &report);
  const Taken read = taken_from(status, report, &frames);
  const Taken memory = every_frame(source);
  EXPECT_EQ(read.status, ConvertStatus::ok);
  EXPECT_EQ(read.report.source_size, source.size());
  EXPECT_TRUE(read.frames == memory.frames);
  EXPECT_EQ(read.frames.size(), 30U);
  // The one-picture call counts them through the stream too.
  std::rewind(stream);
  pixquill::Bitmap first;
  EXPECT_EQ(pixquill::convert_read(first.record(), stream, ConvertOptions{}, pixquill::heap_allocate,
                                   pixquill::heap_release, &report),
            ConvertStatus::ok);
  EXPECT_EQ(report.frames, 30);
  // More bytes than allowed.
  std::rewind(stream);
  EXPECT_EQ(pixquill::convert_frames_read(&frames, stream, ConvertOptions{}, pixquill::heap_allocate,
                                          pixquill::heap_release, &report, 100, source.size() - 1),
            ConvertStatus::source_too_long);
  EXPECT_EQ(frames.pixels, nullptr);
  std::fclose(stream);
  std::remove(name);
}

}  // namespace
