// The conversion: recognise, check the sides, decode, grey, scale, one bit,
// invert (the steps in <pixquill/convert.h>).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "decode_gif.h"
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

namespace pixquill::convert_internal {

namespace {

// Frame N of a GIF: the frames before it composed and passed over at open,
// then its canvas's rows.
class GifFrameDecoder final : public FrameDecoder {
 public:
  using FrameDecoder::FrameDecoder;
  ~GifFrameDecoder() override { heap_.destroy(sequence_); }

  ConvertStatus open(SourceInfo* info) override {
    sequence_ = make_gif_frames(input_, heap_);
    if (sequence_ == nullptr) return heap_fault();
    ConvertStatus status = sequence_->open(&width_, &height_);
    for (std::int32_t n = 1; status == ConvertStatus::ok && n <= frame_; ++n) {
      bool done = false;
      std::int32_t duration = 0;
      status = sequence_->next(&done, &duration);
      if (status == ConvertStatus::ok && done) return no_frame(n - 1);
    }
    detail_ = sequence_->detail();
    info->width = width_;
    info->height = height_;
    info->channels = 4;
    return status;
  }

  ConvertStatus row(std::uint8_t* out) override {
    const std::size_t bytes = 4 * static_cast<std::size_t>(width_);
    std::memcpy(out, sequence_->canvas() + static_cast<std::size_t>(next_++) * bytes, bytes);
    return ConvertStatus::ok;
  }

 private:
  GifFrames* sequence_ = nullptr;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t next_ = 0;
};

}  // namespace

Decoder* make_gif_frame_decoder(Input& input, WorkHeap& heap, std::int32_t frame,
                                std::int32_t* frames) {
  return heap.make<GifFrameDecoder>(input, heap, frame, frames);
}

Decoder* make_decoder(SourceFormat format, Input& input, WorkHeap& heap) {
  switch (format) {
    case SourceFormat::png: return make_png_decoder(input, heap);
    case SourceFormat::jpeg: return make_jpeg_decoder(input, heap);
    case SourceFormat::gif: return make_gif_decoder(input, heap);
    case SourceFormat::bmp: return make_bmp_decoder(input, heap);
    default: return make_netpbm_decoder(input, heap);
  }
}

}  // namespace pixquill::convert_internal

namespace pixquill {
namespace {

using convert_internal::Decoder;
using convert_internal::Header;
using convert_internal::Input;
using convert_internal::Plan;
using convert_internal::SourceInfo;
using convert_internal::WorkHeap;

// The buffer a stream is read through: it also holds what recognising the
// source and a netpbm header look at.
constexpr std::size_t STREAM_BUFFER = std::size_t{1} << 16;

// The least budget a call may have: the stream's buffer and a few rows.
constexpr std::size_t LEAST_MEMORY = std::size_t{1} << 20;

// The options, for a call that makes one picture (planes false) or a
// palette's two planes.
bool options_sound(const ConvertOptions& o, bool planes) {
  const auto side = [](std::int32_t v) { return v >= 1 && v <= CONVERT_MAX_SOURCE_SIDE; };
  if (o.scale != Scale::none && o.scale != Scale::fit && o.scale != Scale::size &&
      o.scale != Scale::canvas) {
    return false;
  }
  if (o.scale != Scale::none && !(side(o.scale_width) && side(o.scale_height))) return false;
  if (static_cast<int>(o.dither) < 0 || static_cast<int>(o.dither) > 4) return false;
  if (o.threshold < 0 || o.threshold > 255) return false;
  if (o.background != Background::white && o.background != Background::black) return false;
  if (!side(o.max_source_side)) return false;
  if (!side(o.max_side)) return false;
  if (o.rotate != 0 && o.rotate != 90 && o.rotate != 180 && o.rotate != 270) return false;
  if (o.max_memory < LEAST_MEMORY) return false;
  if (o.frame < 1) return false;
  if (planes) {
    return (o.palette == Palette::black_white_red || o.palette == Palette::black_white_yellow) &&
           (o.dither == Dither::automatic || o.dither == Dither::floyd_steinberg ||
            o.dither == Dither::threshold);
  }
  return o.palette == Palette::none;
}

bool one_bit_family(SourceFormat format) {
  return format == SourceFormat::wbmp || format == SourceFormat::picture ||
         format == SourceFormat::pbm ||
         format == SourceFormat::xbm || format == SourceFormat::c_header ||
         format == SourceFormat::micropython;
}

OneBitFormat one_bit_format(SourceFormat format) {
  if (format == SourceFormat::pbm) return OneBitFormat::pbm;  // either kind
  if (format == SourceFormat::xbm) return OneBitFormat::xbm;
  if (format == SourceFormat::c_header) return OneBitFormat::c_header;
  return OneBitFormat::micropython;
}

// The sides of a PBM, XBM, C header or MicroPython module, from a read
// that stops before allocating (a null allocator): the formats module
// checks the whole header first.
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

// The sides of a text picture, from the picture module's read of the whole
// text that keeps no row.
void picture_sides(const std::uint8_t* data, std::size_t size, std::int32_t max_source_side,
                   Header* header) {
  Sides sides{};
  PictureFault fault{};
  const PictureStatus status = picture_read_sides_bytes(&sides, reinterpret_cast<const char*>(data),
                                                        size, &fault, max_source_side);
  header->width = sides.width;
  header->height = sides.height;
  if (status != PictureStatus::ok) {
    header->status = ConvertStatus::corrupt;
    header->detail = status_words(status);
  }
}

// The sides of a WBMP, from the image module's header read. Sides beyond
// the limit stand as they are, to be refused for what they are.
void wbmp_sides(const std::uint8_t* data, std::size_t size, Header* header) {
  Sides sides{};
  const ReadStatus status = wbmp_read_sides_bytes(&sides, data, size, CONVERT_MAX_SOURCE_SIDE);
  header->width = sides.width;
  header->height = sides.height;
  const bool beyond = sides.width > CONVERT_MAX_SOURCE_SIDE || sides.height > CONVERT_MAX_SOURCE_SIDE;
  if (status != ReadStatus::ok && !beyond) {
    header->status = ConvertStatus::corrupt;
    header->detail = status_words(status);
  }
}

ConvertReport empty_report(std::size_t size) {
  return ConvertReport{SourceFormat::unknown, 0, 0, 0, 0, size, false, "", 0, 0};
}

// The sides against the limits and the options: the plan, or the fault.
ConvertStatus plan_sides(const ConvertOptions& options, std::int32_t width, std::int32_t height,
                         int orientation, ConvertReport* report, Plan* plan) {
  report->source_width = width;
  report->source_height = height;
  if (width > options.max_source_side || height > options.max_source_side) {
    return ConvertStatus::source_too_large;
  }
  *plan = convert_internal::plan_of(options, width, height, orientation);
  report->width = plan->width;
  report->height = plan->height;
  if (plan->width > options.max_side || plan->height > options.max_side) return ConvertStatus::too_large;
  return ConvertStatus::ok;
}

// Recognises the source and checks what its header tells against the
// options, decoding no pixel; fills the report as it goes.
ConvertStatus examine(const std::uint8_t* data, std::size_t size, const ConvertOptions& options,
                      ConvertReport* report, Header* header, Plan* plan) {
  *report = empty_report(size);
  if (!options_sound(options, options.palette != Palette::none)) return ConvertStatus::bad_options;
  *header = convert_internal::sniff(data, size);
  // The one-bit formats' headers are their modules' to read.
  if (header->format == SourceFormat::wbmp) wbmp_sides(data, size, header);
  if (header->format == SourceFormat::picture) picture_sides(data, size, options.max_source_side, header);
  if (header->format == SourceFormat::pbm || header->format == SourceFormat::xbm ||
      header->format == SourceFormat::c_header || header->format == SourceFormat::micropython) {
    format_sides(data, size, options.max_source_side, header);
  }
  report->format = header->format;
  report->one_bit = header->one_bit;
  report->detail = header->detail;
  report->source_width = header->width;
  report->source_height = header->height;
  if (header->width > options.max_source_side || header->height > options.max_source_side) {
    return ConvertStatus::source_too_large;
  }
  if (header->status != ConvertStatus::ok) return header->status;
  return plan_sides(options, header->width, header->height, header->orientation, report, plan);
}

ConvertStatus heap_fault(const WorkHeap& heap) {
  return heap.over_budget() ? ConvertStatus::over_budget : ConvertStatus::no_memory;
}

// Reads a one-bit source the image, picture and formats modules read.
ConvertStatus read_one_bit(SourceFormat format, const std::uint8_t* data, std::size_t size,
                           const ConvertOptions& options, AllocateFn allocate, MonoBitmap* bits,
                           const char** detail) {
  if (format == SourceFormat::wbmp) {
    const ReadStatus status = wbmp_read_bytes(bits, data, size, allocate, options.max_source_side);
    if (status == ReadStatus::ok) return ConvertStatus::ok;
    if (status == ReadStatus::truncated) return ConvertStatus::truncated;
    if (status == ReadStatus::create_failed) return ConvertStatus::no_memory;
    *detail = status_words(status);
    return ConvertStatus::corrupt;
  }
  if (format != SourceFormat::picture) {
    FormatDetails details{};
    const FormatReadStatus status = format_read_bytes(bits, one_bit_format(format), data, size,
                                                      allocate, options.max_source_side, &details);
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

// The rows of a one-bit picture already read, as grey: set bits 255.
class BitsDecoder final : public Decoder {
 public:
  explicit BitsDecoder(const MonoBitmap& bits) : bits_(bits) {}
  ConvertStatus open(SourceInfo* info) override {
    info->width = bits_.width;
    info->height = bits_.height;
    info->channels = 1;
    info->one_bit = true;
    return ConvertStatus::ok;
  }
  ConvertStatus row(std::uint8_t* out) override {
    const std::uint8_t* row = bits_.pixels + static_cast<std::size_t>(next_++) * static_cast<std::size_t>(bits_.bytes_per_row);
    for (std::int32_t x = 0; x < bits_.width; ++x) out[x] = (row[x / 8] & BIT_MASKS[x % 8]) != 0 ? 255 : 0;
    return ConvertStatus::ok;
  }

 private:
  const MonoBitmap& bits_;
  std::int32_t next_ = 0;
};

void clear(MonoBitmap* image) { *image = MonoBitmap{}; }

// A one-bit source: read whole (these formats are as small as their
// pixels), then kept as it is or put through the rows.
ConvertStatus convert_one_bit(MonoBitmap* image, MonoBitmap* color, Input& input,
                              const ConvertOptions& options, AllocateFn allocate, ReleaseFn release,
                              WorkHeap& heap, ConvertReport* report) {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::uint8_t* owned = nullptr;
  ConvertStatus status = convert_internal::read_whole(input, heap, &data, &size, &owned);
  report->source_size =
      input.memory() != nullptr ? input.memory_size() : static_cast<std::size_t>(input.offset());
  if (status != ConvertStatus::ok) return status;
  Header header;
  Plan plan;
  status = examine(data, size, options, report, &header, &plan);
  MonoBitmap bits{};
  if (status == ConvertStatus::ok) {
    const char* detail = "";
    status = read_one_bit(header.format, data, size, options, allocate, &bits, &detail);
    report->detail = detail;
  }
  heap.give(owned);
  if (status != ConvertStatus::ok) {
    // A read that failed after taking its block leaves it in the record.
    if (bits.pixels != nullptr) release(bits.pixels);
    return status;
  }
  if (color == nullptr && plan.turn.identity() && plan.width == header.width &&
      plan.height == header.height) {
    // The bits as they are: the record takes over the block.
    *image = bits;
    convert_internal::clear_padding(image);
    if (options.invert) static_cast<void>(bitmap_invert(image));
    return ConvertStatus::ok;
  }
  BitsDecoder decoder(bits);
  SourceInfo info;
  static_cast<void>(decoder.open(&info));
  status = convert_internal::run_rows(decoder, info, plan, options, heap, allocate, image, color);
  static_cast<void>(bitmap_release(&bits, release));
  return status;
}

// The whole conversion from `input`; the image (and color, for a
// palette's planes) is all zero on entry.
ConvertStatus convert_input(MonoBitmap* image, MonoBitmap* color, Input& input,
                            const ConvertOptions& options, AllocateFn allocate, ReleaseFn release,
                            WorkHeap& heap, ConvertReport* report) {
  if (!options_sound(options, color != nullptr)) return ConvertStatus::bad_options;
  const std::uint8_t* head = nullptr;
  const std::size_t seen = input.peek(&head, STREAM_BUFFER);
  if (input.failed()) return ConvertStatus::read_failed;
  const SourceFormat format = convert_internal::recognise(head, seen);
  report->format = format;
  if (format == SourceFormat::unknown) {
    if (input.over_limit()) return ConvertStatus::source_too_long;
    return ConvertStatus::not_a_picture;
  }
  const bool several = format == SourceFormat::gif || format == SourceFormat::pgm ||
                       format == SourceFormat::ppm || format == SourceFormat::pam;
  if (options.frame > 1 && !several) {
    report->frames = 1;
    return ConvertStatus::no_such_frame;
  }
  if (one_bit_family(format)) {
    return convert_one_bit(image, color, input, options, allocate, release, heap, report);
  }
  Decoder* decoder =
      options.frame == 1 ? convert_internal::make_decoder(format, input, heap)
      : format == SourceFormat::gif
          ? convert_internal::make_gif_frame_decoder(input, heap, options.frame, &report->frames)
          : convert_internal::make_netpbm_decoder(input, heap, options.frame, &report->frames);
  if (decoder == nullptr) return heap_fault(heap);
  SourceInfo info;
  ConvertStatus status = decoder->open(&info);
  report->one_bit = info.one_bit;
  Plan plan;
  const ConvertStatus sides = plan_sides(options, info.width, info.height, info.orientation, report, &plan);
  // Sides beyond the limit are refused for what they are, before what
  // the rest of the source says.
  if (status == ConvertStatus::ok || sides == ConvertStatus::source_too_large) status = sides;
  if (status == ConvertStatus::ok) {
    status = convert_internal::run_rows(*decoder, info, plan, options, heap, allocate, image, color);
  }
  report->detail = decoder->detail();
  heap.destroy(decoder);
  return status;
}

// What every call does around the conversion: the report's last figures,
// the image released on failure.
ConvertStatus finish(ConvertStatus status, MonoBitmap* image, MonoBitmap* color,
                     const Input& input, const WorkHeap& heap, ReleaseFn release,
                     ConvertReport* report) {
  if (input.memory() == nullptr) {
    // Counted in 64 bits: a stream of up to the source limit fits a size_t.
    report->source_size = static_cast<std::size_t>(input.offset());
    if (status == ConvertStatus::source_too_long) report->source_size += 1;
  }
  if (status == ConvertStatus::over_budget) report->memory_needed = heap.needed();
  for (MonoBitmap* picture : {image, color}) {
    if (picture == nullptr || status == ConvertStatus::ok) continue;
    if (picture->pixels != nullptr) static_cast<void>(bitmap_release(picture, release));
    clear(picture);
  }
  return status;
}

// convert_bytes and convert_planes_bytes.
ConvertStatus from_bytes(MonoBitmap* image, MonoBitmap* color, const std::uint8_t* data,
                         std::size_t size, const ConvertOptions& options, AllocateFn allocate,
                         ReleaseFn release, ConvertReport* report) {
  static const std::uint8_t nothing = 0;
  if (data == nullptr) data = &nothing;
  // The header's answer first, as convert_peek gives it: a source that
  // breaks its format in two places (an IHDR of a bad colour type and a
  // bad CRC) is refused for the same fault by both calls.
  Header header;
  Plan plan;
  const ConvertStatus examined = examine(data, size, options, report, &header, &plan);
  if (examined != ConvertStatus::ok) return examined;
  *report = empty_report(size);
  Input input(data, size);
  WorkHeap heap(allocate, release, options.max_memory);
  const ConvertStatus status = convert_input(image, color, input, options, allocate, release, heap, report);
  return finish(status, image, color, input, heap, release, report);
}

// convert_read and convert_planes_read.
ConvertStatus from_stream(MonoBitmap* image, MonoBitmap* color, std::FILE* stream,
                          const ConvertOptions& options, AllocateFn allocate, ReleaseFn release,
                          ConvertReport* report, std::size_t max_source_bytes) {
  if (!options_sound(options, color != nullptr)) return ConvertStatus::bad_options;
  WorkHeap heap(allocate, release, options.max_memory);
  auto* buffer = static_cast<std::uint8_t*>(heap.take(STREAM_BUFFER));
  if (buffer == nullptr) return ConvertStatus::no_memory;
  ConvertStatus status = ConvertStatus::ok;
  {
    Input input(stream, buffer, STREAM_BUFFER, max_source_bytes);
    status = convert_input(image, color, input, options, allocate, release, heap, report);
    status = finish(status, image, color, input, heap, release, report);
  }
  heap.give(buffer);
  return status;
}

}  // namespace

ConvertStatus convert_peek(const std::uint8_t* data, std::size_t size,
                           const ConvertOptions& options, ConvertReport* report) {
  if (report == nullptr) return ConvertStatus::no_argument;
  if (data == nullptr && size > 0) {
    *report = empty_report(size);
    return ConvertStatus::no_argument;
  }
  static const std::uint8_t nothing = 0;
  if (data == nullptr) data = &nothing;
  Header header;
  Plan plan;
  return examine(data, size, options, report, &header, &plan);
}

ConvertStatus convert_bytes(MonoBitmap* image, const std::uint8_t* data, std::size_t size,
                            const ConvertOptions& options, AllocateFn allocate, ReleaseFn release,
                            ConvertReport* report) {
  ConvertReport own{};
  if (report == nullptr) report = &own;
  *report = empty_report(size);
  if (image == nullptr) return ConvertStatus::no_argument;
  clear(image);
  if ((data == nullptr && size > 0) || allocate == nullptr || release == nullptr) {
    return ConvertStatus::no_argument;
  }
  return from_bytes(image, nullptr, data, size, options, allocate, release, report);
}

ConvertStatus convert_planes_bytes(ConvertPlanes* planes, const std::uint8_t* data, std::size_t size,
                                   const ConvertOptions& options, AllocateFn allocate,
                                   ReleaseFn release, ConvertReport* report) {
  ConvertReport own{};
  if (report == nullptr) report = &own;
  *report = empty_report(size);
  if (planes == nullptr) return ConvertStatus::no_argument;
  clear(&planes->black);
  clear(&planes->color);
  if ((data == nullptr && size > 0) || allocate == nullptr || release == nullptr) {
    return ConvertStatus::no_argument;
  }
  return from_bytes(&planes->black, &planes->color, data, size, options, allocate, release, report);
}

ConvertStatus convert_read(MonoBitmap* image, std::FILE* stream, const ConvertOptions& options,
                           AllocateFn allocate, ReleaseFn release, ConvertReport* report,
                           std::size_t max_source_bytes) {
  ConvertReport own{};
  if (report == nullptr) report = &own;
  *report = empty_report(0);
  if (image == nullptr) return ConvertStatus::no_argument;
  clear(image);
  if (stream == nullptr || allocate == nullptr || release == nullptr) return ConvertStatus::no_argument;
  return from_stream(image, nullptr, stream, options, allocate, release, report, max_source_bytes);
}

ConvertStatus convert_planes_read(ConvertPlanes* planes, std::FILE* stream,
                                  const ConvertOptions& options, AllocateFn allocate,
                                  ReleaseFn release, ConvertReport* report,
                                  std::size_t max_source_bytes) {
  ConvertReport own{};
  if (report == nullptr) report = &own;
  *report = empty_report(0);
  if (planes == nullptr) return ConvertStatus::no_argument;
  clear(&planes->black);
  clear(&planes->color);
  if (stream == nullptr || allocate == nullptr || release == nullptr) return ConvertStatus::no_argument;
  return from_stream(&planes->black, &planes->color, stream, options, allocate, release, report,
                     max_source_bytes);
}

}  // namespace pixquill
