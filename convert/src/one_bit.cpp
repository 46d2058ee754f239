// Grey, scaling and one bit: the steps after decoding, row by row and all
// in integers, so that every platform gives the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "internal.h"

namespace pixquill::convert_internal {
namespace {

// The grey of a colour pixel as Pillow's convert('1') of an RGB picture
// takes it: ITU-R 601-2 luma in thousandths, truncated, (r * 299 + g * 587
// + b * 114) / 1000. The sum n is at most 255,000, and n / 1000 truncated
// is n * M >> 28 with M = 2^28 / 1000 rounded up: n * M / 2^28 exceeds
// n / 1000 by n * (1000 M - 2^28) / (1000 * 2^28), under 1/1000 while
// n * (1000 M - 2^28) < 2^28, and the fraction of n / 1000 is at most
// 999/1000. Each channel's weighted value times M is in a table, so a
// pixel is three loads, two additions and a shift.
constexpr std::uint64_t GREY_SHIFT = 28;
constexpr std::uint64_t GREY_M = ((std::uint64_t{1} << GREY_SHIFT) + 999) / 1000;
constexpr std::uint64_t MOST_LUMA = 255 * 1000;
static_assert(MOST_LUMA * (GREY_M * 1000 - (std::uint64_t{1} << GREY_SHIFT)) < (std::uint64_t{1} << GREY_SHIFT));

struct LumaTables {
  std::uint64_t r[256];
  std::uint64_t g[256];
  std::uint64_t b[256];
};

constexpr LumaTables luma_tables() {
  LumaTables tables{};
  for (std::uint64_t v = 0; v < 256; ++v) {
    tables.r[v] = v * 299 * GREY_M;
    tables.g[v] = v * 587 * GREY_M;
    tables.b[v] = v * 114 * GREY_M;
  }
  return tables;
}

constexpr LumaTables LUMA = luma_tables();

std::uint64_t grey_of(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return (LUMA.r[r] + LUMA.g[g] + LUMA.b[b]) >> GREY_SHIFT;
}

// Every sum of the weights, checked whole at compile time: the bound above
// is the proof, this its witness (in pieces, within the compilers' limits
// on constant evaluation).
constexpr bool grey_exact(std::uint64_t from, std::uint64_t to) {
  for (std::uint64_t n = from; n < to; ++n) {
    if ((n * GREY_M) >> GREY_SHIFT != n / 1000) return false;
  }
  return true;
}
static_assert(grey_exact(0, 64000) && grey_exact(64000, 128000));
static_assert(grey_exact(128000, 192000) && grey_exact(192000, MOST_LUMA + 1));

// The grey of pixel x of a row of C channels (1 grey, 3 RGB).
template <int C>
std::int64_t grey_at(const std::uint8_t* in, std::int32_t x) {
  if constexpr (C == 1) {
    return in[x];
  } else {
    const std::uint8_t* p = in + 3 * static_cast<std::ptrdiff_t>(x);
    return static_cast<std::int64_t>(grey_of(p[0], p[1], p[2]));
  }
}

// Grey y of opacity a (0 transparent, 255 opaque) over background grey bg.
// An opaque pixel is its grey (as the sum gives it): the common case of
// an opaque picture with an alpha channel skips the arithmetic.
std::uint8_t over(std::uint32_t y, std::uint32_t a, std::uint32_t bg) {
  if (a == 255) return static_cast<std::uint8_t>(y);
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
        out[i] = over(static_cast<std::uint32_t>(grey_of(in[4 * i], in[4 * i + 1], in[4 * i + 2])), in[4 * i + 3], bg);
      }
      break;
  }
}

void rgb_row(std::uint8_t* in, int channels, std::int32_t width, Background background,
             std::uint8_t* out) {
  const std::size_t n = static_cast<std::size_t>(width);
  const std::uint32_t bg = background == Background::white ? 255 : 0;
  switch (channels) {
    case 1:
    case 2:
      // Backwards: each pixel grows to three bytes in place.
      for (std::size_t i = n; i-- > 0;) {
        const std::uint8_t g = channels == 1 ? in[i] : over(in[2 * i], in[2 * i + 1], bg);
        out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = g;
      }
      break;
    case 3:
      if (out != in) std::copy(in, in + 3 * n, out);
      break;
    default:
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t a = in[4 * i + 3];
        for (std::size_t c = 0; c < 3; ++c) out[3 * i + c] = over(in[4 * i + c], a, bg);
      }
      break;
  }
}

// Source pixel i spans [i * dw, (i + 1) * dw) and result pixel x spans
// [x * sw, (x + 1) * sw) on a line of sw * dw units: the weight of i in x
// is their overlap, and the weights of x add up to sw. So for rows, with
// sh and dh. A result pixel is its weighted sum over sw * sh, rounded half
// up: (sum + sw * sh / 2) / (sw * sh). Along a row, result pixel x covers
// source pixels first to last: those two in part, the ones between whole
// (weight dw each, summed plainly). Down the rows, the result rows a
// source row touches are the open one (begun by the rows above), any it
// covers whole (when enlarging), and the one it opens: one row of sums
// suffices.
bool Scaler::start(WorkHeap& heap, std::int32_t width, std::int32_t height, std::int32_t out_width,
                   std::int32_t out_height, int channels) {
  sw_ = width;
  sh_ = height;
  dw_ = out_width;
  dh_ = out_height;
  channels_ = channels;
  const auto n = static_cast<std::size_t>(out_width);
  const std::size_t samples = n * static_cast<std::size_t>(channels);
  sums_ = static_cast<std::uint64_t*>(heap.take(sizeof(std::uint64_t) * samples));
  columns_ = static_cast<std::uint32_t*>(heap.take(sizeof(std::uint32_t) * samples));
  out_ = static_cast<std::uint8_t*>(heap.take(samples));
  runs_ = static_cast<Run*>(heap.take(sizeof(Run) * n));
  if (sums_ == nullptr || columns_ == nullptr || out_ == nullptr || runs_ == nullptr) return false;
  std::fill(sums_, sums_ + samples, std::uint64_t{0});
  for (std::int64_t x = 0; x < dw_; ++x) {
    const std::int64_t left = x * sw_;
    const std::int64_t right = (x + 1) * sw_;
    Run& run = runs_[x];
    const std::int64_t first = left / dw_;
    const std::int64_t last = (right - 1) / dw_;
    run.first = static_cast<std::uint32_t>(first);
    run.last = static_cast<std::uint32_t>(last);
    run.first_weight = static_cast<std::uint32_t>(std::min((first + 1) * dw_, right) - left);
    run.last_weight = first == last ? 0 : static_cast<std::uint32_t>(right - last * dw_);
  }
  return true;
}

void Scaler::end(WorkHeap& heap) {
  heap.give(runs_);
  heap.give(out_);
  heap.give(columns_);
  heap.give(sums_);
  runs_ = nullptr;
  out_ = nullptr;
  columns_ = nullptr;
  sums_ = nullptr;
}

ConvertStatus Scaler::push(const std::uint8_t* row, Emit emit, void* context) {
  const auto whole = static_cast<std::uint32_t>(dw_);
  if (channels_ == 1) {
    for (std::int64_t x = 0; x < dw_; ++x) {
      const Run& run = runs_[x];
      std::uint32_t between = 0;
      for (std::uint32_t i = run.first + 1; i < run.last; ++i) between += row[i];
      columns_[x] = run.first_weight * row[run.first] + run.last_weight * row[run.last] + whole * between;
    }
  } else {
    const auto c = static_cast<std::uint32_t>(channels_);
    for (std::int64_t x = 0; x < dw_; ++x) {
      const Run& run = runs_[x];
      for (std::uint32_t k = 0; k < c; ++k) {
        std::uint32_t between = 0;
        for (std::uint32_t i = run.first + 1; i < run.last; ++i) between += row[i * c + k];
        columns_[static_cast<std::uint32_t>(x) * c + k] =
            run.first_weight * row[run.first * c + k] + run.last_weight * row[run.last * c + k] + whole * between;
      }
    }
  }
  const std::int64_t samples = dw_ * channels_;
  const std::int64_t top = next_source_ * dh_;
  const std::int64_t bottom = (next_source_ + 1) * dh_;
  ++next_source_;
  const std::uint64_t total = static_cast<std::uint64_t>(sw_ * sh_);
  while (open_row_ < dh_ && open_row_ * sh_ < bottom) {
    const std::int64_t row_top = open_row_ * sh_;
    const std::int64_t row_bottom = (open_row_ + 1) * sh_;
    const auto weight = static_cast<std::uint64_t>(std::min(bottom, row_bottom) - std::max(top, row_top));
    for (std::int64_t x = 0; x < samples; ++x) sums_[x] += weight * columns_[x];
    if (row_bottom > bottom) break;  // the next source row adds to it
    for (std::int64_t x = 0; x < samples; ++x) {
      out_[x] = static_cast<std::uint8_t>((sums_[x] + total / 2) / total);
      sums_[x] = 0;
    }
    ++open_row_;
    const ConvertStatus status = emit(context, out_);
    if (status != ConvertStatus::ok) return status;
  }
  return ConvertStatus::ok;
}

bool Ditherer::start(WorkHeap& heap, Dither dither, std::int32_t threshold, std::int32_t width,
                     Palette palette) {
  palette_ = palette;
  dither_ = dither;
  threshold_ = threshold;
  width_ = width;
  // Three rows of w + 4 with two columns either side for atkinson; the
  // first w + 1 for floyd_steinberg.
  const std::size_t n = 3 * (static_cast<std::size_t>(width) + 4);
  errors_ = static_cast<std::int64_t*>(heap.take(sizeof(std::int64_t) * n));
  if (errors_ == nullptr) return false;
  std::fill(errors_, errors_ + n, std::int64_t{0});
  return true;
}

void Ditherer::end(WorkHeap& heap) {
  heap.give(errors_);
  errors_ = nullptr;
}

namespace {

// Floyd-Steinberg as Pillow's tobilevel computes it, by tables. A pixel's
// value v is its grey plus the error it receives, in sixteenths, divided
// by 16 (C's division, towards zero); it is white when clip8(v) > 128, and
// leaves e = clip8(v) - (white ? 255 : 0): e lies in [-126, 128], so the
// sixteenths a pixel receives (7 e from its left, 3, 5 and 1 e from the
// row above) lie in 16 x that, and v in [-126, 255 + 128].
constexpr int LEAST_ERROR = -126;
constexpr int MOST_ERROR = 128;
constexpr int LEAST_SIXTEENTHS = 16 * LEAST_ERROR;
constexpr int MOST_SIXTEENTHS = 16 * MOST_ERROR;
constexpr int LEAST_VALUE = LEAST_ERROR;
constexpr int MOST_VALUE = 255 + MOST_ERROR;

struct DiffusionTables {
  std::int16_t quotient[MOST_SIXTEENTHS - LEAST_SIXTEENTHS + 1];  // sixteenths / 16
  std::int16_t error[MOST_VALUE - LEAST_VALUE + 1];               // e of value v
  std::int16_t seven[MOST_VALUE - LEAST_VALUE + 1];               // 7 e
  std::uint8_t white[MOST_VALUE - LEAST_VALUE + 1];               // 1 when v is white
};

constexpr DiffusionTables diffusion_tables() {
  DiffusionTables tables{};
  for (int s = LEAST_SIXTEENTHS; s <= MOST_SIXTEENTHS; ++s) {
    tables.quotient[s - LEAST_SIXTEENTHS] = static_cast<std::int16_t>(s / 16);
  }
  for (int v = LEAST_VALUE; v <= MOST_VALUE; ++v) {
    const int l = v <= 0 ? 0 : v >= 255 ? 255 : v;
    const bool white = l > 128;
    tables.error[v - LEAST_VALUE] = static_cast<std::int16_t>(white ? l - 255 : l);
    tables.seven[v - LEAST_VALUE] = static_cast<std::int16_t>(7 * (white ? l - 255 : l));
    tables.white[v - LEAST_VALUE] = white ? 1 : 0;
  }
  return tables;
}

constexpr DiffusionTables DIFFUSION = diffusion_tables();

// The errors every value leaves stay within the bounds the tables cover.
constexpr bool errors_bounded() {
  for (int v = LEAST_VALUE; v <= MOST_VALUE; ++v) {
    const int e = DIFFUSION.error[v - LEAST_VALUE];
    if (e < LEAST_ERROR || e > MOST_ERROR) return false;
  }
  return true;
}
static_assert(errors_bounded());

// One row of C channels: errors[x + 1] carries, in sixteenths, what the
// row above left for pixel x; carry the 7/16 to the right; l0 and l1
// gather the 3/16 and 5/16 (and 1/16) for the row below as the row goes.
// The bits are packed eight pixels to a byte, leftmost highest.
template <int C>
void floyd_steinberg(const std::uint8_t* in, std::int32_t w, std::int64_t* errors, std::uint8_t* out) {
  std::int64_t carry = 0;
  std::int64_t l0 = 0;
  std::int64_t l1 = 0;
  const auto pixel = [&](std::int32_t x) -> std::uint32_t {
    const std::int64_t v = grey_at<C>(in, x) + DIFFUSION.quotient[carry + errors[x + 1] - LEAST_SIXTEENTHS];
    const std::int64_t e = DIFFUSION.error[v - LEAST_VALUE];
    errors[x] = 3 * e + l0;
    l0 = 5 * e + l1;
    l1 = e;
    carry = DIFFUSION.seven[v - LEAST_VALUE];
    return DIFFUSION.white[v - LEAST_VALUE];
  };
  std::int32_t x = 0;
  for (; x + 8 <= w; x += 8) {
    std::uint32_t bits = 0;
    for (std::int32_t k = 0; k < 8; ++k) bits = bits * 2 + pixel(x + k);
    out[x / 8] = static_cast<std::uint8_t>(bits);
  }
  if (x < w) {
    const std::int32_t tail = w - x;
    std::uint32_t bits = 0;
    for (std::int32_t k = 0; k < tail; ++k) bits = bits * 2 + pixel(x + k);
    out[x / 8] = static_cast<std::uint8_t>(bits << (8 - tail));
  }
  errors[w] = l0;
}

// Atkinson, threshold and Bayer: the same for C channels.
template <int C>
void other_row(Dither dither, std::int32_t threshold, const std::uint8_t* in, std::int32_t w,
               std::int32_t y, std::int64_t* errors, std::uint8_t* row) {
  if (dither == Dither::atkinson) {
    // Three rows of pending error, each w + 4 wide with two columns either
    // side, so that x - 1 and x + 2 need no test.
    const std::size_t stride = static_cast<std::size_t>(w) + 4;
    std::int64_t* now = errors + static_cast<std::size_t>(y % 3) * stride + 2;
    std::int64_t* next = errors + static_cast<std::size_t>((y + 1) % 3) * stride + 2;
    std::int64_t* after = errors + static_cast<std::size_t>((y + 2) % 3) * stride + 2;
    for (std::int32_t x = 0; x < w; ++x) {
      const std::int64_t v = grey_at<C>(in, x) + now[x];
      const bool white = v >= 128;
      if (white) set_white(x, row);
      const std::int64_t share = (v - (white ? 255 : 0)) / 8;
      now[x + 1] += share;
      now[x + 2] += share;
      next[x - 1] += share;
      next[x] += share;
      next[x + 1] += share;
      after[x] += share;
    }
    std::fill(now - 2, now - 2 + stride, std::int64_t{0});
    return;
  }
  for (std::int32_t x = 0; x < w; ++x) {
    const std::int64_t level = dither == Dither::bayer ? 4 * BAYER[y % 8][x % 8] + 2 : threshold;
    if (grey_at<C>(in, x) >= level) set_white(x, row);
  }
}

}  // namespace

void Ditherer::row(const std::uint8_t* in, int channels, std::int32_t y, std::uint8_t* row) {
  if (dither_ == Dither::floyd_steinberg) {
    if (channels == 3) {
      floyd_steinberg<3>(in, width_, errors_, row);
    } else {
      floyd_steinberg<1>(in, width_, errors_, row);
    }
  } else if (channels == 3) {
    other_row<3>(dither_, threshold_, in, width_, y, errors_, row);
  } else {
    other_row<1>(dither_, threshold_, in, width_, y, errors_, row);
  }
}

namespace {

// The palette's colours in Pillow's index order: white, black, the colour.
struct Rgb {
  int r, g, b;
};
Rgb palette_colour(Palette palette, int index) {
  if (index == 0) return Rgb{255, 255, 255};
  if (index == 1) return Rgb{0, 0, 0};
  return palette == Palette::black_white_yellow ? Rgb{255, 255, 0} : Rgb{255, 0, 0};
}

// The palette entry Pillow maps (r, g, b) to: its colour cache has a slot
// for every 4 x 4 x 4 cube and keeps there the entry nearest (squared
// distance, the lowest index among equals) to the cube's first corner.
int nearest(Palette palette, int r, int g, int b) {
  r &= ~3;
  g &= ~3;
  b &= ~3;
  int best = 0;
  int best_distance = 0;
  for (int i = 0; i < 3; ++i) {
    const Rgb c = palette_colour(palette, i);
    const int distance = (r - c.r) * (r - c.r) + (g - c.g) * (g - c.g) + (b - c.b) * (b - c.b);
    if (i == 0 || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

// Pixel x of the planes: white in both (index 0), black in black (1), or
// black in color (2); a clear bit is the ink.
void put_index(int index, std::int32_t x, std::uint8_t* black, std::uint8_t* color) {
  if (index != 1) set_white(x, black);
  if (index != 2) set_white(x, color);
}

}  // namespace

void Ditherer::planes_row(const std::uint8_t* in, std::uint8_t* black, std::uint8_t* color) {
  const std::int32_t w = width_;
  if (dither_ != Dither::floyd_steinberg) {
    for (std::int32_t x = 0; x < w; ++x) {
      put_index(nearest(palette_, in[3 * x], in[3 * x + 1], in[3 * x + 2]), x, black, color);
    }
    return;
  }
  // Pillow's topalette: the error diffusion of tobilevel in each channel,
  // errors[3 * (x + 1) + c] what the row above left for pixel x.
  std::int64_t* errors = errors_;
  int value[3] = {0, 0, 0};
  int below[3] = {0, 0, 0};
  int below_right[3] = {0, 0, 0};
  for (std::int32_t x = 0; x < w; ++x) {
    for (int c = 0; c < 3; ++c) {
      value[c] = clip8(in[3 * x + c] + static_cast<int>((value[c] + errors[3 * x + 3 + c]) / 16));
    }
    const int index = nearest(palette_, value[0], value[1], value[2]);
    put_index(index, x, black, color);
    const Rgb chosen = palette_colour(palette_, index);
    const int taken[3] = {chosen.r, chosen.g, chosen.b};
    for (int c = 0; c < 3; ++c) {
      int l = value[c] - taken[c];
      const int l2 = l;
      const int d2 = l + l;
      l += d2;
      errors[3 * x + c] = l + below[c];
      l += d2;
      below[c] = l + below_right[c];
      below_right[c] = l2;
      l += d2;
      value[c] = l;
    }
  }
  // What Pillow leaves for the last pixel of the row below: the blue
  // channel's pending errors in all three (its row end stores b0, b1, b2
  // where the grey one stores l0), and b1 is b2 there.
  errors[3 * w] = below[2];
  errors[3 * w + 1] = below_right[2];
  errors[3 * w + 2] = below_right[2];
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
