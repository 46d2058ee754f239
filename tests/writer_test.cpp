// Editing a one-bit image, the WBMP writer, its round trips with the
// reader, and a cross-check of both directions against netpbm.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include "tests/netpbm_support.h"
#endif

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pixquill/image.h"
#include "tests/heap_image.h"
#include "tests/test_support.h"

using pixquill::BIT_MASKS;
using pixquill::bitmap_create;
using pixquill::bitmap_get_pixel;
using pixquill::bitmap_release;
using pixquill::bitmap_set_pixel;
using pixquill::CreateStatus;
using pixquill::mbint_read;
using pixquill::mbint_write;
using pixquill::MonoBitmap;
using pixquill::ReadStatus;
using pixquill::ReleaseStatus;
using pixquill::SetPixelStatus;
using pixquill::wbmp_read;
using pixquill::wbmp_size;
using pixquill::wbmp_write;
using pixquill::wbmp_write_bytes;
using pixquill::WriteStatus;

namespace {

// An image set up from its sizes and pixel bytes; released at the end.
struct Image {
  Image(std::int32_t width, std::int32_t height, const Bytes& pixels = {}) {
    EXPECT_EQ(bitmap_create(&record, width, height, heap_allocate), CreateStatus::ok);
    std::copy(pixels.begin(), pixels.end(), record.pixels);
  }
  ~Image() { release_pixels(&record); }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  Bytes pixels() const { return Bytes(record.pixels, record.pixels + record.byte_count); }
  MonoBitmap record{};
};

// Every pixel drawn from a fixed seed; padding bits stay clear.
void fill_random(MonoBitmap* image, std::uint32_t seed) {
  std::mt19937 bits(seed);
  for (std::int32_t y = 0; y < image->height; ++y) {
    for (std::int32_t x = 0; x < image->width; ++x) {
      ASSERT_EQ(bitmap_set_pixel(image, x, y, static_cast<int>(bits() & 1u)), SetPixelStatus::ok);
    }
  }
}

// The image's WBMP bytes as written to a stream. Every use also checks the
// memory writer: wbmp_size counts those bytes exactly, and wbmp_write_bytes
// puts the same bytes into a buffer of that size and nothing beyond it.
Bytes write_wbmp(const MonoBitmap* image) {
  ByteStream stream;
  EXPECT_EQ(wbmp_write(image, stream.file), WriteStatus::ok);
  const Bytes written = stream.bytes();
  EXPECT_EQ(wbmp_size(image), written.size());
  Bytes buffer(written.size() + 1, 0xEE);
  EXPECT_EQ(wbmp_write_bytes(image, buffer.data(), written.size()), WriteStatus::ok);
  EXPECT_EQ(buffer.back(), 0xEE) << "a byte written past the size";
  buffer.pop_back();
  EXPECT_EQ(buffer, written);
  return written;
}

Bytes concat(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// ---------------------------------------------------------------------------
// Multi-byte integers, both directions.

// One table for both directions: what mbint_read makes of `bytes` and how
// many of them it takes, and, where a value is given, that mbint_write puts
// exactly `bytes` for it.
struct MbintCase {
  Bytes bytes;
  std::int32_t read;
  long consumed;
  std::optional<std::int32_t> written_from;
};

// clang-format off
const MbintCase kMbintCases[] = {
  // bytes                           read         consumed  written from
  {{0x00},                           0,           1,        0},
  {{0x01},                           1,           1,        1},
  {{0x7F},                           127,         1,        127},        // largest single byte
  {{0x81, 0x00},                     128,         2,        128},        // smallest two bytes
  {{0x87, 0x68},                     1000,        2,        1000},       // the largest side read
  {{0xFF, 0x7F},                     16383,       2,        16383},      // largest two bytes
  {{0x81, 0x80, 0x00},               16384,       3,        16384},      // smallest three bytes
  {{0xFF, 0xFF, 0x7F},               2097151,     3,        2097151},    // largest three bytes
  {{0x81, 0x80, 0x80, 0x00},         2097152,     4,        2097152},    // smallest four bytes
  {{0x81, 0x80, 0x80, 0x80, 0x00},   268435456,   5,        268435456},  // smallest five bytes
  {{0x87, 0xFF, 0xFF, 0xFF, 0x7F},   INT32_MAX,   5,        INT32_MAX},
  // negatives are written as their low 7 bits
  {{0x7F},                           127,         1,        -1},
  {{0x7B},                           123,         1,        -5},
  {{0x00},                           0,           1,        -128},
  {{0x00},                           0,           1,        INT32_MIN},
  // read only
  {{0x05, 0x77},                     5,           1,        {}},         // stops at the clear top bit
  {{0x80, 0x80, 0x05},               5,           3,        {}},         // leading zero groups
  {{0x88, 0x80, 0x80, 0x80, 0x00},   INT32_MIN,   5,        {}},
  {{0xFF, 0xFF, 0xFF, 0xFF, 0x7F},   -1,          5,        {}},         // bits past 31 fall off
  {{0x87},                           7,           1,        {}},         // end of stream mid-integer
  {{},                               0,           0,        {}},
};
// clang-format on

TEST(Mbint, ReadsGroupsMostSignificantFirstAndWritesMinimalGroups) {
  for (const MbintCase& c : kMbintCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    ByteStream in(c.bytes);
    EXPECT_EQ(mbint_read(in.file), c.read);
    EXPECT_EQ(std::ftell(in.file), c.consumed);
    if (c.written_from) {
      SCOPED_TRACE(*c.written_from);
      ByteStream out;
      EXPECT_EQ(mbint_write(out.file, *c.written_from), c.bytes.back())
          << "answers the last byte put";
      EXPECT_EQ(out.bytes(), c.bytes);
    }
  }
}

TEST(Mbint, AnswersEofWhenTheStreamRefusesTheLastByte) {
  ReadOnlyStream read_only({0x00});
  EXPECT_EQ(mbint_write(read_only.file, 5), EOF);
  EXPECT_EQ(mbint_write(read_only.file, 1000), EOF);
  EXPECT_NE(std::ferror(read_only.file), 0);
}

// ---------------------------------------------------------------------------
// bitmap_set_pixel and bitmap_release.

TEST(BitmapSetPixel, ChangesExactlyOneBit) {
  struct Case {
    const char* what;
    std::uint8_t fill;  // every byte of the 9 x 2 image before the call
    std::int32_t x, y;
    int value;
    SetPixelStatus status;
    Bytes after;
  };
  // clang-format off
  const Case cases[] = {
    // what                               fill  x           y           value status                   after
    {"set the first pixel",               0x00, 0,          0,          1,    SetPixelStatus::ok,      {0x80, 0x00, 0x00, 0x00}},
    {"set pixel 8: second byte's 0x80",   0x00, 8,          0,          1,    SetPixelStatus::ok,      {0x00, 0x80, 0x00, 0x00}},
    {"any non-zero value sets",           0x00, 8,          1,          -7,   SetPixelStatus::ok,      {0x00, 0x00, 0x00, 0x80}},
    {"set a set pixel",                   0xFF, 1,          0,          1,    SetPixelStatus::ok,      {0xFF, 0xFF, 0xFF, 0xFF}},
    {"clear pixel 8, padding stays",      0xFF, 8,          0,          0,    SetPixelStatus::ok,      {0xFF, 0x7F, 0xFF, 0xFF}},
    {"clear pixel 3 of row 1",            0xFF, 3,          1,          0,    SetPixelStatus::ok,      {0xFF, 0xFF, 0xEF, 0xFF}},
    {"clear a clear pixel",               0x00, 4,          1,          0,    SetPixelStatus::ok,      {0x00, 0x00, 0x00, 0x00}},
    {"x = width is a padding bit",        0x00, 9,          0,          1,    SetPixelStatus::outside, {0x00, 0x00, 0x00, 0x00}},
    {"y = height",                        0x00, 0,          2,          1,    SetPixelStatus::outside, {0x00, 0x00, 0x00, 0x00}},
    {"x = -1",                            0xFF, -1,         0,          0,    SetPixelStatus::outside, {0xFF, 0xFF, 0xFF, 0xFF}},
    {"y = -1",                            0xFF, 0,          -1,         0,    SetPixelStatus::outside, {0xFF, 0xFF, 0xFF, 0xFF}},
    {"x = INT32_MIN",                     0x00, INT32_MIN,  0,          1,    SetPixelStatus::outside, {0x00, 0x00, 0x00, 0x00}},
    {"y = INT32_MAX",                     0x00, 0,          INT32_MAX,  1,    SetPixelStatus::outside, {0x00, 0x00, 0x00, 0x00}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image(9, 2, Bytes(4, c.fill));
    EXPECT_EQ(bitmap_set_pixel(&image.record, c.x, c.y, c.value), c.status);
    EXPECT_EQ(image.pixels(), c.after);
  }
}

TEST(BitmapSetPixel, NeedsARecordWithPixelData) {
  EXPECT_EQ(bitmap_set_pixel(nullptr, 0, 0, 1), SetPixelStatus::no_image);
  MonoBitmap sizes_only{9, 2, 2, 4, nullptr};
  EXPECT_EQ(bitmap_set_pixel(&sizes_only, 0, 0, 1), SetPixelStatus::no_pixels);
}

std::vector<void*> released;  // what record_release was handed, in order
void record_release(void* block) {
  released.push_back(block);
  std::free(block);
}

TEST(BitmapRelease, HandsTheBlockBackOnceAndKeepsTheSizes) {
  released.clear();
  MonoBitmap image{};
  ASSERT_EQ(bitmap_create(&image, 9, 2, heap_allocate), CreateStatus::ok);
  void* const block = image.pixels;

  EXPECT_EQ(bitmap_release(&image, nullptr), ReleaseStatus::no_release);
  EXPECT_EQ(image.pixels, block) << "a refused release keeps the block";

  EXPECT_EQ(bitmap_release(&image, record_release), ReleaseStatus::ok);
  EXPECT_EQ(released, std::vector<void*>{block});
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(sizes_of(image), sizes_for(9, 2));

  EXPECT_EQ(bitmap_release(&image, record_release), ReleaseStatus::no_pixels);
  EXPECT_EQ(released.size(), 1u) << "a second release calls nothing";
  EXPECT_EQ(bitmap_release(nullptr, record_release), ReleaseStatus::no_image);

  // A released record holds no image for any operation.
  ByteStream out;
  EXPECT_EQ(wbmp_write(&image, out.file), WriteStatus::no_pixels);
  EXPECT_EQ(bitmap_get_pixel(&image, 0, 0), 0);
  EXPECT_EQ(bitmap_set_pixel(&image, 0, 0, 1), SetPixelStatus::no_pixels);
}

// ---------------------------------------------------------------------------
// wbmp_write.

TEST(WbmpWrite, PutsHeaderSidesAndEveryPixelByte) {
  struct Case {
    const char* what;
    std::int32_t width, height;
    Bytes pixels;
    Bytes file;
  };
  // clang-format off
  const Case cases[] = {
    {"9 x 2, padding bits as stored", 9, 2, {0x12, 0xFF, 0x80, 0x01},
                                      {0x00, 0x00, 0x09, 0x02, 0x12, 0xFF, 0x80, 0x01}},
    {"3 x 1 with pixel 0 set",        3, 1, {0x80},
                                      {0x00, 0x00, 0x03, 0x01, 0x80}},
    {"all black 1 x 1",               1, 1, {},
                                      {0x00, 0x00, 0x01, 0x01, 0x00}},
    {"two-byte width 128",            128, 1, Bytes(16, 0xAA),
                                      concat({0x00, 0x00, 0x81, 0x00, 0x01}, Bytes(16, 0xAA))},
    {"two-byte height 1000",          1, 1000, Bytes(1000, 0x80),
                                      concat({0x00, 0x00, 0x01, 0x87, 0x68}, Bytes(1000, 0x80))},
    {"three-byte width 16384",        16384, 1, Bytes(2048, 0x0F),
                                      concat({0x00, 0x00, 0x81, 0x80, 0x00, 0x01}, Bytes(2048, 0x0F))},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image(c.width, c.height, c.pixels);
    EXPECT_EQ(write_wbmp(&image.record), c.file);
    EXPECT_EQ(image.record.width, c.width) << "the record is not changed";
  }
}

TEST(WbmpWrite, RefusedArgumentsWriteNothing) {
  Image image(3, 1);
  MonoBitmap no_pixels{3, 1, 1, 1, nullptr};
  ByteStream out;
  EXPECT_EQ(wbmp_write(nullptr, out.file), WriteStatus::no_image);
  EXPECT_EQ(wbmp_write(nullptr, nullptr), WriteStatus::no_image);
  EXPECT_EQ(wbmp_write(&no_pixels, out.file), WriteStatus::no_pixels);
  EXPECT_EQ(wbmp_write(&no_pixels, nullptr), WriteStatus::no_pixels);
  EXPECT_EQ(wbmp_write(&image.record, nullptr), WriteStatus::no_stream);
  EXPECT_EQ(out.bytes(), Bytes{});
}

TEST(WbmpWriteBytes, RefusesInTheOrderOfTheStatusesAndTouchesNothing) {
  Image image(9, 2);  // 8 bytes of WBMP
  MonoBitmap no_pixels{9, 2, 2, 4, nullptr};
  Bytes buffer(8, 0xEE);
  EXPECT_EQ(wbmp_write_bytes(nullptr, nullptr, 0), WriteStatus::no_image);
  EXPECT_EQ(wbmp_write_bytes(&no_pixels, nullptr, 0), WriteStatus::no_pixels);
  EXPECT_EQ(wbmp_write_bytes(&image.record, nullptr, 8), WriteStatus::no_stream);
  EXPECT_EQ(wbmp_write_bytes(&image.record, buffer.data(), 7), WriteStatus::too_small);
  EXPECT_EQ(buffer, Bytes(8, 0xEE));
  EXPECT_EQ(wbmp_size(nullptr), 0u);
  EXPECT_EQ(wbmp_size(&no_pixels), 0u);
}

TEST(WbmpWrite, AnswersStreamFailedWhenTheStreamFails) {
  Image image(9, 2);
  // /dev/full takes the bytes into the buffer and fails them at the flush.
  // The Windows build reaches the same device under Wine, whose drive Z: is
  // the root of the build machine.
  std::FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(wbmp_write(&image.record, full), WriteStatus::stream_failed);
  std::fclose(full);
  // A stream open for reading only fails every put at once.
  ReadOnlyStream read_only({0x00});
  EXPECT_EQ(wbmp_write(&image.record, read_only.file), WriteStatus::stream_failed);
}

// ---------------------------------------------------------------------------
// Round trips.

TEST(RoundTrip, ReadThenWriteGivesBackTheSameBytes) {
  struct Case {
    const char* what;
    Bytes file;
  };
  Image random_side(1000, 1000);  // 125 bytes a row, no padding
  fill_random(&random_side.record, 1);
  Image random_padded(127, 5);
  fill_random(&random_padded.record, 2);
  for (std::int32_t i = 15; i < random_padded.record.byte_count; i += 16) {
    random_padded.record.pixels[i] |= 0x01;  // the one padding bit of each row
  }
  const Case cases[] = {
      {"1 x 1, seven padding bits set", {0x00, 0x00, 0x01, 0x01, 0x7F}},
      {"9 x 2, padding bits set", {0x00, 0x00, 0x09, 0x02, 0x00, 0xFF, 0x80, 0x7F}},
      {"127 x 5, random, padding set", write_wbmp(&random_padded.record)},
      {"1000 x 1000, random", write_wbmp(&random_side.record)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadOnlyStream in(c.file);
    MonoBitmap image{};
    ASSERT_EQ(wbmp_read(&image, in.file, heap_allocate), ReadStatus::ok);
    EXPECT_EQ(write_wbmp(&image), c.file);
    release_pixels(&image);
  }
}

TEST(RoundTrip, WriteThenReadGivesTheSameSizesAndPixels) {
  struct Case {
    std::int32_t width, height;
    bool random;          // every pixel drawn from a seed; else pixel (0, 0) alone set
    const char* top_row;  // when given: the top row read back pixel by pixel, 1 set
  };
  const Case cases[] = {
      {1, 1, true, nullptr},
      {7, 3, true, nullptr},
      {8, 8, true, nullptr},
      {9, 2, true, nullptr},
      {127, 5, true, nullptr},
      {128, 5, true, nullptr},
      {1000, 1000, true, nullptr},
      // one pixel set in a blank image, written, read and looked at
      {3, 1, false, "100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    Image written(c.width, c.height);
    if (c.random) {
      fill_random(&written.record, static_cast<std::uint32_t>(c.width * 31 + c.height));
    } else {
      ASSERT_EQ(bitmap_set_pixel(&written.record, 0, 0, 1), SetPixelStatus::ok);
    }
    ReadOnlyStream in(write_wbmp(&written.record));
    MonoBitmap read{};
    ASSERT_EQ(wbmp_read(&read, in.file, heap_allocate), ReadStatus::ok);
    EXPECT_EQ(read.width, c.width);
    EXPECT_EQ(read.height, c.height);
    EXPECT_EQ(Bytes(read.pixels, read.pixels + read.byte_count), written.pixels());
    if (c.top_row != nullptr) {
      std::string top_row;
      for (std::int32_t x = 0; x < c.width; ++x) {
        top_row += static_cast<char>('0' + bitmap_get_pixel(&read, x, 0));
      }
      EXPECT_EQ(top_row, c.top_row);
    }
    release_pixels(&read);
  }
}

// ---------------------------------------------------------------------------
// Cross-check against netpbm's wbmptopbm and pbmtowbmp.

#ifdef _WIN32

// The cross-check starts netpbm's programs, which are Linux programs on the
// machines that build for Windows: the native build runs it.
TEST(Netpbm, CrossCheckRunsInTheNativeBuild) {
  GTEST_SKIP() << "netpbm's wbmptopbm and pbmtowbmp do not run under Windows: "
                  "the cross-check runs in the native build";
}

#else

// The raw PBM of `image`: PBM's 1 is black where WBMP's 1 is white, so
// every pixel bit is inverted; PBM padding bits are 0.
Bytes as_pbm(const MonoBitmap& image) {
  const std::string head =
      "P4\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
  Bytes pbm(head.begin(), head.end());
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t byte = 0; byte < image.bytes_per_row; ++byte) {
      std::uint8_t bits = 0;
      for (std::int32_t x = byte * 8; x < byte * 8 + 8 && x < image.width; ++x) {
        if (bitmap_get_pixel(&image, x, y) == 0) bits |= BIT_MASKS[x % 8];
      }
      pbm.push_back(bits);
    }
  }
  return pbm;
}

class Netpbm : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("wbmptopbm") || !on_path("pbmtowbmp")) {
      GTEST_SKIP() << "netpbm's wbmptopbm and pbmtowbmp are not on PATH "
                      "(apt-get install netpbm): cross-check not run";
    }
  }
  ScratchDir scratch_;
  const fs::path& dir = scratch_.dir;
};

// Sides of three or more multi-byte groups stay out: netpbm gets those
// wrong, and the mbint table above covers them.
struct CrossSize {
  std::int32_t width, height;
};
const CrossSize kCrossSizes[] = {{1, 1}, {7, 3}, {8, 8}, {9, 2}, {127, 5}, {128, 5}, {1000, 1000}};

TEST_F(Netpbm, ReadsWhatWeWriteAsTheSamePicture) {
  for (const CrossSize& s : kCrossSizes) {
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
    Image image(s.width, s.height);
    fill_random(&image.record, static_cast<std::uint32_t>(s.width * 1009 + s.height));
    write_file(dir / "ours.wbmp", write_wbmp(&image.record));
    ASSERT_EQ(filter("wbmptopbm", dir / "ours.wbmp", dir / "theirs.pbm"), 0);
    EXPECT_EQ(bytes_of(read_file(dir / "theirs.pbm")), as_pbm(image.record));
  }
}

TEST_F(Netpbm, WritesWhatWeReadAsTheSamePicture) {
  for (const CrossSize& s : kCrossSizes) {
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
    Image image(s.width, s.height);
    fill_random(&image.record, static_cast<std::uint32_t>(s.width * 7919 + s.height));
    write_file(dir / "ours.pbm", as_pbm(image.record));
    ASSERT_EQ(filter("pbmtowbmp", dir / "ours.pbm", dir / "theirs.wbmp"), 0);
    const Bytes theirs = bytes_of(read_file(dir / "theirs.wbmp"));
    ReadOnlyStream in(theirs);
    MonoBitmap read{};
    ASSERT_EQ(wbmp_read(&read, in.file, heap_allocate), ReadStatus::ok);
    EXPECT_EQ(read.width, s.width);
    EXPECT_EQ(read.height, s.height);
    EXPECT_EQ(Bytes(read.pixels, read.pixels + read.byte_count), image.pixels());
    // Both pad with clear bits, so the files agree byte for byte too.
    EXPECT_EQ(theirs, write_wbmp(&image.record));
    release_pixels(&read);
  }
}

#endif  // _WIN32

}  // namespace
