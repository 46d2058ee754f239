// The page's module: the calls its script makes, in C, over the library's
// memory calls. The script copies a file's or the text area's bytes into
// the input block, calls an open, a new or a toggle, and takes back the
// pixels to draw, the text picture, the WBMP or a message, each as a pointer
// into the module's memory and its length (page_size).
//
// The page holds one picture whose padding bits are clear, as quillpix's
// reading leaves them: a WBMP is opened through its text picture, and a new
// picture or a toggle touches no padding bit. So the WBMP it saves is what
// quillpix makes of its text, and the text what pixquill makes of that
// WBMP. A read that fails leaves the picture as it was.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "pixquill/image.h"
#include "pixquill/picture.h"

namespace {

using pixquill::Bitmap;
using pixquill::heap_allocate;
using pixquill::MonoBitmap;

// Takes nothing: a read with it stops at bitmap_create, which keeps the
// sides it was asked for.
void* no_allocate(std::int32_t /*byte_count*/) { return nullptr; }

// A block of the module's memory that keeps its room between calls.
struct Block {
  std::uint8_t* bytes;
  std::size_t capacity;
};

// Makes room for `size` bytes (at least one), keeping nothing of before.
std::uint8_t* block_reserve(Block* block, std::size_t size) {
  if (size == 0) size = 1;
  if (size > block->capacity) {
    std::free(block->bytes);
    block->bytes = static_cast<std::uint8_t*>(std::malloc(size));
    block->capacity = block->bytes == nullptr ? 0 : size;
  }
  return block->bytes;
}

}  // namespace

// Everything the page keeps; the script holds it by its address.
struct Page {
  Bitmap image;          // the current picture: one drawn from a text picture
  Block input{};         // the bytes the script copies in
  Block output{};        // what the last answer pointed to
  std::size_t size = 0;  // the length of the last answer
  char message[160] = {};
};

namespace {

// Reads a text picture of `size` bytes at `text` into the page's picture.
// On a fault, the message is quillpix's after its file name: "line L
// column C: WHAT".
pixquill::PictureStatus picture_load(Page* page, const char* text, std::size_t size) {
  Bitmap image;
  pixquill::PictureFault fault{};
  const pixquill::PictureStatus status =
      pixquill::picture_read_bytes(image.record(), text, size, heap_allocate, &fault);
  page->message[0] = '\0';
  if (status == pixquill::PictureStatus::ok) {
    page->image = std::move(image);
    return status;
  }
  char what[64];
  if (pixquill::picture_fault_words(status, fault, what, sizeof what) == 0) {
    std::snprintf(page->message, sizeof page->message, "not enough memory");
  } else {
    std::snprintf(page->message, sizeof page->message, "line %ld column %ld: %s",
                  static_cast<long>(fault.line), static_cast<long>(fault.column), what);
  }
  return status;
}

// The words after "can't read "NAME": " for a WBMP the reader refused.
void wbmp_fault_words(Page* page, pixquill::ReadStatus status, const std::uint8_t* data,
                      std::size_t size) {
  const char* words = "not enough memory";
  if (status == pixquill::ReadStatus::bad_size) {
    // Read again without a limit, and without memory: a picture of sides
    // from 1 up stops at bitmap_create, which has kept them.
    MonoBitmap sides{};
    if (pixquill::wbmp_read_bytes(&sides, data, size, no_allocate, INT32_MAX) ==
        pixquill::ReadStatus::create_failed) {
      std::snprintf(
          page->message, sizeof page->message, "%ld x %ld pixels, more than the limit of %ld x %ld",
          static_cast<long>(sides.width), static_cast<long>(sides.height),
          static_cast<long>(pixquill::WBMP_MAX_SIDE), static_cast<long>(pixquill::WBMP_MAX_SIDE));
      return;
    }
    // A side of 0, or one that does not fit 31 bits.
    std::snprintf(page->message, sizeof page->message, "a width or height outside 1 to %ld",
                  static_cast<long>(pixquill::WBMP_MAX_SIDE));
    return;
  } else if (status == pixquill::ReadStatus::bad_type ||
             status == pixquill::ReadStatus::bad_fixed_header) {
    words = "not a WBMP type 0 image";
  } else if (status == pixquill::ReadStatus::truncated) {
    words = "its pixel data is cut short";
  }
  std::snprintf(page->message, sizeof page->message, "%s", words);
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE Page* page_create() { return new (std::nothrow) Page{}; }

// The block the script copies `size` bytes into before an open; null when
// there is no memory for them.
EMSCRIPTEN_KEEPALIVE std::uint8_t* page_input(Page* page, std::size_t size) {
  return block_reserve(&page->input, size);
}

// Opens the `size` bytes of the input block as a WBMP: its text picture
// (pixquill's), read back as quillpix reads it, becomes the page's picture.
// Answers the reader's status (0 when opened); page_message then says why not.
EMSCRIPTEN_KEEPALIVE int page_open_wbmp(Page* page, std::size_t size) {
  const std::uint8_t* data = page->input.bytes;
  Bitmap image;
  const pixquill::ReadStatus status =
      pixquill::wbmp_read_bytes(image.record(), data, size, heap_allocate);
  page->message[0] = '\0';
  if (status != pixquill::ReadStatus::ok) {
    wbmp_fault_words(page, status, data, size);
    return static_cast<int>(status);
  }
  const std::size_t text_size = pixquill::picture_size(image.get());
  auto* text = reinterpret_cast<char*>(block_reserve(&page->output, text_size));
  const bool drawn = text != nullptr && pixquill::picture_write_bytes(image.get(), text, text_size);
  if (!drawn) {
    std::snprintf(page->message, sizeof page->message, "not enough memory");
    return static_cast<int>(pixquill::ReadStatus::create_failed);
  }
  // A picture the library drew reads back; only memory can fail here.
  return picture_load(page, text, text_size) == pixquill::PictureStatus::ok
             ? 0
             : static_cast<int>(pixquill::ReadStatus::create_failed);
}

// Opens the `size` bytes of the input block as a text picture. Answers the
// reader's status (0 when opened); page_message then has the fault as
// quillpix words it after the file name.
EMSCRIPTEN_KEEPALIVE int page_open_picture(Page* page, std::size_t size) {
  return static_cast<int>(
      picture_load(page, reinterpret_cast<const char*>(page->input.bytes), size));
}

// A new picture of width x height, all white (every pixel set). Answers 0,
// or 1 with a message when a side lies outside the programs' limit.
EMSCRIPTEN_KEEPALIVE int page_new(Page* page, std::int32_t width, std::int32_t height) {
  const std::int32_t limit = pixquill::WBMP_MAX_SIDE;
  if (width < 1 || width > limit || height < 1 || height > limit) {
    std::snprintf(page->message, sizeof page->message,
                  "a new picture is 1 to %ld pixels wide and high", static_cast<long>(limit));
    return 1;
  }
  Bitmap image;
  if (pixquill::bitmap_create(image.record(), width, height, heap_allocate) !=
      pixquill::CreateStatus::ok) {
    std::snprintf(page->message, sizeof page->message, "not enough memory");
    return 1;
  }
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      static_cast<void>(pixquill::bitmap_set_pixel(image.get(), x, y, 1));
    }
  }
  page->image = std::move(image);
  page->message[0] = '\0';
  return 0;
}

// Turns pixel (x, y) of the picture from white to black or back; answers
// the status of bitmap_set_pixel (3 outside the picture).
EMSCRIPTEN_KEEPALIVE int page_toggle(Page* page, std::int32_t x, std::int32_t y) {
  const int set = pixquill::bitmap_get_pixel(page->image.get(), x, y);
  return static_cast<int>(pixquill::bitmap_set_pixel(page->image.get(), x, y, set == 0 ? 1 : 0));
}

// The programs' limit on each side, which the page applies too.
EMSCRIPTEN_KEEPALIVE std::int32_t page_max_side() { return pixquill::WBMP_MAX_SIDE; }

// 1 when pixel (x, y) is white (set), else 0.
EMSCRIPTEN_KEEPALIVE int page_pixel(const Page* page, std::int32_t x, std::int32_t y) {
  return pixquill::bitmap_get_pixel(page->image.get(), x, y);
}

EMSCRIPTEN_KEEPALIVE std::int32_t page_width(const Page* page) { return page->image->width; }

EMSCRIPTEN_KEEPALIVE std::int32_t page_height(const Page* page) { return page->image->height; }

// The length of what the last of the calls below pointed to.
EMSCRIPTEN_KEEPALIVE std::size_t page_size(const Page* page) { return page->size; }

// The picture as canvas pixels: width x height RGBA quadruples, row by row,
// white for a set pixel and black for a clear one.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* page_rgba(Page* page) {
  const MonoBitmap* image = page->image.get();
  const std::size_t count =
      static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height);
  std::uint8_t* out = block_reserve(&page->output, count * 4);
  page->size = out == nullptr ? 0 : count * 4;
  if (out == nullptr) return nullptr;
  for (std::int32_t y = 0; y < image->height; ++y) {
    for (std::int32_t x = 0; x < image->width; ++x) {
      const std::uint8_t shade = pixquill::bitmap_get_pixel(image, x, y) != 0 ? 0xFF : 0x00;
      std::memset(out, shade, 3);
      out[3] = 0xFF;
      out += 4;
    }
  }
  return page->output.bytes;
}

// The text picture, "\n" line ends: what pixquill writes.
EMSCRIPTEN_KEEPALIVE const char* page_text(Page* page) {
  const std::size_t size = pixquill::picture_size(page->image.get());
  auto* out = reinterpret_cast<char*>(block_reserve(&page->output, size));
  const bool written =
      out != nullptr && pixquill::picture_write_bytes(page->image.get(), out, size);
  page->size = written ? size : 0;
  return written ? out : nullptr;
}

// The WBMP: what quillpix writes.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* page_wbmp(Page* page) {
  const std::size_t size = pixquill::wbmp_size(page->image.get());
  std::uint8_t* out = block_reserve(&page->output, size);
  const bool written = out != nullptr && pixquill::wbmp_write_bytes(page->image.get(), out, size) ==
                                             pixquill::WriteStatus::ok;
  page->size = written ? size : 0;
  return written ? out : nullptr;
}

// The words of the last open or new that failed.
EMSCRIPTEN_KEEPALIVE const char* page_message(Page* page) {
  page->size = std::strlen(page->message);
  return page->message;
}

}  // extern "C"
