// The streamed pipeline: each decoded row goes to grey, is composited,
// scaled into a row of sums, placed on the canvas and made one bit, so
// that the storage grows with the source's width and the result, never
// with the source's height. A turned picture is gathered, scaled, in one
// grey block of the result's size and read out turned: area averaging with
// one rounding at the end gives the same pixels whether the source is
// turned first or the scaled block after. A row that is neither scaled nor
// turned is decoded straight into the canvas row, and one of RGB stays RGB
// there: the ditherer takes its grey as it goes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "internal.h"

namespace pixquill::convert_internal {
namespace {

ConvertStatus heap_fault(const WorkHeap& heap) {
  return heap.over_budget() ? ConvertStatus::over_budget : ConvertStatus::no_memory;
}

// The picture's rows onto the canvas and into one bit: the margins are
// the background.
class Placer {
 public:
  // Rows of `channels` bytes a pixel (1 grey, 3 RGB: made grey by the
  // ditherer, or the planes of a palette, `color` the second of them).
  Placer(const Plan& plan, MonoBitmap* image, MonoBitmap* color, Ditherer& ditherer,
         std::uint8_t background, std::uint8_t* row, std::size_t channels)
      : plan_(plan), image_(image), color_(color), ditherer_(ditherer), background_(background),
        row_(row), channels_(channels) {
    std::fill(row_, row_ + static_cast<std::size_t>(plan.width) * channels_, background_);
  }
  // The next row of the picture.
  ConvertStatus put(const std::uint8_t* picture_row) {
    while (y_ < plan_.top) out();
    std::memcpy(row_ + static_cast<std::size_t>(plan_.left) * channels_, picture_row,
                static_cast<std::size_t>(plan_.picture_width) * channels_);
    out();
    return ConvertStatus::ok;
  }
  // Where the next row of the picture goes, for a decoder to fill: the
  // margin above is out first. placed() takes it.
  std::uint8_t* slot() {
    while (y_ < plan_.top) out();
    return row_ + static_cast<std::size_t>(plan_.left) * channels_;
  }
  void placed() { out(); }
  // The margin under the picture.
  void finish() {
    std::fill(row_, row_ + static_cast<std::size_t>(plan_.width) * channels_, background_);
    while (y_ < plan_.height) out();
  }
  static ConvertStatus emit(void* context, const std::uint8_t* row) {
    return static_cast<Placer*>(context)->put(row);
  }

 private:
  void out() {
    const std::size_t at = static_cast<std::size_t>(y_) * static_cast<std::size_t>(image_->bytes_per_row);
    if (color_ != nullptr) {
      ditherer_.planes_row(row_, image_->pixels + at, color_->pixels + at);
    } else {
      ditherer_.row(row_, static_cast<int>(channels_), y_, image_->pixels + at);
    }
    ++y_;
  }
  const Plan& plan_;
  MonoBitmap* image_;
  MonoBitmap* color_;
  Ditherer& ditherer_;
  std::uint8_t background_;
  std::uint8_t* row_;
  std::size_t channels_;
  std::int32_t y_ = 0;
};

// The scaled picture in its stored orientation, gathered row by row.
struct Block {
  std::uint8_t* pixels = nullptr;
  std::size_t width = 0;  // bytes a row
  std::size_t rows = 0;
  static ConvertStatus emit(void* context, const std::uint8_t* row) {
    auto* block = static_cast<Block*>(context);
    std::memcpy(block->pixels + block->rows * block->width, row, block->width);
    ++block->rows;
    return ConvertStatus::ok;
  }
};

// Where a source row goes once grey: scaled, or as it is.
struct Stage {
  Scaler* scaler = nullptr;
  Scaler::Emit emit = nullptr;
  void* context = nullptr;
  ConvertStatus push(const std::uint8_t* row) {
    return scaler != nullptr ? scaler->push(row, emit, context) : emit(context, row);
  }
};

}  // namespace

ConvertStatus run_rows(Decoder& decoder, const SourceInfo& info, const Plan& plan,
                       const ConvertOptions& options, WorkHeap& heap, AllocateFn allocate,
                       MonoBitmap* image, MonoBitmap* color) {
  const Turn turn = plan.turn;
  // The scaled picture's sides before it is turned.
  const std::int32_t stored_width = turn.swap ? plan.picture_height : plan.picture_width;
  const std::int32_t stored_height = turn.swap ? plan.picture_width : plan.picture_height;
  std::int32_t width = info.width;
  std::int32_t height = info.height;
  decoder.reduce(stored_width, stored_height, &width, &height);
  const bool scaled = width != stored_width || height != stored_height;
  const bool scaled_at_all = scaled || width != info.width || height != info.height;
  Dither dither = options.dither == Dither::automatic ? Dither::floyd_steinberg : options.dither;
  std::int32_t threshold = options.threshold;
  // A palette's rows are RGB; everything else's grey, except rows decoded
  // straight into the canvas row, which keep their grey or RGB.
  const bool planes = color != nullptr;
  const bool direct = !scaled && turn.identity() &&
                      (planes ? info.channels == 3 : info.channels == 1 || info.channels == 3);
  const std::size_t channels = planes ? 3 : direct ? static_cast<std::size_t>(info.channels) : 1;
  if (info.one_bit && !planes) {
    // Never dithered; unscaled, its grey is 0 and 255 only.
    dither = Dither::threshold;
    if (!scaled_at_all) threshold = 128;
  }
  const std::uint8_t background = options.background == Background::white ? 255 : 0;

  // A decoded row, then its grey; a turned row of the picture at the end.
  const std::size_t in_bytes =
      std::max(static_cast<std::size_t>(width) * std::max(static_cast<std::size_t>(info.channels), channels),
               static_cast<std::size_t>(plan.picture_width) * channels);
  auto* in = direct ? nullptr : static_cast<std::uint8_t*>(heap.take(in_bytes));
  auto* canvas_row = static_cast<std::uint8_t*>(heap.take(static_cast<std::size_t>(plan.width) * channels));
  Block block;
  block.width = static_cast<std::size_t>(stored_width) * channels;
  if (!turn.identity()) {
    block.pixels = static_cast<std::uint8_t*>(heap.take(block.width * static_cast<std::size_t>(stored_height)));
  }
  Scaler scaler;
  Ditherer ditherer;
  ConvertStatus status = ConvertStatus::ok;
  if ((!direct && in == nullptr) || canvas_row == nullptr || (!turn.identity() && block.pixels == nullptr) ||
      (scaled && !scaler.start(heap, width, height, stored_width, stored_height, static_cast<int>(channels))) ||
      !ditherer.start(heap, dither, threshold, plan.width, options.palette)) {
    status = heap_fault(heap);
  }
  if (status == ConvertStatus::ok && bitmap_create(image, plan.width, plan.height, allocate) != CreateStatus::ok) {
    *image = MonoBitmap{};
    status = ConvertStatus::no_memory;
  }
  if (status == ConvertStatus::ok && planes && bitmap_create(color, plan.width, plan.height, allocate) != CreateStatus::ok) {
    *color = MonoBitmap{};
    status = ConvertStatus::no_memory;
  }
  if (status == ConvertStatus::ok) {
    Placer placer(plan, image, color, ditherer, background, canvas_row, channels);
    Stage stage;
    stage.scaler = scaled ? &scaler : nullptr;
    stage.emit = turn.identity() ? &Placer::emit : &Block::emit;
    stage.context = turn.identity() ? static_cast<void*>(&placer) : static_cast<void*>(&block);
    for (std::int32_t y = 0; y < height && status == ConvertStatus::ok; ++y) {
      if (direct) {
        status = decoder.row(placer.slot());
        if (status == ConvertStatus::ok) placer.placed();
        continue;
      }
      status = decoder.row(in);
      if (status != ConvertStatus::ok) break;
      if (planes) {
        rgb_row(in, info.channels, width, options.background, in);
      } else {
        grey_row(in, info.channels, width, options.background, in);
      }
      status = stage.push(in);
    }
    if (status == ConvertStatus::ok) status = decoder.finish();
    if (status == ConvertStatus::ok && !turn.identity()) {
      // The turned rows out of the block, through `in` (at least as wide).
      const std::int32_t w = plan.picture_width;
      for (std::int32_t y = 0; y < plan.picture_height; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
          std::size_t u = static_cast<std::size_t>(turn.swap ? y : x);
          std::size_t v = static_cast<std::size_t>(turn.swap ? x : y);
          if (turn.mirror_x) u = static_cast<std::size_t>(stored_width) - 1 - u;
          if (turn.mirror_y) v = static_cast<std::size_t>(stored_height) - 1 - v;
          const std::uint8_t* from = block.pixels + v * block.width + u * channels;
          if (channels == 1) {
            in[x] = *from;
          } else {
            std::memcpy(in + static_cast<std::size_t>(x) * channels, from, channels);
          }
        }
        static_cast<void>(placer.put(in));
      }
    }
    if (status == ConvertStatus::ok) {
      placer.finish();
      for (MonoBitmap* plane : {image, color}) {
        if (plane == nullptr) continue;
        clear_padding(plane);
        if (options.invert) static_cast<void>(bitmap_invert(plane));
      }
    }
  }
  ditherer.end(heap);
  scaler.end(heap);
  heap.give(block.pixels);
  heap.give(canvas_row);
  heap.give(in);
  return status;
}

}  // namespace pixquill::convert_internal
