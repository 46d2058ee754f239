// The writers of PBM (raw and plain), XBM, the C header and the MicroPython
// module. Each text is made once, by a template over three sinks: one that
// counts (format_size), one that fills a buffer and one that writes to a
// stream, so that the three forms give the same bytes.
//
// A 3 x 2 picture "#.#" over ".##", named "dot", layout horizontal:
//
//   pbm          "P4\n3 2\n" A0 60
//   plain_pbm    "P1\n3 2\n101\n011\n"   (rows cut after 70 digits, as
//                                          netpbm's pnmtoplainpnm does)
//   xbm          #define dot_width 3
//                #define dot_height 2
//                static unsigned char dot_bits[] = {
//                   0x05, 0x06};
//   c_header     /* dot: 3 x 2 pixels, layout horizontal: ... */
//                #ifndef dot_H_INCLUDED ... #define dot_WIDTH 3
//                #define dot_HEIGHT 2
//                static const uint8_t dot[] dot_PROGMEM = {
//                    0xa0, 0x60,
//                };
//   micropython  # dot: 3 x 2 pixels, layout horizontal: ...
//                import framebuf
//                WIDTH = 3 / HEIGHT = 2 / FORMAT = framebuf.MONO_HLSB
//                DATA = (
//                    b"\xa0\x60"
//                )
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "layout.h"
#include "pixquill/formats.h"

namespace pixquill {
namespace {

using formats_detail::layout_byte;

struct CountSink {
  std::size_t count = 0;
  void put(const char*, std::size_t n) { count += n; }
};

struct BufferSink {
  std::uint8_t* next;
  void put(const char* text, std::size_t n) {
    std::memcpy(next, text, n);
    next += n;
  }
};

struct StreamSink {
  std::FILE* stream;
  void put(const char* text, std::size_t n) {
    static_cast<void>(std::fwrite(text, 1, n, stream));
  }
};

// Text pieces put into a sink.
template <typename Sink>
struct Text {
  Sink& sink;
  void str(const char* text) { sink.put(text, std::strlen(text)); }
  void chr(char c) { sink.put(&c, 1); }
  void number(std::int64_t value) {
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
    sink.put(digits, static_cast<std::size_t>(n));
  }
  // Two numbers with `between` them: the sides, "3 x 2".
  void numbers(std::int64_t first, const char* between, std::int64_t second) {
    number(first);
    str(between);
    number(second);
  }
  // "0x" and two lowercase hexadecimal digits.
  void hex(std::uint8_t byte) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const char text[4] = {'0', 'x', kDigits[byte >> 4], kDigits[byte & 15]};
    sink.put(text, 4);
  }
  // `text` with `margin` after each of its line ends.
  void lines(const char* text, const char* margin) {
    for (const char* c = text; *c != '\0'; ++c) {
      chr(*c);
      if (*c == '\n') str(margin);
    }
  }
  // "\x" and two lowercase hexadecimal digits, for a bytes literal.
  void escape(std::uint8_t byte) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const char text[4] = {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 15]};
    sink.put(text, 4);
  }
};

// What a writer writes: one picture, or frames (several pictures of the
// same sides with their delays), or two frames that are planes.
struct Pictures {
  const MonoBitmap* one = nullptr;      // the one picture, or null
  const MonoFrames* frames = nullptr;   // or the frames
  bool is_planes = false;               // the frames are black and colour planes
  bool is_inverted = false;             // planes: a set bit is not the ink
  std::int32_t count() const { return frames != nullptr ? frames->count : 1; }
  MonoBitmap at(std::int32_t index) const {
    return frames != nullptr ? frames_at(frames, index) : *one;
  }
  MonoBitmap first() const { return at(0); }
  bool animation() const { return frames != nullptr && !is_planes; }
};

// The description of a layout in the C header's and the module's leading
// comment, its lines apart by "\n". The readers of this module find the
// layout back from the words "layout <name>" of the line before it.
const char* layout_description(BitLayout layout) {
  switch (layout) {
    case BitLayout::horizontal:
      return "rows top first, each padded to whole bytes, the leftmost pixel\n"
             "in the most significant bit (Adafruit_GFX drawBitmap,\n"
             "framebuf.MONO_HLSB).";
    case BitLayout::vertical:
      return "pages of 8 rows top first, one byte per column left first, the\n"
             "page's top row in the least significant bit, the height padded\n"
             "to 8 (SSD1306/SH1106 page buffer, framebuf.MONO_VLSB).";
    case BitLayout::horizontal_lsb:
      return "rows top first, each padded to whole bytes, the leftmost pixel\n"
             "in the least significant bit (framebuf.MONO_HMSB).";
  }
  return "";
}

const char* framebuf_constant(BitLayout layout) {
  switch (layout) {
    case BitLayout::horizontal:
      return "framebuf.MONO_HLSB";
    case BitLayout::vertical:
      return "framebuf.MONO_VLSB";
    case BitLayout::horizontal_lsb:
      return "framebuf.MONO_HMSB";
  }
  return "";
}

constexpr int kPlainDigitsPerLine = 70;  // netpbm's plain PBM lines
constexpr int kHexPerLine = 12;          // elements per line of XBM and C
constexpr int kEscapesPerLine = 16;      // bytes per literal of the module

// netpbm's header: the magic number ("P4\n", "P1\n"), then "w h\n".
template <typename Sink>
void write_pbm_header(const char* magic, const MonoBitmap& image, Text<Sink>& out) {
  out.str(magic);
  out.numbers(image.width, " ", image.height);
  out.chr('\n');
}

// PBM, raw or plain, one image after another for frames (as netpbm
// writes several; the delays are not kept).
template <typename Sink>
void write_pbm(const Pictures& pictures, bool plain, Sink& sink) {
  Text<Sink> out{sink};
  for (std::int32_t f = 0; f < pictures.count(); ++f) {
    const MonoBitmap image = pictures.at(f);
    write_pbm_header(plain ? "P1\n" : "P4\n", image, out);
    if (!plain) {
      const auto count = static_cast<std::size_t>(image.byte_count);
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = layout_byte(image, BitLayout::horizontal, i);
        sink.put(reinterpret_cast<const char*>(&byte), 1);
      }
      continue;
    }
    for (std::int32_t y = 0; y < image.height; ++y) {
      for (std::int32_t x = 0; x < image.width; ++x) {
        out.chr(bitmap_get_pixel(&image, x, y) != 0 ? '0' : '1');
        if ((x + 1) % kPlainDigitsPerLine == 0 || x + 1 == image.width) out.chr('\n');
      }
    }
  }
}

// The defines of the sides, "#define NAME_width w\n" and the height's,
// their tails as given ("_width ", "_height ").
template <typename Sink>
void write_sides(const MonoBitmap& image, const char* name, const char* width_tail,
                 const char* height_tail, Text<Sink>& out) {
  out.str("#define ");
  out.str(name);
  out.str(width_tail);
  out.number(image.width);
  out.str("\n#define ");
  out.str(name);
  out.str(height_tail);
  out.number(image.height);
  out.chr('\n');
}

template <typename Sink>
void write_xbm(const MonoBitmap& image, const char* name, Sink& sink) {
  Text<Sink> out{sink};
  write_sides(image, name, "_width ", "_height ", out);
  out.str("static unsigned char ");
  out.str(name);
  out.str("_bits[] = {\n");
  const auto count = static_cast<std::size_t>(image.byte_count);
  for (std::size_t i = 0; i < count; ++i) {
    out.str(i % kHexPerLine == 0 ? "   " : " ");
    out.hex(layout_byte(image, BitLayout::horizontal_lsb, i));
    if (i + 1 == count) {
      out.str("};\n");
    } else {
      out.str((i + 1) % kHexPerLine == 0 ? ",\n" : ",");
    }
  }
}

// "NAME: W x H pixels, layout L:\n" ("NAME: N frames of W x H pixels, ..."
// for frames); the name and its colon left out when there is none.
template <typename Sink>
void write_summary(const Pictures& pictures, BitLayout layout, const char* name, Text<Sink>& out) {
  if (name != nullptr) {
    out.str(name);
    out.str(": ");
  }
  if (pictures.animation()) {
    out.number(pictures.count());
    out.str(pictures.count() == 1 ? " frame of " : " frames of ");
  }
  if (pictures.is_planes) out.str("2 planes of ");
  const MonoBitmap image = pictures.first();
  out.numbers(image.width, " x ", image.height);
  out.str(" pixels, layout ");
  out.str(layout_name(layout));
  out.str(":\n");
}

// The leading comment of the C header and the module: the summary after
// `first`, then the layout's description and the polarity, each line after
// `margin`; the comment's end left to the caller.
template <typename Sink>
void write_opening(const Pictures& pictures, BitLayout layout, const char* name, const char* first,
                   const char* margin, Text<Sink>& out) {
  out.str(first);
  write_summary(pictures, layout, name, out);
  out.str(margin);
  out.lines(layout_description(layout), margin);
  out.chr('\n');
  out.str(margin);
  out.str(!pictures.is_planes   ? "A set bit is a black pixel."
          : pictures.is_inverted ? "A clear bit is a pixel of its plane's ink, black or the colour."
                                 : "A set bit is a pixel of its plane's ink, black or the colour.");
}

// The bytes of the picture in `layout` as C array elements, 12 a line,
// each line indented and ended by ",".
template <typename Sink>
void write_elements(const MonoBitmap& image, BitLayout layout, Text<Sink>& out) {
  const std::size_t count = layout_byte_count(image.width, image.height, layout);
  for (std::size_t i = 0; i < count; ++i) {
    out.str(i % kHexPerLine == 0 ? "    " : " ");
    out.hex(layout_byte(image, layout, i));
    out.str((i + 1) % kHexPerLine == 0 || i + 1 == count ? ",\n" : ",");
  }
}

// "#define NAME_WIDTH w", "#define NAME_HEIGHT h", a blank line and the
// array's declaration up to its name: "static const uint8_t NAME".
template <typename Sink>
void write_sides_and_array(const MonoBitmap& image, const char* name, Text<Sink>& out) {
  write_sides(image, name, "_WIDTH ", "_HEIGHT ", out);
  out.str("\nstatic const uint8_t ");
  out.str(name);
}

template <typename Sink>
void write_c_header(const Pictures& pictures, BitLayout layout, const char* name, Sink& sink) {
  Text<Sink> out{sink};
  const MonoBitmap image = pictures.first();
  write_opening(pictures, layout, name, "/* ", "   ", out);
  if (pictures.animation()) {
    out.str("\n   Frame f is the bytes from f * sizeof ");
    out.str(name);
    out.str(" / ");
    out.str(name);
    out.str("_FRAMES on,\n   shown for ");
    out.str(name);
    out.str("_DELAYS_MS[f] milliseconds.");
  }
  out.str(" */\n#ifndef ");
  out.str(name);
  out.str("_H_INCLUDED\n#define ");
  out.str(name);
  out.str("_H_INCLUDED\n\n#include <stdint.h>\n\n"
          "/* On AVR the bytes stay in flash: read them with pgm_read_byte. */\n"
          "#if defined(__AVR__)\n#include <avr/pgmspace.h>\n#define ");
  out.str(name);
  out.str("_PROGMEM PROGMEM\n#else\n#define ");
  out.str(name);
  out.str("_PROGMEM\n#endif\n\n");
  if (pictures.animation()) {
    out.str("#define ");
    out.str(name);
    out.str("_FRAMES ");
    out.number(pictures.count());
    out.chr('\n');
  }
  write_sides(image, name, "_WIDTH ", "_HEIGHT ", out);
  if (pictures.animation()) {
    out.str("\nstatic const uint32_t ");
    out.str(name);
    out.str("_DELAYS_MS[");
    out.str(name);
    out.str("_FRAMES] ");
    out.str(name);
    out.str("_PROGMEM = {\n");
    for (std::int32_t f = 0; f < pictures.count(); ++f) {
      out.str(f % kHexPerLine == 0 ? "    " : " ");
      out.number(pictures.frames->delays_ms[f]);
      out.str((f + 1) % kHexPerLine == 0 || f + 1 == pictures.count() ? ",\n" : ",");
    }
    out.str("};\n");
  }
  // One array of every frame, or one array a plane.
  const bool planes = pictures.is_planes;
  for (std::int32_t array = 0; array < (planes ? 2 : 1); ++array) {
    out.str("\nstatic const uint8_t ");
    out.str(name);
    if (planes) out.str(array == 0 ? "_BLACK" : "_COLOR");
    out.str("[] ");
    out.str(name);
    out.str("_PROGMEM = {\n");
    const std::int32_t last = planes ? array + 1 : pictures.count();
    for (std::int32_t f = planes ? array : 0; f < last; ++f) {
      if (pictures.animation()) {
        out.str("    /* frame ");
        out.number(f);
        out.str(" */\n");
      }
      write_elements(pictures.at(f), layout, out);
    }
    out.str("};\n");
  }
  out.str("\n#endif /* ");
  out.str(name);
  out.str("_H_INCLUDED */\n");
}

// `image` in `layout` as bytes literals of 16 bytes each, a line each,
// the last followed by `end`.
template <typename Sink>
void write_literals(const MonoBitmap& image, BitLayout layout, const char* end, Text<Sink>& out) {
  const std::size_t count = layout_byte_count(image.width, image.height, layout);
  for (std::size_t i = 0; i < count; ++i) {
    if (i % kEscapesPerLine == 0) out.str("    b\"");
    out.escape(layout_byte(image, layout, i));
    if (i + 1 == count) {
      out.str(end);
    } else if ((i + 1) % kEscapesPerLine == 0) {
      out.str("\"\n");
    }
  }
}

// The module: DATA for one picture; DELAYS_MS and FRAMES, a tuple of
// bytes objects (each a frame's literals, joined, then a comma), for
// frames; BLACK and COLOR for planes.
template <typename Sink>
void write_micropython(const Pictures& pictures, BitLayout layout, const char* name, Sink& sink) {
  Text<Sink> out{sink};
  const MonoBitmap image = pictures.first();
  const bool frames = pictures.animation();
  if (pictures.is_planes) {
    write_opening(pictures, layout, name, "# ", "# ", out);
    out.str("\nimport framebuf\n\nWIDTH = ");
    out.numbers(image.width, "\nHEIGHT = ", image.height);
    out.str("\nFORMAT = ");
    out.str(framebuf_constant(layout));
    out.str("\nBLACK = (\n");
    write_literals(pictures.at(0), layout, "\"\n", out);
    out.str(")\nCOLOR = (\n");
    write_literals(pictures.at(1), layout, "\"\n", out);
    out.str(")\n");
    return;
  }
  write_opening(pictures, layout, name, "# ", "# ", out);
  out.str("\nimport framebuf\n\nWIDTH = ");
  out.numbers(image.width, "\nHEIGHT = ", image.height);
  out.str("\nFORMAT = ");
  out.str(framebuf_constant(layout));
  if (frames) {
    out.str("\nDELAYS_MS = (");
    for (std::int32_t f = 0; f < pictures.count(); ++f) {
      out.number(pictures.frames->delays_ms[f]);
      out.str(f + 1 < pictures.count() ? ", " : pictures.count() == 1 ? ",)" : ")");
    }
  }
  out.str(frames ? "\nFRAMES = (\n" : "\nDATA = (\n");
  for (std::int32_t f = 0; f < pictures.count(); ++f) {
    write_literals(pictures.at(f), layout, frames ? "\",\n" : "\"\n", out);
  }
  out.str(")\n");
}

// The LVGL 9 image: the palette and rows in NAME_map, then the descriptor,
// its header's fields named (they are bit fields, whose order LVGL turns
// over on big-endian machines).
template <typename Sink>
void write_lvgl(const MonoBitmap& image, const char* name, Sink& sink) {
  Text<Sink> out{sink};
  out.str("/* ");
  write_summary(Pictures{&image}, BitLayout::horizontal, name, out);
  out.str("   an LVGL 9 image, LV_COLOR_FORMAT_I1: a palette of two B, G, R, A\n"
          "   entries (0 white, 1 black), then rows top first, header.stride\n"
          "   bytes each, the leftmost pixel in the most significant bit. Shown\n"
          "   by lv_image_set_src(image, &");
  out.str(name);
  out.str("). */\n#if defined(LV_LVGL_H_INCLUDE_SIMPLE)\n#include \"lvgl.h\"\n#else\n"
          "#include \"lvgl/lvgl.h\"\n#endif\n\n");
  write_sides_and_array(image, name, out);
  out.str("_map[] = {\n    0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0xff, /* white, black */\n");
  write_elements(image, BitLayout::horizontal, out);
  out.str("};\n\nconst lv_image_dsc_t ");
  out.str(name);
  out.str(" = {\n    .header = {\n        .magic = LV_IMAGE_HEADER_MAGIC,\n"
          "        .cf = LV_COLOR_FORMAT_I1,\n        .flags = 0,\n        .w = ");
  out.number(image.width);
  out.str(",\n        .h = ");
  out.number(image.height);
  out.str(",\n        .stride = ");
  out.number(image.bytes_per_row);
  out.str(",\n    },\n    .data_size = sizeof ");
  out.str(name);
  out.str("_map,\n    .data = ");
  out.str(name);
  out.str("_map,\n};\n");
}

template <typename Sink>
void write_any(const Pictures& pictures, const FormatOptions& options, Sink& sink) {
  switch (options.format) {
    case OneBitFormat::pbm:
    case OneBitFormat::plain_pbm:
      write_pbm(pictures, options.format == OneBitFormat::plain_pbm, sink);
      return;
    case OneBitFormat::xbm:
      write_xbm(*pictures.one, options.name, sink);
      return;
    case OneBitFormat::c_header:
      write_c_header(pictures, options.layout, options.name, sink);
      return;
    case OneBitFormat::micropython:
      write_micropython(pictures, options.layout, options.name, sink);
      return;
    case OneBitFormat::lvgl:
      write_lvgl(*pictures.one, options.name, sink);
      return;
    case OneBitFormat::none:
      return;
  }
}

// Whether frames are sound as planes: two of them, ink in one at most (ink
// is a clear bit: clear in both is ink twice; inverted, a set bit).
bool planes_sound(const MonoFrames& planes, bool inverted) {
  if (planes.count != 2) return false;
  const MonoBitmap black = frames_at(&planes, 0);
  const MonoBitmap color = frames_at(&planes, 1);
  const std::uint8_t last = bitmap_last_byte_mask(black.width);
  for (std::int32_t i = 0; i < black.byte_count; ++i) {
    const bool row_end = (i + 1) % black.bytes_per_row == 0;
    const std::uint8_t ink_twice = inverted ? black.pixels[i] & color.pixels[i]
                                            : ~(black.pixels[i] | color.pixels[i]);
    if ((ink_twice & (row_end ? last : 0xFF)) != 0) return false;
  }
  return true;
}

// The checks every writer makes before writing, in the order of the
// status's values, up to one_picture (no_stream to no_memory are the
// callers').
FormatWriteStatus check(const Pictures& pictures, const FormatOptions& options) {
  const MonoFrames* frames = pictures.frames;
  if (pictures.one == nullptr && frames == nullptr) return FormatWriteStatus::no_image;
  const MonoBitmap first = frames != nullptr ? MonoBitmap{frames->width, frames->height,
                                                          frames->bytes_per_row,
                                                          frames->frame_bytes, frames->pixels}
                                             : *pictures.one;
  if (first.pixels == nullptr || (frames != nullptr && frames->delays_ms == nullptr)) {
    return FormatWriteStatus::no_pixels;
  }
  if (!bitmap_sizes_agree(&first) || (frames != nullptr && frames->count < 1) ||
      (pictures.is_planes && !planes_sound(*frames, options.inverted))) {
    return FormatWriteStatus::bad_sizes;
  }
  const OneBitFormat format = options.format;
  if (!formats_detail::format_known(format)) return FormatWriteStatus::bad_format;
  const bool laid_out = format == OneBitFormat::c_header || format == OneBitFormat::micropython;
  if (laid_out && !formats_detail::layout_known(options.layout)) {
    return FormatWriteStatus::bad_layout;
  }
  const bool named =
      format == OneBitFormat::xbm || format == OneBitFormat::c_header || format == OneBitFormat::lvgl;
  // The module shows a name only in its comment, but one that is no
  // identifier (a line end, say) could break the comment.
  const bool name_shown = named || (format == OneBitFormat::micropython && options.name != nullptr);
  if (name_shown && format_name_check(options.name) != FormatNameStatus::ok) {
    return FormatWriteStatus::bad_name;
  }
  constexpr std::int32_t kLvglSideMax = 65535;  // its header's 16-bit w and h
  if (format == OneBitFormat::lvgl && (first.width > kLvglSideMax || first.height > kLvglSideMax)) {
    return FormatWriteStatus::side_too_large;
  }
  const bool one_only = format == OneBitFormat::xbm || format == OneBitFormat::lvgl;
  const bool one_plane = format == OneBitFormat::pbm || format == OneBitFormat::plain_pbm;
  if ((frames != nullptr && one_only) || (pictures.is_planes && one_plane)) {
    return FormatWriteStatus::one_picture;
  }
  return FormatWriteStatus::ok;
}

std::size_t counted(const Pictures& pictures, const FormatOptions& options) {
  CountSink counter;
  write_any(pictures, options, counter);
  return counter.count;
}

FormatWriteStatus write_stream(const Pictures& pictures, const FormatOptions& options,
                               std::FILE* stream) {
  const FormatWriteStatus status = check(pictures, options);
  if (status != FormatWriteStatus::ok) return status;
  if (stream == nullptr) return FormatWriteStatus::no_stream;
  StreamSink sink{stream};
  write_any(pictures, options, sink);
  if (std::fflush(stream) != 0 || std::ferror(stream) != 0) return FormatWriteStatus::stream_failed;
  return FormatWriteStatus::ok;
}

std::size_t size_of(const Pictures& pictures, const FormatOptions& options) {
  if (check(pictures, options) != FormatWriteStatus::ok) return 0;
  return counted(pictures, options);
}

FormatWriteStatus write_bytes(const Pictures& pictures, const FormatOptions& options,
                              std::uint8_t* out, std::size_t capacity) {
  const FormatWriteStatus status = check(pictures, options);
  if (status != FormatWriteStatus::ok) return status;
  if (out == nullptr) return FormatWriteStatus::no_stream;
  if (capacity < counted(pictures, options)) return FormatWriteStatus::too_small;
  BufferSink sink{out};
  write_any(pictures, options, sink);
  return FormatWriteStatus::ok;
}

}  // namespace

FormatWriteStatus format_write(const MonoBitmap* image, const FormatOptions& options,
                               std::FILE* stream) {
  return write_stream(Pictures{image}, options, stream);
}

std::size_t format_size(const MonoBitmap* image, const FormatOptions& options) {
  return size_of(Pictures{image}, options);
}

FormatWriteStatus format_write_bytes(const MonoBitmap* image, const FormatOptions& options,
                                     std::uint8_t* out, std::size_t capacity) {
  return write_bytes(Pictures{image}, options, out, capacity);
}

FormatWriteStatus format_write_block(const MonoBitmap* image, const FormatOptions& options,
                                     AllocateFn allocate, std::uint8_t** block,
                                     std::size_t* size) {
  if (block != nullptr) *block = nullptr;
  if (size != nullptr) *size = 0;
  const Pictures pictures{image};
  const FormatWriteStatus status = check(pictures, options);
  if (status != FormatWriteStatus::ok) return status;
  if (block == nullptr || size == nullptr) return FormatWriteStatus::no_stream;
  const std::size_t count = counted(pictures, options);
  if (count > static_cast<std::size_t>(INT32_MAX)) return FormatWriteStatus::too_large;
  if (allocate == nullptr) return FormatWriteStatus::no_memory;
  auto* bytes = static_cast<std::uint8_t*>(allocate(static_cast<std::int32_t>(count)));
  if (bytes == nullptr) return FormatWriteStatus::no_memory;
  BufferSink sink{bytes};
  write_any(pictures, options, sink);
  *block = bytes;
  *size = count;
  return FormatWriteStatus::ok;
}

FormatWriteStatus format_write_frames(const MonoFrames* frames, const FormatOptions& options,
                                      std::FILE* stream) {
  return write_stream(Pictures{nullptr, frames, options.planes, options.inverted}, options, stream);
}

std::size_t format_frames_size(const MonoFrames* frames, const FormatOptions& options) {
  return size_of(Pictures{nullptr, frames, options.planes, options.inverted}, options);
}

FormatWriteStatus format_write_frames_bytes(const MonoFrames* frames, const FormatOptions& options,
                                            std::uint8_t* out, std::size_t capacity) {
  return write_bytes(Pictures{nullptr, frames, options.planes, options.inverted}, options, out, capacity);
}

}  // namespace pixquill
