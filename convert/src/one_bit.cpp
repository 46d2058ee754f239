// Grey, scaling and one bit: the steps after decoding, all in integers, so
// that every platform gives the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "internal.h"

namespace pixquill::convert_internal {
namespace {

// ITU-R 601-2 luma with 16-bit weights, Pillow's convert('L').
std::uint32_t luma(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (r * 19595 + g * 38470 + b * 7471 + 0x8000) >> 16;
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

void set_white(MonoBitmap* image, std::int32_t x, std::uint8_t* row) {
  row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | BIT_MASKS[x % 8]);
  static_cast<void>(image);
}

int clip8(int v) { return v <= 0 ? 0 : v >= 255 ? 255 : v; }

}  // namespace

void result_sides(const ConvertOptions& options, std::int32_t w, std::int32_t h,
                  std::int32_t* out_w, std::int32_t* out_h) {
  *out_w = w;
  *out_h = h;
  if (options.scale == Scale::size) {
    *out_w = options.scale_width;
    *out_h = options.scale_height;
    return;
  }
  if (options.scale != Scale::fit) return;
  const std::int64_t fw = options.scale_width;
  const std::int64_t fh = options.scale_height;
  if (w <= fw && h <= fh) return;
  // Which side limits: W / w against H / h, cross-multiplied.
  if (fw * h < fh * w) {
    *out_w = static_cast<std::int32_t>(fw);
    *out_h = static_cast<std::int32_t>(std::max<std::int64_t>(1, (2 * h * fw + w) / (2 * w)));
  } else if (fw * h > fh * w) {
    *out_h = static_cast<std::int32_t>(fh);
    *out_w = static_cast<std::int32_t>(std::max<std::int64_t>(1, (2 * w * fh + h) / (2 * h)));
  } else {
    *out_w = static_cast<std::int32_t>(fw);
    *out_h = static_cast<std::int32_t>(fh);
  }
}

void make_grey(Decoded* picture, Background background) {
  std::uint8_t* p = picture->pixels;
  const std::size_t n =
      static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height);
  const std::uint32_t bg = background == Background::white ? 255 : 0;
  switch (picture->channels) {
    case 2:
      for (std::size_t i = 0; i < n; ++i) p[i] = over(p[2 * i], p[2 * i + 1], bg);
      break;
    case 3:
      for (std::size_t i = 0; i < n; ++i) {
        p[i] = static_cast<std::uint8_t>(luma(p[3 * i], p[3 * i + 1], p[3 * i + 2]));
      }
      break;
    case 4:
      for (std::size_t i = 0; i < n; ++i) {
        p[i] = over(luma(p[4 * i], p[4 * i + 1], p[4 * i + 2]), p[4 * i + 3], bg);
      }
      break;
    default:
      break;
  }
  picture->channels = 1;
}

// Source pixel i spans [i * dw, (i + 1) * dw) and result pixel x spans
// [x * sw, (x + 1) * sw) on a line of sw * dw units: the weight of i in x
// is their overlap, and the weights of x add up to sw. So for rows, with
// sh and dh. A result pixel is its weighted sum over sw * sh, rounded half
// up: (sum + sw * sh / 2) / (sw * sh).
void scale_grey(const std::uint8_t* grey, std::int32_t w, std::int32_t h, std::uint8_t* out,
                std::int32_t dw, std::int32_t dh, std::uint64_t* row_sums,
                std::uint32_t* column_sums) {
  const std::int64_t sw = w;
  const std::int64_t sh = h;
  const std::uint64_t total = static_cast<std::uint64_t>(sw * sh);
  for (std::int64_t y = 0; y < dh; ++y) {
    std::fill(row_sums, row_sums + dw, std::uint64_t{0});
    const std::int64_t top = y * sh;
    const std::int64_t bottom = (y + 1) * sh;
    for (std::int64_t j = top / dh; j * dh < bottom; ++j) {
      const std::int64_t weight_y = std::min((j + 1) * dh, bottom) - std::max(j * dh, top);
      const std::uint8_t* row = grey + j * sw;
      for (std::int64_t x = 0; x < dw; ++x) {
        const std::int64_t left = x * sw;
        const std::int64_t right = (x + 1) * sw;
        std::uint32_t sum = 0;
        for (std::int64_t i = left / dw; i * dw < right; ++i) {
          const std::int64_t weight_x = std::min((i + 1) * dw, right) - std::max(i * dw, left);
          sum += static_cast<std::uint32_t>(weight_x) * row[i];
        }
        column_sums[x] = sum;
      }
      for (std::int64_t x = 0; x < dw; ++x) {
        row_sums[x] += static_cast<std::uint64_t>(weight_y) * column_sums[x];
      }
    }
    for (std::int64_t x = 0; x < dw; ++x) {
      out[y * dw + x] = static_cast<std::uint8_t>((row_sums[x] + total / 2) / total);
    }
  }
}

void one_bit(const std::uint8_t* grey, MonoBitmap* image, Dither dither, std::int32_t threshold,
             int* errors) {
  const std::int32_t w = image->width;
  const std::int32_t h = image->height;
  if (dither == Dither::floyd_steinberg) {
    // Pillow's error diffusion (libImaging's tobilevel on an L image):
    // errors[x + 1] carries, in sixteenths, what the row above left for
    // pixel x; l carries 7/16 to the right; l0 and l1 gather the 3/16 and
    // 5/16 (and 1/16) for the row below as the row goes.
    std::fill(errors, errors + w + 1, 0);
    for (std::int32_t y = 0; y < h; ++y) {
      const std::uint8_t* in = grey + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
      std::uint8_t* row = image->pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(image->bytes_per_row);
      int l = 0;
      int l0 = 0;
      int l1 = 0;
      std::int32_t x = 0;
      for (; x < w; ++x) {
        l = clip8(in[x] + (l + errors[x + 1]) / 16);
        const bool white = l > 128;
        if (white) set_white(image, x, row);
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
    }
    return;
  }
  if (dither == Dither::atkinson) {
    // Three rows of pending error, each w + 4 wide with two columns either
    // side, so that x - 1 and x + 2 need no test.
    const std::size_t stride = static_cast<std::size_t>(w) + 4;
    std::fill(errors, errors + 3 * stride, 0);
    for (std::int32_t y = 0; y < h; ++y) {
      int* now = errors + static_cast<std::size_t>(y % 3) * stride + 2;
      int* next = errors + static_cast<std::size_t>((y + 1) % 3) * stride + 2;
      int* after = errors + static_cast<std::size_t>((y + 2) % 3) * stride + 2;
      const std::uint8_t* in = grey + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
      std::uint8_t* row = image->pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(image->bytes_per_row);
      for (std::int32_t x = 0; x < w; ++x) {
        const int v = in[x] + now[x];
        const bool white = v >= 128;
        if (white) set_white(image, x, row);
        const int share = (v - (white ? 255 : 0)) / 8;
        now[x + 1] += share;
        now[x + 2] += share;
        next[x - 1] += share;
        next[x] += share;
        next[x + 1] += share;
        after[x] += share;
      }
      std::fill(now - 2, now - 2 + stride, 0);
    }
    return;
  }
  for (std::int32_t y = 0; y < h; ++y) {
    const std::uint8_t* in = grey + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    std::uint8_t* row = image->pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(image->bytes_per_row);
    for (std::int32_t x = 0; x < w; ++x) {
      const int level = dither == Dither::bayer ? 4 * BAYER[y % 8][x % 8] + 2 : threshold;
      if (in[x] >= level) set_white(image, x, row);
    }
  }
}

void invert_pixels(MonoBitmap* image) {
  const std::int32_t tail = image->width % 8;
  // The bits of the last byte of a row that are pixels.
  const std::uint8_t last = tail == 0 ? 0xFF : static_cast<std::uint8_t>(0xFF00 >> tail);
  for (std::int32_t y = 0; y < image->height; ++y) {
    std::uint8_t* row = image->pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(image->bytes_per_row);
    for (std::int32_t b = 0; b + 1 < image->bytes_per_row; ++b) row[b] = static_cast<std::uint8_t>(~row[b]);
    row[image->bytes_per_row - 1] = static_cast<std::uint8_t>(row[image->bytes_per_row - 1] ^ last);
  }
}

}  // namespace pixquill::convert_internal
