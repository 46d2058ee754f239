// The page's module: the calls its script makes, in C, over the library's
// memory calls. The script copies a file's or the text area's bytes into
// the input block (a name into the string block), calls an open, a change
// or a save, and takes back the pixels to draw, the text picture, a saved
// file or a message, each as a pointer into the module's memory and its
// length (page_size).
//
// The page keeps the opened source's bytes, and the picture made of them
// with the options the script passes (pixconvert's: fit, dither, threshold,
// invert, background), so that a change of an option starts again from the
// source and nothing degrades. Touch-ups (a pixel, a stroke, the text, an
// invert) change the picture only. Each change keeps the picture before it
// for undo.
//
// With every frame asked for (pixconvert's --frames) or a palette
// (--palette), the conversion makes several pictures: the frames, or the
// planes as two frames. The picture is then the frame shown (a plane: the
// black one), the saves that hold several write them all, and touch-ups
// are the script's to refuse.
//
// The picture's padding bits are always clear, as quillpix's reading leaves
// them: the WBMP the page saves is what quillpix makes of its text, and the
// text what pixquill makes of that WBMP. A read or a conversion that fails
// leaves the source and the picture as they were.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "pixquill/convert.h"
#include "pixquill/formats.h"
#include "pixquill/image.h"
#include "pixquill/picture.h"

namespace {

using pixquill::Bitmap;
using pixquill::MonoBitmap;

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

// How many earlier pictures undo keeps: a 1000 x 1000 picture takes 125 KB.
constexpr int kHistory = 64;

// Pictures to go back to, the latest last, each with whether it was
// touched up since its conversion.
struct History {
  Bitmap steps[kHistory];
  bool touched[kHistory] = {};
  int count = 0;

  void push(Bitmap&& image, bool was_touched) {
    if (count == kHistory) {
      // The oldest goes.
      for (int i = 1; i < kHistory; ++i) {
        steps[i - 1] = std::move(steps[i]);
        touched[i - 1] = touched[i];
      }
      --count;
    }
    touched[count] = was_touched;
    steps[count++] = std::move(image);
  }
  Bitmap pop(bool* was_touched) {
    --count;
    *was_touched = touched[count];
    return std::move(steps[count]);
  }
  void clear() {
    while (count > 0) steps[--count] = Bitmap();
  }
};

// What changed the picture last: the options' changes follow one another
// as one step of undo (a slider moved gives many).
enum class Change { other, options };

}  // namespace

// Everything the page keeps; the script holds it by its address.
struct Page {
  Bitmap image;    // the current picture
  Block input{};   // the bytes the script copies in
  Block source{};  // the opened source's bytes
  std::size_t source_size = 0;
  Block string{};        // a name the script copies in, NUL-terminated here
  Block output{};        // what the last answer pointed to
  std::size_t size = 0;  // the length of the last answer
  History undo;
  History redo;
  Change last = Change::other;
  bool touched = false;              // changed since the source's conversion
  pixquill::ConvertReport report{};  // of the source's last conversion
  char message[300] = {};
  // Asked by page_several: the palette (a Palette's number) or every frame.
  int palette = 0;
  bool every_frame = false;
  // The last conversion's frames, or planes (black, then the colour), when
  // one of them is asked; its block null otherwise.
  pixquill::MonoFrames several{};
  bool inverted = false;  // the planes were inverted (ink a set pixel)

  Page() = default;
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;
  ~Page() { several_drop(); }
  void several_drop() {
    static_cast<void>(pixquill::frames_release(&several, pixquill::heap_release));
    several = pixquill::MonoFrames{};
  }
};

namespace {

void say(Page* page, const char* words) {
  std::snprintf(page->message, sizeof page->message, "%s", words);
}

// The library's words for a lack of memory.
void no_memory(Page* page) {
  say(page, pixquill::status_words(pixquill::ConvertStatus::no_memory));
}

// Clears the padding bits at the end of each row (image's mask: a row of 9
// pixels keeps 0x80 of its last byte).
void clear_padding(MonoBitmap* image) {
  const std::uint8_t keep = pixquill::bitmap_last_byte_mask(image->width);
  if (keep == 0xFF) return;
  for (std::int32_t y = 0; y < image->height; ++y) {
    image->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image->bytes_per_row) +
                  static_cast<std::size_t>(image->bytes_per_row - 1)] &= keep;
  }
}

// A copy of the page's picture; an empty owner when there is no memory.
Bitmap copy_of(const Bitmap& image) {
  Bitmap copy;
  if (pixquill::bitmap_create(copy, image->width, image->height) == pixquill::CreateStatus::ok) {
    std::memcpy(copy->pixels, image->pixels, static_cast<std::size_t>(image->byte_count));
  }
  return copy;
}

// Makes `image` the page's picture, the one before it kept for undo;
// `touched` when it is a touch-up (the text), not a conversion.
void replace(Page* page, Bitmap&& image, Change change, bool touched) {
  clear_padding(image.get());
  const bool coalesce = change == Change::options && page->last == Change::options;
  if (!coalesce && page->image->pixels != nullptr) {
    page->undo.push(std::move(page->image), page->touched);
  }
  page->redo.clear();
  page->image = std::move(image);
  page->last = change;
  page->touched = touched;
}

// Keeps the picture before a touch-up made in place (a pixel, an invert).
bool keep_for_undo(Page* page) {
  Bitmap copy = copy_of(page->image);
  if (copy->pixels == nullptr) return false;
  page->undo.push(std::move(copy), page->touched);
  page->redo.clear();
  page->last = Change::other;
  page->touched = true;
  return true;
}

// The options of the page's controls, as pixconvert's: a canvas (0 x 0:
// none), else a fit (0 x 0: none), a rotation, the picture of a source
// holding several (from 1), then the one bit.
pixquill::ConvertOptions options_of(std::int32_t canvas_width, std::int32_t canvas_height,
                                    std::int32_t fit_width, std::int32_t fit_height,
                                    std::int32_t rotate, std::int32_t frame, int dither,
                                    std::int32_t threshold, int invert, int background) {
  pixquill::ConvertOptions options;
  if (canvas_width > 0 && canvas_height > 0) {
    options.scale = pixquill::Scale::canvas;
    options.scale_width = canvas_width;
    options.scale_height = canvas_height;
  } else if (fit_width > 0 && fit_height > 0) {
    options.scale = pixquill::Scale::fit;
    options.scale_width = fit_width;
    options.scale_height = fit_height;
  }
  options.rotate = rotate;
  options.frame = frame;
  options.dither = static_cast<pixquill::Dither>(dither);
  options.threshold = threshold;
  options.invert = invert != 0;
  options.background = static_cast<pixquill::Background>(background);
  return options;
}

// Frame `index` of the page's frames, copied into `image`; false when
// there is no memory.
bool frame_copy(const Page* page, std::int32_t index, Bitmap& image) {
  const MonoBitmap frame = pixquill::frames_at(&page->several, index);
  if (frame.pixels == nullptr ||
      pixquill::bitmap_create(image, frame.width, frame.height) != pixquill::CreateStatus::ok) {
    return false;
  }
  std::memcpy(image->pixels, frame.pixels, static_cast<std::size_t>(frame.byte_count));
  return true;
}

// The palette's planes, as the frames the formats module writes them from.
pixquill::ConvertStatus planes_convert(pixquill::MonoFrames* frames, const std::uint8_t* data,
                                       std::size_t size, const pixquill::ConvertOptions& options,
                                       pixquill::ConvertReport* report) {
  pixquill::ConvertPlanes planes{};
  pixquill::ConvertStatus status = pixquill::convert_planes_bytes(
      &planes, data, size, options, pixquill::heap_allocate, pixquill::heap_release, report);
  MonoBitmap* both[] = {&planes.black, &planes.color};
  if (status == pixquill::ConvertStatus::ok &&
      pixquill::frames_create(frames, planes.black.width, planes.black.height, 2,
                              pixquill::heap_allocate) != pixquill::FramesStatus::ok) {
    status = pixquill::ConvertStatus::no_memory;
  }
  for (int plane = 0; plane < 2; ++plane) {
    if (status == pixquill::ConvertStatus::ok) {
      std::memcpy(frames->pixels + plane * frames->frame_bytes, both[plane]->pixels,
                  static_cast<std::size_t>(frames->frame_bytes));
    }
    static_cast<void>(pixquill::bitmap_release(both[plane], pixquill::heap_release));
  }
  return status;
}

// Converts the `size` bytes at `data` with the options into the page's
// picture (and its frames or planes, when asked); on a fault the words are
// the library's, as pixconvert's after its file name.
int convert_into(Page* page, const std::uint8_t* data, std::size_t size,
                 pixquill::ConvertOptions options, Change change) {
  Bitmap image;
  pixquill::MonoFrames several{};
  pixquill::ConvertReport report{};
  options.palette = static_cast<pixquill::Palette>(page->palette);
  pixquill::ConvertStatus status;
  if (page->every_frame) {
    status = pixquill::convert_frames_bytes(&several, data, size, options, pixquill::heap_allocate,
                                            pixquill::heap_release, &report);
  } else if (options.palette != pixquill::Palette::none) {
    status = planes_convert(&several, data, size, options, &report);
  } else {
    status = pixquill::convert_bytes(image.record(), data, size, options, pixquill::heap_allocate,
                                     pixquill::heap_release, &report);
  }
  page->message[0] = '\0';
  if (status != pixquill::ConvertStatus::ok) {
    static_cast<void>(pixquill::frames_release(&several, pixquill::heap_release));
    pixquill::convert_message(status, report, options, page->message, sizeof page->message);
    return static_cast<int>(status);
  }
  page->several_drop();
  page->several = several;
  page->inverted = options.invert;
  if (several.pixels != nullptr && !frame_copy(page, 0, image)) {
    page->several_drop();
    no_memory(page);
    return static_cast<int>(pixquill::ConvertStatus::no_memory);
  }
  page->report = report;
  replace(page, std::move(image), change, false);
  return 0;
}

// Reads a text picture of `size` bytes at `text` into `image`. On a fault,
// the message is quillpix's after its file name: "line L column C: WHAT".
pixquill::PictureStatus picture_load(Page* page, Bitmap& image, const char* text,
                                     std::size_t size) {
  pixquill::PictureFault fault{};
  const pixquill::PictureStatus status = pixquill::picture_read_bytes(image, text, size, &fault);
  page->message[0] = '\0';
  if (status == pixquill::PictureStatus::ok) return status;
  char what[64];
  if (pixquill::picture_fault_words(status, fault, what, sizeof what) == 0) {
    say(page, pixquill::status_words(status));
  } else {
    std::snprintf(page->message, sizeof page->message, "line %ld column %ld: %s",
                  static_cast<long>(fault.line), static_cast<long>(fault.column), what);
  }
  return status;
}

// The page's picture as pixquill writes it, made the source.
bool picture_as_source(Page* page) {
  const std::size_t size = pixquill::picture_size(page->image);
  auto* text = reinterpret_cast<char*>(block_reserve(&page->source, size));
  if (text == nullptr || !pixquill::picture_write_bytes(page->image, text, size)) return false;
  page->source_size = size;
  return true;
}

// 1 when row `row` of the table of targets has the bit `bit`, else 0.
int target_has(std::size_t row, std::uint32_t bit) {
  const pixquill::Target* target = pixquill::target_at(row);
  return target != nullptr && (target->takes & bit) != 0 ? 1 : 0;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE Page* page_create() { return new (std::nothrow) Page{}; }

EMSCRIPTEN_KEEPALIVE void page_destroy(Page* page) { delete page; }

// Makes the output block `size` bytes large and writes it once, so that a
// large picture's canvas pixels find their memory ready (the system hands
// out a page of memory on its first write, a thousand times for 4 MB).
EMSCRIPTEN_KEEPALIVE void page_reserve(Page* page, std::size_t size) {
  std::uint8_t* out = block_reserve(&page->output, size);
  if (out != nullptr) std::memset(out, 0, size);
}

// The block the script copies `size` bytes into before an open; null when
// there is no memory for them.
EMSCRIPTEN_KEEPALIVE std::uint8_t* page_input(Page* page, std::size_t size) {
  return block_reserve(&page->input, size);
}

// The block the script copies a name of `size` bytes into, before a save
// or page_default_name.
EMSCRIPTEN_KEEPALIVE char* page_string(Page* page, std::size_t size) {
  return reinterpret_cast<char*>(block_reserve(&page->string, size + 1));
}

// Opens the `size` bytes of the input block as any picture pixconvert
// reads, converted with the options (options_of's; dither and background
// as their enumerations number them). They become the source. Answers the
// conversion's status (0 when opened); page_message then has the library's
// words.
EMSCRIPTEN_KEEPALIVE int page_open(Page* page, std::size_t size, std::int32_t canvas_width,
                                   std::int32_t canvas_height, std::int32_t fit_width,
                                   std::int32_t fit_height, std::int32_t rotate,
                                   std::int32_t frame, int dither, std::int32_t threshold,
                                   int invert, int background) {
  const auto options = options_of(canvas_width, canvas_height, fit_width, fit_height, rotate,
                                  frame, dither, threshold, invert, background);
  const int status = convert_into(page, page->input.bytes, size, options, Change::other);
  if (status == 0) {
    std::swap(page->input, page->source);
    page->source_size = size;
  }
  return status;
}

// Converts the source again with new options (a change of a control).
EMSCRIPTEN_KEEPALIVE int page_convert(Page* page, std::int32_t canvas_width,
                                      std::int32_t canvas_height, std::int32_t fit_width,
                                      std::int32_t fit_height, std::int32_t rotate,
                                      std::int32_t frame, int dither, std::int32_t threshold,
                                      int invert, int background) {
  const auto options = options_of(canvas_width, canvas_height, fit_width, fit_height, rotate,
                                  frame, dither, threshold, invert, background);
  return convert_into(page, page->source.bytes, page->source_size, options, Change::options);
}

// Reads the `size` bytes of the input block as a text picture (the text
// area, a touch-up). Answers the reader's status (0 when read); page_message
// then has the fault as quillpix words it after the file name.
EMSCRIPTEN_KEEPALIVE int page_open_picture(Page* page, std::size_t size) {
  Bitmap image;
  const auto status =
      picture_load(page, image, reinterpret_cast<const char*>(page->input.bytes), size);
  if (status == pixquill::PictureStatus::ok) {
    page->several_drop();
    replace(page, std::move(image), Change::other, true);
  }
  return static_cast<int>(status);
}

// The same for a text picture opened as a file: its picture, as pixquill
// writes it, becomes the source, and is converted with the options.
EMSCRIPTEN_KEEPALIVE int page_open_picture_file(Page* page, std::size_t size,
                                                std::int32_t canvas_width,
                                                std::int32_t canvas_height, std::int32_t fit_width,
                                                std::int32_t fit_height, std::int32_t rotate,
                                                std::int32_t frame, int dither,
                                                std::int32_t threshold, int invert,
                                                int background) {
  Bitmap image;
  const auto status =
      picture_load(page, image, reinterpret_cast<const char*>(page->input.bytes), size);
  if (status != pixquill::PictureStatus::ok) return static_cast<int>(status);
  replace(page, std::move(image), Change::other, false);
  if (!picture_as_source(page)) {
    no_memory(page);
    return static_cast<int>(pixquill::PictureStatus::no_memory);
  }
  page->last = Change::options;  // the conversion below is part of the open
  page->message[0] = '\0';
  const int converted = page_convert(page, canvas_width, canvas_height, fit_width, fit_height,
                                     rotate, frame, dither, threshold, invert, background);
  page->last = Change::other;
  return converted == 0 ? 0 : static_cast<int>(pixquill::PictureStatus::no_memory);
}

// The page's picture becomes the source (the text area at the start, a new
// blank picture), kept as pixquill writes it.
EMSCRIPTEN_KEEPALIVE int page_keep_as_source(Page* page) {
  page->touched = false;
  if (picture_as_source(page)) return 0;
  no_memory(page);
  return 1;
}

// A new picture of width x height, all white (every pixel set), which
// becomes the source too. Answers 0, or 1 with a message when a side lies
// outside the programs' limit.
EMSCRIPTEN_KEEPALIVE int page_new(Page* page, std::int32_t width, std::int32_t height) {
  const std::int32_t limit = pixquill::WBMP_MAX_SIDE;
  if (width < 1 || width > limit || height < 1 || height > limit) {
    std::snprintf(page->message, sizeof page->message,
                  "a new picture is 1 to %ld pixels wide and high", static_cast<long>(limit));
    return 1;
  }
  Bitmap image;
  if (pixquill::bitmap_create(image, width, height) != pixquill::CreateStatus::ok) {
    no_memory(page);
    return 1;
  }
  std::memset(image->pixels, 0xFF, static_cast<std::size_t>(image->byte_count));
  page->several_drop();
  replace(page, std::move(image), Change::other, false);
  page->message[0] = '\0';
  return page_keep_as_source(page);
}

// Turns pixel (x, y) from white to black or back; answers the status of
// bitmap_set_pixel (3 outside the picture).
EMSCRIPTEN_KEEPALIVE int page_toggle(Page* page, std::int32_t x, std::int32_t y) {
  const int set = pixquill::bitmap_get_pixel(page->image, x, y);
  if (set < 0) return static_cast<int>(pixquill::SetPixelStatus::outside);
  if (!keep_for_undo(page)) return static_cast<int>(pixquill::SetPixelStatus::no_pixels);
  return static_cast<int>(pixquill::bitmap_set_pixel(page->image, x, y, set == 0 ? 1 : 0));
}

// Sets every pixel on the line from (x0, y0) to (x1, y1) to `value` (1
// white, 0 black), as a stroke of the pen goes on: no step of undo (the
// toggle that began the stroke took one). Bresenham's line: each step
// moves one pixel along the longer side.
EMSCRIPTEN_KEEPALIVE void page_line(Page* page, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                    std::int32_t y1, int value) {
  const std::int32_t dx = x1 > x0 ? x1 - x0 : x0 - x1;
  const std::int32_t dy = y1 > y0 ? y0 - y1 : y1 - y0;
  const std::int32_t sx = x0 < x1 ? 1 : -1;
  const std::int32_t sy = y0 < y1 ? 1 : -1;
  std::int32_t error = dx + dy;
  for (;;) {
    static_cast<void>(pixquill::bitmap_set_pixel(page->image, x0, y0, value));
    if (x0 == x1 && y0 == y1) return;
    const std::int32_t twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x0 += sx;
    }
    if (twice <= dx) {
      error += dx;
      y0 += sy;
    }
  }
}

// Turns every pixel over; the padding bits stay clear.
EMSCRIPTEN_KEEPALIVE int page_invert(Page* page) {
  if (!keep_for_undo(page)) return 1;
  return static_cast<int>(pixquill::bitmap_invert(page->image));
}

// Goes back to the picture before the last change (page_undo) or forward
// again (page_redo); answers 0, or 1 when there is none.
EMSCRIPTEN_KEEPALIVE int page_undo(Page* page) {
  if (page->undo.count == 0) return 1;
  page->redo.push(std::move(page->image), page->touched);
  page->image = page->undo.pop(&page->touched);
  page->last = Change::other;
  return 0;
}

EMSCRIPTEN_KEEPALIVE int page_redo(Page* page) {
  if (page->redo.count == 0) return 1;
  page->undo.push(std::move(page->image), page->touched);
  page->image = page->redo.pop(&page->touched);
  page->last = Change::other;
  return 0;
}

// 1 for a step to undo, plus 2 for a step to redo.
EMSCRIPTEN_KEEPALIVE int page_history(const Page* page) {
  return (page->undo.count > 0 ? 1 : 0) | (page->redo.count > 0 ? 2 : 0);
}

// 1 when the picture was touched up since the source was converted: the
// command line no longer gives it.
EMSCRIPTEN_KEEPALIVE int page_touched(const Page* page) { return page->touched ? 1 : 0; }

// The programs' limit on each side, which the page applies too.
EMSCRIPTEN_KEEPALIVE std::int32_t page_max_side() { return pixquill::WBMP_MAX_SIDE; }

// 1 when pixel (x, y) is white (set), else 0.
EMSCRIPTEN_KEEPALIVE int page_pixel(const Page* page, std::int32_t x, std::int32_t y) {
  return pixquill::bitmap_get_pixel(page->image, x, y);
}

EMSCRIPTEN_KEEPALIVE std::int32_t page_width(const Page* page) { return page->image->width; }

EMSCRIPTEN_KEEPALIVE std::int32_t page_height(const Page* page) { return page->image->height; }

// What the source was read as ("PNG", "WBMP", "text picture"), and 1 when
// it was one-bit (never dithered).
EMSCRIPTEN_KEEPALIVE const char* page_source_format(const Page* page) {
  return pixquill::source_format_name(page->report.format);
}
EMSCRIPTEN_KEEPALIVE int page_source_one_bit(const Page* page) {
  return page->report.one_bit ? 1 : 0;
}
// How many pictures the source holds (a GIF's frames), as far as known.
EMSCRIPTEN_KEEPALIVE std::int32_t page_source_frames(const Page* page) {
  return page->report.frames;
}

// The names the controls take, by their enumerations' numbers (the library
// keeps them): dither, background, layout; "unknown" past the last.
EMSCRIPTEN_KEEPALIVE const char* page_dither_name(int value) {
  return pixquill::dither_name(static_cast<pixquill::Dither>(value));
}
EMSCRIPTEN_KEEPALIVE const char* page_background_name(int value) {
  return pixquill::background_name(static_cast<pixquill::Background>(value));
}
EMSCRIPTEN_KEEPALIVE const char* page_layout_name(int value) {
  return pixquill::layout_name(static_cast<pixquill::BitLayout>(value));
}
// The palettes' names from 1 ("none" is 0, the absence of one).
EMSCRIPTEN_KEEPALIVE const char* page_palette_name(int value) {
  return value == 0 ? "unknown" : pixquill::palette_name(static_cast<pixquill::Palette>(value));
}

// Asks for every frame (pixconvert's --frames: `every_frame` 1) or the
// planes of a palette (--palette: `palette` a Palette's number, 0 none)
// in the conversions from now on; the script converts again after it.
EMSCRIPTEN_KEEPALIVE void page_several(Page* page, int palette, int every_frame) {
  page->palette = palette;
  page->every_frame = every_frame != 0;
}

// The frames of the last conversion (the planes: 2), 0 when it made one
// picture; frame `index`'s delay in milliseconds.
EMSCRIPTEN_KEEPALIVE std::int32_t page_frame_count(const Page* page) {
  return page->several.pixels != nullptr ? page->several.count : 0;
}
EMSCRIPTEN_KEEPALIVE std::int32_t page_frame_delay(const Page* page, std::int32_t index) {
  const bool inside = page->several.pixels != nullptr && index >= 0 && index < page->several.count;
  return inside ? page->several.delays_ms[index] : 0;
}

// Makes frame `index` (from 0) the picture shown, as the frames play: no
// step of undo. Answers 0, or 1 for no such frame or no memory.
EMSCRIPTEN_KEEPALIVE int page_show_frame(Page* page, std::int32_t index) {
  Bitmap image;
  if (!frame_copy(page, index, image)) return 1;
  page->image = std::move(image);
  return 0;
}

// The length of what the last of the calls below pointed to.
EMSCRIPTEN_KEEPALIVE std::size_t page_size(const Page* page) { return page->size; }

// The picture as canvas pixels: width x height RGBA quadruples, row by row,
// white for a set pixel and black for a clear one; each written as one
// 32-bit word (WebAssembly is little-endian: R first, A last).
EMSCRIPTEN_KEEPALIVE const std::uint8_t* page_rgba(Page* page) {
  const MonoBitmap* image = page->image.get();
  const std::size_t count =
      static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height);
  auto* out = reinterpret_cast<std::uint32_t*>(block_reserve(&page->output, count * 4));
  page->size = out == nullptr ? 0 : count * 4;
  if (out == nullptr) return nullptr;
  constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
  constexpr std::uint32_t kBlack = 0xFF000000u;
  // The planes in their colours: red 255, 0, 0 or yellow 255, 255, 0.
  const bool planes = page->palette != 0 && page->several.pixels != nullptr;
  const std::uint32_t colour =
      static_cast<pixquill::Palette>(page->palette) == pixquill::Palette::black_white_yellow
          ? 0xFF00FFFFu
          : 0xFF0000FFu;
  // Ink is a clear pixel of its plane, a set one when inverted.
  const std::uint8_t ink = page->inverted ? 0xFF : 0x00;
  const std::uint8_t* row = image->pixels;
  const std::uint8_t* color_row = planes ? page->several.pixels + page->several.frame_bytes : nullptr;
  for (std::int32_t y = 0; y < image->height; ++y, row += image->bytes_per_row) {
    for (std::int32_t x = 0; x < image->width; ++x) {
      const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
      if (!planes) {
        *out++ = (row[x >> 3] & bit) != 0 ? kWhite : kBlack;
      } else {
        *out++ = ((row[x >> 3] ^ ink) & bit) == 0         ? kBlack
                 : ((color_row[x >> 3] ^ ink) & bit) == 0 ? colour
                                                          : kWhite;
      }
    }
    if (planes) color_row += image->bytes_per_row;
  }
  return page->output.bytes;
}

// The text picture, "\n" line ends: what pixquill writes.
EMSCRIPTEN_KEEPALIVE const char* page_text(Page* page) {
  const std::size_t size = pixquill::picture_size(page->image);
  auto* out = reinterpret_cast<char*>(block_reserve(&page->output, size));
  const bool written = out != nullptr && pixquill::picture_write_bytes(page->image, out, size);
  page->size = written ? size : 0;
  return written ? out : nullptr;
}

// The table of targets (<pixquill/formats.h>), row by row, for the page's
// saves, its presets and its command line: a row's name and suffix,
// whether it is a preset and whether it takes a layout and a name (1 or
// 0), the layout it writes by default, and what takes its bytes (a
// preset's drawing call). Past the last row: "" and 0.
EMSCRIPTEN_KEEPALIVE std::size_t page_target_count() { return pixquill::target_count(); }
EMSCRIPTEN_KEEPALIVE const char* page_target_name(std::size_t row) {
  const pixquill::Target* target = pixquill::target_at(row);
  return target == nullptr ? "" : target->name;
}
EMSCRIPTEN_KEEPALIVE const char* page_target_suffix(std::size_t row) {
  const pixquill::Target* target = pixquill::target_at(row);
  return target == nullptr ? "" : target->suffix;
}
EMSCRIPTEN_KEEPALIVE const char* page_target_taken_by(std::size_t row) {
  const pixquill::Target* target = pixquill::target_at(row);
  return target == nullptr ? "" : target->taken_by;
}
EMSCRIPTEN_KEEPALIVE int page_target_preset(std::size_t row) {
  return target_has(row, pixquill::TARGET_PRESET);
}
EMSCRIPTEN_KEEPALIVE int page_target_takes_layout(std::size_t row) {
  return target_has(row, pixquill::TARGET_TAKES_LAYOUT);
}
EMSCRIPTEN_KEEPALIVE int page_target_takes_name(std::size_t row) {
  return target_has(row, pixquill::TARGET_TAKES_NAME);
}
EMSCRIPTEN_KEEPALIVE int page_target_takes_frames(std::size_t row) {
  return target_has(row, pixquill::TARGET_TAKES_FRAMES);
}
EMSCRIPTEN_KEEPALIVE int page_target_takes_planes(std::size_t row) {
  return target_has(row, pixquill::TARGET_TAKES_PLANES);
}
EMSCRIPTEN_KEEPALIVE int page_target_layout(std::size_t row) {
  const pixquill::Target* target = pixquill::target_at(row);
  return target == nullptr ? 0 : static_cast<int>(target->layout);
}

// The row whose suffix ends the file name of `size` bytes in the string
// block, as pixconvert chooses a destination's format; -1 for none.
EMSCRIPTEN_KEEPALIVE int page_target_of_file(Page* page, std::size_t size) {
  char* file = reinterpret_cast<char*>(page->string.bytes);
  file[size] = '\0';
  const pixquill::Target* target = pixquill::target_from_suffix(file);
  for (std::size_t row = 0; target != nullptr && row < pixquill::target_count(); ++row) {
    if (pixquill::target_at(row) == target) return static_cast<int>(row);
  }
  return -1;
}

// The picture saved as row `row` of the table of targets, with `layout`
// (where the row takes one) and the name of `name_size` bytes in the
// string block (where it takes one): the WBMP quillpix writes, the text
// picture pixquill writes, or the formats module's file. Null with a
// message when it cannot be written.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* page_save(Page* page, std::size_t row, int layout,
                                                   std::size_t name_size) {
  page->size = 0;
  page->message[0] = '\0';
  const pixquill::Target* target = pixquill::target_at(row);
  if (target == nullptr) return nullptr;
  if (page->several.pixels != nullptr && target->codec != pixquill::TargetCodec::formats) {
    say(page, pixquill::status_words(pixquill::FormatWriteStatus::one_picture));
    return nullptr;
  }
  if (target->codec == pixquill::TargetCodec::wbmp) {
    const std::size_t size = pixquill::wbmp_size(page->image);
    std::uint8_t* out = block_reserve(&page->output, size);
    if (out == nullptr ||
        pixquill::wbmp_write_bytes(page->image, out, size) != pixquill::WriteStatus::ok) {
      no_memory(page);
      return nullptr;
    }
    page->size = size;
    return out;
  }
  if (target->codec == pixquill::TargetCodec::text) {
    return reinterpret_cast<const std::uint8_t*>(page_text(page));
  }
  char* name = reinterpret_cast<char*>(page->string.bytes);
  if (name == nullptr) name = const_cast<char*>("");
  name[name_size] = '\0';
  const bool named = (target->takes & pixquill::TARGET_TAKES_NAME) != 0;
  if (named) {
    const pixquill::FormatNameStatus checked = pixquill::format_name_check(name);
    if (checked != pixquill::FormatNameStatus::ok) {
      std::snprintf(page->message, sizeof page->message, "the name \"%s\": %s", name,
                    pixquill::status_words(checked));
      return nullptr;
    }
  }
  pixquill::FormatOptions options = pixquill::target_options(
      *target, static_cast<pixquill::BitLayout>(layout), named ? name : nullptr);
  const pixquill::MonoFrames* several = page->several.pixels != nullptr ? &page->several : nullptr;
  options.planes = several != nullptr && page->palette != 0;
  options.inverted = options.planes && page->inverted;
  const std::size_t size = several != nullptr ? pixquill::format_frames_size(several, options)
                                              : pixquill::format_size(page->image.get(), options);
  std::uint8_t* out = block_reserve(&page->output, size);
  const pixquill::FormatWriteStatus status =
      out == nullptr       ? pixquill::FormatWriteStatus::no_memory
      : several != nullptr ? pixquill::format_write_frames_bytes(several, options, out, size)
                           : pixquill::format_write_bytes(page->image.get(), options, out, size);
  if (status != pixquill::FormatWriteStatus::ok) {
    say(page, pixquill::status_words(status));
    return nullptr;
  }
  page->size = size;
  return out;
}

// Whether a status page_open or page_convert answered means the bytes are
// no picture the library reads (1), and whether the picture would be too
// large (1): the page then tries the browser's decoders, or gives its own
// advice.
EMSCRIPTEN_KEEPALIVE int page_not_a_picture(int status) {
  return status == static_cast<int>(pixquill::ConvertStatus::not_a_picture) ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE int page_too_large(int status) {
  return status == static_cast<int>(pixquill::ConvertStatus::too_large) ? 1 : 0;
}

// The name pixconvert gives a picture saved as the file named by the
// `size` bytes of the string block (--name's default).
EMSCRIPTEN_KEEPALIVE const char* page_default_name(Page* page, std::size_t size) {
  char* file = reinterpret_cast<char*>(page->string.bytes);
  file[size] = '\0';
  auto* out = reinterpret_cast<char*>(block_reserve(&page->output, pixquill::FORMAT_NAME_MAX + 1));
  page->size = out == nullptr
                   ? 0
                   : pixquill::format_name_from_file_name(file, out, pixquill::FORMAT_NAME_MAX + 1);
  return out;
}

// Puts the library's words for a lack of memory in the message, for a
// block the script asked for in vain.
EMSCRIPTEN_KEEPALIVE void page_no_memory(Page* page) { no_memory(page); }

// The words of the last call that failed.
EMSCRIPTEN_KEEPALIVE const char* page_message(Page* page) {
  page->size = std::strlen(page->message);
  return page->message;
}

}  // extern "C"
