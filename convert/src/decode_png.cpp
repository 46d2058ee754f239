// PNG through libspng, one row at a time: each row is decoded in the PNG's
// own layout (big-endian samples, bits packed) and turned here into 8-bit
// channels as Pillow's convert('L'), 'LA', 'RGB' or 'RGBA' gives them:
//   grey of 1, 2, 4 bits   scaled to 0-255 (v * 255 / (2^bits - 1))
//   16-bit samples         their high byte, grey as colour (Pillow clips
//                          a 16-bit grey sample at 255 instead, which
//                          turns a 16-bit grey photograph white)
//   palette                its colours; an index beyond them is the grey
//                          (i, i, i) of Pillow's initial palette
//   tRNS                   grey or RGB: alpha 0 where the pixel's samples
//                          as stored, at the PNG's own depth, equal the
//                          chunk's (the PNG format's rule; Pillow compares
//                          the 8-bit result, which a 1-, 2-, 4- or 16-bit
//                          sample may never equal); palette: the entry's
//                          alpha, 255 beyond the list
// An interlaced PNG arrives pass by pass: each pass's rows are turned into
// channels and put in their places in a whole picture of channels, within
// the budget, before the first row goes out.
//
// libspng allocates through functions without a context: a thread-local
// pointer hands them the call's WorkHeap for the length of each call into
// the library (set by HeapScope, cleared on the way out).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <spng.h>

#include "internal.h"

namespace pixquill::convert_internal {
namespace {

thread_local WorkHeap* spng_heap = nullptr;

void* spng_take(std::size_t size) { return spng_heap == nullptr ? nullptr : spng_heap->take(size); }
void* spng_resize(void* block, std::size_t size) {
  return spng_heap == nullptr ? nullptr : spng_heap->resize(block, size);
}
void* spng_take_zeroed(std::size_t count, std::size_t size) {
  if (spng_heap == nullptr || (size != 0 && count > SIZE_MAX / size)) return nullptr;
  void* block = spng_heap->take(count * size);
  if (block != nullptr) std::memset(block, 0, count * size);
  return block;
}
void spng_give(void* block) {
  if (spng_heap != nullptr) spng_heap->give(block);
}

class HeapScope {
 public:
  explicit HeapScope(WorkHeap& heap) : before_(spng_heap) { spng_heap = &heap; }
  ~HeapScope() { spng_heap = before_; }
  HeapScope(const HeapScope&) = delete;
  HeapScope& operator=(const HeapScope&) = delete;

 private:
  WorkHeap* before_;
};

// The chunks other than IDAT that libspng reads and keeps (text, ICC
// profile, EXIF): each at most 1 MB, inflated, and 64 MB in all, as Pillow
// refuses a text chunk beyond 1 MB and text beyond 64 MB, so that a small
// compressed chunk cannot unpack without end.
constexpr std::size_t MOST_CHUNK_BYTES = std::size_t{1} << 20;
constexpr std::size_t MOST_CHUNKS_BYTES = std::size_t{64} << 20;

enum ColourType : std::uint8_t { GREY = 0, RGB = 2, PALETTE = 3, GREY_ALPHA = 4, RGBA = 6 };

int read_png(spng_ctx* /*ctx*/, void* user, void* out, std::size_t length) {
  auto* input = static_cast<Input*>(user);
  if (input->read(out, length) == length) return 0;
  return input->failed() ? SPNG_IO_ERROR : SPNG_IO_EOF;
}

class PngDecoder final : public Decoder {
 public:
  PngDecoder(Input& input, WorkHeap& heap) : input_(input), heap_(heap) {}
  ~PngDecoder() override {
    HeapScope scope(heap_);
    spng_ctx_free(ctx_);
    heap_.give(raw_);
    heap_.give(picture_);
  }

  ConvertStatus open(SourceInfo* info) override {
    HeapScope scope(heap_);
    spng_alloc alloc{spng_take, spng_resize, spng_take_zeroed, spng_give};
    // Every chunk's CRC-32 is checked, IDAT's included, and covers the
    // bytes zlib's Adler-32 would check again: that one is skipped (a
    // fifteenth of the decoding's instructions).
    ctx_ = spng_ctx_new2(&alloc, SPNG_CTX_IGNORE_ADLER32);
    if (ctx_ == nullptr) return heap_fault();
    // Every chunk's CRC is checked, an ancillary one's too.
    if (spng_set_crc_action(ctx_, SPNG_CRC_ERROR, SPNG_CRC_ERROR) != 0 ||
        spng_set_chunk_limits(ctx_, MOST_CHUNK_BYTES, MOST_CHUNKS_BYTES) != 0 ||
        spng_set_png_stream(ctx_, read_png, &input_) != 0) {
      return fault(SPNG_EINTERNAL);
    }
    spng_ihdr ihdr{};
    int error = spng_get_ihdr(ctx_, &ihdr);
    if (error != 0) return fault(error);
    colour_ = ihdr.color_type;
    depth_ = ihdr.bit_depth;
    width_ = ihdr.width;
    height_ = ihdr.height;

    if (colour_ == PALETTE) {
      spng_plte plte{};
      error = spng_get_plte(ctx_, &plte);
      if (error != 0) return fault(error == SPNG_ECHUNKAVAIL ? SPNG_ENOPLTE : error);
      for (std::uint32_t i = 0; i < 256; ++i) {
        const bool listed = i < plte.n_entries;
        const auto grey = static_cast<std::uint8_t>(i);
        palette_[i][0] = listed ? plte.entries[i].red : grey;
        palette_[i][1] = listed ? plte.entries[i].green : grey;
        palette_[i][2] = listed ? plte.entries[i].blue : grey;
        palette_[i][3] = 255;
      }
    }
    spng_trns trns{};
    error = spng_get_trns(ctx_, &trns);
    if (error == 0) {
      has_trns_ = true;
      trns_[0] = colour_ == GREY ? trns.gray : trns.red;
      trns_[1] = trns.green;
      trns_[2] = trns.blue;
      if (colour_ == PALETTE) {
        for (std::uint32_t i = 0; i < trns.n_type3_entries && i < 256; ++i) palette_[i][3] = trns.type3_alpha[i];
      }
    } else if (error != SPNG_ECHUNKAVAIL) {
      return fault(error);
    }
    const bool alpha = colour_ == GREY_ALPHA || colour_ == RGBA ||
                       (has_trns_ && (colour_ == GREY || colour_ == RGB || colour_ == PALETTE));
    channels_ = (colour_ == GREY || colour_ == GREY_ALPHA ? 1 : 3) + (alpha ? 1 : 0);

    info->width = static_cast<std::int32_t>(width_);
    info->height = static_cast<std::int32_t>(height_);
    info->channels = channels_;
    info->orientation = 1;
    spng_exif exif{};
    error = spng_get_exif(ctx_, &exif);
    if (error == 0) {
      info->orientation = exif_orientation(reinterpret_cast<const std::uint8_t*>(exif.data), exif.length);
    } else if (error != SPNG_ECHUNKAVAIL) {
      return fault(error);
    }

    std::size_t image_bytes = 0;
    error = spng_decoded_image_size(ctx_, SPNG_FMT_RAW, &image_bytes);
    if (error != 0) return fault(error);
    row_bytes_ = image_bytes / height_;
    raw_ = static_cast<std::uint8_t*>(heap_.take(row_bytes_));
    if (raw_ == nullptr) return heap_fault();
    interlaced_ = ihdr.interlace_method != SPNG_INTERLACE_NONE;
    // 8-bit samples with no tRNS to turn into alpha (grey, RGB, grey and
    // alpha, RGBA) are stored as the channels go.
    as_is_ = depth_ == 8 && colour_ != PALETTE && !(has_trns_ && (colour_ == GREY || colour_ == RGB));
    if (as_is_ && row_bytes_ != static_cast<std::size_t>(width_) * static_cast<std::size_t>(channels_)) {
      return fault(SPNG_EINTERNAL);
    }
    error = spng_decode_image(ctx_, nullptr, 0, SPNG_FMT_RAW, SPNG_DECODE_PROGRESSIVE);
    if (error != 0) return fault(error);
    return ConvertStatus::ok;
  }

  // The chunks after the pixels, up to IEND, each CRC checked (the last
  // IDAT's included). A stream that holds more than its limit is refused
  // even where the picture ended within it.
  ConvertStatus finish() override {
    HeapScope scope(heap_);
    const int error = spng_decode_chunks(ctx_);
    if (error != 0) return fault(error);
    return input_.over_limit() ? ConvertStatus::source_too_long : ConvertStatus::ok;
  }

  ConvertStatus row(std::uint8_t* out) override {
    const std::size_t out_bytes = static_cast<std::size_t>(width_) * static_cast<std::size_t>(channels_);
    if (interlaced_) {
      if (picture_ == nullptr) {
        const ConvertStatus status = deinterlace();
        if (status != ConvertStatus::ok) return status;
      }
      std::memcpy(out, picture_ + out_bytes * next_++, out_bytes);
      return ConvertStatus::ok;
    }
    HeapScope scope(heap_);
    // A row whose layout is already the channels' is decoded in place.
    const int error = spng_decode_row(ctx_, as_is_ ? out : raw_, row_bytes_);
    // The last row answers SPNG_EOI: the picture is whole.
    if (error != 0 && error != SPNG_EOI) return fault(error);
    ++next_;
    if (!as_is_) unpack(raw_, width_, out);
    return ConvertStatus::ok;
  }

 private:
  ConvertStatus heap_fault() const {
    return heap_.over_budget() ? ConvertStatus::over_budget : ConvertStatus::no_memory;
  }

  // libspng's answer as a status and static words.
  ConvertStatus fault(int error) {
    if (heap_.over_budget()) return ConvertStatus::over_budget;
    if (heap_.out_of_memory() || error == SPNG_EMEM) return ConvertStatus::no_memory;
    if (input_.failed()) return ConvertStatus::read_failed;
    if (input_.over_limit()) return ConvertStatus::source_too_long;
    switch (error) {
      case SPNG_IO_EOF:
      case SPNG_IO_ERROR:
      case SPNG_EIO:
      case SPNG_EOF:
      case SPNG_EIDAT_TOO_SHORT:
        detail_ = "premature end of data";
        return ConvertStatus::truncated;
      case SPNG_ECHUNK_CRC:
        detail_ = "bad chunk CRC";
        return ConvertStatus::corrupt;
      case SPNG_EZLIB:
      case SPNG_EIDAT_STREAM:
        detail_ = "bad zlib data";
        return ConvertStatus::corrupt;
      case SPNG_EFILTER:
        detail_ = "bad row filter";
        return ConvertStatus::corrupt;
      case SPNG_ENOPLTE:
        detail_ = "no palette";
        return ConvertStatus::corrupt;
      case SPNG_EPLTE_IDX:
        detail_ = "more palette entries than the depth allows";
        return ConvertStatus::corrupt;
      case SPNG_ECHUNK_LIMITS:
        detail_ = "a text, profile or EXIF chunk beyond 1 MB";
        return ConvertStatus::unsupported;
      default:
        detail_ = spng_strerror(error);
        return ConvertStatus::corrupt;
    }
  }

  // Every pass of an interlaced PNG into the whole picture: each scanline
  // of pass p holds the pixels from column x0 every dx columns of row
  // y0 + i * dy (Adam7: p = 0 to 6).
  ConvertStatus deinterlace() {
    static constexpr std::uint32_t ADAM7[7][4] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                                  {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
    const auto c = static_cast<std::size_t>(channels_);
    const std::size_t out_bytes = static_cast<std::size_t>(width_) * c;
    picture_ = static_cast<std::uint8_t*>(heap_.take(out_bytes * height_));
    auto* pass_row = static_cast<std::uint8_t*>(heap_.take(out_bytes));
    ConvertStatus status = picture_ == nullptr || pass_row == nullptr ? heap_fault() : ConvertStatus::ok;
    HeapScope scope(heap_);
    for (int error = 0; status == ConvertStatus::ok && error != SPNG_EOI;) {
      spng_row_info where{};
      error = spng_get_row_info(ctx_, &where);
      if (error == 0) error = spng_decode_scanline(ctx_, raw_, row_bytes_);
      if (error != 0 && error != SPNG_EOI) {
        status = fault(error);
        break;
      }
      const std::uint32_t* pass = ADAM7[where.pass];
      const std::uint32_t count = width_ > pass[0] ? (width_ - pass[0] + pass[1] - 1) / pass[1] : 0;
      const std::uint32_t y = pass[2] + where.scanline_idx * pass[3];
      if (y >= height_) continue;
      unpack(raw_, count, pass_row);
      std::uint8_t* to = picture_ + out_bytes * y;
      for (std::uint32_t i = 0; i < count; ++i) std::memcpy(to + (pass[0] + i * pass[1]) * c, pass_row + i * c, c);
    }
    heap_.give(pass_row);
    return status;
  }

  // One row of `w` pixels of the PNG's layout into 8-bit channels (the
  // rules above).
  void unpack(const std::uint8_t* raw, std::uint32_t w, std::uint8_t* out) const {
    const auto packed = [&](std::uint32_t i) -> std::uint32_t {  // a sample of 1, 2 or 4 bits
      const std::uint32_t bit = i * depth_;
      return static_cast<std::uint32_t>(raw[bit / 8] >> (8 - depth_ - bit % 8)) & ((1U << depth_) - 1);
    };
    const auto c = static_cast<std::size_t>(channels_);
    if (colour_ == PALETTE) {
      for (std::uint32_t x = 0; x < w; ++x, out += c) {
        const std::uint8_t* colour = palette_[depth_ == 8 ? raw[x] : packed(x)];
        out[0] = colour[0];
        out[1] = colour[1];
        out[2] = colour[2];
        if (c == 4) out[3] = colour[3];
      }
      return;
    }
    if (colour_ == GREY) {
      const std::uint32_t most = (1U << depth_) - 1;
      for (std::uint32_t x = 0; x < w; ++x, out += c) {
        const std::uint32_t sample = depth_ == 16 ? static_cast<std::uint32_t>(raw[2 * x] << 8 | raw[2 * x + 1])
                                     : depth_ == 8 ? raw[x]
                                                   : packed(x);
        out[0] = static_cast<std::uint8_t>(depth_ == 16 ? sample >> 8 : depth_ == 8 ? sample : sample * 255 / most);
        if (c == 2) out[1] = sample == trns_[0] ? 0 : 255;
      }
      return;
    }
    // RGB, grey and alpha, RGBA: 8-bit samples as they are, 16-bit ones by
    // their high byte.
    const std::size_t samples = static_cast<std::size_t>(w) * (colour_ == RGB ? 3 : colour_ == RGBA ? 4 : 2);
    if (colour_ != RGB || !has_trns_) {
      if (depth_ == 8) {
        std::memcpy(out, raw, samples);
      } else {
        for (std::size_t i = 0; i < samples; ++i) out[i] = raw[2 * i];
      }
      return;
    }
    const std::size_t step = depth_ == 16 ? 2 : 1;
    for (std::uint32_t x = 0; x < w; ++x, out += 4, raw += 3 * step) {
      const auto sample = [&](std::size_t i) -> std::uint32_t {
        return step == 2 ? static_cast<std::uint32_t>(raw[2 * i] << 8 | raw[2 * i + 1]) : raw[i];
      };
      out[0] = raw[0];
      out[1] = raw[step];
      out[2] = raw[2 * step];
      out[3] = sample(0) == trns_[0] && sample(1) == trns_[1] && sample(2) == trns_[2] ? 0 : 255;
    }
  }

  Input& input_;
  WorkHeap& heap_;
  spng_ctx* ctx_ = nullptr;
  std::uint8_t* raw_ = nullptr;      // one row of the PNG's layout
  std::uint8_t* picture_ = nullptr;  // an interlaced PNG's rows of channels
  std::size_t row_bytes_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t next_ = 0;  // the next row
  std::uint8_t colour_ = 0;
  std::uint8_t depth_ = 0;
  int channels_ = 0;
  bool interlaced_ = false;
  bool as_is_ = false;  // a row needs no unpack
  bool has_trns_ = false;
  std::uint16_t trns_[3] = {0, 0, 0};
  std::uint8_t palette_[256][4] = {};
};

}  // namespace

Decoder* make_png_decoder(Input& input, WorkHeap& heap) { return heap.make<PngDecoder>(input, heap); }

}  // namespace pixquill::convert_internal
