// Fuzz target: reading a text picture from any bytes.
//
// Whatever the input, picture_read answers a status and never crashes. It
// agrees with a plain byte-at-a-time reading on the status and on where the
// fault is; an accepted picture, drawn again by render_text_picture, is the
// input with its byte-order mark dropped, every line end made LF and the
// last line ended; and a refusal always has its message.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/picture.h"
#include "app/render.h"
#include "fuzz/fuzz_support.h"
#include "pixquill/image.h"
#include "tests/heap_image.h"
#include "tests/bytes.h"
#include "tests/picture_reference.h"

using pixquill::bitmap_release;
using pixquill::MonoBitmap;
using pixquill::WBMP_MAX_SIDE;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const MemoryStream stream(Bytes(data, data + size));
  MonoBitmap image{};
  PictureFault fault{};
  const int status = picture_read(&image, stream.file, heap_allocate, &fault);
  const ReferenceReading expected =
      picture_reference(std::string(reinterpret_cast<const char*>(data), size));

  FUZZ_CHECK(status == expected.status);
  if (status == PICTURE_LOADED) {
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
    render_text_picture(&image, drawn.file());
    FUZZ_CHECK(drawn.take() == expected.picture);
  } else {
    FUZZ_CHECK(fault.line == expected.fault.line);
    FUZZ_CHECK(fault.column == expected.fault.column);
    FUZZ_CHECK(fault.byte == expected.fault.byte);
    FUZZ_CHECK(fault.width == expected.fault.width);
    std::FILE* sink = std::fopen("/dev/null", "w");
    FUZZ_CHECK(sink != nullptr);
    FUZZ_CHECK(picture_report(sink, "fuzz.txt", status, fault));
    std::fclose(sink);
  }
  release_pixels(&image);
  return 0;
}
