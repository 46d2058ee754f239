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

ConvertStatus decode_stb(const std::uint8_t* data, std::size_t size, WorkHeap& heap,
                         Decoded* out, const char** detail) {
  if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    *detail = "more bytes than the decoder takes";
    return ConvertStatus::unsupported;
  }
  decoding_heap = &heap;
  // A reason left by an earlier call on this thread is not this one's.
  stbi__g_failure_reason = nullptr;
  int width = 0;
  int height = 0;
  int channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &width, &height,
                                          &channels, 0);
  const char* reason = pixels == nullptr ? stbi_failure_reason() : nullptr;
  decoding_heap = nullptr;
  if (pixels == nullptr) {
    if (heap.over_budget()) return ConvertStatus::over_budget;
    if (heap.out_of_memory()) return ConvertStatus::no_memory;
    *detail = reason != nullptr ? reason : "corrupt data";
    return ConvertStatus::corrupt;
  }
  out->width = width;
  out->height = height;
  out->channels = channels;
  out->pixels = pixels;
  return ConvertStatus::ok;
}

}  // namespace pixquill::convert_internal
