// Fuzz target: the library decoders' glue (convert/src/decode_jpeg.cpp,
// decode_png.cpp, decode_gif.cpp) on any bytes that start as a JPEG, PNG
// or GIF does: what we hand libjpeg-turbo, libspng and giflib (their
// input, memory, errors) and what we make of what they hand back (rows,
// palettes, canvases, CMYK), and a GIF's frames composed one by one.
//
// Whatever the input: open, reduce, row and finish answer the decoder
// statuses only (never read_failed or source_too_long from memory, and
// only within the limit from a stream); corrupt and unsupported say why,
// ok says nothing; an opened picture has sides of at least 1, 1 to 4
// channels and an orientation of 1 to 8; reduce never grows the sides;
// each row fills exactly its bytes (a guard after it stays); a GIF's
// frames answer the same statuses, each canvas readable whole; and every
// block taken from the WorkHeap is back once the decoder is ended. The
// input's length picks the budget, the reduce request, and memory or a
// stream.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "convert/src/decode_gif.h"
#include "convert/src/internal.h"
#include "fuzz/fuzz_support.h"

namespace {

using pixquill::ConvertStatus;
using namespace pixquill::convert_internal;

constexpr std::uint8_t GUARD = 0xA5;
constexpr std::size_t GUARD_BYTES = 64;
// Rows beyond these are not asked for, to keep a run short.
constexpr std::size_t MOST_ROW_BYTES = std::size_t{1} << 16;
constexpr std::int32_t MOST_ROWS = 256;

bool decoder_status(ConvertStatus s) {
  return s == ConvertStatus::ok || s == ConvertStatus::truncated || s == ConvertStatus::corrupt ||
         s == ConvertStatus::unsupported || s == ConvertStatus::over_budget || s == ConvertStatus::no_memory;
}

// The status's words: static text for corrupt and unsupported, none for ok.
void check_answer(ConvertStatus status, const Decoder& decoder, bool from_stream) {
  if (from_stream && status == ConvertStatus::source_too_long) return;
  FUZZ_CHECK(decoder_status(status));
  FUZZ_CHECK(decoder.detail() != nullptr);
  if (status == ConvertStatus::corrupt || status == ConvertStatus::unsupported) {
    FUZZ_CHECK(decoder.detail()[0] != '\0');
  }
}

void run(const std::uint8_t* data, std::size_t size, Input& input, WorkHeap& heap, bool from_stream) {
  Decoder* decoder = nullptr;
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8) {
    decoder = make_jpeg_decoder(input, heap);
  } else if (size >= 8 && std::memcmp(data, "\x89PNG", 4) == 0) {
    decoder = make_png_decoder(input, heap);
  } else {
    decoder = make_gif_decoder(input, heap);
  }
  if (decoder == nullptr) return;
  SourceInfo info;
  ConvertStatus status = decoder->open(&info);
  check_answer(status, *decoder, from_stream);
  if (status == ConvertStatus::ok) {
    FUZZ_CHECK(info.width >= 1 && info.height >= 1);
    FUZZ_CHECK(info.channels >= 1 && info.channels <= 4);
    FUZZ_CHECK(info.orientation >= 1 && info.orientation <= 8);
    std::int32_t width = info.width;
    std::int32_t height = info.height;
    if (size % 3 != 0) {
      const std::int32_t want = size % 3 == 1 ? 16 : 3;
      decoder->reduce(want, want, &width, &height);
      FUZZ_CHECK(width >= 1 && width <= info.width && height >= 1 && height <= info.height);
    }
    const std::size_t row_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(info.channels);
    if (row_bytes <= MOST_ROW_BYTES) {
      std::vector<std::uint8_t> row(row_bytes + GUARD_BYTES, GUARD);
      const std::int32_t rows = height < MOST_ROWS ? height : MOST_ROWS;
      for (std::int32_t y = 0; y < rows && status == ConvertStatus::ok; ++y) {
        status = decoder->row(row.data());
        check_answer(status, *decoder, from_stream);
        for (std::size_t i = row_bytes; i < row.size(); ++i) FUZZ_CHECK(row[i] == GUARD);
      }
      if (status == ConvertStatus::ok && rows == height) check_answer(decoder->finish(), *decoder, from_stream);
    }
  }
  heap.destroy(decoder);
}

// A GIF's frames, the first 64 of a canvas of at most 2^20 pixels.
void run_frames(const std::uint8_t* data, std::size_t size, WorkHeap& heap) {
  Input input(data, size);
  GifFrames* frames = make_gif_frames(input, heap);
  if (frames == nullptr) return;
  std::int32_t width = 0;
  std::int32_t height = 0;
  ConvertStatus status = frames->open(&width, &height);
  FUZZ_CHECK(decoder_status(status));
  if (status == ConvertStatus::ok) {
    FUZZ_CHECK(width >= 1 && height >= 1);
    if (static_cast<std::size_t>(width) * static_cast<std::size_t>(height) <= (std::size_t{1} << 20)) {
      bool done = false;
      for (int n = 0; n < 64 && !done && status == ConvertStatus::ok; ++n) {
        std::int32_t duration = 0;
        status = frames->next(&done, &duration);
        FUZZ_CHECK(decoder_status(status));
        FUZZ_CHECK(duration >= -1);
        if (status == ConvertStatus::ok && !done) {
          unsigned sum = 0;
          const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
          for (std::size_t i = 0; i < bytes; ++i) sum += frames->canvas()[i];
          static_cast<void>(sum);
        }
      }
    }
  }
  heap.destroy(frames);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bool jpeg = size >= 3 && data[0] == 0xFF && data[1] == 0xD8;
  const bool png = size >= 8 && std::memcmp(data, "\x89PNG", 4) == 0;
  const bool gif = size >= 6 && std::memcmp(data, "GIF8", 4) == 0;
  if (!jpeg && !png && !gif) return 0;
  // Budgets from a few hundred bytes (every refusal path) to 64 MiB.
  const std::size_t budget = (size / 7) % 4 == 0 ? 300 + size % 50000 : std::size_t{64} << 20;
  WorkHeap heap(pixquill::heap_allocate, pixquill::heap_release, budget);
  if ((size / 2) % 2 == 0) {
    Input input(data, size);
    run(data, size, input, heap, false);
  } else {
    MemoryStream stream(std::vector<std::uint8_t>(data, data + size));
    std::vector<std::uint8_t> buffer(4096);
    Input input(stream.file, buffer.data(), buffer.size(), size);
    run(data, size, input, heap, true);
  }
  FUZZ_CHECK(heap.in_use() == 0);
  if (gif) {
    run_frames(data, size, heap);
    FUZZ_CHECK(heap.in_use() == 0);
  }
  return 0;
}
