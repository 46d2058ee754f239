// Fuzz target: the formats module's readers on any bytes.
//
// The same bytes go to each reader (PBM, XBM, C header, MicroPython module,
// LVGL image) from memory and from a stream: both answer the same status,
// the same details and the same picture, and every status has its words;
// the sides alone (format_read_sides_bytes) answer as the reader does up
// to its block, and ok with the reader's sides where it took one. An
// accepted picture is sound (sides within the limit, the record's sizes
// agreeing, padding bits 0), and written again in its format and layout it
// reads back as the same picture. format_sniff answers one of its values
// and never reads past the bytes. The frames readers (PBM, the C header,
// the module) answer a status with words, and frames they read are sound
// and read back the same once written again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "pixquill/formats.h"
#include "pixquill/image.h"
#include "tests/heap_image.h"

using pixquill::BitLayout;
using pixquill::FormatDetails;
using pixquill::FormatReadStatus;
using pixquill::MonoBitmap;
using pixquill::OneBitFormat;

namespace {

// Small enough that a fuzzer's input claiming the largest sides costs little.
constexpr std::int32_t kMaxSide = 300;
constexpr std::int32_t kMaxFrames = 64;

bool same_pixels(const MonoBitmap& a, const MonoBitmap& b) {
  if (a.width != b.width || a.height != b.height || a.byte_count != b.byte_count) return false;
  if (a.pixels == nullptr || b.pixels == nullptr) return a.pixels == b.pixels;
  return std::memcmp(a.pixels, b.pixels, static_cast<std::size_t>(a.byte_count)) == 0;
}

void check_sound(const MonoBitmap& image) {
  FUZZ_CHECK(image.width >= 1 && image.width <= kMaxSide);
  FUZZ_CHECK(image.height >= 1 && image.height <= kMaxSide);
  FUZZ_CHECK(image.bytes_per_row == (image.width + 7) / 8);
  FUZZ_CHECK(image.byte_count == image.bytes_per_row * image.height);
  FUZZ_CHECK(image.pixels != nullptr);
  if (image.width % 8 != 0) {
    const auto padding = static_cast<std::uint8_t>(0xFF >> (image.width % 8));
    for (std::int32_t y = 0; y < image.height; ++y) {
      FUZZ_CHECK((image.pixels[(y + 1) * image.bytes_per_row - 1] & padding) == 0);
    }
  }
}

// Writes `image` as `format` in `layout` and reads it back.
void check_round_trip(const MonoBitmap& image, OneBitFormat format, BitLayout layout) {
  const pixquill::FormatOptions options{format, layout, "fuzz"};
  const std::size_t size = pixquill::format_size(&image, options);
  FUZZ_CHECK(size > 0);
  std::vector<std::uint8_t> text(size);
  FUZZ_CHECK(pixquill::format_write_bytes(&image, options, text.data(), text.size()) ==
             pixquill::FormatWriteStatus::ok);
  FUZZ_CHECK(pixquill::format_sniff(text.data(), text.size()) == format);
  MonoBitmap again{};
  FormatDetails details{};
  FUZZ_CHECK(pixquill::format_read_bytes(&again, format, text.data(), text.size(),
                                         heap_allocate, kMaxSide,
                                         &details) == FormatReadStatus::ok);
  FUZZ_CHECK(same_pixels(image, again));
  FUZZ_CHECK(details.layout == layout);
  release_pixels(&again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const OneBitFormat sniffed = pixquill::format_sniff(data, size);
  FUZZ_CHECK(static_cast<int>(sniffed) >= 0 &&
             static_cast<int>(sniffed) <= static_cast<int>(OneBitFormat::lvgl));

  for (const OneBitFormat format : {OneBitFormat::pbm, OneBitFormat::xbm, OneBitFormat::c_header,
                                    OneBitFormat::micropython, OneBitFormat::lvgl}) {
    MonoBitmap image{};
    FormatDetails details{};
    const FormatReadStatus status = pixquill::format_read_bytes(&image, format, data, size,
                                                                heap_allocate, kMaxSide, &details);
    FUZZ_CHECK(std::strcmp(pixquill::status_words(status), "unknown status") != 0);

    const MemoryStream stream(std::vector<std::uint8_t>(data, data + size));
    MonoBitmap streamed{};
    FormatDetails stream_details{};
    FUZZ_CHECK(pixquill::format_read(&streamed, format, stream.file, heap_allocate, kMaxSide,
                                     &stream_details) == status);
    FUZZ_CHECK(stream_details.format == details.format && stream_details.layout == details.layout);
    FUZZ_CHECK(stream_details.width == details.width && stream_details.height == details.height);
    FUZZ_CHECK(stream_details.offset == details.offset && stream_details.line == details.line);
    FUZZ_CHECK(details.offset <= size);
    FUZZ_CHECK(same_pixels(image, streamed));
    release_pixels(&streamed);

    pixquill::Sides sides{};
    const FormatReadStatus peeked =
        pixquill::format_read_sides_bytes(&sides, format, data, size, kMaxSide);
    FUZZ_CHECK(peeked == (image.pixels != nullptr ? FormatReadStatus::ok : status));
    if (image.pixels != nullptr) FUZZ_CHECK(sides.width == image.width && sides.height == image.height);

    if (status == FormatReadStatus::ok) {
      check_sound(image);
      const bool laid_out = format == OneBitFormat::c_header || format == OneBitFormat::micropython;
      FUZZ_CHECK(laid_out || details.layout == BitLayout::horizontal);
      // PBM written as the kind it was read as.
      check_round_trip(image, format == OneBitFormat::pbm ? details.format : format, details.layout);
    }
    release_pixels(&image);
  }

  // The frames readers: a status with words; frames read are sound and
  // read back the same once written again.
  for (const OneBitFormat format : {OneBitFormat::pbm, OneBitFormat::c_header, OneBitFormat::micropython}) {
    pixquill::MonoFrames frames{};
    const FormatReadStatus status = pixquill::format_read_frames_bytes(
        &frames, format, data, size, heap_allocate, kMaxSide, kMaxFrames);
    FUZZ_CHECK(std::strcmp(pixquill::status_words(status), "unknown status") != 0);
    if (status == FormatReadStatus::ok) {
      FUZZ_CHECK(frames.count >= 1 && frames.count <= kMaxFrames);
      for (std::int32_t f = 0; f < frames.count; ++f) check_sound(pixquill::frames_at(&frames, f));
      const pixquill::FormatOptions options{format, BitLayout::horizontal, "fuzz"};
      std::vector<std::uint8_t> text(pixquill::format_frames_size(&frames, options));
      FUZZ_CHECK(pixquill::format_write_frames_bytes(&frames, options, text.data(), text.size()) ==
                 pixquill::FormatWriteStatus::ok);
      pixquill::MonoFrames again{};
      FUZZ_CHECK(pixquill::format_read_frames_bytes(&again, format, text.data(), text.size(),
                                                    heap_allocate, kMaxSide, kMaxFrames) ==
                 FormatReadStatus::ok);
      FUZZ_CHECK(again.count == frames.count &&
                 std::memcmp(again.pixels, frames.pixels,
                             static_cast<std::size_t>(frames.count) *
                                 static_cast<std::size_t>(frames.frame_bytes)) == 0);
      static_cast<void>(pixquill::frames_release(&again, heap_release));
    }
    static_cast<void>(pixquill::frames_release(&frames, heap_release));
  }
  return 0;
}
