// netpbm's grey and colour kinds, raw and plain (PBM, P1 and P4, is the
// formats module's to read):
//
//   P2 / P5  PGM  "P5\n3 2\n255\n" then samples, 1 byte each when maxval
//                 is below 256, else 2 bytes big-endian (P2: decimal)
//   P3 / P6  PPM  the same with three samples, R G B, a pixel
//   P7       PAM  "P7\nWIDTH 3\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\n
//                 TUPLTYPE GRAYSCALE\nENDHDR\n" then samples as P5/P6,
//                 DEPTH of them a pixel: 1 grey, 2 grey and alpha, 3 RGB,
//                 4 RGBA
//
// In the headers of P2 to P6 a "#" starts a comment to the end of its line;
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
  char kind = 0;              // '2', '3', '5', '6' or '7'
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
  layout.header.format = kind == '2' || kind == '5'   ? SourceFormat::pgm
                         : kind == '3' || kind == '6' ? SourceFormat::ppm
                                                      : SourceFormat::pam;
  if (size < 3) return fail(layout, ConvertStatus::truncated, "");
  // White space or a comment after the magic, as netpbm takes it.
  if (!is_space(data[2]) && data[2] != '#') {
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
  {
    const int got = r.number(&maxval);
    if (got == 0 && r.at_end()) return fail(layout, ConvertStatus::truncated, "");
    if (got != 1) return fail(layout, ConvertStatus::corrupt, "bad header number");
    if (maxval < 1 || maxval > 65535) return fail(layout, ConvertStatus::corrupt, "bad maxval");
  }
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

namespace {

// The rows of a netpbm picture as they are read, one at a time.
class NetpbmDecoder final : public FrameDecoder {
 public:
  using FrameDecoder::FrameDecoder;
  ~NetpbmDecoder() override { heap_.give(raw_); }

  ConvertStatus open(SourceInfo* info) override {
    for (std::int32_t image = 1;; ++image) {
      const ConvertStatus status = begin_image();
      if (status != ConvertStatus::ok) return status;
      if (image == frame_) break;
      const ConvertStatus skipped = skip_image();
      if (skipped != ConvertStatus::ok) return skipped;
      if (!netpbm_follows(input_, false)) return input_.failed() ? ConvertStatus::read_failed : no_frame(image);
    }
    info->width = layout_.header.width;
    info->height = layout_.header.height;
    info->channels = layout_.depth;
    info->one_bit = layout_.header.one_bit;
    return ConvertStatus::ok;
  }

  // The images after this one, each counted once its header is sound and
  // its raster whole; the first that is not ends the count (the picture
  // taken stands).
  ConvertStatus count(std::int32_t* frames) override {
    std::int32_t n = frame_;
    while (netpbm_follows(input_, false) && begin_image() == ConvertStatus::ok &&
           skip_image() == ConvertStatus::ok) {
      ++n;
    }
    detail_ = "";
    if (input_.failed()) return ConvertStatus::read_failed;
    if (input_.over_limit()) return ConvertStatus::source_too_long;
    *frames = n;
    return ConvertStatus::ok;
  }

  ConvertStatus row(std::uint8_t* out) override {
    const char kind = layout_.kind;
    const std::uint32_t maxval = layout_.maxval;
    auto scaled = [maxval](std::uint32_t v) {
      return static_cast<std::uint8_t>((v * 255 + maxval / 2) / maxval);
    };
    const std::size_t samples = width_ * static_cast<std::size_t>(layout_.depth);
    if (kind == '2' || kind == '3') {
      for (std::size_t i = 0; i < samples; ++i) {
        std::uint32_t v = 0;
        const ConvertStatus status = number(&v);
        if (status != ConvertStatus::ok) return status;
        out[i] = scaled(v);
      }
      return ConvertStatus::ok;
    }
    if (input_.read(raw_, raw_bytes_) != raw_bytes_) return ended();
    const bool wide = maxval >= 256;
    for (std::size_t i = 0; i < samples; ++i) {
      std::uint32_t v = wide ? (std::uint32_t{raw_[2 * i]} << 8) | raw_[2 * i + 1] : raw_[i];
      // A sample above maxval counts as maxval.
      if (v > maxval) v = maxval;
      out[i] = scaled(v);
    }
    return ConvertStatus::ok;
  }

 private:
  // Reads the header of the image that starts here (a stream's buffer
  // holds 64 KiB: the header is in it) and sizes the row buffer for it:
  // the widest image's rows up to the one asked for.
  ConvertStatus begin_image() {
    const std::uint8_t* head = nullptr;
    const std::size_t seen = input_.peek(&head, std::size_t{1} << 16);
    layout_ = layout_of(head, seen);
    if (layout_.header.status != ConvertStatus::ok) return fail(layout_.header.status, layout_.header.detail);
    static_cast<void>(input_.skip(layout_.pixels_at));
    width_ = static_cast<std::size_t>(layout_.header.width);
    const std::size_t sample_bytes = layout_.maxval < 256 ? 1 : 2;
    raw_bytes_ = width_ * static_cast<std::size_t>(layout_.depth) * sample_bytes;
    if (raw_bytes_ > raw_capacity_) {
      // Refused, the block held stays the decoder's to give back.
      auto* grown = static_cast<std::uint8_t*>(heap_.resize(raw_, raw_bytes_));
      if (grown == nullptr) return heap_fault();
      raw_ = grown;
      raw_capacity_ = raw_bytes_;
    }
    return ConvertStatus::ok;
  }
  // Passes over the rows of the image begun: a raw raster skipped, a
  // plain one read.
  ConvertStatus skip_image() {
    const bool plain = layout_.kind == '2' || layout_.kind == '3';
    for (std::int32_t y = 0; y < layout_.header.height; ++y) {
      if (plain) {
        const ConvertStatus status = row(raw_);
        if (status != ConvertStatus::ok) return status;
      } else if (input_.skip(raw_bytes_) != raw_bytes_) {
        return ended();
      }
    }
    return ConvertStatus::ok;
  }
  ConvertStatus fail(ConvertStatus status, const char* detail) {
    detail_ = detail;
    return status;
  }
  // Where the bytes stopped: the stream's fault, or the source's end.
  ConvertStatus ended() const {
    if (input_.failed()) return ConvertStatus::read_failed;
    if (input_.over_limit()) return ConvertStatus::source_too_long;
    return ConvertStatus::truncated;
  }
  // The next byte that is neither white space nor in a comment ("#" to the
  // end of its line, taken between samples as in the header); false at
  // the end.
  bool next_visible(std::uint8_t* c) {
    bool comment = false;
    while (input_.read(c, 1) == 1) {
      if (*c == '#') comment = true;
      if (*c == '\n' || *c == '\r') comment = false;
      if (!comment && !is_space(*c)) return true;
    }
    return false;
  }
  // A plain sample: decimal digits up to maxval, ended by white space or
  // the source's end.
  ConvertStatus number(std::uint32_t* v) {
    std::uint8_t c = 0;
    if (!next_visible(&c)) return ended();
    std::uint64_t value = 0;
    bool digits = false;
    while (c >= '0' && c <= '9') {
      digits = true;
      value = value * 10 + (c - '0');
      if (value > layout_.maxval) break;
      const std::uint8_t* next = nullptr;
      if (input_.peek(&next, 1) == 0 || next[0] < '0' || next[0] > '9') break;
      static_cast<void>(input_.read(&c, 1));
    }
    if (!digits || value > layout_.maxval) {
      return fail(ConvertStatus::corrupt, "a plain sample that is not a number up to maxval");
    }
    *v = static_cast<std::uint32_t>(value);
    return ConvertStatus::ok;
  }

  Layout layout_;
  std::size_t width_ = 0;
  std::size_t raw_bytes_ = 0;
  std::size_t raw_capacity_ = 0;
  std::uint8_t* raw_ = nullptr;
};

}  // namespace

bool netpbm_follows(Input& input, bool one_bit) {
  const std::uint8_t* next = nullptr;
  while (input.peek(&next, 1) == 1 && is_space(next[0])) static_cast<void>(input.skip(1));
  if (input.peek(&next, 2) != 2 || next[0] != 'P') return false;
  return std::strchr(one_bit ? "14" : "23567", next[1]) != nullptr && next[1] != 0;
}

Decoder* make_netpbm_decoder(Input& input, WorkHeap& heap, std::int32_t frame, std::int32_t* frames) {
  return heap.make<NetpbmDecoder>(input, heap, frame, frames);
}

}  // namespace pixquill::convert_internal
