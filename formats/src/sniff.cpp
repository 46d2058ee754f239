// Which format of the module some bytes are, from their first lines.
//
//   "P4\n..." or "P1 ..."            pbm, plain_pbm
//   "/* c */\n#define x_width 8"    xbm         (blank, comment and "#" lines
//   "#ifndef A\n#define x_WIDTH 8"  c_header     before the define)
//   "#include \"lvgl.h\"\n#define x_WIDTH 8"   lvgl (an include of lvgl.h
//                                              before the define)
//   "# m\nimport framebuf"          micropython (blank, "#" and NAME = lines
//   "WIDTH = 8\nFORMAT = framebuf.MONO_HLSB"     before it)
//
// Any other first line ends the look: a WBMP (a zero byte), a text picture
// (".", or "#" lines that never make a define), PNG and the rest are none.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "pixquill/formats.h"

namespace pixquill {
namespace {

bool is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool starts_with(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

std::string_view skip_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// "#define NAME<tail> <digits>" at the start of `line`, "#" and "define"
// perhaps apart.
bool defines_side(std::string_view line, std::string_view tail) {
  line = skip_blanks(line.substr(1));
  if (!starts_with(line, "define")) return false;
  line.remove_prefix(6);
  if (line.empty() || (line.front() != ' ' && line.front() != '\t')) return false;
  line = skip_blanks(line);
  std::size_t length = 0;
  while (length < line.size() && is_word(line[length])) ++length;
  const std::string_view name = line.substr(0, length);
  if (name.size() <= tail.size() || name.substr(name.size() - tail.size()) != tail) return false;
  line = skip_blanks(line.substr(length));
  // A "-" before the digits too: the reader says such a side is out of
  // range, which says more than "not this format".
  if (!line.empty() && line.front() == '-') line.remove_prefix(1);
  return !line.empty() && line.front() >= '0' && line.front() <= '9';
}

// "#include" naming lvgl.h ("lvgl.h", "lvgl/lvgl.h", <lvgl.h>) at the
// start of `line`.
bool includes_lvgl(std::string_view line) {
  line = skip_blanks(line.substr(1));
  if (!starts_with(line, "include")) return false;
  line = skip_blanks(line.substr(7));
  if (line.size() < 2 || (line.front() != '"' && line.front() != '<')) return false;
  const std::size_t end = line.find(line.front() == '"' ? '"' : '>', 1);
  if (end == std::string_view::npos) return false;
  const std::string_view path = line.substr(1, end - 1);
  return path == "lvgl.h" || (path.size() > 7 && path.substr(path.size() - 7) == "/lvgl.h");
}

// "NAME =" (not "==") at the start of `line`.
bool assigns(std::string_view line) {
  std::size_t length = 0;
  while (length < line.size() && is_word(line[length])) ++length;
  if (length == 0 || (line[0] >= '0' && line[0] <= '9')) return false;
  line = skip_blanks(line.substr(length));
  return starts_with(line, "=") && !starts_with(line, "==");
}

}  // namespace

OneBitFormat format_sniff(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr) return OneBitFormat::none;
  const std::string_view text(reinterpret_cast<const char*>(data),
                              std::min(size, FORMAT_SNIFF_BYTES));
  if (text.size() >= 2 && text[0] == 'P' && (text[1] == '1' || text[1] == '4')) {
    const char after = text.size() > 2 ? text[2] : ' ';
    const bool apart = after == ' ' || after == '\t' || after == '\n' || after == '\r' ||
                       after == '\v' || after == '\f' || after == '#';
    if (apart) return text[1] == '1' ? OneBitFormat::plain_pbm : OneBitFormat::pbm;
    return OneBitFormat::none;
  }
  bool c_like = true;   // only blank, comment and preprocessor lines so far
  bool python = true;   // only blank, "#" and NAME = lines so far
  bool in_comment = false;  // within a /* */ comment
  bool lvgl = false;        // an include of lvgl.h so far
  std::size_t start = 0;
  while (start < text.size() && (c_like || python)) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = skip_blanks(line);
    if (in_comment) {
      in_comment = line.find("*/") == std::string_view::npos;
      continue;
    }
    if (line.empty()) continue;
    if (starts_with(line, "/*") || starts_with(line, "//")) {
      python = false;
      in_comment = starts_with(line, "/*") && line.find("*/", 2) == std::string_view::npos;
      continue;
    }
    if (line.front() == '#') {
      if (c_like && defines_side(line, "_width")) return OneBitFormat::xbm;
      if (c_like && defines_side(line, "_WIDTH")) {
        return lvgl ? OneBitFormat::lvgl : OneBitFormat::c_header;
      }
      lvgl = lvgl || includes_lvgl(line);
      continue;
    }
    c_like = false;
    if (!python) break;
    if (starts_with(line, "import framebuf") || starts_with(line, "FORMAT = framebuf.MONO_")) {
      return OneBitFormat::micropython;
    }
    if (!assigns(line) && !starts_with(line, "import ") && !starts_with(line, "from ")) break;
  }
  return OneBitFormat::none;
}

}  // namespace pixquill
