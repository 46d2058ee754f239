// The library example of the 1.1 README, kept as it was: a 1.1 program
// must still build and run against the installed 1.2.
#include <pixquill/image.h>
#include <pixquill/picture.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

void* allocate(std::int32_t n) { return std::malloc(static_cast<std::size_t>(n)); }
void release(void* block) { std::free(block); }

int main() {
  const std::uint8_t wbmp[] = {0, 0, 2, 2, 0x80, 0x40};  // type 0, 2 x 2, one byte a row
  pixquill::MonoBitmap image{};
  bool ok = pixquill::wbmp_read_bytes(&image, wbmp, sizeof wbmp, allocate) ==
            pixquill::ReadStatus::ok;  // a larger max_side may follow allocate
  std::string text;
  if (ok) {
    text.resize(pixquill::picture_size(&image));  // (width + 1) x height, "\n" line ends
    ok = pixquill::picture_write_bytes(&image, &text[0], text.size());
  }
  // A failed read may hold a block too; no_pixels when none was taken.
  const pixquill::ReleaseStatus released = pixquill::bitmap_release(&image, release);
  if (!ok || released != pixquill::ReleaseStatus::ok) return 1;
  return std::fputs(text.c_str(), stdout) < 0 ? 1 : 0;
}
