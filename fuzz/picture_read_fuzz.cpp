// Fuzz target: reading a text picture from any bytes.
//
// Whatever the input, picture_read answers a status and never crashes. It
// agrees with a plain byte-at-a-time reading on the status and on where the
// fault is, and so does picture_read_bytes over the same bytes in memory; an
// accepted picture, drawn again by picture_write and by
// picture_write_bytes, is the input with its byte-order mark dropped, every
// line end made LF and the last line ended; a refusal always has its
// words; and picture_read_sides_bytes answers the same status and fault,
// with the picture's sides.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "pixquill/image.h"
#include "pixquill/picture.h"
#include "tests/bytes.h"
#include "tests/heap_image.h"
#include "tests/picture_reference.h"

using pixquill::bitmap_release;
using pixquill::MonoBitmap;
using pixquill::WBMP_MAX_SIDE;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const MemoryStream stream(Bytes(data, data + size));
  MonoBitmap image{};
  pixquill::PictureFault fault{};
  const pixquill::PictureStatus status =
      pixquill::picture_read(&image, stream.file, heap_allocate, &fault);
  const std::string text(reinterpret_cast<const char*>(data), size);
  const ReferenceReading expected = picture_reference(text);
  FUZZ_CHECK(status == expected.status);

  MonoBitmap from_memory{};
  pixquill::PictureFault memory_fault{};
  FUZZ_CHECK(pixquill::picture_read_bytes(&from_memory, text.data(), text.size(), heap_allocate,
                                          &memory_fault) == status);
  FUZZ_CHECK(memory_fault.line == fault.line && memory_fault.column == fault.column);
  if (status == pixquill::PictureStatus::ok) {
    std::string written(pixquill::picture_size(&from_memory), '\0');
    FUZZ_CHECK(pixquill::picture_write_bytes(&from_memory, written.data(), written.size()));
    FUZZ_CHECK(written == expected.picture);
  }
  release_pixels(&from_memory);

  pixquill::Sides sides{};
  pixquill::PictureFault sides_fault{};
  FUZZ_CHECK(pixquill::picture_read_sides_bytes(&sides, text.data(), text.size(), &sides_fault) ==
             status);
  FUZZ_CHECK(sides_fault.line == fault.line && sides_fault.column == fault.column);
  FUZZ_CHECK(sides.width == (status == pixquill::PictureStatus::ok ? image.width : 0));
  FUZZ_CHECK(sides.height == (status == pixquill::PictureStatus::ok ? image.height : 0));

  if (status == pixquill::PictureStatus::ok) {
    FUZZ_CHECK(image.width >= 1 && image.width <= WBMP_MAX_SIDE);
    FUZZ_CHECK(image.height >= 1 && image.height <= WBMP_MAX_SIDE);
    FUZZ_CHECK(image.bytes_per_row == (image.width + 7) / 8);
    FUZZ_CHECK(image.byte_count == image.bytes_per_row * image.height);
    // Padding bits are 0.
    if (image.width % 8 != 0) {
      const auto padding = static_cast<std::uint8_t>(0xFF >> (image.width % 8));
      for (std::int32_t y = 0; y < image.height; ++y) {
        FUZZ_CHECK((image.pixels[(y + 1) * image.bytes_per_row - 1] & padding) == 0);
      }
    }
    WriteStream drawn;
    FUZZ_CHECK(pixquill::picture_write(&image, drawn.file()) == pixquill::WriteStatus::ok);
    FUZZ_CHECK(drawn.take() == expected.picture);
  } else {
    FUZZ_CHECK(fault.line == expected.fault.line);
    FUZZ_CHECK(fault.column == expected.fault.column);
    FUZZ_CHECK(fault.byte == expected.fault.byte);
    FUZZ_CHECK(fault.width == expected.fault.width);
    FUZZ_CHECK(!bad_picture_message("fuzz.txt", status, fault).empty());
  }
  release_pixels(&image);
  return 0;
}
