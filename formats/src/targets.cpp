// The table of targets: every file the family writes, one row each.
#include <cstddef>
#include <cstring>

#include "pixquill/formats.h"

namespace pixquill {
namespace {

// These are short names for the takes bits, so each row of the table fits its flags on one line; a
// row's takes is an OR of them.
constexpr std::uint32_t kLayout = TARGET_TAKES_LAYOUT;
constexpr std::uint32_t kName = TARGET_TAKES_NAME;
constexpr std::uint32_t kPreset = TARGET_PRESET;
constexpr std::uint32_t kFrames = TARGET_TAKES_FRAMES;
constexpr std::uint32_t kPlanes = TARGET_TAKES_PLANES;

// The generic rows first, in the order a list shows them; the first row of
// a suffix is the one target_from_suffix answers (pbm before plain-pbm).
// clang-format off
constexpr Target kTable[] = {
    // name, suffix, codec, format, layout, takes, summary, taken_by
    {"wbmp", ".wbmp", TargetCodec::wbmp, OneBitFormat::none, BitLayout::horizontal, 0, "WBMP type 0, a set bit white", ""},
    {"text", ".txt", TargetCodec::text, OneBitFormat::none, BitLayout::horizontal, 0, "text picture, \".\" white and \"#\" black, a line a row", ""},
    {"pbm", ".pbm", TargetCodec::formats, OneBitFormat::pbm, BitLayout::horizontal, kFrames, "netpbm PBM, raw (P4)", ""},
    {"plain-pbm", ".pbm", TargetCodec::formats, OneBitFormat::plain_pbm, BitLayout::horizontal, kFrames, "netpbm PBM, plain (P1)", ""},
    {"xbm", ".xbm", TargetCodec::formats, OneBitFormat::xbm, BitLayout::horizontal_lsb, kName, "X11 bitmap, static unsigned char NAME_bits[]", ""},
    {"c", ".h", TargetCodec::formats, OneBitFormat::c_header, BitLayout::horizontal, kLayout | kName | kFrames | kPlanes, "C header, const uint8_t NAME[] in the layout chosen, in flash on AVR", ""},
    {"micropython", ".py", TargetCodec::formats, OneBitFormat::micropython, BitLayout::horizontal, kLayout | kName | kFrames | kPlanes, "MicroPython module for framebuf, in the layout chosen", ""},
    // The presets: each fixes the format and the layout its call takes.
    {"adafruit-gfx", ".h", TargetCodec::formats, OneBitFormat::c_header, BitLayout::horizontal, kName | kPreset | kFrames | kPlanes, "C header, rows most significant bit first, in flash on AVR", "Adafruit_GFX drawBitmap (and GxEPD2, which draws through it)"},
    {"adafruit-gfx-xbitmap", ".h", TargetCodec::formats, OneBitFormat::c_header, BitLayout::horizontal_lsb, kName | kPreset | kFrames | kPlanes, "C header, rows least significant bit first, in flash on AVR", "Adafruit_GFX drawXBitmap"},
    {"u8g2", ".h", TargetCodec::formats, OneBitFormat::c_header, BitLayout::horizontal_lsb, kName | kPreset | kFrames | kPlanes, "C header, rows least significant bit first, in flash on AVR", "u8g2 drawXBMP (drawXBM off AVR)"},
    {"ssd1306", ".h", TargetCodec::formats, OneBitFormat::c_header, BitLayout::vertical, kName | kPreset | kFrames | kPlanes, "C header, pages of 8 rows, least significant bit at the top", "SSD1306/SH1106 page buffer (128 x 64: the whole 1024-byte buffer)"},
    {"framebuf-hlsb", ".py", TargetCodec::formats, OneBitFormat::micropython, BitLayout::horizontal, kName | kPreset | kFrames | kPlanes, "MicroPython module, rows most significant bit first", "MicroPython framebuf.MONO_HLSB"},
    {"framebuf-vlsb", ".py", TargetCodec::formats, OneBitFormat::micropython, BitLayout::vertical, kName | kPreset | kFrames | kPlanes, "MicroPython module, pages of 8 rows, least significant bit at the top", "MicroPython framebuf.MONO_VLSB"},
    {"framebuf-hmsb", ".py", TargetCodec::formats, OneBitFormat::micropython, BitLayout::horizontal_lsb, kName | kPreset | kFrames | kPlanes, "MicroPython module, rows least significant bit first", "MicroPython framebuf.MONO_HMSB"},
    {"lvgl", ".c", TargetCodec::formats, OneBitFormat::lvgl, BitLayout::horizontal, kName | kPreset, "LVGL 9 image source, const lv_image_dsc_t NAME, LV_COLOR_FORMAT_I1", "LVGL 9 lv_image_set_src(image, &NAME)"},
};
// clang-format on

constexpr std::size_t kCount = sizeof kTable / sizeof kTable[0];

// Only ASCII A to Z are folded, so suffixes match without regard to case and without the locale:
// ".PBM" matches ".pbm".
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_suffix(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (ascii_lower(*a) != ascii_lower(*b)) return false;
  }
  // Both strings must end together. After ".p" and ".pbm" share their first two characters, *a is
  // '\0' and *b is 'b', so a prefix is not a match.
  return *a == *b;
}

}  // namespace

// The count includes the preset rows, so a list that walks target_at from 0 up to this count shows
// every row.
std::size_t target_count() { return kCount; }

// An index at or past the count gives null rather than reading beyond the table.
const Target* target_at(std::size_t index) { return index < kCount ? &kTable[index] : nullptr; }

const Target* target_find(const char* name) {
  // A null name finds nothing, so strcmp is never given null.
  if (name == nullptr) return nullptr;
  for (const Target& target : kTable) {
    // Names compare with exact case, unlike suffixes. Every name in the table is different, so at
    // most one row matches.
    if (std::strcmp(name, target.name) == 0) return &target;
  }
  return nullptr;
}

const Target* target_from_suffix(const char* file_name) {
  if (file_name == nullptr) return nullptr;
  // The suffix is the last part's, from its last dot: "a.b/c" has none.
  const char* dot = nullptr;
  // "icon.tar.h" keeps its last dot, giving ".h", while "dir.v2\icon" has its dot cleared by the
  // backslash and so has no suffix.
  for (const char* c = file_name; *c != '\0'; ++c) {
    if (*c == '.') dot = c;
    if (*c == '/' || *c == '\\') dot = nullptr;
  }
  // An empty name, or one with no dot in its last part, matches no target.
  if (dot == nullptr) return nullptr;
  for (const Target& target : kTable) {
    // Presets are skipped, so ".h" answers the c row and ".py" the micropython row, never
    // adafruit-gfx or a framebuf row. ".c" belongs only to lvgl, which is a preset, so it gives
    // null.
    if ((target.takes & TARGET_PRESET) == 0 && same_suffix(dot, target.suffix)) return &target;
  }
  return nullptr;
}

}  // namespace pixquill
