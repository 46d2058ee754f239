// A program whose own names meet the module's: a global MonoBitmap and
// BIT_MASKS of its own, with another layout and another bit order, defined
// before the header comes in. Both live side by side because the module
// keeps its names in namespace pixquill.
#include <cstdint>
#include <cstdlib>

// This program's picture: one byte per pixel, 0 or 1.
struct MonoBitmap {
  int width;
  int height;
  unsigned char cells[8 * 2];
};

// Its masks run the other way: the leftmost pixel in the least significant bit.
const unsigned char BIT_MASKS[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};

#include <pixquill/image.h>

namespace {

void* heap_allocate(std::int32_t byte_count) {
  return std::malloc(static_cast<std::size_t>(byte_count));
}
void heap_release(void* block) { std::free(block); }

// This program's picture of `image` (at most 8 x 2).
MonoBitmap own_picture(const pixquill::MonoBitmap& image) {
  MonoBitmap picture{image.width, image.height, {}};
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      picture.cells[y * 8 + x] =
          static_cast<unsigned char>(pixquill::bitmap_get_pixel(&image, x, y));
    }
  }
  return picture;
}

}  // namespace

// Answers true when both sets of names keep their own meaning: the module's
// pixel access follows its own masks, not this program's, and the two
// records hold the same picture each in its own layout.
bool own_names_keep_apart() {
  pixquill::MonoBitmap image{};
  if (pixquill::bitmap_create(&image, 8, 2, heap_allocate) != pixquill::CreateStatus::ok) {
    return false;
  }
  // Pixel 0 of row 0 is the most significant bit for the module.
  image.pixels[0] = pixquill::BIT_MASKS[0];
  image.pixels[1] = BIT_MASKS[0];  // 0x01 is the module's pixel 7
  const MonoBitmap picture = own_picture(image);
  const bool released =
      pixquill::bitmap_release(&image, heap_release) == pixquill::ReleaseStatus::ok;
  return released && pixquill::BIT_MASKS[0] == 0x80 && BIT_MASKS[0] == 0x01 &&
         picture.cells[0] == 1 && picture.cells[7] == 0 && picture.cells[8] == 0 &&
         picture.cells[15] == 1;
}
