// The decode-alone figure of bench/pixconvert_compare.sh:
//   pixconvert_decode FILE [WxH]
// reads FILE through the convert module's decoder as convert_read does
// (a 64 KiB buffer, the call's working heap), asking it for rows of at
// least W x H when given (JPEG's DCT scaling), and does nothing with the
// rows. Prints "W H C ROWS" of what it delivered; exit 1 on a fault.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "convert/src/internal.h"

int main(int argc, char* argv[]) {
  using namespace pixquill;
  using namespace pixquill::convert_internal;
  if (argc != 2 && argc != 3) {
    std::fputs("usage: pixconvert_decode FILE [WxH]\n", stderr);
    return 2;
  }
  std::int32_t want_width = 0;
  std::int32_t want_height = 0;
  if (argc == 3 && !sides_from_text(argv[2], &want_width, &want_height)) return 2;
  std::FILE* stream = std::fopen(argv[1], "rb");
  if (stream == nullptr) return 1;
  WorkHeap heap(heap_allocate, heap_release, CONVERT_MAX_MEMORY);
  constexpr std::size_t buffer_size = std::size_t{1} << 16;
  auto* buffer = static_cast<std::uint8_t*>(heap.take(buffer_size));
  int answer = 1;
  if (buffer != nullptr) {
    Input input(stream, buffer, buffer_size, CONVERT_MAX_SOURCE_BYTES);
    const std::uint8_t* head = nullptr;
    const SourceFormat format = recognise(head, input.peek(&head, buffer_size));
    Decoder* decoder = make_decoder(format, input, heap);
    SourceInfo info;
    ConvertStatus status = decoder != nullptr ? decoder->open(&info) : ConvertStatus::no_memory;
    std::int32_t width = info.width;
    std::int32_t height = info.height;
    if (status == ConvertStatus::ok && want_width > 0) decoder->reduce(want_width, want_height, &width, &height);
    auto* row = status == ConvertStatus::ok
                    ? static_cast<std::uint8_t*>(heap.take(static_cast<std::size_t>(width) * static_cast<std::size_t>(info.channels)))
                    : nullptr;
    std::int32_t rows = 0;
    while (row != nullptr && status == ConvertStatus::ok && rows < height) {
      status = decoder->row(row);
      if (status == ConvertStatus::ok) ++rows;
    }
    if (status == ConvertStatus::ok && row != nullptr) status = decoder->finish();
    heap.give(row);
    heap.destroy(decoder);
    heap.give(buffer);
    if (status == ConvertStatus::ok && row != nullptr) {
      std::printf("%d %d %d %d\n", static_cast<int>(width), static_cast<int>(height), info.channels,
                  static_cast<int>(rows));
      answer = 0;
    } else {
      std::fprintf(stderr, "pixconvert_decode: %s\n", status_words(status));
    }
  }
  std::fclose(stream);
  return answer;
}
