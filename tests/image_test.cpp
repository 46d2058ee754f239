// The one-bit image record and the WBMP reader.
#include "pixquill/image.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/heap_image.h"
#include "tests/test_support.h"

using pixquill::bitmap_create;
using pixquill::bitmap_get_pixel;
using pixquill::CreateStatus;
using pixquill::MonoBitmap;
using pixquill::ReadStatus;
using pixquill::wbmp_read;
using pixquill::wbmp_read_bytes;

namespace {

// An allocator that always answers null: bitmap_create then reports no_memory, and wbmp_read
// reports create_failed.
void* no_memory(std::int32_t) { return nullptr; }
// Fills the block with a pattern, so that a missing clear shows.
void* dirty_allocate(std::int32_t n) {
  void* block = std::malloc(static_cast<std::size_t>(n));
  std::memset(block, 0xA5, static_cast<std::size_t>(n));
  return block;
}
// Records a test failure if reached but still answers null, so the test goes on; it is passed
// wherever the code must refuse before it allocates.
void* must_not_allocate(std::int32_t) {
  ADD_FAILURE() << "allocate called";
  return nullptr;
}

// Builds WBMP bytes: a type byte 0 and a fixed header byte 0, then the side bytes as given, then
// `pixel_bytes` copies of `fill`; header({0x09, 0x02}, 4) gives 00 00 09 02 00 00 00 00.
Bytes header(Bytes sides, std::size_t pixel_bytes, std::uint8_t fill = 0x00) {
  Bytes bytes{0x00, 0x00};
  bytes.insert(bytes.end(), sides.begin(), sides.end());
  bytes.insert(bytes.end(), pixel_bytes, fill);
  return bytes;
}

struct ReadResult {
  ReadStatus status;
  MonoBitmap image;
  // Taken with ftell after the stream read; StopsRightAfterThePixelData checks it.
  long position;  // where the stream stands afterwards
};

// Reads through a stream; every use also reads the same bytes from memory,
// which must answer the same status, sizes and pixel bytes.
ReadResult read_wbmp(const Bytes& bytes, std::int32_t max_side = pixquill::WBMP_MAX_SIDE) {
  ByteStream stream(bytes);
  // Zero-initialised, so the image holds a null pixel pointer and zero sizes until wbmp_read
  // stores into it.
  ReadResult result{};
  result.status = wbmp_read(&result.image, stream.file, heap_allocate, max_side);
  result.position = std::ftell(stream.file);

  // Zero-initialised like the stream result, so the two reads start alike and their sizes can be
  // compared even when both fail early.
  MonoBitmap from_memory{};
  EXPECT_EQ(wbmp_read_bytes(&from_memory, bytes.data(), bytes.size(), heap_allocate, max_side),
            result.status);
  EXPECT_EQ(sizes_of(from_memory), sizes_of(result.image));
  // The pixel bytes are compared only for ok reads; for other statuses only the status and sizes
  // must agree.
  if (result.status == ReadStatus::ok) {
    EXPECT_EQ(Bytes(from_memory.pixels, from_memory.pixels + from_memory.byte_count),
              Bytes(result.image.pixels, result.image.pixels + result.image.byte_count));
  }
  // Only the copy read from memory is released here; the stream image goes back to the caller,
  // which frees it.
  release_pixels(&from_memory);
  return result;
}

// One row of the table below: the input bytes and the status and sizes the read must answer.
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
  // Each side is a run of bytes holding 7 bits each, with the high bit meaning more bytes follow:
  // 0x87 0x68 is 7 * 128 + 104 = 1000 and 0x87 0x69 is 1001. In "cut height already past 1000",
  // 0x88 0x80 is 1024 before the cut, so the size check fails first and the answer is bad_size,
  // not truncated.
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.what);
    ReadResult r = read_wbmp(c.bytes);
    EXPECT_EQ(r.status, c.status);
    // Rows with other statuses carry 0 x 0, which is not checked; a truncated read must still
    // report its sizes and hold a pixel block.
    if (c.status == ReadStatus::ok || c.status == ReadStatus::truncated) {
      EXPECT_EQ(sizes_of(r.image), sizes_for(c.width, c.height));
      EXPECT_NE(r.image.pixels, nullptr);
    }
    // free on a null pointer does nothing, so rows that failed before allocating need no check.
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
    // 150 * 1200 = 180000 pixel bytes cover both orientations: 1200 wide needs 150 bytes a row for
    // 900 rows (135000), and 900 wide needs 113 bytes a row for 1200 rows (135600). Every ok case
    // is therefore complete, never truncated.
    Bytes bytes = header(c.sides, 150 * 1200);
    ReadResult r = read_wbmp(bytes, c.max_side);
    EXPECT_EQ(r.status, c.status);
    // release_pixels also accepts the images of the bad_size cases, which hold no pixels.
    release_pixels(&r.image);
  }
}

// A limit as large as a 32-bit byte count allows: sides whose pixel block
// would not fit are refused by bitmap_create, before any allocation.
TEST(WbmpRead, SidesBeyondA32BitByteCountAnswerCreateFailed) {
  // 131072 x 131072 = 0x88 0x80 0x00 each: 2^31 bytes of pixels.
  const Bytes bytes{0x00, 0x00, 0x88, 0x80, 0x00, 0x88, 0x80, 0x00};
  // Each side decodes as 8 * 16384 = 131072, so a row takes 16384 bytes and the block 16384 *
  // 131072 = 2^31, one past INT32_MAX. No pixel bytes follow, yet the answer is create_failed, not
  // truncated, because the create step fails before any pixel is read.
  MonoBitmap image{};
  EXPECT_EQ(wbmp_read_bytes(&image, bytes.data(), bytes.size(), must_not_allocate, INT32_MAX),
            ReadStatus::create_failed);
}

TEST(WbmpReadBytes, NullDataIsAnEmptySource) {
  MonoBitmap image{};
  // A null pointer counts as no bytes whatever the size, so both calls stop at the type byte.
  EXPECT_EQ(wbmp_read_bytes(&image, nullptr, 0, heap_allocate), ReadStatus::bad_type);
  EXPECT_EQ(wbmp_read_bytes(&image, nullptr, 5, heap_allocate), ReadStatus::bad_type);
}

TEST(WbmpRead, StopsRightAfterThePixelData) {
  // 9 x 2: header 4 bytes + 4 pixel bytes, then 3 bytes that are not read.
  ReadResult r = read_wbmp(header({0x09, 0x02}, 7));
  ASSERT_EQ(r.status, ReadStatus::ok);
  // 4 header bytes (type, fixed header, 9, 2) plus 2 rows of 2 pixel bytes end at offset 8; the 3
  // extra bytes stay unread in the stream.
  EXPECT_EQ(r.position, 8);
  std::free(r.image.pixels);
}

TEST(WbmpRead, NullStreamIsTheEndOfTheStream) {
  MonoBitmap image{};
  // A null stream reads as an empty one, so the first check, the type byte, fails.
  EXPECT_EQ(wbmp_read(&image, nullptr, heap_allocate), ReadStatus::bad_type);
}

// Both failures of bitmap_create, no memory and no image, come back as the one read status
// create_failed.
TEST(WbmpRead, CreateFailuresAnswerCreateFailed) {
  ByteStream stream(header({0x01, 0x01}, 1));
  MonoBitmap image{};
  EXPECT_EQ(wbmp_read(&image, stream.file, no_memory), ReadStatus::create_failed);
  // A fresh stream is needed because the first read has already taken bytes from `stream`.
  ByteStream again(header({0x01, 0x01}, 1));
  EXPECT_EQ(wbmp_read(nullptr, again.file, heap_allocate), ReadStatus::create_failed);
}

// With 9 pixels a row takes 2 bytes, and the most significant bit of each byte is the leftmost
// pixel; so 0x80 in the second byte of row 0 sets pixel 8.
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
  // Index 3 is the second byte of row 1; only its top bit is pixel 8, and the rest are padding.
  EXPECT_EQ(image.pixels[3], 0x7F) << "padding bits are kept as read";
  std::free(image.pixels);
}

// Width is checked before height, so 0 x 0 answers bad_width; no case gets as far as allocating.
TEST(BitmapCreate, ChecksInOrderBeforeStoringAnything) {
  struct Case {
    const char* what;
    std::int32_t width, height;
    CreateStatus status;
  };
  const Case cases[] = {
      {"width 0 and height 0", 0, 0, CreateStatus::bad_width},
      {"negative width", -3, 5, CreateStatus::bad_width},
      {"width 1, height 0", 1, 0, CreateStatus::bad_height},
      {"negative height", 1, -1, CreateStatus::bad_height},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every field starts at 7, so a field written before the failure would show up in the checks
    // below.
    MonoBitmap image{7, 7, 7, 7, nullptr};
    EXPECT_EQ(bitmap_create(&image, c.width, c.height, must_not_allocate), c.status);
    EXPECT_EQ(image.width, 7);
    EXPECT_EQ(image.byte_count, 7);
  }
  // A null image is refused with no_image, before any allocation.
  EXPECT_EQ(bitmap_create(nullptr, 1, 1, must_not_allocate), CreateStatus::no_image);
}

// 9 x 2 takes 2 bytes a row, 4 in all; dirty_allocate fills them with 0xA5, so each one must have
// been cleared to 0.
TEST(BitmapCreate, SetsUpSizesAndClearsEveryByte) {
  MonoBitmap image{};
  ASSERT_EQ(bitmap_create(&image, 9, 2, dirty_allocate), CreateStatus::ok);
  EXPECT_EQ(sizes_of(image), sizes_for(9, 2));
  ASSERT_NE(image.pixels, nullptr);
  EXPECT_EQ(Bytes(image.pixels, image.pixels + 4), Bytes(4, 0x00));
  std::free(image.pixels);
}

// A failed allocation still leaves the sizes stored, with pixels null.
TEST(BitmapCreate, NoMemoryKeepsTheSizes) {
  MonoBitmap image{};
  EXPECT_EQ(bitmap_create(&image, 9, 2, no_memory), CreateStatus::no_memory);
  EXPECT_EQ(sizes_of(image), sizes_for(9, 2));
  EXPECT_EQ(image.pixels, nullptr);
  // A null allocator answers no_memory too, the same as one that returns null.
  EXPECT_EQ(bitmap_create(&image, 9, 2, nullptr), CreateStatus::no_memory);
}

TEST(BitmapCreate, ByteCountBeyond32BitsIsRefusedWithoutAllocating) {
  MonoBitmap image{};
  // (INT32_MAX + 7) / 8 = 268435456 bytes per row: the row alone fits, the
  // product with 8 rows (2^31) does not.
  EXPECT_EQ(bitmap_create(&image, INT32_MAX, 8, must_not_allocate), CreateStatus::no_memory);
  // The row length is stored even though the product overflows; byte_count stays 0 and pixels
  // null, and must_not_allocate shows that no allocation was tried.
  EXPECT_EQ(image.bytes_per_row, 268435456);
  EXPECT_EQ(image.byte_count, 0);
  EXPECT_EQ(image.pixels, nullptr);
  // INT32_MAX rows fail the same way, without allocating.
  EXPECT_EQ(bitmap_create(&image, INT32_MAX, INT32_MAX, must_not_allocate),
            CreateStatus::no_memory);
}

TEST(BitmapGetPixel, AnswersZeroOutsideTheImage) {
  MonoBitmap image{};
  ASSERT_EQ(bitmap_create(&image, 9, 2, heap_allocate), CreateStatus::ok);
  // Setting every byte, padding bits included, makes each pixel inside the image read 1, so any 0
  // below must come from the bounds check.
  std::memset(image.pixels, 0xFF, 4);
  struct Case {
    std::int32_t x, y;
    int pixel;
  };
  // (9, 0) and (0, 2) lie just past the right and bottom edges; INT32_MIN and INT32_MAX check that
  // extreme coordinates also answer 0.
  const Case cases[] = {{0, 0, 1},  {8, 1, 1},  {9, 0, 0},         {0, 2, 0},
                        {-1, 0, 0}, {0, -1, 0}, {INT32_MIN, 0, 0}, {INT32_MAX, 1, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(bitmap_get_pixel(&image, c.x, c.y), c.pixel) << c.x << "," << c.y;
  }
  EXPECT_EQ(bitmap_get_pixel(nullptr, 0, 0), 0);
  std::free(image.pixels);
  // After the block is freed the pointer is cleared, so the last call tests an image whose sizes
  // are set but which has no pixels; it must answer 0.
  image.pixels = nullptr;
  EXPECT_EQ(bitmap_get_pixel(&image, 0, 0), 0);
}

// Callers may store a status as a number, so the value of every name is
// part of the interface: the one place where the numbers themselves are
// checked.
TEST(StatusValues, StayAsPublished) {
  struct Case {
    const char* name;
    // `value` is the enumerator cast to int, and `published` is the number it must keep.
    int value;
    int published;
  };
  using pixquill::ReleaseStatus;
  using pixquill::SetPixelStatus;
  using pixquill::WriteStatus;
  // clang-format off
  const Case cases[] = {
    {"CreateStatus::ok",               static_cast<int>(CreateStatus::ok),               0},
    {"CreateStatus::no_image",         static_cast<int>(CreateStatus::no_image),         1},
    {"CreateStatus::bad_width",        static_cast<int>(CreateStatus::bad_width),        2},
    {"CreateStatus::bad_height",       static_cast<int>(CreateStatus::bad_height),       3},
    {"CreateStatus::no_memory",        static_cast<int>(CreateStatus::no_memory),        4},
    {"ReleaseStatus::ok",              static_cast<int>(ReleaseStatus::ok),              0},
    {"ReleaseStatus::no_image",        static_cast<int>(ReleaseStatus::no_image),        1},
    {"ReleaseStatus::no_pixels",       static_cast<int>(ReleaseStatus::no_pixels),       2},
    {"ReleaseStatus::no_release",      static_cast<int>(ReleaseStatus::no_release),      3},
    {"SetPixelStatus::ok",             static_cast<int>(SetPixelStatus::ok),             0},
    {"SetPixelStatus::no_image",       static_cast<int>(SetPixelStatus::no_image),       1},
    {"SetPixelStatus::no_pixels",      static_cast<int>(SetPixelStatus::no_pixels),      2},
    {"SetPixelStatus::outside",        static_cast<int>(SetPixelStatus::outside),        3},
    {"ReadStatus::ok",                 static_cast<int>(ReadStatus::ok),                 0},
    {"ReadStatus::bad_type",           static_cast<int>(ReadStatus::bad_type),           1},
    {"ReadStatus::bad_fixed_header",   static_cast<int>(ReadStatus::bad_fixed_header),   2},
    {"ReadStatus::bad_size",           static_cast<int>(ReadStatus::bad_size),           3},
    {"ReadStatus::create_failed",      static_cast<int>(ReadStatus::create_failed),      4},
    {"ReadStatus::truncated",          static_cast<int>(ReadStatus::truncated),          5},
    {"WriteStatus::ok",                static_cast<int>(WriteStatus::ok),                0},
    {"WriteStatus::no_image",          static_cast<int>(WriteStatus::no_image),          1},
    {"WriteStatus::no_pixels",         static_cast<int>(WriteStatus::no_pixels),         2},
    {"WriteStatus::no_stream",         static_cast<int>(WriteStatus::no_stream),         3},
    {"WriteStatus::stream_failed",     static_cast<int>(WriteStatus::stream_failed),     4},
    {"WriteStatus::too_small",         static_cast<int>(WriteStatus::too_small),         5},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(c.value, c.published) << c.name;
}

}  // namespace
