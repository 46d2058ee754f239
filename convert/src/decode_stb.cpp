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

// stb reads through these, from the Input.
int stb_read(void* user, char* out, int size) {
  return static_cast<int>(static_cast<Input*>(user)->read(out, static_cast<std::size_t>(size)));
}
void stb_skip(void* user, int n) {
  if (n > 0) static_cast<void>(static_cast<Input*>(user)->skip(static_cast<std::size_t>(n)));
}
int stb_eof(void* user) { return static_cast<Input*>(user)->at_end() ? 1 : 0; }

// stb decodes the whole picture at open; the rows are then handed out of
// its block.
class StbDecoder final : public Decoder {
 public:
  StbDecoder(Input& input, WorkHeap& heap) : input_(input), heap_(heap) {}
  ~StbDecoder() override { heap_.give(pixels_); }

  ConvertStatus open(SourceInfo* info) override {
    const stbi_io_callbacks callbacks{stb_read, stb_skip, stb_eof};
    decoding_heap = &heap_;
    // A reason left by an earlier call on this thread is not this one's.
    stbi__g_failure_reason = nullptr;
    int channels = 0;
    pixels_ = stbi_load_from_callbacks(&callbacks, &input_, &width_, &height_, &channels, 0);
    const char* reason = pixels_ == nullptr ? stbi_failure_reason() : nullptr;
    decoding_heap = nullptr;
    if (pixels_ == nullptr) {
      if (heap_.over_budget()) return ConvertStatus::over_budget;
      if (heap_.out_of_memory()) return ConvertStatus::no_memory;
      if (input_.failed()) return ConvertStatus::read_failed;
      if (input_.over_limit()) return ConvertStatus::source_too_long;
      detail_ = reason != nullptr ? reason : "corrupt data";
      return ConvertStatus::corrupt;
    }
    row_bytes_ = static_cast<std::size_t>(width_) * static_cast<std::size_t>(channels);
    info->width = width_;
    info->height = height_;
    info->channels = channels;
    info->orientation = 1;
    return ConvertStatus::ok;
  }

  ConvertStatus row(std::uint8_t* out) override {
    std::memcpy(out, pixels_ + next_ * row_bytes_, row_bytes_);
    ++next_;
    return ConvertStatus::ok;
  }

 private:
  Input& input_;
  WorkHeap& heap_;
  stbi_uc* pixels_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  std::size_t row_bytes_ = 0;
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
