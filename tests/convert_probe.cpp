// The decoder's output for the oracle test (tests/pixconvert_oracle_test.py):
//   convert_probe FILE        writes "W H C\n" and the decoded 8-bit channels
//                             (C of them a pixel, rows top first) to standard
//                             output
//   convert_probe --grey FILE the same after the grey step (C is 1; alpha
//                             over white)
// so that the test compares every decoded sample, and every grey, with
// Pillow's. Exit
// status 1 with the status's words on standard error when it does not
// decode.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "convert/src/internal.h"

int main(int argc, char* argv[]) {
  using namespace pixquill;
  using namespace pixquill::convert_internal;
  const bool grey = argc == 3 && std::string(argv[1]) == "--grey";
  if (argc != 2 && !grey) {
    std::fputs("usage: convert_probe [--grey] FILE\n", stderr);
    return 2;
  }
  std::FILE* in = std::fopen(argv[argc - 1], "rb");
  if (in == nullptr) return 1;
  std::vector<std::uint8_t> data;
  for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) data.push_back(static_cast<std::uint8_t>(c));
  std::fclose(in);
  const Header header = sniff(data.data(), data.size());
  if (header.status != ConvertStatus::ok) {
    std::fprintf(stderr, "%s\n", status_words(header.status));
    return 1;
  }
  WorkHeap heap(heap_allocate, heap_release, std::size_t{1} << 31);
  Decoded picture;
  const char* detail = "";
  const ConvertStatus status =
      decode_whole(data.data(), data.size(), header.format, heap, &picture, &detail);
  if (status != ConvertStatus::ok) {
    std::fprintf(stderr, "%s: %s\n", status_words(status), detail);
    return 1;
  }
  if (grey) {
    // Row by row, in place: each grey row is no longer than its pixels.
    const std::size_t row_bytes = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.channels);
    for (std::int32_t y = 0; y < picture.height; ++y) {
      grey_row(picture.pixels + static_cast<std::size_t>(y) * row_bytes, picture.channels, picture.width,
               Background::white, picture.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width));
    }
    picture.channels = 1;
  }
  std::printf("%d %d %d\n", static_cast<int>(picture.width), static_cast<int>(picture.height), picture.channels);
  const std::size_t n = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) *
                        static_cast<std::size_t>(picture.channels);
  std::fwrite(picture.pixels, 1, n, stdout);
  heap.give(picture.pixels);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
