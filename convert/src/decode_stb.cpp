// PNG, JPEG, GIF and BMP through stb_image (Debian's libstb-dev), compiled
// here alone with only those four decoders and no stdio. Every allocation
// stb makes goes to the WorkHeap of the call in progress: stb's allocator
// macros take no context, so a thread-local pointer hands it over for the
// length of one decode (set on entry, cleared on the way out). The heap
// counts against the call's budget, so that a small picture whose zlib or
// LZW data unpacks without end is stopped at the budget, not at the
// machine's memory.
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
    if (size_ > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
      detail_ = "more bytes than the decoder takes";
      return ConvertStatus::unsupported;
    }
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
