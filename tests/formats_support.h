// What the tests of the formats module share: pictures of random pixels,
// every target the writers have, and writing and reading through both the
// memory and the stream forms, which must agree.
#ifndef PIXQUILL_TESTS_FORMATS_SUPPORT_H
#define PIXQUILL_TESTS_FORMATS_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <string_view>

#include "pixquill/formats.h"
#include "tests/test_support.h"

namespace pixquill {
// A format and a layout show as their names in GoogleTest's messages (the
// statuses show as their words, through test_support.h).
inline std::ostream& operator<<(std::ostream& os, OneBitFormat format) {
  return os << format_name(format);
}
inline std::ostream& operator<<(std::ostream& os, BitLayout layout) {
  return os << layout_name(layout);
}
}  // namespace pixquill

using pixquill::BitLayout;
using pixquill::FormatDetails;
using pixquill::FormatOptions;
using pixquill::FormatReadStatus;
using pixquill::FormatWriteStatus;
using pixquill::OneBitFormat;

// Every format and layout the writers have, named "pic" where a name counts.
inline constexpr FormatOptions kTargets[] = {
    {OneBitFormat::pbm, BitLayout::horizontal, nullptr},
    {OneBitFormat::plain_pbm, BitLayout::horizontal, nullptr},
    {OneBitFormat::xbm, BitLayout::horizontal, "pic"},
    {OneBitFormat::c_header, BitLayout::horizontal, "pic"},
    {OneBitFormat::c_header, BitLayout::vertical, "pic"},
    {OneBitFormat::c_header, BitLayout::horizontal_lsb, "pic"},
    {OneBitFormat::micropython, BitLayout::horizontal, "pic"},
    {OneBitFormat::micropython, BitLayout::vertical, "pic"},
    {OneBitFormat::micropython, BitLayout::horizontal_lsb, nullptr},
    {OneBitFormat::lvgl, BitLayout::horizontal, "pic"},
};

inline std::string target_name(const FormatOptions& options) {
  std::string name = pixquill::format_name(options.format);
  if (options.format == OneBitFormat::c_header || options.format == OneBitFormat::micropython) {
    name += std::string(" ") + pixquill::layout_name(options.layout);
  }
  return name;
}

// A width x height picture of random pixels from `seed`, padding bits 0.
inline pixquill::Bitmap random_picture(std::int32_t width, std::int32_t height,
                                       std::uint32_t seed) {
  pixquill::Bitmap image = bitmap_of(width, height);
  std::mt19937 bits(seed);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      EXPECT_EQ(pixquill::bitmap_set_pixel(image.get(), x, y, static_cast<int>(bits() & 1u)),
                pixquill::SetPixelStatus::ok);
    }
  }
  return image;
}

// The file `options` make of `image`. Every use checks the three forms:
// format_size counts the bytes, format_write_bytes fills exactly that many
// (not one more), format_write_block and format_write (to a stream) give
// the same bytes.
inline std::string written(const pixquill::MonoBitmap& image, const FormatOptions& options) {
  const std::size_t size = pixquill::format_size(&image, options);
  EXPECT_GT(size, 0u);
  std::string text(size + 1, '\x7F');
  EXPECT_EQ(pixquill::format_write_bytes(&image, options, reinterpret_cast<std::uint8_t*>(text.data()),
                                         size),
            FormatWriteStatus::ok);
  EXPECT_EQ(text.back(), '\x7F') << "a byte past format_size was written";
  text.pop_back();

  std::uint8_t* block = nullptr;
  std::size_t block_size = 0;
  EXPECT_EQ(pixquill::format_write_block(&image, options, pixquill::heap_allocate, &block,
                                         &block_size),
            FormatWriteStatus::ok);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), block_size), text);
  pixquill::heap_release(block);

  ByteStream stream;
  EXPECT_EQ(pixquill::format_write(&image, options, stream.file), FormatWriteStatus::ok);
  const Bytes streamed = stream.bytes();
  EXPECT_EQ(std::string(streamed.begin(), streamed.end()), text);
  return text;
}

// The file `options` make of `frames`: format_frames_size counts the
// bytes, format_write_frames_bytes fills them, and format_write_frames
// writes the same to a stream.
inline std::string frames_written(const pixquill::MonoFrames& frames, const FormatOptions& options) {
  std::string text(pixquill::format_frames_size(&frames, options), '\0');
  EXPECT_GT(text.size(), 0u);
  EXPECT_EQ(pixquill::format_write_frames_bytes(&frames, options,
                                                reinterpret_cast<std::uint8_t*>(text.data()), text.size()),
            FormatWriteStatus::ok);
  ByteStream stream;
  EXPECT_EQ(pixquill::format_write_frames(&frames, options, stream.file), FormatWriteStatus::ok);
  const Bytes streamed = stream.bytes();
  EXPECT_EQ(std::string(streamed.begin(), streamed.end()), text);
  return text;
}

// What a reader made of some bytes.
struct ReadBack {
  FormatReadStatus status;
  pixquill::Bitmap image;
  FormatDetails details;
};

inline bool same_details(const FormatDetails& a, const FormatDetails& b) {
  return a.format == b.format && a.layout == b.layout && a.width == b.width &&
         a.height == b.height && a.offset == b.offset && a.line == b.line;
}

// `bytes` read as `format` from memory. Every use checks that the stream
// form answers the same: status, details, record and pixels.
inline ReadBack read_back(OneBitFormat format, std::string_view bytes,
                          std::int32_t max_side = pixquill::WBMP_MAX_SIDE) {
  ReadBack memory{};
  memory.status = pixquill::format_read_bytes(
      memory.image.record(), format, reinterpret_cast<const std::uint8_t*>(bytes.data()),
      bytes.size(), pixquill::heap_allocate, max_side, &memory.details);

  ByteStream stream(bytes_of(bytes));
  pixquill::Bitmap from_stream;
  FormatDetails stream_details{};
  EXPECT_EQ(pixquill::format_read(from_stream.record(), format, stream.file,
                                  pixquill::heap_allocate, max_side, &stream_details),
            memory.status);
  EXPECT_TRUE(same_details(stream_details, memory.details));
  EXPECT_EQ(from_stream->width, memory.image->width);
  EXPECT_EQ(from_stream->height, memory.image->height);
  EXPECT_EQ(pixels_of(*from_stream.get()), pixels_of(*memory.image.get()));
  return memory;
}

// What the sides alone of some bytes are.
struct Peek {
  FormatReadStatus status;
  pixquill::Sides sides;
  FormatDetails details;
};

// format_read_sides_bytes of `bytes`. Every use checks that the stream
// form answers the same, and leaves the stream where the details say.
inline Peek peek(OneBitFormat format, std::string_view bytes) {
  Peek memory{};
  memory.status = pixquill::format_read_sides_bytes(
      &memory.sides, format, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
      pixquill::WBMP_MAX_SIDE, &memory.details);
  ByteStream stream(bytes_of(bytes));
  pixquill::Sides sides{};
  FormatDetails details{};
  EXPECT_EQ(pixquill::format_read_sides(&sides, format, stream.file, pixquill::WBMP_MAX_SIDE,
                                        &details),
            memory.status);
  EXPECT_EQ(sides.width, memory.sides.width);
  EXPECT_EQ(sides.height, memory.sides.height);
  EXPECT_TRUE(same_details(details, memory.details));
  EXPECT_EQ(static_cast<std::size_t>(std::ftell(stream.file)), memory.details.offset);
  return memory;
}

#endif  // PIXQUILL_TESTS_FORMATS_SUPPORT_H
