// netpbm, all seven kinds, raw and plain:
//
//   P1 / P4  PBM  "P4\n3 2\n" then rows of (width + 7) / 8 bytes, most
//                 significant bit first, 1 black (P1: the digits 0 and 1,
//                 white space between them optional)
//   P2 / P5  PGM  "P5\n3 2\n255\n" then samples, 1 byte each when maxval
//                 is below 256, else 2 bytes big-endian (P2: decimal)
//   P3 / P6  PPM  the same with three samples, R G B, a pixel
//   P7       PAM  "P7\nWIDTH 3\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\n
//                 TUPLTYPE GRAYSCALE\nENDHDR\n" then samples as P5/P6,
//                 DEPTH of them a pixel: 1 grey, 2 grey and alpha, 3 RGB,
//                 4 RGBA
//
// In the headers of P1 to P6 a "#" starts a comment to the end of its line;
// one white-space byte ends a raw header. Samples become 0-255 as
// (v * 255 + maxval / 2) / maxval.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "internal.h"

namespace pixquill::convert_internal {
namespace {

bool is_space(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A cursor over the source with the header's grammar.
struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;

  bool at_end() const { return at >= size; }
  // Skips white space and comments.
  void skip_space() {
    while (at < size) {
      if (data[at] == '#') {
        while (at < size && data[at] != '\n' && data[at] != '\r') ++at;
      } else if (is_space(data[at])) {
        ++at;
      } else {
        return;
      }
    }
  }
  // A decimal number; answers 0 (no number), 1 (read), or 2 (too big).
  // Numbers above 2^31 - 1 are too big.
  int number(std::uint32_t* value) {
    skip_space();
    if (at >= size || data[at] < '0' || data[at] > '9') return 0;
    std::uint64_t v = 0;
    while (at < size && data[at] >= '0' && data[at] <= '9') {
      v = v * 10 + (data[at] - '0');
      if (v > 0x7FFFFFFF) return 2;
      ++at;
    }
    *value = static_cast<std::uint32_t>(v);
    return 1;
  }
};

struct Layout {
  Header header;
  char kind = 0;              // '1' to '7'
  std::uint32_t maxval = 1;
  int depth = 1;              // samples a pixel
  std::size_t pixels_at = 0;  // where the pixel data begins
};

Layout fail(Layout layout, ConvertStatus status, const char* detail) {
  layout.header.status = status;
  layout.header.detail = detail;
  return layout;
}

// A PAM header line's keyword and value.
Layout pam(Reader r, Layout layout) {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t depth = 0;
  std::uint32_t maxval = 0;
  bool black_and_white = false;
  while (true) {
    r.skip_space();
    if (r.at_end()) return fail(layout, ConvertStatus::truncated, "");
    std::size_t end = r.at;
    while (end < r.size && !is_space(r.data[end])) ++end;
    const char* word = reinterpret_cast<const char*>(r.data + r.at);
    const std::size_t n = end - r.at;
    auto is = [&](const char* keyword) {
      return n == std::strlen(keyword) && std::memcmp(word, keyword, n) == 0;
    };
    r.at = end;
    std::uint32_t* field = nullptr;
    if (is("ENDHDR")) {
      // The header ends with its line.
      while (r.at < r.size && r.data[r.at] != '\n') ++r.at;
      if (r.at >= r.size) return fail(layout, ConvertStatus::truncated, "");
      ++r.at;
      break;
    }
    if (is("WIDTH")) field = &width;
    if (is("HEIGHT")) field = &height;
    if (is("DEPTH")) field = &depth;
    if (is("MAXVAL")) field = &maxval;
    if (field != nullptr) {
      const int got = r.number(field);
      if (got == 0 && r.at_end()) return fail(layout, ConvertStatus::truncated, "");
      if (got != 1) return fail(layout, ConvertStatus::corrupt, "bad PAM header value");
      continue;
    }
    if (is("TUPLTYPE")) {
      while (r.at < r.size && (r.data[r.at] == ' ' || r.data[r.at] == '\t')) ++r.at;
      black_and_white = r.size - r.at >= 13 && std::memcmp(r.data + r.at, "BLACKANDWHITE", 13) == 0;
    } else if (!(n > 0 && word[0] == '#')) {
      return fail(layout, ConvertStatus::corrupt, "unknown PAM header line");
    }
    // The rest of the line (a tuple type, a comment).
    while (r.at < r.size && r.data[r.at] != '\n') ++r.at;
  }
  if (width == 0 || height == 0) return fail(layout, ConvertStatus::corrupt, "zero sides");
  if (depth < 1 || depth > 4) return fail(layout, ConvertStatus::unsupported, "PAM depth other than 1 to 4");
  if (maxval < 1 || maxval > 65535) return fail(layout, ConvertStatus::corrupt, "bad maxval");
  layout.header.width = static_cast<std::int32_t>(width);
  layout.header.height = static_cast<std::int32_t>(height);
  layout.header.one_bit = black_and_white && depth == 1 && maxval == 1;
  layout.depth = static_cast<int>(depth);
  layout.maxval = maxval;
  layout.pixels_at = r.at;
  return layout;
}

Layout layout_of(const std::uint8_t* data, std::size_t size) {
  Layout layout;
  const char kind = static_cast<char>(data[1]);
  layout.kind = kind;
  layout.header.format = kind == '1' || kind == '4'   ? SourceFormat::pbm
                         : kind == '2' || kind == '5' ? SourceFormat::pgm
                         : kind == '3' || kind == '6' ? SourceFormat::ppm
                                                      : SourceFormat::pam;
  if (size < 3) return fail(layout, ConvertStatus::truncated, "");
  if (!is_space(data[2])) {
    layout.header.format = SourceFormat::unknown;
    return fail(layout, ConvertStatus::not_a_picture, "");
  }
  Reader r{data, size, 2};
  if (kind == '7') return pam(r, layout);
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t maxval = 1;
  for (std::uint32_t* field : {&width, &height}) {
    const int got = r.number(field);
    if (got == 0 && r.at_end()) return fail(layout, ConvertStatus::truncated, "");
    if (got != 1) return fail(layout, ConvertStatus::corrupt, "bad header number");
  }
  if (width == 0 || height == 0) return fail(layout, ConvertStatus::corrupt, "zero sides");
  layout.header.width = static_cast<std::int32_t>(width);
  layout.header.height = static_cast<std::int32_t>(height);
  if (kind != '1' && kind != '4') {
    const int got = r.number(&maxval);
    if (got == 0 && r.at_end()) return fail(layout, ConvertStatus::truncated, "");
    if (got != 1) return fail(layout, ConvertStatus::corrupt, "bad header number");
    if (maxval < 1 || maxval > 65535) return fail(layout, ConvertStatus::corrupt, "bad maxval");
  }
  layout.header.one_bit = kind == '1' || kind == '4';
  layout.maxval = maxval;
  layout.depth = kind == '3' || kind == '6' ? 3 : 1;
  if (kind >= '4') {
    // One white-space byte ends a raw header.
    if (r.at >= size) return fail(layout, ConvertStatus::truncated, "");
    if (!is_space(data[r.at])) return fail(layout, ConvertStatus::corrupt, "no white space after the header");
    ++r.at;
  }
  layout.pixels_at = r.at;
  return layout;
}

}  // namespace

Header netpbm_header(const std::uint8_t* data, std::size_t size) {
  return layout_of(data, size).header;
}

ConvertStatus decode_netpbm(const std::uint8_t* data, std::size_t size, WorkHeap& heap,
                            Decoded* out, const char** detail) {
  const Layout layout = layout_of(data, size);
  if (layout.header.status != ConvertStatus::ok) {
    *detail = layout.header.detail;
    return layout.header.status;
  }
  const std::size_t w = static_cast<std::size_t>(layout.header.width);
  const std::size_t h = static_cast<std::size_t>(layout.header.height);
  const std::size_t samples = w * h * static_cast<std::size_t>(layout.depth);
  auto* pixels = static_cast<std::uint8_t*>(heap.take(samples));
  if (pixels == nullptr) return heap.over_budget() ? ConvertStatus::over_budget : ConvertStatus::no_memory;
  out->width = layout.header.width;
  out->height = layout.header.height;
  out->channels = layout.depth;
  out->pixels = pixels;
  Reader r{data, size, layout.pixels_at};
  const std::uint32_t maxval = layout.maxval;
  auto scaled = [maxval](std::uint32_t v) {
    return static_cast<std::uint8_t>((v * 255 + maxval / 2) / maxval);
  };
  const char kind = layout.kind;
  if (kind == '4') {
    const std::size_t row_bytes = (w + 7) / 8;
    if (size - r.at < row_bytes * h) return ConvertStatus::truncated;
    for (std::size_t y = 0; y < h; ++y) {
      const std::uint8_t* row = data + r.at + y * row_bytes;
      for (std::size_t x = 0; x < w; ++x) {
        const bool black = (row[x / 8] & (0x80 >> (x % 8))) != 0;
        pixels[y * w + x] = black ? 0 : 255;
      }
    }
    return ConvertStatus::ok;
  }
  if (kind == '1') {
    for (std::size_t i = 0; i < w * h; ++i) {
      r.skip_space();
      if (r.at_end()) return ConvertStatus::truncated;
      const std::uint8_t c = data[r.at++];
      if (c != '0' && c != '1') {
        *detail = "a plain PBM pixel other than 0 or 1";
        return ConvertStatus::corrupt;
      }
      pixels[i] = c == '1' ? 0 : 255;
    }
    return ConvertStatus::ok;
  }
  if (kind == '2' || kind == '3') {
    for (std::size_t i = 0; i < samples; ++i) {
      std::uint32_t v = 0;
      const int got = r.number(&v);
      if (got == 0 && r.at_end()) return ConvertStatus::truncated;
      if (got != 1 || v > maxval) {
        *detail = "a plain sample that is not a number up to maxval";
        return ConvertStatus::corrupt;
      }
      pixels[i] = scaled(v);
    }
    return ConvertStatus::ok;
  }
  // P5, P6, P7: raw samples.
  const std::size_t sample_bytes = maxval < 256 ? 1 : 2;
  if ((size - r.at) / sample_bytes < samples) return ConvertStatus::truncated;
  const std::uint8_t* p = data + r.at;
  for (std::size_t i = 0; i < samples; ++i) {
    std::uint32_t v = sample_bytes == 1 ? p[i] : (std::uint32_t{p[2 * i]} << 8) | p[2 * i + 1];
    // A sample above maxval counts as maxval.
    if (v > maxval) v = maxval;
    pixels[i] = scaled(v);
  }
  return ConvertStatus::ok;
}

}  // namespace pixquill::convert_internal
