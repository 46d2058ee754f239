// The conversion: recognise, check the sides, decode, grey, scale, one bit,
// invert (the steps in <pixquill/convert.h>).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "internal.h"
#include "pixquill/formats.h"
#include "pixquill/picture.h"

namespace pixquill::convert_internal {

namespace {
// Each block from the caller's allocate carries its size in front, in a
// field as wide as the strictest alignment, so that what follows stays
// aligned for any type.
constexpr std::size_t BLOCK_HEADER = alignof(std::max_align_t) > 8 ? alignof(std::max_align_t) : 8;
constexpr std::size_t LARGEST_BLOCK =
    static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - BLOCK_HEADER;
}  // namespace

void WorkHeap::refuse(std::size_t size) {
  over_budget_ = true;
  const std::size_t asked = size > std::numeric_limits<std::size_t>::max() - in_use_
                                ? std::numeric_limits<std::size_t>::max()
                                : in_use_ + size;
  needed_ = std::max(needed_, asked);
}

void* WorkHeap::take(std::size_t size) {
  if (size > LARGEST_BLOCK || size > budget_ - in_use_) {
    refuse(size);
    return nullptr;
  }
  auto* block = static_cast<std::uint8_t*>(allocate_(static_cast<std::int32_t>(size + BLOCK_HEADER)));
  if (block == nullptr) {
    out_of_memory_ = true;
    return nullptr;
  }
  std::memcpy(block, &size, sizeof size);
  in_use_ += size;
  return block + BLOCK_HEADER;
}

void WorkHeap::give(void* block) {
  if (block == nullptr) return;
  auto* start = static_cast<std::uint8_t*>(block) - BLOCK_HEADER;
  std::size_t size = 0;
  std::memcpy(&size, start, sizeof size);
  in_use_ -= size;
  release_(start);
}

bool WorkHeap::charge(std::size_t size) {
  if (size > budget_ - in_use_) {
    refuse(size);
    return false;
  }
  in_use_ += size;
  return true;
}

// The caller's allocator has no resize: a new block, the bytes copied.
void* WorkHeap::resize(void* block, std::size_t size) {
  if (block == nullptr) return take(size);
  std::size_t old_size = 0;
  std::memcpy(&old_size, static_cast<std::uint8_t*>(block) - BLOCK_HEADER, sizeof old_size);
  void* moved = take(size);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, std::min(old_size, size));
  give(block);
  return moved;
}

}  // namespace pixquill::convert_internal

namespace pixquill {
namespace {

using convert_internal::Decoded;
using convert_internal::Header;
using convert_internal::WorkHeap;

// The most a stream may hold: one more byte must still fit the allocator's
// int32 count.
constexpr std::size_t LARGEST_STREAM = 0x7FFFFFFE;

bool options_sound(const ConvertOptions& o) {
  const auto side = [](std::int32_t v) { return v >= 1 && v <= CONVERT_MAX_SOURCE_SIDE; };
  if (o.scale != Scale::none && o.scale != Scale::fit && o.scale != Scale::size) return false;
  if (o.scale != Scale::none && !(side(o.scale_width) && side(o.scale_height))) return false;
  if (static_cast<int>(o.dither) < 0 || static_cast<int>(o.dither) > 4) return false;
  if (o.threshold < 0 || o.threshold > 255) return false;
  if (o.background != Background::white && o.background != Background::black) return false;
  if (!side(o.max_source_side)) return false;
  if (!side(o.max_side)) return false;
  return true;
}

OneBitFormat one_bit_format(SourceFormat format) {
  if (format == SourceFormat::xbm) return OneBitFormat::xbm;
  if (format == SourceFormat::c_header) return OneBitFormat::c_header;
  return OneBitFormat::micropython;
}

// The sides of an XBM, C header or MicroPython module, from a read that
// stops before allocating (a null allocator): the formats module checks
// the whole header first.
void format_sides(const std::uint8_t* data, std::size_t size, std::int32_t max_source_side,
                  Header* header) {
  MonoBitmap probe{};
  FormatDetails details{};
  const FormatReadStatus status = format_read_bytes(&probe, one_bit_format(header->format), data,
                                                    size, nullptr, max_source_side, &details);
  header->width = details.width;
  header->height = details.height;
  if (status == FormatReadStatus::no_memory || status == FormatReadStatus::bad_size) return;
  if (status == FormatReadStatus::truncated) {
    header->status = ConvertStatus::truncated;
  } else {
    header->status = ConvertStatus::corrupt;
    header->detail = status_words(status);
  }
}

// The sides of a text picture from its lines: the first line's length and
// the number of lines (the reader checks the rest).
void picture_sides(const std::uint8_t* data, std::size_t size, Header* header) {
  std::size_t at = size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
  std::size_t width = 0;
  while (at + width < size && data[at + width] != '\r' && data[at + width] != '\n') ++width;
  std::size_t lines = 0;
  for (std::size_t i = at; i < size; ++i) lines += data[i] == '\n' ? 1 : 0;
  if (size > 0 && data[size - 1] != '\n') ++lines;
  const auto clamp = [](std::size_t v) {
    return static_cast<std::int32_t>(std::min<std::size_t>(v, 0x7FFFFFFF));
  };
  header->width = clamp(width);
  header->height = clamp(lines);
}

// Recognises the source and checks what its header tells against the
// options; fills the report as it goes.
ConvertStatus examine(const std::uint8_t* data, std::size_t size, const ConvertOptions& options,
                      ConvertReport* report, Header* header) {
  *report = ConvertReport{SourceFormat::unknown, 0, 0, 0, 0, size, false, ""};
  if (!options_sound(options)) return ConvertStatus::bad_options;
  *header = convert_internal::sniff(data, size, options.max_source_side);
  if (header->format == SourceFormat::picture) picture_sides(data, size, header);
  if (header->format == SourceFormat::xbm || header->format == SourceFormat::c_header ||
      header->format == SourceFormat::micropython) {
    format_sides(data, size, options.max_source_side, header);
  }
  report->format = header->format;
  report->source_width = header->width;
  report->source_height = header->height;
  report->one_bit = header->one_bit;
  report->detail = header->detail;
  if (header->width > options.max_source_side || header->height > options.max_source_side) {
    return ConvertStatus::source_too_large;
  }
  if (header->status != ConvertStatus::ok) return header->status;
  convert_internal::result_sides(options, header->width, header->height, &report->width,
                                 &report->height);
  if (report->width > options.max_side || report->height > options.max_side) {
    return ConvertStatus::too_large;
  }
  return ConvertStatus::ok;
}

// What the decoder may take: far more than any sound picture of these
// sides needs (a 16-bit RGBA PNG, the largest case, about 20 bytes a
// pixel at its peak), and far less than what a bomb asks for.
std::size_t budget_of(const Header& header, std::size_t size) {
  const std::uint64_t pixels = static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height);
  const std::uint64_t budget = 24 * pixels + 2 * std::uint64_t{size} + (std::uint64_t{1} << 20);
  return budget > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                          : static_cast<std::size_t>(budget);
}

ConvertStatus heap_fault(const WorkHeap& heap) {
  return heap.over_budget() ? ConvertStatus::over_budget : ConvertStatus::no_memory;
}

// A one-bit source read into a MonoBitmap, as grey: set bits 255.
ConvertStatus bits_to_grey(const MonoBitmap& bits, WorkHeap& heap, Decoded* out) {
  const std::size_t w = static_cast<std::size_t>(bits.width);
  const std::size_t h = static_cast<std::size_t>(bits.height);
  auto* grey = static_cast<std::uint8_t*>(heap.take(w * h));
  if (grey == nullptr) return heap_fault(heap);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const bool set = (bits.pixels[y * static_cast<std::size_t>(bits.bytes_per_row) + x / 8] & BIT_MASKS[x % 8]) != 0;
      grey[y * w + x] = set ? 255 : 0;
    }
  }
  out->width = bits.width;
  out->height = bits.height;
  out->channels = 1;
  out->pixels = grey;
  return ConvertStatus::ok;
}

// Reads a one-bit source the image, picture and formats modules read.
ConvertStatus read_one_bit(const Header& header, const std::uint8_t* data, std::size_t size,
                           const ConvertOptions& options, AllocateFn allocate, MonoBitmap* bits,
                           const char** detail) {
  if (header.format == SourceFormat::wbmp) {
    const ReadStatus status = wbmp_read_bytes(bits, data, size, allocate, options.max_source_side);
    if (status == ReadStatus::ok) return ConvertStatus::ok;
    if (status == ReadStatus::truncated) return ConvertStatus::truncated;
    if (status == ReadStatus::create_failed) return ConvertStatus::no_memory;
    *detail = status_words(status);
    return ConvertStatus::corrupt;
  }
  if (header.format != SourceFormat::picture) {
    FormatDetails details{};
    const FormatReadStatus status = format_read_bytes(bits, one_bit_format(header.format), data,
                                                      size, allocate, options.max_source_side,
                                                      &details);
    if (status == FormatReadStatus::ok) return ConvertStatus::ok;
    if (status == FormatReadStatus::truncated) return ConvertStatus::truncated;
    if (status == FormatReadStatus::no_memory) return ConvertStatus::no_memory;
    *detail = status_words(status);
    return ConvertStatus::corrupt;
  }
  PictureFault fault{};
  const PictureStatus status = picture_read_bytes(bits, reinterpret_cast<const char*>(data), size,
                                                  allocate, &fault, options.max_source_side);
  if (status == PictureStatus::ok) return ConvertStatus::ok;
  if (status == PictureStatus::no_memory) return ConvertStatus::no_memory;
  *detail = status_words(status);
  return ConvertStatus::corrupt;
}

void clear(MonoBitmap* image) { *image = MonoBitmap{}; }

// The conversion once the header passed: the image is all zero on entry.
ConvertStatus run(MonoBitmap* image, const std::uint8_t* data, std::size_t size,
                  const ConvertOptions& options, AllocateFn allocate, ReleaseFn release,
                  const Header& header, ConvertReport* report) {
  const std::int32_t dw = report->width;
  const std::int32_t dh = report->height;
  const bool scaled = dw != header.width || dh != header.height;
  WorkHeap heap(allocate, release, budget_of(header, size));
  Decoded picture;
  ConvertStatus status = ConvertStatus::ok;
  const char* detail = "";
  switch (header.format) {
    case SourceFormat::wbmp:
    case SourceFormat::picture:
    case SourceFormat::xbm:
    case SourceFormat::c_header:
    case SourceFormat::micropython: {
      MonoBitmap bits{};
      status = read_one_bit(header, data, size, options, allocate, &bits, &detail);
      if (status == ConvertStatus::ok && !scaled) {
        // The bits as they are: the record takes over the block.
        *image = bits;
        convert_internal::clear_padding(image);
        if (options.invert) static_cast<void>(bitmap_invert(image));
        return ConvertStatus::ok;
      }
      if (status == ConvertStatus::ok) status = bits_to_grey(bits, heap, &picture);
      if (bits.pixels != nullptr) release(bits.pixels);
      break;
    }
    case SourceFormat::pbm:
    case SourceFormat::pgm:
    case SourceFormat::ppm:
    case SourceFormat::pam:
      status = convert_internal::decode_netpbm(data, size, heap, &picture, &detail);
      break;
    default:
      status = convert_internal::decode_whole(data, size, header.format, heap, &picture, &detail);
      break;
  }
  report->detail = detail;
  if (status != ConvertStatus::ok) {
    heap.give(picture.pixels);
    return status;
  }
  // The decoder agrees with the header walk, or the picture is refused.
  if (picture.width != header.width || picture.height != header.height) {
    heap.give(picture.pixels);
    report->detail = "the decoder found other sides than the header";
    return ConvertStatus::corrupt;
  }
  convert_internal::make_grey(&picture, options.background);
  std::uint8_t* grey = picture.pixels;
  if (scaled) {
    const std::size_t out_bytes = static_cast<std::size_t>(dw) * static_cast<std::size_t>(dh);
    auto* out = static_cast<std::uint8_t*>(heap.take(out_bytes));
    auto* row_sums = static_cast<std::uint64_t*>(heap.take(sizeof(std::uint64_t) * static_cast<std::size_t>(dw)));
    auto* column_sums = static_cast<std::uint32_t*>(heap.take(sizeof(std::uint32_t) * static_cast<std::size_t>(dw)));
    if (out != nullptr && row_sums != nullptr && column_sums != nullptr) {
      convert_internal::scale_grey(grey, header.width, header.height, out, dw, dh, row_sums, column_sums);
    }
    heap.give(column_sums);
    heap.give(row_sums);
    heap.give(grey);
    if (out == nullptr || row_sums == nullptr || column_sums == nullptr) {
      heap.give(out);
      return heap_fault(heap);
    }
    grey = out;
  }
  Dither dither = options.dither == Dither::automatic ? Dither::floyd_steinberg : options.dither;
  std::int32_t threshold = options.threshold;
  if (header.one_bit) {
    // Never dithered; unscaled, its grey is 0 and 255 only.
    dither = Dither::threshold;
    if (!scaled) threshold = 128;
  }
  int* errors = static_cast<int*>(heap.take(sizeof(int) * 3 * (static_cast<std::size_t>(dw) + 4)));
  if (errors == nullptr) {
    heap.give(grey);
    return heap_fault(heap);
  }
  if (bitmap_create(image, dw, dh, allocate) != CreateStatus::ok) {
    heap.give(errors);
    heap.give(grey);
    clear(image);
    return ConvertStatus::no_memory;
  }
  convert_internal::one_bit(grey, image, dither, threshold, errors);
  heap.give(errors);
  heap.give(grey);
  if (options.invert) static_cast<void>(bitmap_invert(image));
  return ConvertStatus::ok;
}

}  // namespace

ConvertStatus convert_peek(const std::uint8_t* data, std::size_t size,
                           const ConvertOptions& options, ConvertReport* report) {
  if (report == nullptr) return ConvertStatus::no_argument;
  if (data == nullptr && size > 0) {
    *report = ConvertReport{SourceFormat::unknown, 0, 0, 0, 0, size, false, ""};
    return ConvertStatus::no_argument;
  }
  Header header;
  return examine(data, size, options, report, &header);
}

ConvertStatus convert_bytes(MonoBitmap* image, const std::uint8_t* data, std::size_t size,
                            const ConvertOptions& options, AllocateFn allocate, ReleaseFn release,
                            ConvertReport* report) {
  ConvertReport own{};
  if (report == nullptr) report = &own;
  *report = ConvertReport{SourceFormat::unknown, 0, 0, 0, 0, size, false, ""};
  if (image == nullptr) return ConvertStatus::no_argument;
  clear(image);
  if ((data == nullptr && size > 0) || allocate == nullptr || release == nullptr) {
    return ConvertStatus::no_argument;
  }
  static const std::uint8_t nothing = 0;
  if (data == nullptr) data = &nothing;
  Header header;
  const ConvertStatus status = examine(data, size, options, report, &header);
  if (status != ConvertStatus::ok) return status;
  const ConvertStatus result = run(image, data, size, options, allocate, release, header, report);
  if (result != ConvertStatus::ok && image->pixels != nullptr) {
    static_cast<void>(bitmap_release(image, release));
  }
  if (result != ConvertStatus::ok) clear(image);
  return result;
}

ConvertStatus convert_read(MonoBitmap* image, std::FILE* stream, const ConvertOptions& options,
                           AllocateFn allocate, ReleaseFn release, ConvertReport* report,
                           std::size_t max_source_bytes) {
  ConvertReport own{};
  if (report == nullptr) report = &own;
  *report = ConvertReport{SourceFormat::unknown, 0, 0, 0, 0, 0, false, ""};
  if (image == nullptr) return ConvertStatus::no_argument;
  clear(image);
  if (stream == nullptr || allocate == nullptr || release == nullptr) return ConvertStatus::no_argument;
  // The whole stream into one block, doubled as it fills; the allocator
  // takes at most an int32 count.
  const std::size_t limit = std::min(max_source_bytes, LARGEST_STREAM);
  // A stream that can tell its length (a file) is read into one block of
  // that length and a byte, which shows the end; any other one into a
  // block doubled as it fills.
  std::size_t first = 64 * 1024;
  const long here = std::ftell(stream);
  if (here >= 0 && std::fseek(stream, 0, SEEK_END) == 0) {
    const long end = std::ftell(stream);
    if (std::fseek(stream, here, SEEK_SET) != 0) return ConvertStatus::read_failed;
    if (end >= here) first = std::min(static_cast<std::size_t>(end - here), limit) + 1;
  }
  std::size_t capacity = 0;
  std::size_t used = 0;
  std::uint8_t* block = nullptr;
  while (true) {
    if (used == capacity) {
      if (capacity > limit) break;
      const std::size_t grown = capacity == 0 ? first : std::min(2 * capacity, limit + 1);
      auto* bigger = static_cast<std::uint8_t*>(allocate(static_cast<std::int32_t>(grown)));
      if (bigger == nullptr) {
        if (block != nullptr) release(block);
        return ConvertStatus::no_memory;
      }
      if (used > 0) std::memcpy(bigger, block, used);
      if (block != nullptr) release(block);
      block = bigger;
      capacity = grown;
    }
    const std::size_t got = std::fread(block + used, 1, capacity - used, stream);
    used += got;
    if (got == 0 || used > limit) break;
  }
  report->source_size = used;
  if (std::ferror(stream) != 0) {
    release(block);
    return ConvertStatus::read_failed;
  }
  if (used > limit) {
    release(block);
    return ConvertStatus::source_too_long;
  }
  const ConvertStatus status = convert_bytes(image, block, used, options, allocate, release, report);
  release(block);
  return status;
}

}  // namespace pixquill
