// PNG, JPEG, GIF and BMP through stb_image (Debian's libstb-dev), compiled
// here alone with only those four decoders and no stdio. Every allocation
// stb makes goes to the WorkHeap of the call in progress: stb's allocator
// macros take no context, so a thread-local pointer hands it over for the
// length of one decode (set on entry, cleared on the way out). The heap
// counts against the call's budget, so that a small picture whose zlib or
// LZW data unpacks without end is stopped at the budget, not at the
// machine's memory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "internal.h"

namespace {

thread_local pixquill::convert_internal::WorkHeap* decoding_heap = nullptr;

void* stb_take(std::size_t size) {
  return decoding_heap == nullptr ? nullptr : decoding_heap->take(size);
}
void* stb_resize(void* block, std::size_t size) {
  return decoding_heap == nullptr ? nullptr : decoding_heap->resize(block, size);
}
void stb_give(void* block) {
  if (decoding_heap != nullptr) decoding_heap->give(block);
}

}  // namespace

// Optimised, GCC inlines stb's reader into decode_stb and then warns, from
// here, of fields stb sets only for its stdio callbacks, which are left out.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_MAX_DIMENSIONS 16384
#define STBI_MALLOC(size) stb_take(size)
#define STBI_REALLOC(block, size) stb_resize(block, size)
#define STBI_FREE(block) stb_give(block)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace pixquill::convert_internal {
namespace {

std::uint32_t le16(const std::uint8_t* p) { return (std::uint32_t{p[1]} << 8) | p[0]; }
std::uint32_t le32(const std::uint8_t* p) { return le16(p + 2) << 16 | le16(p); }
void put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

// A BMP of 1, 4 or 8 bits a pixel reaches stb rewritten, with a 40-byte
// header and all 2^bits palette entries: stb leaves the colours past a
// short palette unset (its stack), and counts a core header's entries
// four short. Each entry is as Pillow gives it: the palette holds the
// header's colour count (biClrUsed, else 2^bits) of entries, read from the
// bytes right after the header whatever the pixel offset says, as far as
// the file goes; an index past them is the grey (i, i, i). The pixel array
// is copied from the offset as it stands.
// Answers ok with *out null when the file is no such BMP, ok with the
// rewritten file in *out (the caller gives it back to `heap`), corrupt
// when the pixels begin inside the header or right after it (no palette),
// over_budget or no_memory.
// The rewritten layout: "BM", the file size (4), 4 reserved, the pixel
// offset (4); the header: its size 40 (4), width (4), height (4, signed),
// planes 1 (2), bits (2), compression 0 (4), the pixel bytes (4), two
// resolutions (4 each), colours used 2^bits (4), colours important (4);
// 2^bits entries of blue, green, red, 0; the pixel array.
ConvertStatus whole_palette_bmp(const std::uint8_t* data, std::size_t size, WorkHeap& heap, std::uint8_t** out,
                                std::size_t* out_size, const char** detail) {
  *out = nullptr;
  // The header walk (sniff) has seen the header's fields and the whole
  // pixel array; stb has taken the header's size.
  const std::uint32_t offset = le32(data + 10);
  const std::uint32_t header_size = le32(data + 14);
  const bool core = header_size == 12;
  const std::size_t entry_size = core ? 3 : 4;
  const std::uint32_t bits = core ? le16(data + 24) : le16(data + 28);
  if (bits != 1 && bits != 4 && bits != 8) return ConvertStatus::ok;
  if (!core && le32(data + 30) != 0) return ConvertStatus::ok;  // compressed: stb refuses it
  const auto width = static_cast<std::int32_t>(core ? le16(data + 18) : le32(data + 18));
  const auto height = static_cast<std::int32_t>(core ? le16(data + 20) : le32(data + 22));
  // The pixel array is whole (sniff), so past this the file holds the
  // header and a byte more.
  if (offset <= 14 + std::uint64_t{header_size}) {
    *detail = "no palette before the pixels";
    return ConvertStatus::corrupt;
  }
  const std::size_t entries = std::size_t{1} << bits;
  const std::uint32_t used = core ? 0 : le32(data + 46);
  const std::size_t listed = used == 0 || used > entries ? entries : used;
  const std::size_t palette_at = 14 + std::size_t{header_size};
  const std::size_t present = std::min(listed, (size - palette_at) / entry_size);
  const auto stride = static_cast<std::size_t>((static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4);
  const std::size_t rows = static_cast<std::size_t>(height < 0 ? -static_cast<std::int64_t>(height) : height);
  const std::size_t pixels_at = 54 + 4 * entries;
  const std::size_t total = pixels_at + stride * rows;
  auto* file = static_cast<std::uint8_t*>(heap.take(total));
  if (file == nullptr) return heap.over_budget() ? ConvertStatus::over_budget : ConvertStatus::no_memory;
  std::memset(file, 0, pixels_at);
  file[0] = 'B';
  file[1] = 'M';
  put32(file + 2, static_cast<std::uint32_t>(total));
  put32(file + 10, static_cast<std::uint32_t>(pixels_at));
  put32(file + 14, 40);
  put32(file + 18, static_cast<std::uint32_t>(width));
  put32(file + 22, static_cast<std::uint32_t>(height));
  put16(file + 26, 1);
  put16(file + 28, bits);
  put32(file + 34, static_cast<std::uint32_t>(stride * rows));
  put32(file + 46, static_cast<std::uint32_t>(entries));
  for (std::size_t i = 0; i < entries; ++i) {
    std::uint8_t* entry = file + 54 + 4 * i;
    if (i < present) {
      std::memcpy(entry, data + palette_at + entry_size * i, 3);
    } else {
      entry[0] = entry[1] = entry[2] = static_cast<std::uint8_t>(i);
    }
  }
  std::memcpy(file + pixels_at, data + offset, stride * rows);
  *out = file;
  *out_size = total;
  return ConvertStatus::ok;
}

// stb holds the whole picture, so the source is held whole too: its
// structure is walked (sniff) before stb sees it, which tells a source cut
// short from a corrupt one and keeps from stb what would make it write out
// of bounds. open() gives the sides from that walk; the first row()
// decodes.
class StbDecoder final : public Decoder {
 public:
  StbDecoder(Input& input, WorkHeap& heap) : input_(input), heap_(heap) {}
  ~StbDecoder() override {
    heap_.give(pixels_);
    heap_.give(owned_);
  }

  ConvertStatus open(SourceInfo* info) override {
    const ConvertStatus status = read_whole(input_, heap_, &data_, &size_, &owned_);
    if (status != ConvertStatus::ok) return status;
    const Header header = sniff(data_, size_);
    info->width = header.width;
    info->height = header.height;
    info->one_bit = header.one_bit;
    info->orientation = header.orientation;
    detail_ = header.detail;
    if (header.status != ConvertStatus::ok) return header.status;
    if (too_long()) return ConvertStatus::unsupported;
    // stb delivers grey, grey and alpha, RGB or RGBA as the source holds
    // them; stbi_info_from_memory tells which without decoding.
    int width = 0;
    int height = 0;
    int channels = 0;
    decoding_heap = &heap_;
    const int known = stbi_info_from_memory(data_, static_cast<int>(size_), &width, &height, &channels);
    decoding_heap = nullptr;
    if (known == 0) {
      if (heap_.over_budget()) return ConvertStatus::over_budget;
      if (heap_.out_of_memory()) return ConvertStatus::no_memory;
      detail_ = "corrupt data";
      return ConvertStatus::corrupt;
    }
    // After stb has taken the header's size, so that the rewriting keeps
    // no header stb refuses.
    if (header.format == SourceFormat::bmp) {
      std::uint8_t* rewritten = nullptr;
      std::size_t rewritten_size = 0;
      const ConvertStatus whole = whole_palette_bmp(data_, size_, heap_, &rewritten, &rewritten_size, &detail_);
      if (whole != ConvertStatus::ok) return whole;
      if (rewritten != nullptr) {
        heap_.give(owned_);
        owned_ = rewritten;
        data_ = rewritten;
        size_ = rewritten_size;
        if (too_long()) return ConvertStatus::unsupported;
      }
    }
    width_ = header.width;
    height_ = header.height;
    channels_ = channels;
    info->channels = channels;
    return ConvertStatus::ok;
  }

  ConvertStatus row(std::uint8_t* out) override {
    if (pixels_ == nullptr) {
      const ConvertStatus status = decode();
      if (status != ConvertStatus::ok) return status;
    }
    const std::size_t row_bytes = static_cast<std::size_t>(width_) * static_cast<std::size_t>(channels_);
    std::memcpy(out, pixels_ + next_ * row_bytes, row_bytes);
    ++next_;
    return ConvertStatus::ok;
  }

 private:
  bool too_long() {
    if (size_ <= static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
    detail_ = "more bytes than the decoder takes";
    return true;
  }

  ConvertStatus decode() {
    decoding_heap = &heap_;
    // A reason left by an earlier call on this thread is not this one's.
    stbi__g_failure_reason = nullptr;
    int width = 0;
    int height = 0;
    int channels = 0;
    pixels_ = stbi_load_from_memory(data_, static_cast<int>(size_), &width, &height, &channels,
                                    channels_);
    const char* reason = pixels_ == nullptr ? stbi_failure_reason() : nullptr;
    decoding_heap = nullptr;
    if (pixels_ == nullptr) {
      if (heap_.over_budget()) return ConvertStatus::over_budget;
      if (heap_.out_of_memory()) return ConvertStatus::no_memory;
      detail_ = reason != nullptr ? reason : "corrupt data";
      return ConvertStatus::corrupt;
    }
    // The decoder agrees with the header walk, or the picture is refused.
    if (width != width_ || height != height_) {
      detail_ = "the decoder found other sides than the header";
      return ConvertStatus::corrupt;
    }
    return ConvertStatus::ok;
  }

  Input& input_;
  WorkHeap& heap_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::uint8_t* owned_ = nullptr;
  stbi_uc* pixels_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int channels_ = 0;
  std::size_t next_ = 0;
};

}  // namespace

Decoder* make_stb_decoder(Input& input, WorkHeap& heap) {
  return heap.make<StbDecoder>(input, heap);
}

// BMP stays on stb: no library of the field streams it better, and a BMP
// is as large as its pixels anyway.
Decoder* make_bmp_decoder(Input& input, WorkHeap& heap) { return make_stb_decoder(input, heap); }

}  // namespace pixquill::convert_internal
