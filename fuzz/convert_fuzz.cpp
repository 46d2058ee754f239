// Fuzz target: the whole conversion (recognition, header walks, stb_image,
// netpbm, the one-bit readers, grey, scaling, one bit) on any bytes.
//
// Whatever the input, convert_bytes answers one of its statuses; on ok the
// record holds a block of exactly its sides' bytes within max_side, on any
// other answer nothing; convert_peek answers the same as far as the header
// tells; every working block the call took from the allocator is given back
// before it answers (the counting allocator below holds it to that). The
// options come from the input's length, so that every method and both
// kinds of scaling are reached. convert_frames_bytes answers as the peek
// does where it refuses, leaves nothing on failure, and on ok holds
// report.frames frames (at most the limit), the first equal to
// convert_bytes's picture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "pixquill/convert.h"

namespace {

// Blocks given and not yet taken back. One input at a time runs, on one
// thread: a plain counter is enough.
long live_blocks = 0;

void* counting_allocate(std::int32_t byte_count) {
  if (byte_count <= 0) return nullptr;
  void* block = std::malloc(static_cast<std::size_t>(byte_count));
  if (block != nullptr) ++live_blocks;
  return block;
}

void counting_release(void* block) {
  if (block == nullptr) return;
  --live_blocks;
  std::free(block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pixquill::ConvertStatus;
  pixquill::ConvertOptions options;
  // Sources up to 2048 on a side keep a run within the fuzzer's memory.
  options.max_source_side = 2048;
  options.max_side = 512;
  options.dither = static_cast<pixquill::Dither>(size % 5);
  options.invert = (size / 5) % 2 == 1;
  options.background = (size / 10) % 2 == 1 ? pixquill::Background::black : pixquill::Background::white;
  switch ((size / 20) % 3) {
    case 1:
      options.scale = pixquill::Scale::fit;
      options.scale_width = 37;
      options.scale_height = 23;
      break;
    case 2:
      options.scale = pixquill::Scale::size;
      options.scale_width = 13;
      options.scale_height = 40;
      break;
    default:
      break;
  }

  pixquill::ConvertReport peeked{};
  const ConvertStatus peek = pixquill::convert_peek(data, size, options, &peeked);
  pixquill::MonoBitmap image{};
  pixquill::ConvertReport report{};
  const ConvertStatus status = pixquill::convert_bytes(&image, data, size, options, counting_allocate,
                                                       counting_release, &report);
  FUZZ_CHECK(static_cast<int>(status) >= 0 && static_cast<int>(status) <= 12);
  FUZZ_CHECK(report.detail != nullptr);
  FUZZ_CHECK((status == ConvertStatus::ok) == (report.frames >= 1));

  constexpr std::int32_t MOST_FRAMES = 64;
  pixquill::MonoFrames frames{};
  pixquill::ConvertReport all{};
  const ConvertStatus every = pixquill::convert_frames_bytes(&frames, data, size, options, counting_allocate,
                                                             counting_release, &all, MOST_FRAMES);
  FUZZ_CHECK(static_cast<int>(every) >= 0 && static_cast<int>(every) <= 14 && every != ConvertStatus::no_such_frame);
  FUZZ_CHECK(all.detail != nullptr);
  if (peek != ConvertStatus::ok) FUZZ_CHECK(every == peek);
  if (every == ConvertStatus::too_many_frames) FUZZ_CHECK(all.frames == MOST_FRAMES);
  if (every == ConvertStatus::ok) {
    FUZZ_CHECK(status == ConvertStatus::ok);
    FUZZ_CHECK(frames.count == all.frames && frames.count >= 1 && frames.count <= MOST_FRAMES);
    FUZZ_CHECK(frames.pixels != nullptr && frames.delays_ms != nullptr);
    const pixquill::MonoBitmap first = pixquill::frames_at(&frames, 0);
    FUZZ_CHECK(first.width == image.width && first.height == image.height);
    FUZZ_CHECK(std::memcmp(first.pixels, image.pixels, static_cast<std::size_t>(image.byte_count)) == 0);
    for (std::int32_t i = 0; i < frames.count; ++i) FUZZ_CHECK(frames.delays_ms[i] >= 0);
    FUZZ_CHECK(live_blocks == 2);
    counting_release(frames.pixels);
  } else {
    FUZZ_CHECK(frames.pixels == nullptr && frames.count == 0);
  }
  // The header's answer comes first: where the peek refuses, so does the call.
  if (peek != ConvertStatus::ok) FUZZ_CHECK(status == peek);
  if (status == ConvertStatus::ok) {
    FUZZ_CHECK(peek == ConvertStatus::ok);
    FUZZ_CHECK(image.width == report.width && image.height == report.height);
    FUZZ_CHECK(image.width == peeked.width && image.height == peeked.height);
    FUZZ_CHECK(image.width >= 1 && image.width <= options.max_side);
    FUZZ_CHECK(image.height >= 1 && image.height <= options.max_side);
    FUZZ_CHECK(image.bytes_per_row == (image.width + 7) / 8);
    FUZZ_CHECK(image.byte_count == image.bytes_per_row * image.height);
    FUZZ_CHECK(image.pixels != nullptr);
    FUZZ_CHECK(live_blocks == 1);
    // Every byte of the block is readable (the sanitizers watch).
    unsigned sum = 0;
    for (std::int32_t i = 0; i < image.byte_count; ++i) sum += image.pixels[i];
    static_cast<void>(sum);
    counting_release(image.pixels);
  } else {
    FUZZ_CHECK(image.pixels == nullptr && image.width == 0 && image.height == 0);
  }
  FUZZ_CHECK(live_blocks == 0);
  return 0;
}
