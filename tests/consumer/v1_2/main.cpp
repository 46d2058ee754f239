// The consumer of 1.2, kept as it was to show that a 1.2 program still
// builds (warnings as errors) and runs against later versions. Another
// project's use of the installed library, 1.2 calls only: a
// 1200 x 900 WBMP read from memory with a limit of 2000 into a Bitmap on
// the heap, written back byte for byte, drawn into a buffer and through
// picture_write into a stream, that stream read back with one allocation
// of the exact size, a typo found by line, column and words, every status
// given words, and owners moved and released; then own_names.cpp's global
// MonoBitmap and BIT_MASKS beside the library's. Exits 0 when all of it
// holds.
#include <pixquill/image.h>
#include <pixquill/picture.h>
#include <pixquill/version.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Built as C++17 with both find_package and pkg-config: a target that asked
// its consumers for a later standard would have raised this.
static_assert(__cplusplus == 201703L, "the consumer is meant to build as C++17");
static_assert(PIXQUILL_VERSION_MAJOR == 1 && PIXQUILL_VERSION_MINOR >= 2, "version 1.2 or later");
static_assert(pixquill::PICTURE_SET == '.' && pixquill::PICTURE_CLEAR == '#', "the characters");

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

// The heap, counted: how often and for how much the reader asked.
int allocations = 0;
std::int32_t allocated = 0;
void* counted_allocate(std::int32_t byte_count) {
  ++allocations;
  allocated = byte_count;
  return pixquill::heap_allocate(byte_count);
}
int releases = 0;
void counted_release(void* block) {
  ++releases;
  pixquill::heap_release(block);
}

}  // namespace

// ../own_names.cpp: a global MonoBitmap and BIT_MASKS beside the library's.
bool own_names_keep_apart();

int main() {
  const std::vector<std::uint8_t> file = large_wbmp();
  pixquill::Bitmap image;
  const pixquill::ReadStatus read = pixquill::wbmp_read_bytes(
      image.record(), file.data(), file.size(), pixquill::heap_allocate, 2000);
  if (read != pixquill::ReadStatus::ok) return fail(pixquill::status_words(read));
  if (image->width != 1200 || image.get()->height != 900) return fail("sizes differ");

  std::vector<std::uint8_t> written(pixquill::wbmp_size(image.get()));
  if (pixquill::wbmp_write_bytes(image.get(), written.data(), written.size()) !=
          pixquill::WriteStatus::ok ||
      written != file) {
    return fail("the WBMP written back differs");
  }

  // The text picture through a stream, read back from it.
  std::string text(pixquill::picture_size(image.get()), '\0');
  if (!pixquill::picture_write_bytes(image.get(), &text[0], text.size())) {
    return fail("picture_write_bytes");
  }
  std::FILE* stream = std::tmpfile();
  if (stream == nullptr) return fail("no temporary file");
  const pixquill::WriteStatus drawn = pixquill::picture_write(image.get(), stream);
  if (drawn != pixquill::WriteStatus::ok) return fail(pixquill::status_words(drawn));
  std::rewind(stream);
  {
    pixquill::Bitmap from_text(counted_release);
    pixquill::PictureFault fault{};
    const pixquill::PictureStatus status =
        pixquill::picture_read(from_text.record(), stream, counted_allocate, &fault, 2000);
    if (status != pixquill::PictureStatus::ok) return fail(pixquill::status_words(status));
    if (allocations != 1 || allocated != 150 * 900) return fail("not one block of the exact size");
    // Moved, the block travels with its release.
    const pixquill::Bitmap moved = std::move(from_text);
    if (std::memcmp(moved->pixels, image->pixels, 150u * 900u) != 0) {
      return fail("the picture read back differs");
    }
  }
  std::fclose(stream);
  if (releases != 1) return fail("the block read back was not released once");

  // A typo: where and what, and the block of nothing.
  pixquill::Bitmap refused;
  pixquill::PictureFault fault{};
  const char bad[] = "...\n..x\n";
  const pixquill::PictureStatus status = pixquill::picture_read_bytes(
      refused.record(), bad, sizeof bad - 1, pixquill::heap_allocate, &fault);
  char words[64];
  pixquill::picture_fault_words(status, fault, words, sizeof words);
  if (status != pixquill::PictureStatus::bad_character || fault.line != 2 || fault.column != 3 ||
      std::strcmp(words, "'x' is not . or #") != 0 || refused->pixels != nullptr) {
    return fail("the typo's line, column or words are wrong");
  }

  // Words for every enumeration.
  const char* const all_words[] = {
      pixquill::status_words(pixquill::CreateStatus::no_memory),
      pixquill::status_words(pixquill::ReleaseStatus::no_pixels),
      pixquill::status_words(pixquill::SetPixelStatus::outside),
      pixquill::status_words(pixquill::ReadStatus::truncated),
      pixquill::status_words(pixquill::WriteStatus::too_small),
      pixquill::status_words(status),
  };
  for (const char* each : all_words) {
    if (each == nullptr || each[0] == '\0') return fail("a status without words");
  }

  if (!own_names_keep_apart()) return fail("own MonoBitmap and BIT_MASKS mixed with the library's");
  std::printf("consumer: pixquill %s; 1200 x 900 through WBMP and text picture; %s\n",
              PIXQUILL_VERSION_STRING, all_words[5]);
  return 0;
}
