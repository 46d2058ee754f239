// Grey, scaling and one bit: the steps after decoding, row by row and all
// in integers, so that every platform gives the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "internal.h"

namespace pixquill::convert_internal {
namespace {

// The grey of a colour pixel as Pillow's convert('1') of an RGB picture
// takes it: ITU-R 601-2 luma in thousandths, truncated.
std::uint32_t grey_of(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (r * 299 + g * 587 + b * 114) / 1000;
}

// Grey y of opacity a (0 transparent, 255 opaque) over background grey bg.
std::uint8_t over(std::uint32_t y, std::uint32_t a, std::uint32_t bg) {
  return static_cast<std::uint8_t>((y * a + bg * (255 - a) + 127) / 255);
}

// The 8 x 8 Bayer matrix: each threshold level once, neighbours far apart.
constexpr std::uint8_t BAYER[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

void set_white(std::int32_t x, std::uint8_t* row) {
  row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | BIT_MASKS[x % 8]);
}

int clip8(int v) { return v <= 0 ? 0 : v >= 255 ? 255 : v; }

}  // namespace

void grey_row(const std::uint8_t* in, int channels, std::int32_t width, Background background,
              std::uint8_t* out) {
  const std::size_t n = static_cast<std::size_t>(width);
  const std::uint32_t bg = background == Background::white ? 255 : 0;
  switch (channels) {
    case 1:
      if (out != in) std::copy(in, in + n, out);
      break;
    case 2:
      for (std::size_t i = 0; i < n; ++i) out[i] = over(in[2 * i], in[2 * i + 1], bg);
      break;
    case 3:
      for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(grey_of(in[3 * i], in[3 * i + 1], in[3 * i + 2]));
      }
      break;
    default:
      for (std::size_t i = 0; i < n; ++i) {
        out[i] = over(grey_of(in[4 * i], in[4 * i + 1], in[4 * i + 2]), in[4 * i + 3], bg);
      }
      break;
  }
}

// Source pixel i spans [i * dw, (i + 1) * dw) and result pixel x spans
// [x * sw, (x + 1) * sw) on a line of sw * dw units: the weight of i in x
// is their overlap, and the weights of x add up to sw. So for rows, with
// sh and dh. A result pixel is its weighted sum over sw * sh, rounded half
// up: (sum + sw * sh / 2) / (sw * sh). The result rows a source row
// touches are the open one (begun by the rows above), any it covers whole
// (when enlarging), and the one it opens: one row of sums suffices.
bool Scaler::start(WorkHeap& heap, std::int32_t width, std::int32_t height, std::int32_t out_width,
                   std::int32_t out_height) {
  sw_ = width;
  sh_ = height;
  dw_ = out_width;
  dh_ = out_height;
  const auto n = static_cast<std::size_t>(out_width);
  sums_ = static_cast<std::uint64_t*>(heap.take(sizeof(std::uint64_t) * n));
  columns_ = static_cast<std::uint32_t*>(heap.take(sizeof(std::uint32_t) * n));
  out_ = static_cast<std::uint8_t*>(heap.take(n));
  if (sums_ == nullptr || columns_ == nullptr || out_ == nullptr) return false;
  std::fill(sums_, sums_ + n, std::uint64_t{0});
  return true;
}

void Scaler::end(WorkHeap& heap) {
  heap.give(out_);
  heap.give(columns_);
  heap.give(sums_);
  out_ = nullptr;
  columns_ = nullptr;
  sums_ = nullptr;
}

ConvertStatus Scaler::push(const std::uint8_t* row, Emit emit, void* context) {
  for (std::int64_t x = 0; x < dw_; ++x) {
    const std::int64_t left = x * sw_;
    const std::int64_t right = (x + 1) * sw_;
    std::uint32_t sum = 0;
    for (std::int64_t i = left / dw_; i * dw_ < right; ++i) {
      const std::int64_t weight = std::min((i + 1) * dw_, right) - std::max(i * dw_, left);
      sum += static_cast<std::uint32_t>(weight) * row[i];
    }
    columns_[x] = sum;
  }
  const std::int64_t top = next_source_ * dh_;
  const std::int64_t bottom = (next_source_ + 1) * dh_;
  ++next_source_;
  const std::uint64_t total = static_cast<std::uint64_t>(sw_ * sh_);
  while (open_row_ < dh_ && open_row_ * sh_ < bottom) {
    const std::int64_t row_top = open_row_ * sh_;
    const std::int64_t row_bottom = (open_row_ + 1) * sh_;
    const auto weight = static_cast<std::uint64_t>(std::min(bottom, row_bottom) - std::max(top, row_top));
    for (std::int64_t x = 0; x < dw_; ++x) sums_[x] += weight * columns_[x];
    if (row_bottom > bottom) break;  // the next source row adds to it
    for (std::int64_t x = 0; x < dw_; ++x) {
      out_[x] = static_cast<std::uint8_t>((sums_[x] + total / 2) / total);
      sums_[x] = 0;
    }
    ++open_row_;
    const ConvertStatus status = emit(context, out_);
    if (status != ConvertStatus::ok) return status;
  }
  return ConvertStatus::ok;
}

bool Ditherer::start(WorkHeap& heap, Dither dither, std::int32_t threshold, std::int32_t width) {
  dither_ = dither;
  threshold_ = threshold;
  width_ = width;
  // Three rows of w + 4 with two columns either side for atkinson; the
  // first w + 1 for floyd_steinberg.
  const std::size_t n = 3 * (static_cast<std::size_t>(width) + 4);
  errors_ = static_cast<int*>(heap.take(sizeof(int) * n));
  if (errors_ == nullptr) return false;
  std::fill(errors_, errors_ + n, 0);
  return true;
}

void Ditherer::end(WorkHeap& heap) {
  heap.give(errors_);
  errors_ = nullptr;
}

void Ditherer::row(const std::uint8_t* in, std::int32_t y, std::uint8_t* row) {
  const std::int32_t w = width_;
  int* errors = errors_;
  if (dither_ == Dither::floyd_steinberg) {
    // Pillow's error diffusion (libImaging's tobilevel): errors[x + 1]
    // carries, in sixteenths, what the row above left for pixel x; l
    // carries 7/16 to the right; l0 and l1 gather the 3/16 and 5/16 (and
    // 1/16) for the row below as the row goes.
    int l = 0;
    int l0 = 0;
    int l1 = 0;
    std::int32_t x = 0;
    for (; x < w; ++x) {
      l = clip8(in[x] + (l + errors[x + 1]) / 16);
      const bool white = l > 128;
      if (white) set_white(x, row);
      l -= white ? 255 : 0;
      const int l2 = l;
      const int d2 = l + l;
      l += d2;
      errors[x] = l + l0;
      l += d2;
      l0 = l + l1;
      l1 = l2;
      l += d2;
    }
    errors[x] = l0;
    return;
  }
  if (dither_ == Dither::atkinson) {
    // Three rows of pending error, each w + 4 wide with two columns either
    // side, so that x - 1 and x + 2 need no test.
    const std::size_t stride = static_cast<std::size_t>(w) + 4;
    int* now = errors + static_cast<std::size_t>(y % 3) * stride + 2;
    int* next = errors + static_cast<std::size_t>((y + 1) % 3) * stride + 2;
    int* after = errors + static_cast<std::size_t>((y + 2) % 3) * stride + 2;
    for (std::int32_t x = 0; x < w; ++x) {
      const int v = in[x] + now[x];
      const bool white = v >= 128;
      if (white) set_white(x, row);
      const int share = (v - (white ? 255 : 0)) / 8;
      now[x + 1] += share;
      now[x + 2] += share;
      next[x - 1] += share;
      next[x] += share;
      next[x + 1] += share;
      after[x] += share;
    }
    std::fill(now - 2, now - 2 + stride, 0);
    return;
  }
  for (std::int32_t x = 0; x < w; ++x) {
    const int level = dither_ == Dither::bayer ? 4 * BAYER[y % 8][x % 8] + 2 : threshold_;
    if (in[x] >= level) set_white(x, row);
  }
}

void clear_padding(MonoBitmap* image) {
  const std::int32_t tail = image->width % 8;
  if (tail == 0) return;
  // The bits of the last byte of a row that are pixels.
  const auto pixels = static_cast<std::uint8_t>(0xFF00 >> tail);
  for (std::int32_t y = 0; y < image->height; ++y) {
    image->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image->bytes_per_row) +
                  static_cast<std::size_t>(image->bytes_per_row - 1)] &= pixels;
  }
}

}  // namespace pixquill::convert_internal
