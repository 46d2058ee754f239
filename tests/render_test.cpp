// The text picture drawn from a record in memory, into a stream
// (picture_write, and the 1.1 render_text_picture) or a buffer
// (picture_write_bytes): every pixel one character, the padding bits of
// each row's last byte never shown; records both writers refuse alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pixquill/picture.h"
#include "tests/test_support.h"

namespace {

// A width x height record over `pixels` (no pixel data when it is empty).
pixquill::MonoBitmap record_over(std::int32_t width, std::int32_t height, Bytes& pixels) {
  const std::int32_t bytes_per_row = (width + 7) / 8;
  return {width, height, bytes_per_row, bytes_per_row * height,
          pixels.empty() ? nullptr : pixels.data()};
}

// What picture_write writes for a width x height record over `pixels`;
// every use also checks that picture_write_bytes writes the same.
std::string render(std::int32_t width, std::int32_t height, Bytes pixels) {
  const pixquill::MonoBitmap image = record_over(width, height, pixels);
  ByteStream out;
  EXPECT_EQ(pixquill::picture_write(&image, out.file), pixquill::WriteStatus::ok);
  const Bytes text = out.bytes();
  std::string buffer(pixquill::picture_size(&image), '?');
  EXPECT_TRUE(pixquill::picture_write_bytes(&image, buffer.data(), buffer.size()));
  EXPECT_EQ(bytes_of(buffer), text);
  return std::string(text.begin(), text.end());
}

struct RenderCase {
  const char* what;
  std::int32_t width;
  std::int32_t height;
  Bytes pixels;
  std::string expected;
};

TEST(PictureWrite, Cases) {
  const std::vector<RenderCase> cases = {
      // A lone pixel is the byte's top bit.
      {"1x1 set", 1, 1, {0x80}, ".\n"},
      // The seven padding bits are set and must not show.
      {"1x1 clear, padding set", 1, 1, {0x7F}, "#\n"},
      // One whole byte, most significant bit leftmost.
      {"8x1", 8, 1, {0xA5}, ".#.##.#.\n"},
      // Pixel 8 is bit 0x80 of the row's second byte.
      {"9x2", 9, 2, {0xFF, 0x00, 0x00, 0x80}, "........#\n########.\n"},
      // The second byte's seven padding bits are set.
      {"9x1 padding set", 9, 1, {0x00, 0x7F}, "#########\n"},
      // Three bytes a row: each row starts at its own byte, not after the
      // last pixel of the row above.
      {"17x2",
       17,
       2,
       {0x80, 0x01, 0xFF, 0x7F, 0xFE, 0x00},
       ".##############..\n#..............##\n"},
      // Narrower than a byte with padding of both values.
      {"3x2", 3, 2, {0xBF, 0x5F}, ".#.\n#.#\n"},
  };
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(render(c.width, c.height, c.pixels), c.expected);
  }
}

// Row b of an 8 x 256 image is the byte b: all 256 bytes drawn, compared
// with the bits taken by shifting.
TEST(PictureWrite, EveryByteValue) {
  Bytes pixels;
  std::string expected;
  for (unsigned b = 0; b < 256; ++b) {
    pixels.push_back(static_cast<std::uint8_t>(b));
    for (int shift = 7; shift >= 0; --shift) {
      expected += ((b >> shift) & 1) != 0 ? pixquill::PICTURE_SET : pixquill::PICTURE_CLEAR;
    }
    expected += '\n';
  }
  EXPECT_EQ(render(8, 256, pixels), expected);
}

// The statuses as wbmp_write answers them: the refusals write nothing.
TEST(PictureWrite, AnswersEachStatus) {
  Bytes pixels{0x80};
  const pixquill::MonoBitmap image = record_over(1, 1, pixels);
  const pixquill::MonoBitmap no_pixels{1, 1, 1, 1, nullptr};
  ByteStream out;
  EXPECT_EQ(pixquill::picture_write(nullptr, out.file), pixquill::WriteStatus::no_image);
  EXPECT_EQ(pixquill::picture_write(&no_pixels, out.file), pixquill::WriteStatus::no_pixels);
  EXPECT_EQ(pixquill::picture_write(&image, nullptr), pixquill::WriteStatus::no_stream);
  EXPECT_EQ(out.bytes(), Bytes{});
  // /dev/full takes the characters into the buffer and fails them at the
  // flush (Wine reaches it through drive Z:); a stream open for reading
  // only fails every put at once.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(pixquill::picture_write(&image, full), pixquill::WriteStatus::stream_failed);
  std::fclose(full);
  ReadOnlyStream read_only({0x00});
  EXPECT_EQ(pixquill::picture_write(&image, read_only.file), pixquill::WriteStatus::stream_failed);
  EXPECT_EQ(pixquill::picture_write(&image, out.file), pixquill::WriteStatus::ok);
  EXPECT_EQ(out.bytes(), bytes_of(".\n"));
}

TEST(PictureWriteBytes, RefusesTooSmallABufferTouchingNothing) {
  Bytes pixels{0xA5, 0xFF, 0x00, 0x80};
  const pixquill::MonoBitmap image = record_over(9, 2, pixels);
  const std::string drawn_text = ".#.##.#..\n########.\n";
  ASSERT_EQ(pixquill::picture_size(&image), drawn_text.size());
  std::string buffer(drawn_text.size() + 1, '?');
  ASSERT_TRUE(pixquill::picture_write_bytes(&image, buffer.data(), drawn_text.size()));
  EXPECT_EQ(buffer, drawn_text + "?");
  std::string small(drawn_text.size() - 1, '?');
  EXPECT_FALSE(pixquill::picture_write_bytes(&image, small.data(), small.size()));
  EXPECT_EQ(small, std::string(drawn_text.size() - 1, '?'));
  EXPECT_FALSE(pixquill::picture_write_bytes(&image, nullptr, drawn_text.size()));
  EXPECT_EQ(pixquill::picture_size(nullptr), 0u);
}

// Both writers refuse what neither can draw: a record without pixel data,
// and one whose sizes are not those of its sides (its block would be read
// past its end). Nothing is written.
TEST(PictureWrite, BothWritersRefuseARecordWithoutPixelsOrWithBadSizes) {
  const pixquill::MonoBitmap no_pixels{3, 2, 1, 2, nullptr};
  std::string buffer(64, '?');
  EXPECT_FALSE(pixquill::picture_write_bytes(&no_pixels, buffer.data(), buffer.size()));
  EXPECT_EQ(buffer, std::string(64, '?'));
  for (const BadSizes& c : kBadSizes) {
    SCOPED_TRACE(c.what);
    Bytes pixels{0x80, 0x40, 0x00, 0x00};
    const pixquill::MonoBitmap image = bad_record(c, pixels);
    ByteStream out;
    EXPECT_EQ(pixquill::picture_write(&image, out.file), pixquill::WriteStatus::bad_sizes);
    EXPECT_EQ(pixquill::picture_write(&image, nullptr), pixquill::WriteStatus::no_stream);
    EXPECT_EQ(out.bytes(), Bytes{});
    EXPECT_FALSE(pixquill::picture_write_bytes(&image, buffer.data(), buffer.size()));
    EXPECT_EQ(buffer, std::string(64, '?'));
  }
}

// The owner's overloads draw the record it holds.
TEST(PictureWrite, FromAnOwner) {
  const pixquill::Bitmap image = bitmap_of(3, 2, {0xBF, 0x5F});
  ByteStream out;
  EXPECT_EQ(pixquill::picture_write(image, out.file), pixquill::WriteStatus::ok);
  EXPECT_EQ(out.bytes(), bytes_of(".#.\n#.#\n"));
  std::string buffer(pixquill::picture_size(image), '?');
  EXPECT_TRUE(pixquill::picture_write_bytes(image, buffer.data(), buffer.size()));
  EXPECT_EQ(buffer, ".#.\n#.#\n");
}

// The 1.1 writer, kept for its callers, draws as before: a record without
// pixel data as clear pixels; a null image or stream, which crashed it,
// now writes nothing, and so does a pixel block with bad sizes, which it
// read past.
TEST(RenderTextPicture, KeepsThe11Behaviour) {
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
  Bytes pixels{0xBF, 0x5F};
  const pixquill::MonoBitmap image = record_over(3, 2, pixels);
  const pixquill::MonoBitmap no_pixels{3, 2, 1, 2, nullptr};
  ByteStream out;
  pixquill::render_text_picture(&image, out.file);
  pixquill::render_text_picture(&no_pixels, out.file);
  pixquill::render_text_picture(nullptr, out.file);
  pixquill::render_text_picture(&image, nullptr);
  Bytes bad_pixels(4, 0x00);
  const pixquill::MonoBitmap bad = bad_record(kBadSizes[0], bad_pixels);
  pixquill::render_text_picture(&bad, out.file);
  EXPECT_EQ(out.bytes(), bytes_of(".#.\n#.#\n###\n###\n"));
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
}

}  // namespace
