// The README's library example of 1.2, kept as it was to show that it
// still builds (warnings as errors) and prints ".#" over "#." against later
// versions.
#include <pixquill/picture.h>

#include <cstdint>
#include <cstdio>

int main() {
  const std::uint8_t wbmp[] = {0, 0, 2, 2, 0x80, 0x40};  // type 0, 2 x 2, one byte a row
  pixquill::Bitmap image;  // gives its pixel block back, whatever the read answers
  const pixquill::ReadStatus read =
      pixquill::wbmp_read_bytes(image.record(), wbmp, sizeof wbmp, pixquill::heap_allocate);
  if (read != pixquill::ReadStatus::ok) {
    std::fprintf(stderr, "%s\n", pixquill::status_words(read));
    return 1;
  }
  return pixquill::picture_write(image.get(), stdout) == pixquill::WriteStatus::ok ? 0 : 1;
}
