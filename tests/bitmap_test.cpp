// The one-bit image record: bitmap_create, bitmap_get_pixel,
// bitmap_set_pixel, bitmap_invert, bitmap_release, the heap allocator pair,
// the Bitmap owner and the overloads that fill it from its own allocator.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pixquill/image.h"
#include "tests/test_support.h"

using pixquill::bitmap_create;
using pixquill::bitmap_get_pixel;
using pixquill::bitmap_invert;
using pixquill::bitmap_release;
using pixquill::bitmap_set_pixel;
using pixquill::CreateStatus;
using pixquill::InvertStatus;
using pixquill::MonoBitmap;
using pixquill::ReadStatus;
using pixquill::ReleaseStatus;
using pixquill::SetPixelStatus;
using pixquill::wbmp_size;
using pixquill::wbmp_write;
using pixquill::WriteStatus;

namespace {

// Fills the block with a pattern, so that a missing clear shows.
void* dirty_allocate(std::int32_t n) {
  void* block = std::malloc(static_cast<std::size_t>(n));
  std::memset(block, 0xA5, static_cast<std::size_t>(n));
  return block;
}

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
    MonoBitmap image{7, 7, 7, 7, nullptr};
    EXPECT_EQ(bitmap_create(&image, c.width, c.height, must_not_allocate), c.status);
    EXPECT_EQ(image.width, 7);
    EXPECT_EQ(image.byte_count, 7);
  }
  EXPECT_EQ(bitmap_create(nullptr, 1, 1, must_not_allocate), CreateStatus::no_image);
}

TEST(BitmapCreate, SetsUpSizesAndClearsEveryByte) {
  MonoBitmap image{};
  ASSERT_EQ(bitmap_create(&image, 9, 2, dirty_allocate), CreateStatus::ok);
  EXPECT_EQ(sizes_of(image), sizes_for(9, 2));
  ASSERT_NE(image.pixels, nullptr);
  EXPECT_EQ(Bytes(image.pixels, image.pixels + 4), Bytes(4, 0x00));
  std::free(image.pixels);
}

TEST(BitmapCreate, NoMemoryKeepsTheSizes) {
  MonoBitmap image{};
  EXPECT_EQ(bitmap_create(&image, 9, 2, no_memory), CreateStatus::no_memory);
  EXPECT_EQ(sizes_of(image), sizes_for(9, 2));
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(bitmap_create(&image, 9, 2, nullptr), CreateStatus::no_memory);
}

TEST(BitmapCreate, ByteCountBeyond32BitsIsRefusedWithoutAllocating) {
  MonoBitmap image{};
  // (INT32_MAX + 7) / 8 = 268435456 bytes per row: the row alone fits, the
  // product with 8 rows (2^31) does not.
  EXPECT_EQ(bitmap_create(&image, INT32_MAX, 8, must_not_allocate), CreateStatus::no_memory);
  EXPECT_EQ(image.bytes_per_row, 268435456);
  EXPECT_EQ(image.byte_count, 0);
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(bitmap_create(&image, INT32_MAX, INT32_MAX, must_not_allocate),
            CreateStatus::no_memory);
}

TEST(BitmapGetPixel, AnswersZeroOutsideTheImage) {
  MonoBitmap image{};
  ASSERT_EQ(bitmap_create(&image, 9, 2, heap_allocate), CreateStatus::ok);
  std::memset(image.pixels, 0xFF, 4);
  struct Case {
    std::int32_t x, y;
    int pixel;
  };
  const Case cases[] = {{0, 0, 1},  {8, 1, 1},  {9, 0, 0},         {0, 2, 0},
                        {-1, 0, 0}, {0, -1, 0}, {INT32_MIN, 0, 0}, {INT32_MAX, 1, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(bitmap_get_pixel(&image, c.x, c.y), c.pixel) << c.x << "," << c.y;
  }
  EXPECT_EQ(bitmap_get_pixel(nullptr, 0, 0), 0);
  std::free(image.pixels);
  image.pixels = nullptr;
  EXPECT_EQ(bitmap_get_pixel(&image, 0, 0), 0);
}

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
    pixquill::Bitmap image = bitmap_of(9, 2, Bytes(4, c.fill));
    EXPECT_EQ(bitmap_set_pixel(image.get(), c.x, c.y, c.value), c.status);
    EXPECT_EQ(pixels_of(*image.get()), c.after);
  }
}

TEST(BitmapSetPixel, NeedsARecordWithPixelData) {
  EXPECT_EQ(bitmap_set_pixel(nullptr, 0, 0, 1), SetPixelStatus::no_image);
  MonoBitmap sizes_only{9, 2, 2, 4, nullptr};
  EXPECT_EQ(bitmap_set_pixel(&sizes_only, 0, 0, 1), SetPixelStatus::no_pixels);
}

TEST(BitmapInvert, TurnsEveryPixelOverAndKeepsThePaddingBits) {
  struct Case {
    const char* what;
    std::int32_t width, height;
    Bytes before;
    Bytes after;
  };
  // clang-format off
  const Case cases[] = {
    // what                                 w   h  before                    after
    {"1 x 1, seven padding bits clear",     1,  1, {0x80},                   {0x00}},
    {"1 x 1, seven padding bits set",       1,  1, {0x7F},                   {0xFF}},
    {"8 x 1, a whole byte",                 8,  1, {0xA5},                   {0x5A}},
    // 9 wide: byte 1 holds one pixel (0x80) and seven padding bits.
    {"9 x 2, padding clear",                9,  2, {0xFF, 0x00, 0x00, 0x80}, {0x00, 0x80, 0xFF, 0x00}},
    {"9 x 2, padding set",                  9,  2, {0x0F, 0x7F, 0xF0, 0xFF}, {0xF0, 0xFF, 0x0F, 0x7F}},
    // 3 wide: the top three bits only.
    {"3 x 2, padding of both values",       3,  2, {0xBF, 0x40},             {0x5F, 0xA0}},
    // Each row's last byte, not only the block's last.
    {"17 x 2, padding set in both rows",    17, 2, {0x00, 0xFF, 0x7F, 0xFF, 0x00, 0xFF},
                                                   {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x7F}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pixquill::Bitmap image = bitmap_of(c.width, c.height, c.before);
    ASSERT_EQ(bitmap_invert(image.get()), InvertStatus::ok);
    EXPECT_EQ(pixels_of(*image.get()), c.after);
    EXPECT_EQ(sizes_of(*image.get()), sizes_for(c.width, c.height));
    // Twice is the image it was; the owner's overload does the same.
    ASSERT_EQ(bitmap_invert(image), InvertStatus::ok);
    EXPECT_EQ(pixels_of(*image.get()), c.before);
  }
}

TEST(BitmapInvert, RefusesARecordItCannotWalkAndChangesNothing) {
  EXPECT_EQ(bitmap_invert(nullptr), InvertStatus::no_image);
  MonoBitmap no_pixels{9, 2, 2, 4, nullptr};
  EXPECT_EQ(bitmap_invert(&no_pixels), InvertStatus::no_pixels);
  for (const BadSizes& c : kBadSizes) {
    SCOPED_TRACE(c.what);
    Bytes pixels{0x80, 0x40, 0x12, 0x34};
    MonoBitmap image = bad_record(c, pixels);
    EXPECT_EQ(bitmap_invert(&image), InvertStatus::bad_sizes);
    EXPECT_EQ(pixels, (Bytes{0x80, 0x40, 0x12, 0x34}));
  }
}

std::vector<void*> released;  // what record_release was handed, in order
void record_release(void* block) {
  released.push_back(block);
  std::free(block);
}

// The counts every module takes from image.h: a row's bytes in 64 bits
// (no overflow at INT32_MAX), the bits of a row's last byte that hold
// pixels, and the record check behind every bad_sizes.
TEST(BitmapCounts, RowBytesAndTheLastBytesPixels) {
  struct Case {
    std::int32_t width;
    std::int64_t row_bytes;
    std::uint8_t last_byte_mask;
  };
  const Case cases[] = {
      {1, 1, 0x80},                     // one pixel, seven padding bits
      {3, 1, 0xE0},                     //
      {7, 1, 0xFE},                     // one padding bit
      {8, 1, 0xFF},                     // a whole byte: no padding
      {9, 2, 0x80},                     // a second byte begun
      {16, 2, 0xFF},                    //
      {INT32_MAX, 268435456, 0xFE},     // width + 7 would overflow 32 bits
      {0, 0, 0x00},                     // no row
      {-8, 0, 0x00},                    //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(pixquill::bitmap_row_bytes(c.width), c.row_bytes);
    EXPECT_EQ(pixquill::bitmap_last_byte_mask(c.width), c.last_byte_mask);
  }
  for (const BadSizes& c : kBadSizes) {
    Bytes pixels;
    const MonoBitmap bad = bad_record(c, pixels);
    EXPECT_FALSE(pixquill::bitmap_sizes_agree(&bad)) << c.what;
  }
  const pixquill::Bitmap image = bitmap_of(9, 2);
  EXPECT_TRUE(pixquill::bitmap_sizes_agree(image.get()));
  const MonoBitmap near_max{INT32_MAX, 1, 268435456, 268435456, nullptr};  // the block is not looked at
  EXPECT_TRUE(pixquill::bitmap_sizes_agree(&near_max));
  EXPECT_FALSE(pixquill::bitmap_sizes_agree(nullptr));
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

TEST(Heap, AllocatesAndReleasesBlocks) {
  void* block = pixquill::heap_allocate(3);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0x5A, 3);  // the three bytes are there (ASan and valgrind tell)
  pixquill::heap_release(block);
  // No block for a count that is no block size.
  EXPECT_EQ(pixquill::heap_allocate(0), nullptr);
  EXPECT_EQ(pixquill::heap_allocate(-1), nullptr);
  pixquill::heap_release(nullptr);
}

// ---------------------------------------------------------------------------
// The Bitmap owner. Its release is counted here; ASan and valgrind (the
// memcheck workflow) see any block it would lose or give back twice.

// The blocks owner_release was handed, in order.
std::vector<void*> owner_released;
void owner_release(void* block) {
  owner_released.push_back(block);
  std::free(block);
}

TEST(Bitmap, StartsEmptyAndReleasesWhatACreatePutInIt) {
  owner_released.clear();
  void* block = nullptr;
  {
    pixquill::Bitmap image(owner_release);
    EXPECT_EQ(image.get()->pixels, nullptr);
    EXPECT_EQ(image->width, 0);
    ASSERT_EQ(bitmap_create(image.record(), 9, 2, pixquill::heap_allocate), CreateStatus::ok);
    block = image->pixels;
    EXPECT_EQ(sizes_of(*image.get()), sizes_for(9, 2));
    const pixquill::Bitmap& seen = image;
    EXPECT_EQ(seen.get(), image.get());
    EXPECT_EQ(seen->byte_count, 4);
    EXPECT_TRUE(owner_released.empty());
  }
  EXPECT_EQ(owner_released, std::vector<void*>{block});
}

TEST(Bitmap, ReleasesTheBlockAFailedReadLeft) {
  owner_released.clear();
  // 9 x 2 with 3 of its 4 pixel bytes: truncated, with the block taken.
  const Bytes cut{0x00, 0x00, 0x09, 0x02, 0xFF, 0xFF, 0xFF};
  void* block = nullptr;
  {
    pixquill::Bitmap image(owner_release);
    ASSERT_EQ(
        pixquill::wbmp_read_bytes(image.record(), cut.data(), cut.size(), pixquill::heap_allocate),
        ReadStatus::truncated);
    block = image->pixels;
    ASSERT_NE(block, nullptr);
  }
  EXPECT_EQ(owner_released, std::vector<void*>{block});
}

TEST(Bitmap, RecordReleasesTheBlockHeldAndEmptiesTheRecord) {
  owner_released.clear();
  pixquill::Bitmap image(owner_release);
  ASSERT_EQ(bitmap_create(image.record(), 9, 2, pixquill::heap_allocate), CreateStatus::ok);
  void* const first = image->pixels;
  MonoBitmap* const record = image.record();
  EXPECT_EQ(record, image.get());
  EXPECT_EQ(owner_released, std::vector<void*>{first});
  EXPECT_EQ(sizes_of(*record), sizes_for(0, 0));
  EXPECT_EQ(record->pixels, nullptr);
  // An empty record asks for nothing more.
  static_cast<void>(image.record());
  EXPECT_EQ(owner_released.size(), 1u);
}

TEST(Bitmap, MovesItsBlockAndReleasesItOnce) {
  owner_released.clear();
  pixquill::Bitmap from(owner_release);
  ASSERT_EQ(bitmap_create(from.record(), 16, 1, pixquill::heap_allocate), CreateStatus::ok);
  void* const block = from->pixels;

  pixquill::Bitmap moved(std::move(from));
  EXPECT_EQ(moved->pixels, block);
  EXPECT_EQ(moved->width, 16);
  EXPECT_EQ(from->pixels, nullptr);  // NOLINT(bugprone-use-after-move): the moved-from state
  EXPECT_EQ(from->width, 0);

  // Assigned over: the owner's own block goes first, then it takes the other.
  pixquill::Bitmap other(owner_release);
  ASSERT_EQ(bitmap_create(other.record(), 8, 1, pixquill::heap_allocate), CreateStatus::ok);
  void* const replaced = other->pixels;
  other = std::move(moved);
  EXPECT_EQ(owner_released, std::vector<void*>{replaced});
  EXPECT_EQ(other->pixels, block);
  EXPECT_EQ(moved->pixels, nullptr);  // NOLINT(bugprone-use-after-move)

  other = pixquill::Bitmap();
  EXPECT_EQ(owner_released, (std::vector<void*>{replaced, block}));
  EXPECT_EQ(other->pixels, nullptr);
}

TEST(Bitmap, DefaultsToTheHeapAndANullReleaseReleasesNothing) {
  // The default owner gives heap_allocate's blocks back to the heap: ASan
  // and valgrind would report a leak or a mismatched free.
  { const pixquill::Bitmap image = bitmap_of(1000, 1000); }
  void* kept = nullptr;
  {
    pixquill::Bitmap image(nullptr);
    ASSERT_EQ(bitmap_create(image.record(), 1, 1, pixquill::heap_allocate), CreateStatus::ok);
    kept = image->pixels;
  }
  pixquill::heap_release(kept);  // still the caller's
}

// ---------------------------------------------------------------------------
// The overloads on the owner: the block comes from the owner's AllocateFn
// and goes back to its ReleaseFn, with no record() and no allocator named.

std::vector<std::int32_t> owner_allocated;  // the counts owner_allocate was asked for
void* owner_allocate(std::int32_t byte_count) {
  owner_allocated.push_back(byte_count);
  return std::malloc(static_cast<std::size_t>(byte_count));
}

TEST(BitmapOverloads, FillTheOwnerFromItsOwnAllocator) {
  owner_allocated.clear();
  owner_released.clear();
  const Bytes wbmp{0x00, 0x00, 0x09, 0x02, 0xFF, 0x80, 0x00, 0x00};
  void* read_block = nullptr;
  {
    pixquill::Bitmap image(owner_allocate, owner_release);
    EXPECT_EQ(image.allocator(), &owner_allocate);
    ASSERT_EQ(bitmap_create(image, 16, 3), CreateStatus::ok);
    void* const created = image->pixels;
    EXPECT_EQ(sizes_of(*image.get()), sizes_for(16, 3));

    // A read releases the block held first, then takes its own.
    ASSERT_EQ(pixquill::wbmp_read_bytes(image, wbmp.data(), wbmp.size()), ReadStatus::ok);
    read_block = image->pixels;
    EXPECT_EQ(owner_allocated, (std::vector<std::int32_t>{6, 4}));
    EXPECT_EQ(owner_released, std::vector<void*>{created});
    EXPECT_EQ(pixels_of(*image.get()), (Bytes{0xFF, 0x80, 0x00, 0x00}));

    EXPECT_EQ(bitmap_set_pixel(image, 8, 1, 1), SetPixelStatus::ok);
    EXPECT_EQ(bitmap_get_pixel(image, 8, 1), 1);
    EXPECT_EQ(wbmp_size(image), 8u);

    // Moved, the allocator travels with the block.
    const pixquill::Bitmap moved = std::move(image);
    EXPECT_EQ(moved.allocator(), &owner_allocate);
  }
  EXPECT_EQ(owner_released.back(), read_block);
  EXPECT_EQ(owner_released.size(), 2u);
}

TEST(BitmapOverloads, AnOwnerWithAReleaseAloneAllocatesNothing) {
  // A 1.2 owner: its ReleaseFn may go with any allocator, so the overloads
  // take none and answer as for a null AllocateFn.
  pixquill::Bitmap image(owner_release);
  EXPECT_EQ(image.allocator(), nullptr);
  EXPECT_EQ(bitmap_create(image, 9, 2), CreateStatus::no_memory);
  EXPECT_EQ(image->pixels, nullptr);
  const Bytes wbmp{0x00, 0x00, 0x01, 0x01, 0x80};
  EXPECT_EQ(pixquill::wbmp_read_bytes(image, wbmp.data(), wbmp.size()), ReadStatus::create_failed);
  EXPECT_EQ(image->pixels, nullptr);
  // The default owner is the heap's both ways (ASan and valgrind see a
  // mismatch).
  EXPECT_EQ(pixquill::Bitmap().allocator(), &pixquill::heap_allocate);
}

}  // namespace
