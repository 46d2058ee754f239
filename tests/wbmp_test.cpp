// The WBMP type 0 codec: multi-byte integers, the reader, the header's
// sides alone, and the writer over streams and memory, their round trips,
// and a cross-check of both directions against netpbm.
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
#include "tests/test_support.h"

using pixquill::BIT_MASKS;
using pixquill::bitmap_get_pixel;
using pixquill::bitmap_set_pixel;
using pixquill::mbint_read;
using pixquill::mbint_write;
using pixquill::MonoBitmap;
using pixquill::ReadStatus;
using pixquill::SetPixelStatus;
using pixquill::wbmp_read;
using pixquill::wbmp_read_bytes;
using pixquill::wbmp_size;
using pixquill::wbmp_write;
using pixquill::wbmp_write_bytes;
using pixquill::WriteStatus;

namespace {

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

Bytes header(Bytes sides, std::size_t pixel_bytes, std::uint8_t fill = 0x00) {
  Bytes bytes{0x00, 0x00};
  bytes.insert(bytes.end(), sides.begin(), sides.end());
  bytes.insert(bytes.end(), pixel_bytes, fill);
  return bytes;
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
// wbmp_read and wbmp_read_bytes.

struct ReadResult {
  ReadStatus status;
  MonoBitmap image;
  long position;  // where the stream stands afterwards
};

// What wbmp_read_sides answers where wbmp_read answered `read`: the same
// refusals of the header, and ok wherever the header let the read go on to
// the pixel block.
ReadStatus sides_status_for(ReadStatus read) {
  const bool header_passed = read == ReadStatus::ok || read == ReadStatus::truncated ||
                             read == ReadStatus::create_failed;
  return header_passed ? ReadStatus::ok : read;
}

// Reads the sides alone from a stream and from memory, which must agree
// with each other and with what the whole read found.
void expect_sides_as_read(const Bytes& bytes, std::int32_t max_side, const ReadResult& read) {
  ByteStream stream(bytes);
  pixquill::Sides sides{-1, -1};
  EXPECT_EQ(pixquill::wbmp_read_sides(&sides, stream.file, max_side),
            sides_status_for(read.status));
  pixquill::Sides from_memory{-1, -1};
  EXPECT_EQ(pixquill::wbmp_read_sides_bytes(&from_memory, bytes.data(), bytes.size(), max_side),
            sides_status_for(read.status));
  EXPECT_EQ(from_memory.width, sides.width);
  EXPECT_EQ(from_memory.height, sides.height);
  if (read.status == ReadStatus::ok || read.status == ReadStatus::truncated) {
    EXPECT_EQ(sides.width, read.image.width);
    EXPECT_EQ(sides.height, read.image.height);
  }
  if (read.status == ReadStatus::ok) {
    // Right after the header: the pixel data is left unread.
    EXPECT_EQ(std::ftell(stream.file) + read.image.byte_count, read.position);
  }
}

// Reads through a stream; every use also reads the same bytes from memory,
// which must answer the same status, sizes and pixel bytes, and reads the
// sides alone both ways.
ReadResult read_wbmp(const Bytes& bytes, std::int32_t max_side = pixquill::WBMP_MAX_SIDE) {
  ByteStream stream(bytes);
  ReadResult result{};
  result.status = wbmp_read(&result.image, stream.file, heap_allocate, max_side);
  result.position = std::ftell(stream.file);
  expect_sides_as_read(bytes, max_side, result);

  MonoBitmap from_memory{};
  EXPECT_EQ(wbmp_read_bytes(&from_memory, bytes.data(), bytes.size(), heap_allocate, max_side),
            result.status);
  EXPECT_EQ(sizes_of(from_memory), sizes_of(result.image));
  if (result.status == ReadStatus::ok) {
    EXPECT_EQ(Bytes(from_memory.pixels, from_memory.pixels + from_memory.byte_count),
              Bytes(result.image.pixels, result.image.pixels + result.image.byte_count));
  }
  release_pixels(&from_memory);
  return result;
}

struct ReadCase {
  const char* what;
  Bytes bytes;
  ReadStatus status;
  std::int32_t width;  // checked when the status is ok or truncated
  std::int32_t height;
};

// clang-format off
const ReadCase kReadCases[] = {
  // what                                   bytes                                            status                         w     h
  {"empty stream",                          {},                                              ReadStatus::bad_type,          0,    0},
  {"type byte 1",                           {0x01, 0x00, 0x01, 0x01, 0xFF},                  ReadStatus::bad_type,          0,    0},
  {"ends after the type byte",              {0x00},                                          ReadStatus::bad_fixed_header,  0,    0},
  {"extension header flag",                 {0x00, 0x80, 0x01, 0x01, 0xFF},                  ReadStatus::bad_fixed_header,  0,    0},
  {"ends after the fixed header",           {0x00, 0x00},                                    ReadStatus::bad_size,          0,    0},
  {"width 0",                               header({0x00, 0x01}, 1),                         ReadStatus::bad_size,          0,    0},
  {"height 0",                              header({0x01, 0x00}, 1),                         ReadStatus::bad_size,          0,    0},
  {"width 1001 (0x87 0x69)",                header({0x87, 0x69, 0x01}, 126),                 ReadStatus::bad_size,          0,    0},
  {"height 1001",                           header({0x01, 0x87, 0x69}, 1001),                ReadStatus::bad_size,          0,    0},
  {"1000 x 1000 (0x87 0x68)",               header({0x87, 0x68, 0x87, 0x68}, 125000),        ReadStatus::ok,                1000, 1000},
  {"1000 x 1000, one byte short",           header({0x87, 0x68, 0x87, 0x68}, 124999),        ReadStatus::truncated,         1000, 1000},
  {"redundant leading group 0x80 0x05",     header({0x80, 0x05, 0x01}, 1),                   ReadStatus::ok,                5,    1},
  {"groups beyond 32 bits wrap to 5",       header({0x90, 0x80, 0x80, 0x80, 0x05, 0x01}, 1), ReadStatus::ok,                5,    1},
  {"32-bit result negative",                header({0x88, 0x80, 0x80, 0x80, 0x00, 0x01}, 1), ReadStatus::bad_size,          0,    0},
  {"all ones: -1 after the wrap",           header({0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x01}, 1), ReadStatus::bad_size,          0,    0},
  {"cut inside the width",                  {0x00, 0x00, 0x87},                              ReadStatus::bad_size,          0,    0},
  {"cut inside a valid height",             {0x00, 0x00, 0x05, 0x87},                        ReadStatus::truncated,         5,    7},
  {"cut height already past 1000 (1024)",   {0x00, 0x00, 0x05, 0x88, 0x80},                  ReadStatus::bad_size,          0,    0},
  {"9 x 2 needs 4 pixel bytes",             header({0x09, 0x02}, 4),                         ReadStatus::ok,                9,    2},
  {"9 x 2 with 3 pixel bytes",              header({0x09, 0x02}, 3),                         ReadStatus::truncated,         9,    2},
  {"no pixel data at all",                  header({0x01, 0x01}, 0),                         ReadStatus::truncated,         1,    1},
  {"extra bytes after the pixel data",      header({0x01, 0x01}, 5),                         ReadStatus::ok,                1,    1},
};
// clang-format on

TEST(WbmpRead, AnswersTheStatusOfTheFirstFailingCheck) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.what);
    ReadResult r = read_wbmp(c.bytes);
    EXPECT_EQ(r.status, c.status);
    if (c.status == ReadStatus::ok || c.status == ReadStatus::truncated) {
      EXPECT_EQ(sizes_of(r.image), sizes_for(c.width, c.height));
      EXPECT_NE(r.image.pixels, nullptr);
    }
    std::free(r.image.pixels);
  }
}

TEST(WbmpRead, TakesTheCallersLimitOnEachSide) {
  struct Case {
    const char* what;
    Bytes sides;
    std::int32_t max_side;
    ReadStatus status;
  };
  // clang-format off
  const Case cases[] = {
    // 1200 = 0x89 0x30, 900 = 0x87 0x04
    {"1200 x 900 under the default limit",  {0x89, 0x30, 0x87, 0x04}, pixquill::WBMP_MAX_SIDE, ReadStatus::bad_size},
    {"1200 x 900 with a limit of 2000",     {0x89, 0x30, 0x87, 0x04}, 2000,                    ReadStatus::ok},
    {"1200 x 900 with a limit of 1200",     {0x89, 0x30, 0x87, 0x04}, 1200,                    ReadStatus::ok},
    {"1200 x 900 with a limit of 1199",     {0x89, 0x30, 0x87, 0x04}, 1199,                    ReadStatus::bad_size},
    {"900 x 1200 with a limit of 1199",     {0x87, 0x04, 0x89, 0x30}, 1199,                    ReadStatus::bad_size},
    {"1 x 1 with a limit of 0",             {0x01, 0x01},             0,                       ReadStatus::bad_size},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = header(c.sides, 150 * 1200);
    ReadResult r = read_wbmp(bytes, c.max_side);
    EXPECT_EQ(r.status, c.status);
    release_pixels(&r.image);
  }
}

// A limit as large as a 32-bit byte count allows: sides whose pixel block
// would not fit are refused by bitmap_create, before any allocation.
TEST(WbmpRead, SidesBeyondA32BitByteCountAnswerCreateFailed) {
  // 131072 x 131072 = 0x88 0x80 0x00 each: 2^31 bytes of pixels.
  const Bytes bytes{0x00, 0x00, 0x88, 0x80, 0x00, 0x88, 0x80, 0x00};
  MonoBitmap image{};
  EXPECT_EQ(wbmp_read_bytes(&image, bytes.data(), bytes.size(), must_not_allocate, INT32_MAX),
            ReadStatus::create_failed);
}

// Where the header is refused, the sides say what was read, so that a
// caller can tell how large a picture over the limit is.
TEST(WbmpReadSides, KeepTheSidesOfARefusedSizeAndNeverReadPixels) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::int32_t max_side;
    ReadStatus status;
    std::int32_t width, height;
  };
  // clang-format off
  const Case cases[] = {
    // what                                  bytes                                             max_side                 status                 w       h
    {"1200 x 40 over the default limit",     {0x00, 0x00, 0x89, 0x30, 0x28},                   pixquill::WBMP_MAX_SIDE, ReadStatus::bad_size,  1200,   40},
    {"131072 x 131072, beyond any block",    {0x00, 0x00, 0x88, 0x80, 0x00, 0x88, 0x80, 0x00}, INT32_MAX,               ReadStatus::ok,        131072, 131072},
    {"no pixel byte at all",                 {0x00, 0x00, 0x87, 0x68, 0x87, 0x68},             pixquill::WBMP_MAX_SIDE, ReadStatus::ok,        1000,   1000},
    {"cut after the width",                  {0x00, 0x00, 0x05},                               pixquill::WBMP_MAX_SIDE, ReadStatus::bad_size,  5,      0},
    {"height 0",                             {0x00, 0x00, 0x05, 0x00},                         pixquill::WBMP_MAX_SIDE, ReadStatus::bad_size,  5,      0},
    {"a side past 31 bits",                  {0x00, 0x00, 0x88, 0x80, 0x80, 0x80, 0x00, 0x01}, pixquill::WBMP_MAX_SIDE, ReadStatus::bad_size,  INT32_MIN, 1},
    {"type 1: no side read",                 {0x01, 0x00, 0x01, 0x01},                         pixquill::WBMP_MAX_SIDE, ReadStatus::bad_type,  0,      0},
    {"extension header: no side read",       {0x00, 0x80, 0x01, 0x01},                         pixquill::WBMP_MAX_SIDE, ReadStatus::bad_fixed_header, 0, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pixquill::Sides sides{-1, -1};
    EXPECT_EQ(pixquill::wbmp_read_sides_bytes(&sides, c.bytes.data(), c.bytes.size(), c.max_side),
              c.status);
    EXPECT_EQ(sides.width, c.width);
    EXPECT_EQ(sides.height, c.height);
    ByteStream stream(c.bytes);
    pixquill::Sides from_stream{-1, -1};
    EXPECT_EQ(pixquill::wbmp_read_sides(&from_stream, stream.file, c.max_side), c.status);
    EXPECT_EQ(from_stream.width, c.width);
    EXPECT_EQ(from_stream.height, c.height);
  }
}

TEST(WbmpReadSides, ArgumentsAnswerAsTheReaderDoes) {
  const Bytes bytes{0x00, 0x00, 0x01, 0x01, 0x80};
  EXPECT_EQ(pixquill::wbmp_read_sides_bytes(nullptr, bytes.data(), bytes.size()),
            ReadStatus::create_failed);
  ByteStream stream(bytes);
  EXPECT_EQ(pixquill::wbmp_read_sides(nullptr, stream.file), ReadStatus::create_failed);
  pixquill::Sides sides{-1, -1};
  EXPECT_EQ(pixquill::wbmp_read_sides(&sides, nullptr), ReadStatus::bad_type);
  EXPECT_EQ(sides.width, 0);
  EXPECT_EQ(pixquill::wbmp_read_sides_bytes(&sides, nullptr, 5), ReadStatus::bad_type);
}

TEST(WbmpReadBytes, NullDataIsAnEmptySource) {
  MonoBitmap image{};
  EXPECT_EQ(wbmp_read_bytes(&image, nullptr, 0, heap_allocate), ReadStatus::bad_type);
  EXPECT_EQ(wbmp_read_bytes(&image, nullptr, 5, heap_allocate), ReadStatus::bad_type);
}

TEST(WbmpRead, StopsRightAfterThePixelData) {
  // 9 x 2: header 4 bytes + 4 pixel bytes, then 3 bytes that are not read.
  ReadResult r = read_wbmp(header({0x09, 0x02}, 7));
  ASSERT_EQ(r.status, ReadStatus::ok);
  EXPECT_EQ(r.position, 8);
  std::free(r.image.pixels);
}

TEST(WbmpRead, NullStreamIsTheEndOfTheStream) {
  MonoBitmap image{};
  EXPECT_EQ(wbmp_read(&image, nullptr, heap_allocate), ReadStatus::bad_type);
}

TEST(WbmpRead, CreateFailuresAnswerCreateFailed) {
  ByteStream stream(header({0x01, 0x01}, 1));
  MonoBitmap image{};
  EXPECT_EQ(wbmp_read(&image, stream.file, no_memory), ReadStatus::create_failed);
  ByteStream again(header({0x01, 0x01}, 1));
  EXPECT_EQ(wbmp_read(nullptr, again.file, heap_allocate), ReadStatus::create_failed);
}

TEST(WbmpRead, PixelLayoutAndPaddingBits) {
  // 9 x 2; row 0 = 0x00 0x80 (only pixel 8 set), row 1 = 0x80 0x7F
  // (pixel 0 set; the seven padding bits of the second byte are set but
  // stand outside the image).
  ByteStream stream({0x00, 0x00, 0x09, 0x02, 0x00, 0x80, 0x80, 0x7F});
  MonoBitmap image{};
  ASSERT_EQ(wbmp_read(&image, stream.file, heap_allocate), ReadStatus::ok);
  std::string rows;
  for (std::int32_t y = 0; y < 2; ++y) {
    for (std::int32_t x = 0; x < 9; ++x) rows += bitmap_get_pixel(&image, x, y) ? '1' : '0';
    rows += '|';
  }
  EXPECT_EQ(rows, "000000001|100000000|");
  EXPECT_EQ(image.pixels[3], 0x7F) << "padding bits are kept as read";
  std::free(image.pixels);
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
    pixquill::Bitmap image = bitmap_of(c.width, c.height, c.pixels);
    EXPECT_EQ(write_wbmp(image.get()), c.file);
    EXPECT_EQ(image->width, c.width) << "the record is not changed";
  }
}

TEST(WbmpWrite, RefusedArgumentsWriteNothing) {
  pixquill::Bitmap image = bitmap_of(3, 1);
  MonoBitmap no_pixels{3, 1, 1, 1, nullptr};
  ByteStream out;
  EXPECT_EQ(wbmp_write(nullptr, out.file), WriteStatus::no_image);
  EXPECT_EQ(wbmp_write(nullptr, nullptr), WriteStatus::no_image);
  EXPECT_EQ(wbmp_write(&no_pixels, out.file), WriteStatus::no_pixels);
  EXPECT_EQ(wbmp_write(&no_pixels, nullptr), WriteStatus::no_pixels);
  EXPECT_EQ(wbmp_write(image.get(), nullptr), WriteStatus::no_stream);
  EXPECT_EQ(out.bytes(), Bytes{});
}

TEST(WbmpWriteBytes, RefusesInTheOrderOfTheStatusesAndTouchesNothing) {
  pixquill::Bitmap image = bitmap_of(9, 2);  // 8 bytes of WBMP
  MonoBitmap no_pixels{9, 2, 2, 4, nullptr};
  Bytes buffer(8, 0xEE);
  EXPECT_EQ(wbmp_write_bytes(nullptr, nullptr, 0), WriteStatus::no_image);
  EXPECT_EQ(wbmp_write_bytes(&no_pixels, nullptr, 0), WriteStatus::no_pixels);
  EXPECT_EQ(wbmp_write_bytes(image.get(), nullptr, 8), WriteStatus::no_stream);
  EXPECT_EQ(wbmp_write_bytes(image.get(), buffer.data(), 7), WriteStatus::too_small);
  EXPECT_EQ(buffer, Bytes(8, 0xEE));
  EXPECT_EQ(wbmp_size(nullptr), 0u);
  EXPECT_EQ(wbmp_size(&no_pixels), 0u);
}

// A record filled by hand whose sizes are not those of its sides would
// make a file no reader takes (or read past its block): refused before any
// byte is written, after the checks of the arguments.
TEST(WbmpWrite, RefusesARecordWhoseSizesDisagreeWithItsSides) {
  for (const BadSizes& c : kBadSizes) {
    SCOPED_TRACE(c.what);
    Bytes pixels{0x80, 0x40, 0x00, 0x00};
    const MonoBitmap image = bad_record(c, pixels);
    ByteStream out;
    EXPECT_EQ(wbmp_write(&image, out.file), WriteStatus::bad_sizes);
    EXPECT_EQ(out.bytes(), Bytes{});
    EXPECT_EQ(wbmp_write(&image, nullptr), WriteStatus::no_stream);
    EXPECT_EQ(wbmp_size(&image), 0u);
    Bytes buffer(64, 0xEE);
    EXPECT_EQ(wbmp_write_bytes(&image, buffer.data(), buffer.size()), WriteStatus::bad_sizes);
    EXPECT_EQ(wbmp_write_bytes(&image, buffer.data(), 0), WriteStatus::bad_sizes);
    EXPECT_EQ(buffer, Bytes(64, 0xEE));
  }
}

TEST(WbmpWrite, AnswersStreamFailedWhenTheStreamFails) {
  pixquill::Bitmap image = bitmap_of(9, 2);
  // /dev/full takes the bytes into the buffer and fails them at the flush.
  // The Windows build reaches the same device under Wine, whose drive Z: is
  // the root of the build machine.
  std::FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(wbmp_write(image.get(), full), WriteStatus::stream_failed);
  std::fclose(full);
  // A stream open for reading only fails every put at once.
  ReadOnlyStream read_only({0x00});
  EXPECT_EQ(wbmp_write(image.get(), read_only.file), WriteStatus::stream_failed);
}

// ---------------------------------------------------------------------------
// Round trips.

TEST(RoundTrip, ReadThenWriteGivesBackTheSameBytes) {
  struct Case {
    const char* what;
    Bytes file;
  };
  pixquill::Bitmap random_side = bitmap_of(1000, 1000);  // 125 bytes a row, no padding
  fill_random(random_side.get(), 1);
  pixquill::Bitmap random_padded = bitmap_of(127, 5);
  fill_random(random_padded.get(), 2);
  for (std::int32_t i = 15; i < random_padded->byte_count; i += 16) {
    random_padded->pixels[i] |= 0x01;  // the one padding bit of each row
  }
  const Case cases[] = {
      {"1 x 1, seven padding bits set", {0x00, 0x00, 0x01, 0x01, 0x7F}},
      {"9 x 2, padding bits set", {0x00, 0x00, 0x09, 0x02, 0x00, 0xFF, 0x80, 0x7F}},
      {"127 x 5, random, padding set", write_wbmp(random_padded.get())},
      {"1000 x 1000, random", write_wbmp(random_side.get())},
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

// Every size of kSizes, its pixels drawn from a seed, written and read back.
TEST(RoundTrip, WriteThenReadGivesTheSameSizesAndPixels) {
  for (const Size& size : kSizes) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    pixquill::Bitmap written = bitmap_of(size.width, size.height);
    fill_random(written.get(), static_cast<std::uint32_t>(size.width * 31 + size.height));
    ReadOnlyStream in(write_wbmp(written.get()));
    pixquill::Bitmap read;
    ASSERT_EQ(wbmp_read(read.record(), in.file, heap_allocate), ReadStatus::ok);
    EXPECT_EQ(sizes_of(*read.get()), sizes_for(size.width, size.height));
    EXPECT_EQ(pixels_of(*read.get()), pixels_of(*written.get()));
  }
}

// One pixel set in a blank image, written, read and looked at pixel by pixel.
TEST(RoundTrip, OnePixelSetComesBackAtItsPlace) {
  pixquill::Bitmap written = bitmap_of(3, 1);
  ASSERT_EQ(bitmap_set_pixel(written.get(), 0, 0, 1), SetPixelStatus::ok);
  ReadOnlyStream in(write_wbmp(written.get()));
  pixquill::Bitmap read;
  ASSERT_EQ(wbmp_read(read.record(), in.file, heap_allocate), ReadStatus::ok);
  std::string top_row;
  for (std::int32_t x = 0; x < 3; ++x) {
    top_row += static_cast<char>('0' + bitmap_get_pixel(read.get(), x, 0));
  }
  EXPECT_EQ(top_row, "100");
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

// kSizes has no side of three or more multi-byte groups: netpbm gets those
// wrong, and the mbint table above covers them.

TEST_F(Netpbm, ReadsWhatWeWriteAsTheSamePicture) {
  for (const Size& s : kSizes) {
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
    pixquill::Bitmap image = bitmap_of(s.width, s.height);
    fill_random(image.get(), static_cast<std::uint32_t>(s.width * 1009 + s.height));
    write_file(dir / "ours.wbmp", write_wbmp(image.get()));
    ASSERT_EQ(filter("wbmptopbm", dir / "ours.wbmp", dir / "theirs.pbm"), 0);
    EXPECT_EQ(bytes_of(read_file(dir / "theirs.pbm")), as_pbm(*image.get()));
  }
}

TEST_F(Netpbm, WritesWhatWeReadAsTheSamePicture) {
  for (const Size& s : kSizes) {
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
    pixquill::Bitmap image = bitmap_of(s.width, s.height);
    fill_random(image.get(), static_cast<std::uint32_t>(s.width * 7919 + s.height));
    write_file(dir / "ours.pbm", as_pbm(*image.get()));
    ASSERT_EQ(filter("pbmtowbmp", dir / "ours.pbm", dir / "theirs.wbmp"), 0);
    const Bytes theirs = bytes_of(read_file(dir / "theirs.wbmp"));
    ReadOnlyStream in(theirs);
    MonoBitmap read{};
    ASSERT_EQ(wbmp_read(&read, in.file, heap_allocate), ReadStatus::ok);
    EXPECT_EQ(read.width, s.width);
    EXPECT_EQ(read.height, s.height);
    EXPECT_EQ(Bytes(read.pixels, read.pixels + read.byte_count), pixels_of(*image.get()));
    // Both pad with clear bits, so the files agree byte for byte too.
    EXPECT_EQ(theirs, write_wbmp(image.get()));
    release_pixels(&read);
  }
}

#endif  // _WIN32

}  // namespace
