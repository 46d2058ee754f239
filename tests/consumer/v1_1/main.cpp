// The consumer of 1.1, kept to show that a 1.1 program still builds and
// runs against 1.2 (deprecation warnings allowed). Another project's use of
// the installed library, through memory buffers only: a 1200 x 900 WBMP read from memory with a
// limit of 2000, written back into a buffer byte for byte, drawn as a text picture into a buffer,
// that text read back to the same pixels, and a bad character found by line
// and column; then own_names.cpp's global MonoBitmap and BIT_MASKS beside
// the library's. Exits 0 when all of it holds.
#include <pixquill/image.h>
#include <pixquill/picture.h>
#include <pixquill/version.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Built as C++17 with both find_package and pkg-config: a target that asked
// its consumers for a later standard would have raised this.
static_assert(__cplusplus == 201703L, "the consumer is meant to build as C++17");
static_assert(PIXQUILL_VERSION_MAJOR == 1 && PIXQUILL_VERSION_MINOR >= 1, "version 1.1 or later");

namespace {

void* heap_allocate(std::int32_t byte_count) {
  return std::malloc(static_cast<std::size_t>(byte_count));
}
void heap_release(void* block) { std::free(block); }

int fail(const char* what) {
  std::fprintf(stderr, "consumer: %s\n", what);
  return 1;
}

// 1200 x 900: 0x89 0x30 and 0x87 0x04 as multi-byte integers, then 150
// bytes a row of a pattern that differs from row to row.
std::vector<std::uint8_t> large_wbmp() {
  std::vector<std::uint8_t> file = {0x00, 0x00, 0x89, 0x30, 0x87, 0x04};
  for (std::size_t i = 0; i < 150u * 900u; ++i) {
    file.push_back(static_cast<std::uint8_t>((i * 37u + i / 150u) & 0xFFu));
  }
  return file;
}

}  // namespace

// ../own_names.cpp: a global MonoBitmap and BIT_MASKS beside the library's.
bool own_names_keep_apart();

int main() {
  const std::vector<std::uint8_t> file = large_wbmp();
  pixquill::MonoBitmap image{};
  if (pixquill::wbmp_read_bytes(&image, file.data(), file.size(), heap_allocate, 2000) !=
      pixquill::ReadStatus::ok) {
    return fail("wbmp_read_bytes with a limit of 2000");
  }
  if (image.width != 1200 || image.height != 900) return fail("sizes differ");

  std::vector<std::uint8_t> written(pixquill::wbmp_size(&image));
  if (pixquill::wbmp_write_bytes(&image, written.data(), written.size()) !=
      pixquill::WriteStatus::ok) {
    return fail("wbmp_write_bytes");
  }
  if (written != file) return fail("the WBMP written back differs");

  std::string text(pixquill::picture_size(&image), '\0');
  if (!pixquill::picture_write_bytes(&image, &text[0], text.size())) {
    return fail("picture_write_bytes");
  }
  pixquill::MonoBitmap from_text{};
  pixquill::PictureFault fault{};
  if (pixquill::picture_read_bytes(&from_text, text.data(), text.size(), heap_allocate, &fault,
                                   2000) != pixquill::PictureStatus::ok) {
    return fail("picture_read_bytes of the picture drawn");
  }
  if (from_text.width != 1200 || from_text.height != 900 ||
      std::memcmp(from_text.pixels, image.pixels, 150u * 900u) != 0) {
    return fail("the picture read back differs");
  }

  pixquill::MonoBitmap refused{};
  const char bad[] = "...\n..x\n";
  if (pixquill::picture_read_bytes(&refused, bad, sizeof bad - 1, heap_allocate, &fault) !=
      pixquill::PictureStatus::bad_character) {
    return fail("a bad character was not refused");
  }
  char words[64];
  pixquill::picture_fault_words(pixquill::PictureStatus::bad_character, fault, words, sizeof words);
  if (fault.line != 2 || fault.column != 3 || std::strcmp(words, "'x' is not . or #") != 0) {
    return fail("the bad character's line, column or words are wrong");
  }

  for (pixquill::MonoBitmap* held : {&image, &from_text}) {
    if (pixquill::bitmap_release(held, heap_release) != pixquill::ReleaseStatus::ok) {
      return fail("bitmap_release");
    }
  }
  // A refused picture may hold a block (1.1 took one after line 1) or none
  // (1.2 takes it only for a sound picture): no_pixels then, as 1.1's
  // header already allowed.
  const pixquill::ReleaseStatus refused_release = pixquill::bitmap_release(&refused, heap_release);
  if (refused_release != pixquill::ReleaseStatus::ok &&
      refused_release != pixquill::ReleaseStatus::no_pixels) {
    return fail("bitmap_release of the refused picture");
  }
  if (!own_names_keep_apart()) return fail("own MonoBitmap and BIT_MASKS mixed with the library's");
  std::printf("consumer: pixquill %s; 1200 x 900 through WBMP and text picture in memory\n",
              PIXQUILL_VERSION_STRING);
  return 0;
}
