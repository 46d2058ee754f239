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

template <typename Sink>
void write_pbm(const MonoBitmap& image, Sink& sink) {
  Text<Sink> out{sink};
  out.str("P4\n");
  out.number(image.width);
  out.chr(' ');
  out.number(image.height);
  out.chr('\n');
  const auto count = static_cast<std::size_t>(image.byte_count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t byte = layout_byte(image, BitLayout::horizontal, i);
    sink.put(reinterpret_cast<const char*>(&byte), 1);
  }
}

template <typename Sink>
void write_plain_pbm(const MonoBitmap& image, Sink& sink) {
  Text<Sink> out{sink};
  out.str("P1\n");
  out.number(image.width);
  out.chr(' ');
  out.number(image.height);
  out.chr('\n');
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t x = 0; x < image.width; ++x) {
      out.chr(bitmap_get_pixel(&image, x, y) != 0 ? '0' : '1');
      if ((x + 1) % kPlainDigitsPerLine == 0 || x + 1 == image.width) out.chr('\n');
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

// "NAME: W x H pixels, layout L: " and the layout's description; the name
// and its colon left out when there is none.
template <typename Sink>
void write_summary(const MonoBitmap& image, BitLayout layout, const char* name, Text<Sink>& out) {
  if (name != nullptr) {
    out.str(name);
    out.str(": ");
  }
  out.number(image.width);
  out.str(" x ");
  out.number(image.height);
  out.str(" pixels, layout ");
  out.str(layout_name(layout));
  out.str(":\n");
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
void write_c_header(const MonoBitmap& image, BitLayout layout, const char* name, Sink& sink) {
  Text<Sink> out{sink};
  out.str("/* ");
  write_summary(image, layout, name, out);
  out.str("   ");
  out.lines(layout_description(layout), "   ");
  out.str("\n   A set bit is a black pixel. */\n#ifndef ");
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
  write_sides_and_array(image, name, out);
  out.str("[] ");
  out.str(name);
  out.str("_PROGMEM = {\n");
  write_elements(image, layout, out);
  out.str("};\n\n#endif /* ");
  out.str(name);
  out.str("_H_INCLUDED */\n");
}

template <typename Sink>
void write_micropython(const MonoBitmap& image, BitLayout layout, const char* name, Sink& sink) {
  Text<Sink> out{sink};
  out.str("# ");
  write_summary(image, layout, name, out);
  out.str("# ");
  out.lines(layout_description(layout), "# ");
  out.str("\n# A set bit is a black pixel.\nimport framebuf\n\nWIDTH = ");
  out.number(image.width);
  out.str("\nHEIGHT = ");
  out.number(image.height);
  out.str("\nFORMAT = ");
  out.str(framebuf_constant(layout));
  out.str("\nDATA = (\n");
  const std::size_t count = layout_byte_count(image.width, image.height, layout);
  for (std::size_t i = 0; i < count; ++i) {
    if (i % kEscapesPerLine == 0) out.str("    b\"");
    out.escape(layout_byte(image, layout, i));
    if ((i + 1) % kEscapesPerLine == 0 || i + 1 == count) out.str("\"\n");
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
  write_summary(image, BitLayout::horizontal, name, out);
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
void write_any(const MonoBitmap& image, const FormatOptions& options, Sink& sink) {
  switch (options.format) {
    case OneBitFormat::pbm:
      write_pbm(image, sink);
      return;
    case OneBitFormat::plain_pbm:
      write_plain_pbm(image, sink);
      return;
    case OneBitFormat::xbm:
      write_xbm(image, options.name, sink);
      return;
    case OneBitFormat::c_header:
      write_c_header(image, options.layout, options.name, sink);
      return;
    case OneBitFormat::micropython:
      write_micropython(image, options.layout, options.name, sink);
      return;
    case OneBitFormat::lvgl:
      write_lvgl(image, options.name, sink);
      return;
    case OneBitFormat::none:
      return;
  }
}

// The checks every writer makes before writing, in the order of the
// status's values, up to side_too_large (no_stream to no_memory are the
// callers').
FormatWriteStatus check(const MonoBitmap* image, const FormatOptions& options) {
  if (image == nullptr) return FormatWriteStatus::no_image;
  if (image->pixels == nullptr) return FormatWriteStatus::no_pixels;
  if (!bitmap_sizes_agree(image)) return FormatWriteStatus::bad_sizes;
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
  if (format == OneBitFormat::lvgl && (image->width > kLvglSideMax || image->height > kLvglSideMax)) {
    return FormatWriteStatus::side_too_large;
  }
  return FormatWriteStatus::ok;
}

std::size_t counted(const MonoBitmap& image, const FormatOptions& options) {
  CountSink counter;
  write_any(image, options, counter);
  return counter.count;
}

}  // namespace

FormatWriteStatus format_write(const MonoBitmap* image, const FormatOptions& options,
                               std::FILE* stream) {
  const FormatWriteStatus status = check(image, options);
  if (status != FormatWriteStatus::ok) return status;
  if (stream == nullptr) return FormatWriteStatus::no_stream;
  StreamSink sink{stream};
  write_any(*image, options, sink);
  if (std::fflush(stream) != 0 || std::ferror(stream) != 0) return FormatWriteStatus::stream_failed;
  return FormatWriteStatus::ok;
}

std::size_t format_size(const MonoBitmap* image, const FormatOptions& options) {
  if (check(image, options) != FormatWriteStatus::ok) return 0;
  return counted(*image, options);
}

FormatWriteStatus format_write_bytes(const MonoBitmap* image, const FormatOptions& options,
                                     std::uint8_t* out, std::size_t capacity) {
  const FormatWriteStatus status = check(image, options);
  if (status != FormatWriteStatus::ok) return status;
  if (out == nullptr) return FormatWriteStatus::no_stream;
  if (capacity < counted(*image, options)) return FormatWriteStatus::too_small;
  BufferSink sink{out};
  write_any(*image, options, sink);
  return FormatWriteStatus::ok;
}

FormatWriteStatus format_write_block(const MonoBitmap* image, const FormatOptions& options,
                                     AllocateFn allocate, std::uint8_t** block,
                                     std::size_t* size) {
  if (block != nullptr) *block = nullptr;
  if (size != nullptr) *size = 0;
  const FormatWriteStatus status = check(image, options);
  if (status != FormatWriteStatus::ok) return status;
  if (block == nullptr || size == nullptr) return FormatWriteStatus::no_stream;
  const std::size_t count = counted(*image, options);
  if (count > static_cast<std::size_t>(INT32_MAX)) return FormatWriteStatus::too_large;
  if (allocate == nullptr) return FormatWriteStatus::no_memory;
  auto* bytes = static_cast<std::uint8_t*>(allocate(static_cast<std::int32_t>(count)));
  if (bytes == nullptr) return FormatWriteStatus::no_memory;
  BufferSink sink{bytes};
  write_any(*image, options, sink);
  *block = bytes;
  *size = count;
  return FormatWriteStatus::ok;
}

}  // namespace pixquill
