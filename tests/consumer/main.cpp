// Another project's use of the installed library with the 1.3 calls: the
// sides of a 1200 x 900 WBMP from its header, over the default limit and
// under a limit of 2000; the picture read into an owner from its own
// allocator, written back byte for byte, turned over twice by
// bitmap_invert, drawn as a text picture whose sides are read alone and
// which reads back into an owner with a counting allocator; a record whose
// width was changed by hand, and one without pixels, refused by the
// writers; the words of the new statuses; a 4 x 2 grey picture converted
// to one bit and written as a display's C header, which reads back as the
// same picture; then own_names.cpp's global
// MonoBitmap and BIT_MASKS beside the library's. Exits 0 when all of it
// holds.
#include <pixquill/convert.h>
#include <pixquill/formats.h>
#include <pixquill/image.h>
#include <pixquill/picture.h>
#include <pixquill/version.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Built as C++17 with both find_package and pkg-config: a target that asked
// its consumers for a later standard would have raised this.
static_assert(__cplusplus == 201703L, "the consumer is meant to build as C++17");
static_assert(PIXQUILL_VERSION_MAJOR == 1 && PIXQUILL_VERSION_MINOR >= 3, "version 1.3 or later");

namespace {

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

// The heap, counted.
int allocations = 0;
void* counted_allocate(std::int32_t byte_count) {
  ++allocations;
  return pixquill::heap_allocate(byte_count);
}
int releases = 0;
void counted_release(void* block) {
  ++releases;
  pixquill::heap_release(block);
}

}  // namespace

// own_names.cpp: a global MonoBitmap and BIT_MASKS beside the library's.
bool own_names_keep_apart();

int main() {
  const std::vector<std::uint8_t> file = large_wbmp();

  // The sides from the header: over the default limit, and how large.
  pixquill::Sides sides{};
  if (pixquill::wbmp_read_sides_bytes(&sides, file.data(), file.size()) !=
          pixquill::ReadStatus::bad_size ||
      sides.width != 1200 || sides.height != 900) {
    return fail("the sides over the limit");
  }

  // No heap_allocate, no record(): the owner's own allocator.
  pixquill::Bitmap image;
  const pixquill::ReadStatus read = pixquill::wbmp_read_bytes(image, file.data(), file.size(), 2000);
  if (read != pixquill::ReadStatus::ok) return fail(pixquill::status_words(read));
  std::vector<std::uint8_t> written(pixquill::wbmp_size(image));
  if (pixquill::wbmp_write_bytes(image, written.data(), written.size()) !=
          pixquill::WriteStatus::ok ||
      written != file) {
    return fail("the WBMP written back differs");
  }

  // Turned over twice, it is the image it was.
  if (pixquill::bitmap_invert(image) != pixquill::InvertStatus::ok) return fail("bitmap_invert");
  if (pixquill::bitmap_get_pixel(image, 0, 0) == (file[6] >> 7)) return fail("pixel 0 not turned");
  if (pixquill::bitmap_invert(image) != pixquill::InvertStatus::ok ||
      std::memcmp(image->pixels, file.data() + 6, 150u * 900u) != 0) {
    return fail("inverted twice differs");
  }

  // The text picture, its sides alone, then read back into a counting owner.
  std::string text(pixquill::picture_size(image), '\0');
  if (!pixquill::picture_write_bytes(image, &text[0], text.size())) {
    return fail("picture_write_bytes");
  }
  pixquill::PictureFault fault{};
  if (pixquill::picture_read_sides_bytes(&sides, text.data(), text.size(), &fault, 2000) !=
          pixquill::PictureStatus::ok ||
      sides.width != 1200 || sides.height != 900) {
    return fail("the text picture's sides");
  }
  {
    pixquill::Bitmap from_text(counted_allocate, counted_release);
    const pixquill::PictureStatus status =
        pixquill::picture_read_bytes(from_text, text.data(), text.size(), &fault, 2000);
    if (status != pixquill::PictureStatus::ok) return fail(pixquill::status_words(status));
    if (allocations != 1 || std::memcmp(from_text->pixels, image->pixels, 150u * 900u) != 0) {
      return fail("the picture read back differs");
    }
  }
  if (releases != 1) return fail("the block read back was not released once");

  // A width changed by hand, and a record without pixels: refused.
  pixquill::MonoBitmap changed = *image.get();
  changed.width = 40;
  const pixquill::WriteStatus refused =
      pixquill::wbmp_write_bytes(&changed, written.data(), written.size());
  const pixquill::MonoBitmap no_pixels{2, 2, 1, 2, nullptr};
  char two[6];
  if (refused != pixquill::WriteStatus::bad_sizes ||
      pixquill::picture_write_bytes(&no_pixels, two, sizeof two)) {
    return fail("a record the writers should refuse");
  }

  const char* const new_words[] = {
      pixquill::status_words(refused),
      pixquill::status_words(pixquill::InvertStatus::bad_sizes),
  };
  for (const char* each : new_words) {
    if (each == nullptr || each[0] == '\0') return fail("a status without words");
  }

  // Any picture to a display: a PGM, dark on the left, light on the right,
  // put into one bit, then a C header in the horizontal layout, read back.
  const std::uint8_t pgm[] = {'P', '5', ' ', '4', ' ', '2', ' ', '2', '5', '5', '\n',
                              0x10, 0x10, 0xF0, 0xF0, 0x10, 0x10, 0xF0, 0xF0};
  pixquill::ConvertOptions options;
  options.dither = pixquill::Dither::threshold;
  pixquill::Bitmap converted;
  const pixquill::ConvertStatus convert =
      pixquill::convert_bytes(converted.record(), pgm, sizeof pgm, options,
                              pixquill::heap_allocate, pixquill::heap_release, nullptr);
  if (convert != pixquill::ConvertStatus::ok) return fail(pixquill::status_words(convert));
  char drawn[10];
  if (!pixquill::picture_write_bytes(converted, drawn, sizeof drawn)) {
    return fail("the converted picture does not draw");
  }
  // The header as the table of targets has it for Adafruit_GFX's drawBitmap.
  const pixquill::Target* preset = pixquill::target_find("adafruit-gfx");
  if (preset == nullptr || pixquill::target_from_suffix("logo.h") != pixquill::target_find("c")) {
    return fail("the table of targets");
  }
  const pixquill::FormatOptions header =
      pixquill::target_options(*preset, pixquill::BitLayout::vertical, "logo");
  std::vector<std::uint8_t> source(pixquill::format_size(converted.get(), header));
  const pixquill::FormatWriteStatus put =
      pixquill::format_write_bytes(converted.get(), header, source.data(), source.size());
  if (put != pixquill::FormatWriteStatus::ok) return fail(pixquill::status_words(put));
  pixquill::Bitmap back;
  const pixquill::FormatReadStatus got = pixquill::format_read_bytes(
      back.record(), pixquill::OneBitFormat::c_header, source.data(), source.size(),
      pixquill::heap_allocate);
  if (got != pixquill::FormatReadStatus::ok) return fail(pixquill::status_words(got));
  if (std::string(drawn, sizeof drawn) != "##..\n##..\n" ||
      std::string(source.begin(), source.end()).find("logo_WIDTH") == std::string::npos ||
      back->width != 4 || back->height != 2 || back->pixels[0] != converted->pixels[0] ||
      back->pixels[1] != converted->pixels[1]) {
    return fail("the C header does not hold the converted picture");
  }

  if (!own_names_keep_apart()) return fail("own MonoBitmap and BIT_MASKS mixed with the library's");
  std::printf("consumer: pixquill %s; 1200 x 900 through WBMP, invert and text picture; %s\n",
              PIXQUILL_VERSION_STRING, new_words[0]);
  return 0;
}
