// The two programs together: pixquill then quillpix gives back the same
// WBMP, byte for byte, whenever its padding bits are 0 (its pixel data is
// all there, with no bytes after it, and its sides have no leading zero
// group). On Windows pixquill's picture has CR LF line ends, which quillpix
// reads as they are. Also quillpix against netpbm's pbmtowbmp on the same
// picture as a plain PBM.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/run.h"
#include "pixquill/image.h"
#include "pixquill/picture.h"
#include "tests/heap_image.h"
#include "tests/test_support.h"

#ifndef _WIN32
#include "tests/netpbm_support.h"
#endif

using pixquill::bitmap_create;
using pixquill::bitmap_release;
using pixquill::bitmap_set_pixel;
using pixquill::CreateStatus;
using pixquill::MonoBitmap;
using pixquill::ReadStatus;
using pixquill::SetPixelStatus;
using pixquill::wbmp_read;
using pixquill::wbmp_write;
using pixquill::WriteStatus;

namespace {

// The WBMP file of a random width x height image whose padding bits are 0.
std::string random_wbmp(std::int32_t width, std::int32_t height, std::mt19937& random) {
  MonoBitmap image{};
  EXPECT_EQ(bitmap_create(&image, width, height, heap_allocate), CreateStatus::ok);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      EXPECT_EQ(bitmap_set_pixel(&image, x, y, (random() & 1) != 0), SetPixelStatus::ok);
    }
  }
  ByteStream out;
  EXPECT_EQ(wbmp_write(&image, out.file), WriteStatus::ok);
  release_pixels(&image);
  const Bytes bytes = out.bytes();
  return {bytes.begin(), bytes.end()};
}

// The WBMP that quillpix must give back for `wbmp`: what the reader loads,
// padding bits cleared, stored again. Empty when pixquill would refuse it.
std::string canonical(const std::string& wbmp) {
  ByteStream in(bytes_of(wbmp));
  MonoBitmap image{};
  std::string result;
  if (wbmp_read(&image, in.file, heap_allocate) == ReadStatus::ok) {
    if (image.width % 8 != 0) {
      const auto kept = static_cast<std::uint8_t>(0xFF << (8 - image.width % 8));
      for (std::int32_t y = 0; y < image.height; ++y) {
        image.pixels[(y + 1) * image.bytes_per_row - 1] &= kept;
      }
    }
    ByteStream out;
    EXPECT_EQ(wbmp_write(&image, out.file), WriteStatus::ok);
    const Bytes bytes = out.bytes();
    result.assign(bytes.begin(), bytes.end());
  }
  release_pixels(&image);
  return result;
}

// Runs `command` in-process on the source and destination named, with its
// standard streams caught beside the scratch directory.
template <typename Command>
Captured<ExitStatus> run(const ScratchDir& scratch, Command command, const char* source,
                         const char* destination) {
  return capture_output(scratch.root, [&] {
    const char* const argv[] = {"command", source, destination, nullptr};
    return command(3, argv);
  });
}

class CommandRoundTrip : public InScratchDir {
 protected:
  // pixquill then quillpix on `wbmp`; answers the WBMP that came back.
  std::string there_and_back(const std::string& wbmp) {
    write_file("in.wbmp", wbmp);
    const auto forth = run(scratch_, pixquill_run, "in.wbmp", "pic.txt");
    EXPECT_EQ(forth.answer, ExitStatus::done) << forth.err;
    const auto back = run(scratch_, quillpix_run, "pic.txt", "out.wbmp");
    EXPECT_EQ(back.answer, ExitStatus::done) << back.err;
    EXPECT_EQ(back.err, "");
    return read_file("out.wbmp");
  }
};

TEST_F(CommandRoundTrip, BundledSample) {
  const std::string sample = read_file(PIXQUILL_SAMPLES "/quill.wbmp");
  ASSERT_FALSE(sample.empty());
  EXPECT_EQ(there_and_back(sample), sample);
}

TEST_F(CommandRoundTrip, RandomImagesOfManySizes) {
  std::mt19937 random(20261212);
  std::vector<std::pair<std::int32_t, std::int32_t>> sizes = {
      {1, 1}, {1000, 1000}, {1, 1000}, {1000, 1}, {999, 2}, {127, 3}, {128, 3}, {129, 3}};
  // Widths around multiples of 8, where the packing meets its last byte.
  for (std::int32_t width : {7, 8, 9, 15, 16, 17, 23, 24, 25, 63, 64, 65, 991, 992, 993}) {
    sizes.emplace_back(width, static_cast<std::int32_t>(random() % 50 + 1));
  }
  for (int i = 0; i < 8; ++i) {
    sizes.emplace_back(static_cast<std::int32_t>(random() % 1000 + 1),
                       static_cast<std::int32_t>(random() % 1000 + 1));
  }
  for (const auto& [width, height] : sizes) {
    const std::string wbmp = random_wbmp(width, height, random);
    EXPECT_EQ(there_and_back(wbmp), wbmp) << width << " x " << height;
  }
}

// Real WBMP files from other programs, from the directory named by
// PIXQUILL_WBMP_CORPUS (never part of the sources). A file pixquill
// refuses is passed over; any other comes back as its canonical form,
// which is the file itself when its padding bits are 0 and nothing follows
// its pixel data.
TEST_F(CommandRoundTrip, CorpusOfRealFiles) {
  const char* corpus = std::getenv("PIXQUILL_WBMP_CORPUS");
  if (corpus == nullptr || *corpus == '\0' || !fs::is_directory(corpus)) {
    GTEST_SKIP() << "PIXQUILL_WBMP_CORPUS names no directory of WBMP files: corpus not run";
  }
  int identical = 0;
  int read = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(corpus)) {
    const std::string wbmp = read_file(entry.path());
    const std::string expected = canonical(wbmp);
    if (expected.empty()) continue;
    ++read;
    const std::string back = there_and_back(wbmp);
    EXPECT_EQ(back, expected) << entry.path();
    if (back == wbmp) ++identical;
  }
  EXPECT_GT(read, 0) << "no readable WBMP in " << corpus;
  std::printf("corpus: %d files read, %d came back identical, %d as their canonical form\n", read,
              identical, read - identical);
}

#ifdef _WIN32

TEST_F(CommandRoundTrip, QuillpixCrossCheckRunsInTheNativeBuild) {
  GTEST_SKIP() << "netpbm's pbmtowbmp does not run under Windows: "
                  "the cross-check runs in the native build";
}

#else

// quillpix and pbmtowbmp on the same picture: the text as it is, and as the
// plain PBM the shell pipe `tr '.#' '01'` makes of it (PBM's 1 is black).
TEST_F(CommandRoundTrip, QuillpixWritesWhatPbmtowbmpWrites) {
  if (!on_path("pbmtowbmp")) {
    GTEST_SKIP() << "netpbm's pbmtowbmp is not on PATH (apt-get install netpbm): "
                    "cross-check not run";
  }
  std::mt19937 random(8);
  for (const auto& [width, height] : std::vector<std::pair<std::int32_t, std::int32_t>>{
           {1, 1}, {7, 3}, {8, 8}, {9, 2}, {127, 5}, {128, 5}, {1000, 1000}}) {
    std::string picture;
    std::string pbm = "P1\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    for (std::int32_t y = 0; y < height; ++y) {
      for (std::int32_t x = 0; x < width; ++x) {
        const bool set = (random() & 1) != 0;
        picture += set ? pixquill::PICTURE_SET : pixquill::PICTURE_CLEAR;
        pbm += set ? '0' : '1';
      }
      picture += '\n';
      pbm += '\n';
    }
    write_file("pic.txt", picture);
    write_file("pic.pbm", pbm);
    const auto ours = run(scratch_, quillpix_run, "pic.txt", "ours.wbmp");
    ASSERT_EQ(ours.answer, ExitStatus::done) << ours.err;
    ASSERT_EQ(filter("pbmtowbmp", "pic.pbm", "theirs.wbmp"), 0);
    EXPECT_EQ(read_file("ours.wbmp"), read_file("theirs.wbmp")) << width << " x " << height;
  }
}

#endif  // _WIN32

}  // namespace
