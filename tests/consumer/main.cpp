// Builds a 10 x 3 image with one diagonal, stores it as WBMP, loads it back
// and compares; then checks that own_names.cpp's global MonoBitmap and
// BIT_MASKS live beside the module's. Exits 0 when all of it holds.
#include <pixquill/image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Built as C++17 with both find_package and pkg-config: a target that asked
// its consumers for a later standard would have raised this.
static_assert(__cplusplus == 201703L, "the consumer is meant to build as C++17");

namespace {

void* heap_allocate(std::int32_t byte_count) {
  return std::malloc(static_cast<std::size_t>(byte_count));
}
void heap_release(void* block) { std::free(block); }

int fail(const char* what) {
  std::fprintf(stderr, "consumer: %s\n", what);
  return 1;
}

}  // namespace

// own_names.cpp: a global MonoBitmap and BIT_MASKS beside the module's.
bool own_names_keep_apart();

int main() {
  pixquill::MonoBitmap written{};
  if (pixquill::bitmap_create(&written, 10, 3, heap_allocate) != pixquill::CreateStatus::ok) {
    return fail("bitmap_create");
  }
  for (std::int32_t y = 0; y < 3; ++y) pixquill::bitmap_set_pixel(&written, y * 4, y, 1);

  std::FILE* stream = std::tmpfile();
  if (stream == nullptr) return fail("tmpfile");
  if (pixquill::wbmp_write(&written, stream) != pixquill::WriteStatus::ok) {
    return fail("wbmp_write");
  }
  std::rewind(stream);

  pixquill::MonoBitmap read{};
  const pixquill::ReadStatus status = pixquill::wbmp_read(&read, stream, heap_allocate);
  std::fclose(stream);
  if (status != pixquill::ReadStatus::ok) return fail("wbmp_read");
  if (read.width != 10 || read.height != 3) return fail("sizes differ");
  if (std::memcmp(read.pixels, written.pixels, 6) != 0) return fail("pixels differ");
  if (pixquill::bitmap_get_pixel(&read, 8, 2) != 1 ||
      pixquill::bitmap_get_pixel(&read, 9, 2) != 0) {
    return fail("pixel (8, 2) or (9, 2) is wrong");
  }

  pixquill::bitmap_release(&written, heap_release);
  pixquill::bitmap_release(&read, heap_release);
  if (!own_names_keep_apart()) return fail("own MonoBitmap and BIT_MASKS mixed with the module's");
  std::puts("consumer: 10 x 3 image written and read back unchanged");
  return 0;
}
