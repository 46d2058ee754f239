// The words of the convert module: statuses, names, messages, and the
// option texts the programs and the page share.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "pixquill/convert.h"

namespace pixquill {
namespace {

#if defined(__GNUC__)
// Lets GCC and Clang check the arguments against the format: argument 3 is the format, and the
// variadic arguments start at 4.
__attribute__((format(printf, 3, 4)))
#endif
std::size_t format_into(char* out, std::size_t capacity, const char* format, ...) {
  // The text is formatted into this fixed buffer first. The return value is still vsnprintf's full
  // length, so a caller can compare it with `capacity` to see whether the text was cut.
  char whole[256];
  std::va_list arguments;
  va_start(arguments, format);
  const int n = std::vsnprintf(whole, sizeof whole, format, arguments);
  va_end(arguments);
  // A negative vsnprintf result (an encoding error) counts as an empty text.
  const std::size_t length = n < 0 ? 0 : static_cast<std::size_t>(n);
  // A null `out` or a zero `capacity` only measures, as snprintf does, and writes nothing.
  if (out != nullptr && capacity > 0) {
    // The copy is clipped to leave room for the terminator. For example, with capacity 10 and
    // length 20, nine bytes are kept, out[9] is '\0', and 20 is returned.
    const std::size_t kept = length < capacity - 1 ? length : capacity - 1;
    std::memcpy(out, whole, kept);
    out[kept] = '\0';
  }
  return length;
}

// A size in MiB, rounded up or down: whole from 10 MiB or when exact, with
// one decimal below.
struct Size {
  char text[32];
};
// Returned by value, so a call can use `.text` directly; the temporary lasts until the end of the
// caller's full expression.
Size mebibytes(std::size_t bytes, bool up) {
  Size size{};
  // An exact multiple of 1 MiB prints whole at any size, so 3 MiB gives "3 MiB" rather than "3.0
  // MiB".
  if (bytes % (std::size_t{1} << 20) == 0) {
    std::snprintf(size.text, sizeof size.text, "%llu MiB", static_cast<unsigned long long>(bytes >> 20));
    return size;
  }
  // Rounding up adds 2^20 - 1 before the shift. For 1,572,865 bytes, up gives (15,728,650 +
  // 1,048,575) >> 20 = 16, shown as "1.6 MiB"; down gives 15,728,650 >> 20 = 15, shown as "1.5
  // MiB".
  const std::uint64_t tenths = (std::uint64_t{bytes} * 10 + (up ? (std::uint64_t{1} << 20) - 1 : 0)) >> 20;
  if (tenths < 100) {
    std::snprintf(size.text, sizeof size.text, "%llu.%llu MiB", static_cast<unsigned long long>(tenths / 10),
                  static_cast<unsigned long long>(tenths % 10));
  } else {
    // From 100 tenths (10 MiB) upward, the size is recomputed from the bytes in whole MiB,
    // rounding in the same direction.
    const std::uint64_t whole = (std::uint64_t{bytes} + (up ? (std::uint64_t{1} << 20) - 1 : 0)) >> 20;
    std::snprintf(size.text, sizeof size.text, "%llu MiB", static_cast<unsigned long long>(whole));
  }
  return size;
}

}  // namespace

const char* status_words(ConvertStatus status) {
  switch (status) {
    case ConvertStatus::ok: return "converted";
    case ConvertStatus::no_argument: return "no image, source or allocator";
    case ConvertStatus::bad_options: return "an option out of its range";
    case ConvertStatus::not_a_picture: return "not a picture format it reads";
    case ConvertStatus::truncated: return "cut short";
    case ConvertStatus::corrupt: return "corrupt";
    case ConvertStatus::source_too_large: return "source wider or higher than its limit";
    case ConvertStatus::too_large: return "result wider or higher than its limit";
    case ConvertStatus::no_memory: return "out of memory";
    case ConvertStatus::over_budget: return "needs more working storage than its limit";
    case ConvertStatus::unsupported: return "a variant it does not decode";
    case ConvertStatus::read_failed: return "stream error";
    case ConvertStatus::source_too_long: return "more bytes than its limit";
    case ConvertStatus::no_such_frame: return "no such frame";
    case ConvertStatus::too_many_frames: return "more frames than its limit";
  }
  // Reached only for a value outside the listed enumerators.
  return "unknown status";
}

const char* source_format_name(SourceFormat format) {
  switch (format) {
    case SourceFormat::unknown: return "unknown";
    case SourceFormat::png: return "PNG";
    case SourceFormat::jpeg: return "JPEG";
    case SourceFormat::gif: return "GIF";
    case SourceFormat::bmp: return "BMP";
    case SourceFormat::pbm: return "PBM";
    case SourceFormat::pgm: return "PGM";
    case SourceFormat::ppm: return "PPM";
    case SourceFormat::pam: return "PAM";
    case SourceFormat::wbmp: return "WBMP";
    case SourceFormat::xbm: return "XBM";
    case SourceFormat::picture: return "text picture";
    case SourceFormat::c_header: return "C header";
    case SourceFormat::micropython: return "MicroPython module";
  }
  return "unknown";
}

namespace {

// An option's names: the first row is the absence of a choice, which is
// named but not read back.
template <typename Enum>
struct Named {
  Enum value;
  const char* name;
};
constexpr Named<Dither> DITHER_NAMES[] = {
    {Dither::automatic, "automatic"},     {Dither::floyd_steinberg, "floyd-steinberg"},
    {Dither::atkinson, "atkinson"},       {Dither::bayer, "bayer"},
    {Dither::threshold, "threshold"},
};
// As with "automatic", the first row ("none") has a name but is never parsed back.
constexpr Named<Palette> PALETTE_NAMES[] = {
    {Palette::none, "none"},
    {Palette::black_white_red, "black-white-red"},
    {Palette::black_white_yellow, "black-white-yellow"},
};

// Searches every row, including the first, and gives "unknown" for a value not in the table.
template <typename Enum, std::size_t N>
const char* name_in(const Named<Enum> (&table)[N], Enum value) {
  for (const Named<Enum>& entry : table) {
    if (entry.value == value) return entry.name;
  }
  return "unknown";
}

template <typename Enum, std::size_t N>
bool value_in(const Named<Enum> (&table)[N], const char* name, Enum* value) {
  if (name == nullptr || value == nullptr) return false;
  // Starts at row 1, so the first row's name fails. The match is exact and case-sensitive, and
  // `*value` is left untouched when nothing matches.
  for (std::size_t i = 1; i < N; ++i) {
    if (std::strcmp(table[i].name, name) == 0) {
      *value = table[i].value;
      return true;
    }
  }
  return false;
}

}  // namespace

const char* dither_name(Dither dither) { return name_in(DITHER_NAMES, dither); }
const char* palette_name(Palette palette) { return name_in(PALETTE_NAMES, palette); }
// False for "automatic", which the table holds only as row 0.
bool dither_from_name(const char* name, Dither* dither) { return value_in(DITHER_NAMES, name, dither); }
bool palette_from_name(const char* name, Palette* palette) { return value_in(PALETTE_NAMES, name, palette); }

const char* background_name(Background background) {
  if (background == Background::white) return "white";
  if (background == Background::black) return "black";
  return "unknown";
}

// Unlike value_in, neither name is skipped. On false, `*background` is not written.
bool background_from_name(const char* name, Background* background) {
  if (name == nullptr || background == nullptr) return false;
  if (std::strcmp(name, "white") == 0) {
    *background = Background::white;
    return true;
  }
  if (std::strcmp(name, "black") == 0) {
    *background = Background::black;
    return true;
  }
  return false;
}

// Parses "<width>x<height>": "640x480" gives 640 and 480. Signs, spaces and an uppercase 'X' are
// refused. The outputs are written only on success.
bool sides_from_text(const char* text, std::int32_t* width, std::int32_t* height) {
  if (text == nullptr || width == nullptr || height == nullptr) return false;
  std::int32_t sides[2] = {0, 0};
  const char* p = text;
  for (int k = 0; k < 2; ++k) {
    if (*p < '0' || *p > '9') return false;
    std::int32_t v = 0;
    while (*p >= '0' && *p <= '9') {
      v = v * 10 + (*p - '0');
      // The check runs after each digit, so the value stops before growing past the limit. Leading
      // zeros pass: "007" is 7.
      if (v > CONVERT_MAX_SOURCE_SIDE) return false;
      ++p;
    }
    // A side of zero is refused, so "0x5" fails.
    if (v < 1) return false;
    sides[k] = v;
    // The post-increment steps past the 'x' separating the sides. A string ending after the width
    // fails here on '\0'.
    if (k == 0 && *p++ != 'x') return false;
  }
  // Trailing text is refused, so "640x480 " fails.
  if (*p != '\0') return false;
  *width = sides[0];
  *height = sides[1];
  return true;
}

// Returns the full message length, as format_into does.
std::size_t convert_message(ConvertStatus status, const ConvertReport& report,
                            const ConvertOptions& options, char* out, std::size_t capacity) {
  const char* format = source_format_name(report.format);
  const long sw = report.source_width;
  const long sh = report.source_height;
  switch (status) {
    case ConvertStatus::ok:
      // For ok nothing is written, and `out` keeps whatever it held before.
      return 0;
    case ConvertStatus::no_argument:
      return format_into(out, capacity, "nothing to convert");
    case ConvertStatus::bad_options:
      return format_into(out, capacity, "an option out of its range");
    case ConvertStatus::not_a_picture:
      return format_into(out, capacity,
                         "not a PNG, JPEG, GIF, BMP, netpbm, WBMP, XBM or text picture");
    case ConvertStatus::truncated:
      return format_into(out, capacity, "cut short after %llu bytes",
                         static_cast<unsigned long long>(report.source_size));
    case ConvertStatus::corrupt:
      // An empty detail falls back to "corrupt".
      return format_into(out, capacity, "not a sound %s: %s", format,
                         report.detail[0] != '\0' ? report.detail : "corrupt");
    case ConvertStatus::source_too_large:
      // One limit, max_source_side, serves as both the width and the height limit.
      return format_into(out, capacity, "%ld x %ld pixels, more than the %ld x %ld a source may have",
                         sw, sh, static_cast<long>(options.max_source_side),
                         static_cast<long>(options.max_source_side));
    case ConvertStatus::too_large: {
      const long m = options.max_side;
      return format_into(out, capacity, "%ld x %ld pixels, more than %ld x %ld",
                         static_cast<long>(report.width), static_cast<long>(report.height), m, m);
    }
    case ConvertStatus::no_memory:
      return format_into(out, capacity, "out of memory");
    case ConvertStatus::over_budget:
      // Refused before its header was read (a whole source held for its
      // reader): no sides to tell.
      if (sw == 0 || sh == 0) {
        // The need is rounded up and the limit down, so neither figure is shown on the side that
        // would hide the excess. Each Size temporary lives until format_into returns, so its
        // `.text` stays valid during the call.
        return format_into(out, capacity,
                           "a %s needs at least %s of working storage, more than the %s allowed",
                           format, mebibytes(report.memory_needed, true).text,
                           mebibytes(options.max_memory, false).text);
      }
      return format_into(out, capacity,
                         "a %s of %ld x %ld pixels needs at least %s of working storage, more than "
                         "the %s allowed",
                         format, sw, sh, mebibytes(report.memory_needed, true).text,
                         mebibytes(options.max_memory, false).text);
    case ConvertStatus::unsupported:
      return format_into(out, capacity, "a %s variant not decoded: %s", format,
                         report.detail[0] != '\0' ? report.detail : "unsupported");
    case ConvertStatus::read_failed:
      return format_into(out, capacity, "read error");
    case ConvertStatus::source_too_long:
      // One is subtracted from source_size, with zero kept at zero rather than wrapping. A
      // source_size of 1001 prints "more than 1000 bytes".
      return format_into(out, capacity, "more than %llu bytes",
                         static_cast<unsigned long long>(report.source_size > 0 ? report.source_size - 1 : 0));
    case ConvertStatus::no_such_frame:
      // Sets the requested frame, `options.frame`, against the count the report found.
      return format_into(out, capacity, "no frame %ld: the %s holds %ld", static_cast<long>(options.frame),
                         format, static_cast<long>(report.frames));
    case ConvertStatus::too_many_frames:
      return format_into(out, capacity, "a %s of more than %ld frames", format,
                         static_cast<long>(report.frames));
  }
  // Reached only for a value outside the listed statuses. Passing the words through "%s" keeps
  // them from being read as a format.
  return format_into(out, capacity, "%s", status_words(status));
}

}  // namespace pixquill
