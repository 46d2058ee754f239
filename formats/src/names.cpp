// Names for the XBM and C writers: checked, or made from a file name.
#include <cstring>
#include <string_view>

#include "pixquill/formats.h"

namespace pixquill {
namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The keywords of C (C23 included) and C++ (C++23 included, the alternative
// tokens too), and the names the written header declares or uses itself.
// A name among them would not compile where NAME stands alone.
constexpr std::string_view kKeywords[] = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break",
    "case", "catch", "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept",
    "const", "consteval", "constexpr", "constinit", "const_cast", "continue", "co_await",
    "co_return", "co_yield", "decltype", "default", "defined", "delete", "do", "double",
    "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
    "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept",
    "not", "not_eq", "nullptr", "operator", "or", "or_eq", "private", "protected", "public",
    "register", "reinterpret_cast", "requires", "restrict", "return", "short", "signed",
    "sizeof", "static", "static_assert", "static_cast", "struct", "switch", "template", "this",
    "thread_local", "throw", "true", "try", "typedef", "typeid", "typename", "typeof",
    "typeof_unqual", "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t",
    "while", "xor", "xor_eq",
    // the header's own words
    "uint8_t", "PROGMEM",
};

bool is_keyword(std::string_view name) {
  for (const std::string_view keyword : kKeywords) {
    if (name == keyword) return true;
  }
  return false;
}

}  // namespace

FormatNameStatus format_name_check(const char* name) {
  if (name == nullptr) return FormatNameStatus::no_name;
  const std::string_view text = name;
  if (text.empty()) return FormatNameStatus::empty;
  if (text.size() > FORMAT_NAME_MAX) return FormatNameStatus::too_long;
  if (!is_letter(text[0]) && text[0] != '_') return FormatNameStatus::bad_start;
  for (const char c : text) {
    if (!is_letter(c) && !is_digit(c) && c != '_') return FormatNameStatus::bad_character;
  }
  const bool underscore_capital = text.size() > 1 && text[0] == '_' && text[1] >= 'A' && text[1] <= 'Z';
  if (underscore_capital || text.find("__") != std::string_view::npos) {
    return FormatNameStatus::reserved;
  }
  if (is_keyword(text)) return FormatNameStatus::keyword;
  return FormatNameStatus::ok;
}

std::size_t format_name_from_file_name(const char* file_name, char* out, std::size_t capacity) {
  if (file_name == nullptr || out == nullptr) return 0;
  std::string_view path = file_name;
  const std::size_t slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  const std::size_t dot = path.rfind('.');
  if (dot != std::string_view::npos) path = path.substr(0, dot);

  // Letters and digits kept, every other run one "_", none at either end.
  char name[FORMAT_NAME_MAX + 8];
  std::size_t length = 0;
  constexpr std::string_view kDigitPrefix = "image_";
  bool gap = false;
  for (const char c : path) {
    if (!is_letter(c) && !is_digit(c)) {
      gap = length > 0;
      continue;
    }
    if (length == 0 && is_digit(c)) {
      std::memcpy(name, kDigitPrefix.data(), kDigitPrefix.size());
      length = kDigitPrefix.size();
    }
    if (gap && length < FORMAT_NAME_MAX) name[length++] = '_';
    gap = false;
    if (length < FORMAT_NAME_MAX) name[length++] = c;
  }
  while (length > 0 && name[length - 1] == '_') --length;  // a cut after a "_"
  if (length == 0) {
    constexpr std::string_view kEmpty = "image";
    std::memcpy(name, kEmpty.data(), kEmpty.size());
    length = kEmpty.size();
  }
  if (is_keyword(std::string_view(name, length))) name[length++] = '_';
  if (length + 1 > capacity) return 0;
  std::memcpy(out, name, length);
  out[length] = '\0';
  return length;
}

}  // namespace pixquill
