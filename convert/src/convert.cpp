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
// then its canvas's rows; next_frame composes the one after it, for a
// call that takes every frame.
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
      status = next_frame(&done);
      if (status == ConvertStatus::ok && done) return no_frame(n - 1);
    }
    detail_ = sequence_->detail();
    info->width = width_;
    info->height = height_;
    info->channels = 4;
    return status;
  }

  // The next frame composed (*done true after the last), its rows read
  // again from the top.
  ConvertStatus next_frame(bool* done) {
    next_ = 0;
    const ConvertStatus status = sequence_->next(done, &duration_ms_);
    detail_ = sequence_->detail();
    return status;
  }

  // Pillow's info.get('duration', 0) of the frame composed last: 0 for a
  // frame without a graphic control extension (Pillow drops the previous
  // frame's duration then).
  std::int32_t duration_ms() const { return duration_ms_ < 0 ? 0 : duration_ms_; }

  ConvertStatus row(std::uint8_t* out) override {
    const std::size_t bytes = 4 * static_cast<std::size_t>(width_);
    std::memcpy(out, sequence_->canvas() + static_cast<std::size_t>(next_++) * bytes, bytes);
    return ConvertStatus::ok;
  }

  ConvertStatus count(std::int32_t* frames) override {
    std::int32_t more = 0;
    const ConvertStatus status = count_gif_frames(input_, &more);
    if (status == ConvertStatus::ok) *frames = frame_ + more;
    return status;
  }

 private:
  GifFrames* sequence_ = nullptr;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t next_ = 0;
  std::int32_t duration_ms_ = 0;
};

}  // namespace

Decoder* make_gif_frame_decoder(Input& input, WorkHeap& heap, std::int32_t frame,
                                std::int32_t* frames) {
  return heap.make<GifFrameDecoder>(input, heap, frame, frames);
}

namespace {

// The GIF sequence for a call that takes every frame: frame 1 composed at
// open.
GifFrameDecoder* make_gif_sequence(Input& input, WorkHeap& heap) {
  return heap.make<GifFrameDecoder>(input, heap, 1, nullptr);
}

}  // namespace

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
  FormatReadStatus status = FormatReadStatus::not_format;
  if (header->format == SourceFormat::c_header || header->format == SourceFormat::micropython) {
    // A header or module of frames, else one of a picture.
    MonoFrames frames{};
    status = format_read_frames_bytes(&frames, one_bit_format(header->format), data, size, nullptr,
                                      max_source_side, INT32_MAX, &details);
  }
  if (status == FormatReadStatus::not_format) {
    status = format_read_bytes(&probe, one_bit_format(header->format), data, size, nullptr,
                               max_source_side, &details);
  }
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

// A formats module's read as a status (detail set for corrupt).
ConvertStatus from_format_status(FormatReadStatus status, const char** detail) {
  if (status == FormatReadStatus::ok) return ConvertStatus::ok;
  if (status == FormatReadStatus::truncated) return ConvertStatus::truncated;
  if (status == FormatReadStatus::no_memory) return ConvertStatus::no_memory;
  *detail = status_words(status);
  return ConvertStatus::corrupt;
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
    return from_format_status(format_read_bytes(bits, one_bit_format(format), data, size, allocate,
                                                options.max_source_side, &details),
                              detail);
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

// One picture of a one-bit source into `image` (and `color`): kept as it
// is when nothing changes its pixels (the block taken over when `owned`,
// else copied), else put through the rows.
ConvertStatus one_bit_picture(MonoBitmap* bits, bool owned, const ConvertOptions& options,
                              AllocateFn allocate, WorkHeap& heap, MonoBitmap* image,
                              MonoBitmap* color, ConvertReport* report) {
  Plan plan;
  const ConvertStatus status = plan_sides(options, bits->width, bits->height, 1, report, &plan);
  if (status != ConvertStatus::ok) return status;
  if (color == nullptr && plan.turn.identity() && plan.width == bits->width && plan.height == bits->height) {
    if (owned) {
      *image = *bits;
      clear(bits);
    } else if (bitmap_create(image, bits->width, bits->height, allocate) == CreateStatus::ok) {
      std::memcpy(image->pixels, bits->pixels, static_cast<std::size_t>(bits->byte_count));
    } else {
      clear(image);
      return ConvertStatus::no_memory;
    }
    convert_internal::clear_padding(image);
    if (options.invert) static_cast<void>(bitmap_invert(image));
    return ConvertStatus::ok;
  }
  BitsDecoder decoder(*bits);
  SourceInfo info;
  static_cast<void>(decoder.open(&info));
  return convert_internal::run_rows(decoder, info, plan, options, heap, allocate, image, color);
}

// The pictures of a one-bit source in memory, one after another, each
// handed to take(bits, delay_ms, owned): a block of its own when owned
// (take may keep it, clearing *bits), else a view of the frames of a C
// header or MicroPython module. A PBM holds its images one after another;
// a header or module the formats module wrote with frames, its frames;
// the rest one picture. A fault in a picture after `strict_until` ends
// the pictures, the ones before standing; take's own answers are the
// call's. *count: the pictures met.
template <typename Take>
ConvertStatus each_one_bit(SourceFormat format, const std::uint8_t* data, std::size_t size,
                           const ConvertOptions& options, AllocateFn allocate, ReleaseFn release,
                           std::int32_t strict_until, Take&& take, const char** detail,
                           std::int32_t* count) {
  *count = 0;
  if (format == SourceFormat::c_header || format == SourceFormat::micropython) {
    MonoFrames frames{};
    const FormatReadStatus read = format_read_frames_bytes(&frames, one_bit_format(format), data, size,
                                                           allocate, options.max_source_side, INT32_MAX);
    if (read != FormatReadStatus::not_format) {
      ConvertStatus status = from_format_status(read, detail);
      for (std::int32_t f = 0; status == ConvertStatus::ok && f < frames.count; ++f) {
        MonoBitmap view = frames_at(&frames, f);
        *count = f + 1;
        status = take(&view, frames.delays_ms[f], false);
      }
      if (frames.pixels != nullptr) static_cast<void>(frames_release(&frames, release));
      return status;
    }
  }
  for (std::size_t at = 0;;) {
    MonoBitmap bits{};
    FormatDetails details{};
    const ConvertStatus read =
        format == SourceFormat::pbm
            ? from_format_status(format_read_bytes(&bits, OneBitFormat::pbm, data + at, size - at, allocate,
                                                   options.max_source_side, &details),
                                 detail)
            : read_one_bit(format, data, size, options, allocate, &bits, detail);
    ConvertStatus status = read;
    if (status == ConvertStatus::ok) {
      ++*count;
      status = take(&bits, 0, true);
    }
    if (bits.pixels != nullptr) static_cast<void>(bitmap_release(&bits, release));
    if (read != ConvertStatus::ok && *count >= strict_until) {
      *detail = "";
      return ConvertStatus::ok;
    }
    if (status != ConvertStatus::ok || format != SourceFormat::pbm) return status;
    at += details.offset;
    Input rest(data + at, size - at);
    if (!convert_internal::netpbm_follows(rest, true)) return ConvertStatus::ok;
    at += static_cast<std::size_t>(rest.offset());
  }
}

// The pictures of a one-bit source, read whole (these formats are as
// small as their pixels) from `input`, checked as convert_peek checks
// them, then handed to take as each_one_bit does.
template <typename Take>
ConvertStatus one_bit_source(Input& input, const ConvertOptions& options, AllocateFn allocate,
                             ReleaseFn release, WorkHeap& heap, ConvertReport* report,
                             std::int32_t strict_until, Take&& take, std::int32_t* count) {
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
  if (status == ConvertStatus::ok) {
    const char* detail = "";
    status = each_one_bit(header.format, data, size, options, allocate, release, strict_until, take,
                          &detail, count);
    report->detail = detail;
  }
  heap.give(owned);
  return status;
}

// Opens `decoder` and runs its rows into `image` (and `color`), the sides
// checked against the options first: *info and *plan are the picture's.
ConvertStatus decoded_picture(Decoder& decoder, const ConvertOptions& options, WorkHeap& heap,
                              AllocateFn allocate, MonoBitmap* image, MonoBitmap* color,
                              ConvertReport* report, SourceInfo* info, Plan* plan) {
  ConvertStatus status = decoder.open(info);
  report->one_bit = info->one_bit;
  const ConvertStatus sides = plan_sides(options, info->width, info->height, info->orientation, report, plan);
  // Sides beyond the limit are refused for what they are, before what
  // the rest of the source says.
  if (status == ConvertStatus::ok || sides == ConvertStatus::source_too_large) status = sides;
  if (status == ConvertStatus::ok) {
    status = convert_internal::run_rows(decoder, *info, *plan, options, heap, allocate, image, color);
  }
  report->detail = decoder.detail();
  return status;
}

// What the first bytes of `input` say it is; unknown with *status set
// when they say nothing this module reads.
SourceFormat recognised(Input& input, ConvertReport* report, ConvertStatus* status) {
  const std::uint8_t* head = nullptr;
  const std::size_t seen = input.peek(&head, STREAM_BUFFER);
  *status = ConvertStatus::ok;
  if (input.failed()) {
    *status = ConvertStatus::read_failed;
    return SourceFormat::unknown;
  }
  const SourceFormat format = convert_internal::recognise(head, seen);
  report->format = format;
  if (format == SourceFormat::unknown) {
    *status = input.over_limit() ? ConvertStatus::source_too_long : ConvertStatus::not_a_picture;
  }
  return format;
}

bool netpbm_of_samples(SourceFormat format) {
  return format == SourceFormat::pgm || format == SourceFormat::ppm || format == SourceFormat::pam;
}

// The whole conversion from `input`; the image (and color, for a
// palette's planes) is all zero on entry. report->frames: how many
// pictures the source holds.
ConvertStatus convert_input(MonoBitmap* image, MonoBitmap* color, Input& input,
                            const ConvertOptions& options, AllocateFn allocate, ReleaseFn release,
                            WorkHeap& heap, ConvertReport* report) {
  if (!options_sound(options, color != nullptr)) return ConvertStatus::bad_options;
  ConvertStatus status = ConvertStatus::ok;
  const SourceFormat format = recognised(input, report, &status);
  if (status != ConvertStatus::ok) return status;
  if (one_bit_family(format)) {
    // Every picture read (they are small), frame N converted.
    std::int32_t count = 0;
    const auto take = [&](MonoBitmap* bits, std::int32_t, bool owned) {
      if (++count != options.frame) return ConvertStatus::ok;
      return one_bit_picture(bits, owned, options, allocate, heap, image, color, report);
    };
    std::int32_t held = 0;
    status = one_bit_source(input, options, allocate, release, heap, report, options.frame, take, &held);
    if (status == ConvertStatus::ok) report->frames = held;
    return status == ConvertStatus::ok && held < options.frame ? ConvertStatus::no_such_frame : status;
  }
  if (options.frame > 1 && format != SourceFormat::gif && !netpbm_of_samples(format)) {
    report->frames = 1;
    return ConvertStatus::no_such_frame;
  }
  Decoder* decoder =
      options.frame == 1 ? convert_internal::make_decoder(format, input, heap)
      : format == SourceFormat::gif
          ? convert_internal::make_gif_frame_decoder(input, heap, options.frame, &report->frames)
          : convert_internal::make_netpbm_decoder(input, heap, options.frame, &report->frames);
  if (decoder == nullptr) return heap_fault(heap);
  SourceInfo info;
  Plan plan;
  status = decoded_picture(*decoder, options, heap, allocate, image, color, report, &info, &plan);
  if (status == ConvertStatus::ok) status = decoder->count(&report->frames);
  heap.destroy(decoder);
  return status;
}

// The frames made so far, in the call's working storage (so that they
// count against max_memory) until the caller's block takes them whole.
class FrameStore {
 public:
  FrameStore(WorkHeap& heap, std::int32_t most) : heap_(heap), most_(most) {}
  ~FrameStore() {
    heap_.give(pixels_);
    heap_.give(delays_);
  }
  FrameStore(const FrameStore&) = delete;
  FrameStore& operator=(const FrameStore&) = delete;

  // Copies `image` in as the next frame: too_many_frames beyond the most,
  // unsupported (with *detail) for sides other than the first frame's.
  ConvertStatus add(const MonoBitmap& image, std::int32_t delay_ms, const char** detail) {
    if (count_ == most_) return ConvertStatus::too_many_frames;
    if (count_ == 0) {
      width_ = image.width;
      height_ = image.height;
      bytes_ = static_cast<std::size_t>(image.byte_count);
    } else if (image.width != width_ || image.height != height_) {
      *detail = "pictures of other sides than the first's";
      return ConvertStatus::unsupported;
    }
    if (count_ == capacity_) {
      // Half as much again: the copies a frame costs stay few.
      const std::int32_t grown = std::min(most_, capacity_ < 8 ? 8 : capacity_ + capacity_ / 2);
      const std::uint64_t pixel_bytes = std::uint64_t{bytes_} * static_cast<std::uint64_t>(grown);
      auto* pixels = static_cast<std::uint8_t*>(heap_.resize(
          pixels_, pixel_bytes > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(pixel_bytes)));
      if (pixels == nullptr) return heap_fault(heap_);
      pixels_ = pixels;
      auto* delays = static_cast<std::int32_t*>(
          heap_.resize(delays_, sizeof(std::int32_t) * static_cast<std::size_t>(grown)));
      if (delays == nullptr) return heap_fault(heap_);
      delays_ = delays;
      capacity_ = grown;
    }
    std::memcpy(pixels_ + bytes_ * static_cast<std::size_t>(count_), image.pixels, bytes_);
    delays_[count_++] = delay_ms;
    return ConvertStatus::ok;
  }

  // The frames into one block from `allocate` (no_memory, the record all
  // 0, when it refuses).
  ConvertStatus deliver(MonoFrames* frames, AllocateFn allocate) const {
    if (frames_create(frames, width_, height_, count_, allocate) != FramesStatus::ok) {
      *frames = MonoFrames{};
      return ConvertStatus::no_memory;
    }
    std::memcpy(frames->pixels, pixels_, bytes_ * static_cast<std::size_t>(count_));
    std::memcpy(frames->delays_ms, delays_, sizeof(std::int32_t) * static_cast<std::size_t>(count_));
    return ConvertStatus::ok;
  }

  std::int32_t count() const { return count_; }
  void limit(std::int32_t most) { most_ = most; }

 private:
  WorkHeap& heap_;
  std::int32_t most_;
  std::int32_t count_ = 0;
  std::int32_t capacity_ = 0;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::size_t bytes_ = 0;  // a frame's
  std::uint8_t* pixels_ = nullptr;
  std::int32_t* delays_ = nullptr;
};

// Every picture of `input` into `frames` (all zero on entry), each made
// as convert_input makes it and stored as soon as it is made.
ConvertStatus frames_input(MonoFrames* frames, Input& input, const ConvertOptions& options,
                           AllocateFn allocate, ReleaseFn release, WorkHeap& heap,
                           ConvertReport* report, std::int32_t max_frames) {
  ConvertStatus status = ConvertStatus::ok;
  const SourceFormat format = recognised(input, report, &status);
  if (status != ConvertStatus::ok) return status;
  FrameStore store(heap, max_frames);
  const char* detail = nullptr;
  MonoBitmap image{};
  // The picture just made into the store, its block given back.
  const auto keep = [&](ConvertStatus made, std::int32_t delay_ms) {
    if (made == ConvertStatus::ok) made = store.add(image, delay_ms, &detail);
    if (image.pixels != nullptr) static_cast<void>(bitmap_release(&image, release));
    clear(&image);
    return made;
  };
  if (one_bit_family(format)) {
    const auto take = [&](MonoBitmap* bits, std::int32_t delay_ms, bool owned) {
      return keep(one_bit_picture(bits, owned, options, allocate, heap, &image, nullptr, report), delay_ms);
    };
    std::int32_t held = 0;
    status = one_bit_source(input, options, allocate, release, heap, report, INT32_MAX, take, &held);
  } else if (format == SourceFormat::gif) {
    // One pass over the file: each frame composed on the canvas of the
    // ones before, then converted.
    auto* gif = convert_internal::make_gif_sequence(input, heap);
    if (gif == nullptr) return heap_fault(heap);
    SourceInfo info;
    Plan plan;
    status = decoded_picture(*gif, options, heap, allocate, &image, nullptr, report, &info, &plan);
    // Each frame converts the whole canvas, however small its own
    // rectangle: the frames' canvases hold no more pixels than the largest
    // source, so that a small file of many frames on a large screen costs
    // no more time than any other source.
    const std::uint64_t side = static_cast<std::uint64_t>(options.max_source_side);
    const std::uint64_t canvas = std::max<std::uint64_t>(
        std::uint64_t{1}, static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height));
    max_frames = static_cast<std::int32_t>(
        std::clamp<std::uint64_t>(side * side / canvas, 1, static_cast<std::uint64_t>(max_frames)));
    store.limit(max_frames);
    status = keep(status, gif->duration_ms());
    for (bool done = false; status == ConvertStatus::ok;) {
      status = gif->next_frame(&done);
      if (status != ConvertStatus::ok || done) break;
      status = keep(convert_internal::run_rows(*gif, info, plan, options, heap, allocate, &image),
                    gif->duration_ms());
    }
    report->detail = gif->detail();
    heap.destroy(gif);
  } else if (netpbm_of_samples(format)) {
    // The images one after another, each read as it comes.
    for (bool first = true; status == ConvertStatus::ok; first = false) {
      if (!first && !convert_internal::netpbm_follows(input, false)) {
        if (input.failed()) status = ConvertStatus::read_failed;
        break;
      }
      Decoder* decoder = convert_internal::make_netpbm_decoder(input, heap);
      if (decoder == nullptr) return heap_fault(heap);
      SourceInfo info;
      Plan plan;
      status = keep(decoded_picture(*decoder, options, heap, allocate, &image, nullptr, report, &info, &plan), 0);
      heap.destroy(decoder);
    }
  } else {
    status = keep(convert_input(&image, nullptr, input, options, allocate, release, heap, report), 0);
  }
  if (detail != nullptr) report->detail = detail;
  if (status == ConvertStatus::too_many_frames) report->frames = max_frames;
  // A sequence may end where a stream's limit cut it: the source is longer.
  if (status == ConvertStatus::ok && input.over_limit()) status = ConvertStatus::source_too_long;
  if (status != ConvertStatus::ok) return status;
  report->frames = store.count();
  return store.deliver(frames, allocate);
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
  if (status != ConvertStatus::too_many_frames && status != ConvertStatus::ok &&
      status != ConvertStatus::no_such_frame) {
    report->frames = 0;
  }
  for (MonoBitmap* picture : {image, color}) {
    if (picture == nullptr || status == ConvertStatus::ok) continue;
    if (picture->pixels != nullptr) static_cast<void>(bitmap_release(picture, release));
    clear(picture);
  }
  return status;
}

// The calls from memory: the header's answer first, as convert_peek gives
// it (a source that breaks its format in two places, an IHDR of a bad
// colour type and a bad CRC, is refused for the same fault by both
// calls), then run(input, heap) on the whole source.
template <typename Run>
ConvertStatus from_bytes(const std::uint8_t* data, std::size_t size, const ConvertOptions& options,
                         AllocateFn allocate, ReleaseFn release, ConvertReport* report, Run&& run) {
  static const std::uint8_t nothing = 0;
  if (data == nullptr) data = &nothing;
  Header header;
  Plan plan;
  const ConvertStatus examined = examine(data, size, options, report, &header, &plan);
  if (examined != ConvertStatus::ok) return examined;
  *report = empty_report(size);
  Input input(data, size);
  WorkHeap heap(allocate, release, options.max_memory);
  return run(input, heap);
}

// The calls from a stream: run(input, heap) on the stream through its
// buffer.
template <typename Run>
ConvertStatus from_stream(std::FILE* stream, const ConvertOptions& options, AllocateFn allocate,
                          ReleaseFn release, std::size_t max_source_bytes, Run&& run) {
  WorkHeap heap(allocate, release, options.max_memory);
  auto* buffer = static_cast<std::uint8_t*>(heap.take(STREAM_BUFFER));
  if (buffer == nullptr) return ConvertStatus::no_memory;
  ConvertStatus status = ConvertStatus::ok;
  {
    Input input(stream, buffer, STREAM_BUFFER, max_source_bytes);
    status = run(input, heap);
  }
  heap.give(buffer);
  return status;
}

// convert_bytes, convert_planes_bytes, convert_read and convert_planes_read:
// one picture (and its planes' second).
ConvertStatus picture_call(MonoBitmap* image, MonoBitmap* color, const std::uint8_t* data,
                           std::size_t size, std::FILE* stream, const ConvertOptions& options,
                           AllocateFn allocate, ReleaseFn release, ConvertReport* report,
                           std::size_t max_source_bytes) {
  const auto run = [&](Input& input, WorkHeap& heap) {
    const ConvertStatus status = convert_input(image, color, input, options, allocate, release, heap, report);
    return finish(status, image, color, input, heap, release, report);
  };
  if (stream == nullptr) return from_bytes(data, size, options, allocate, release, report, run);
  if (!options_sound(options, color != nullptr)) return ConvertStatus::bad_options;
  return from_stream(stream, options, allocate, release, max_source_bytes, run);
}

// convert_frames_bytes and convert_frames_read.
ConvertStatus frames_call(MonoFrames* frames, const std::uint8_t* data, std::size_t size,
                          std::FILE* stream, const ConvertOptions& options, AllocateFn allocate,
                          ReleaseFn release, ConvertReport* report, std::int32_t max_frames,
                          std::size_t max_source_bytes) {
  ConvertOptions each = options;
  each.frame = 1;  // not read: every frame is taken
  if (!options_sound(each, false) || max_frames < 1) return ConvertStatus::bad_options;
  const auto run = [&](Input& input, WorkHeap& heap) {
    const ConvertStatus status = frames_input(frames, input, each, allocate, release, heap, report, max_frames);
    return finish(status, nullptr, nullptr, input, heap, release, report);
  };
  if (stream == nullptr) return from_bytes(data, size, each, allocate, release, report, run);
  return from_stream(stream, each, allocate, release, max_source_bytes, run);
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
  return picture_call(image, nullptr, data, size, nullptr, options, allocate, release, report, 0);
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
  return picture_call(&planes->black, &planes->color, data, size, nullptr, options, allocate, release,
                      report, 0);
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
  return picture_call(image, nullptr, nullptr, 0, stream, options, allocate, release, report,
                      max_source_bytes);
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
  return picture_call(&planes->black, &planes->color, nullptr, 0, stream, options, allocate, release,
                      report, max_source_bytes);
}

ConvertStatus convert_frames_bytes(MonoFrames* frames, const std::uint8_t* data, std::size_t size,
                                   const ConvertOptions& options, AllocateFn allocate,
                                   ReleaseFn release, ConvertReport* report, std::int32_t max_frames) {
  ConvertReport own{};
  if (report == nullptr) report = &own;
  *report = empty_report(size);
  if (frames == nullptr) return ConvertStatus::no_argument;
  *frames = MonoFrames{};
  if ((data == nullptr && size > 0) || allocate == nullptr || release == nullptr) {
    return ConvertStatus::no_argument;
  }
  return frames_call(frames, data, size, nullptr, options, allocate, release, report, max_frames, 0);
}

ConvertStatus convert_frames_read(MonoFrames* frames, std::FILE* stream, const ConvertOptions& options,
                                  AllocateFn allocate, ReleaseFn release, ConvertReport* report,
                                  std::int32_t max_frames, std::size_t max_source_bytes) {
  ConvertReport own{};
  if (report == nullptr) report = &own;
  *report = empty_report(0);
  if (frames == nullptr) return ConvertStatus::no_argument;
  *frames = MonoFrames{};
  if (stream == nullptr || allocate == nullptr || release == nullptr) return ConvertStatus::no_argument;
  return frames_call(frames, nullptr, 0, stream, options, allocate, release, report, max_frames,
                     max_source_bytes);
}

}  // namespace pixquill
