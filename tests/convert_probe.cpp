// The decoder's output for the oracle test (tests/pixconvert_oracle_test.py):
//   convert_probe FILE        writes "W H C\n" and the decoded 8-bit channels
//                             (C of them a pixel, rows top first) to standard
//                             output
//   convert_probe --grey FILE the same after the grey step (C is 1; alpha
//                             over white)
//   convert_probe --convert [--rotate N] [--ignore-orientation]
//                 [--fit WxH | --canvas WxH] [--dither NAME] [--threshold N]
//                 [--palette NAME] [--frame N] FILE
//                             writes the whole conversion's result as a
//                             raw PBM, through convert_read of the file;
//                             with --palette the two planes (black, then
//                             the colour) as two PBMs one after the other
// so that the test compares every decoded sample, every grey, and the
// library's options that no program takes yet, with Pillow's. Exit
// status 1 with the status's words on standard error when it does not
// decode.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "convert/src/internal.h"
#include "pixquill/formats.h"

namespace {

// The --convert form: the options, then convert_read, then a PBM.
int convert(int argc, char* argv[]) {
  using namespace pixquill;
  ConvertOptions options;
  options.max_side = CONVERT_MAX_SOURCE_SIDE;
  int at = 2;
  for (; at < argc - 1; ++at) {
    const std::string option = argv[at];
    const char* value = at + 1 < argc - 1 ? argv[at + 1] : "";
    if (option == "--ignore-orientation") {
      options.ignore_orientation = true;
      continue;
    }
    ++at;
    bool understood = true;
    if (option == "--rotate") {
      options.rotate = static_cast<std::int32_t>(std::atoi(value));
    } else if (option == "--frame") {
      options.frame = static_cast<std::int32_t>(std::atoi(value));
    } else if (option == "--threshold") {
      options.threshold = static_cast<std::int32_t>(std::atoi(value));
    } else if (option == "--palette") {
      understood = palette_from_name(value, &options.palette);
    } else if (option == "--dither") {
      understood = dither_from_name(value, &options.dither);
    } else if (option == "--fit" || option == "--canvas") {
      options.scale = option == "--fit" ? Scale::fit : Scale::canvas;
      understood = sides_from_text(value, &options.scale_width, &options.scale_height);
    } else {
      understood = false;
    }
    if (!understood) {
      std::fprintf(stderr, "convert_probe: %s %s?\n", option.c_str(), value);
      return 2;
    }
  }
  std::FILE* in = std::fopen(argv[argc - 1], "rb");
  if (in == nullptr) return 1;
  ConvertPlanes planes{};
  ConvertReport report{};
  const ConvertStatus status =
      options.palette == Palette::none
          ? convert_read(&planes.black, in, options, heap_allocate, heap_release, &report)
          : convert_planes_read(&planes, in, options, heap_allocate, heap_release, &report);
  std::fclose(in);
  if (status != ConvertStatus::ok) {
    char words[256];
    static_cast<void>(convert_message(status, report, options, words, sizeof words));
    std::fprintf(stderr, "%s\n", words);
    return 1;
  }
  for (MonoBitmap* image : {&planes.black, &planes.color}) {
    if (image->pixels == nullptr) continue;
    // P4: a set bit is black, where the record's is white.
    std::printf("P4\n%d %d\n", static_cast<int>(image->width), static_cast<int>(image->height));
    const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_row) * static_cast<std::size_t>(image->height);
    for (std::size_t i = 0; i < bytes; ++i) image->pixels[i] = static_cast<std::uint8_t>(~image->pixels[i]);
    std::fwrite(image->pixels, 1, bytes, stdout);
    heap_release(image->pixels);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  using namespace pixquill;
  using namespace pixquill::convert_internal;
  if (argc >= 3 && std::string(argv[1]) == "--convert") return convert(argc, argv);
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
  ConvertStatus status = ConvertStatus::ok;
  MonoBitmap bits{};
  if (header.format == SourceFormat::pbm) {
    // PBM is the formats module's: its bits as grey, a set (white) bit 255.
    const FormatReadStatus read = format_read_bytes(&bits, OneBitFormat::pbm, data.data(), data.size(),
                                                    heap_allocate, CONVERT_MAX_SOURCE_SIDE);
    status = read == FormatReadStatus::ok ? ConvertStatus::ok : ConvertStatus::corrupt;
    const std::size_t n = static_cast<std::size_t>(bits.width) * static_cast<std::size_t>(bits.height);
    picture.pixels = status == ConvertStatus::ok ? static_cast<std::uint8_t*>(heap.take(n == 0 ? 1 : n)) : nullptr;
    if (picture.pixels != nullptr) {
      for (std::int32_t y = 0; y < bits.height; ++y) {
        for (std::int32_t x = 0; x < bits.width; ++x) {
          const bool set = (bits.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(bits.bytes_per_row) + static_cast<std::size_t>(x / 8)] & BIT_MASKS[x % 8]) != 0;
          picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(bits.width) + static_cast<std::size_t>(x)] = set ? 255 : 0;
        }
      }
      picture.width = bits.width;
      picture.height = bits.height;
      picture.channels = 1;
    }
    if (bits.pixels != nullptr) heap_release(bits.pixels);
  } else {
    status = decode_whole(data.data(), data.size(), header.format, heap, &picture, &detail);
  }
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
