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

// The stems of the NAME_WIDTH macros of <stdint.h> (C23), which the
// header's NAME_WIDTH would define again.
constexpr std::string_view kStdintStems[] = {
    "INTPTR", "UINTPTR", "INTMAX", "UINTMAX", "PTRDIFF", "SIG_ATOMIC", "SIZE", "WCHAR", "WINT",
};

bool stdint_width(std::string_view name) {
  for (const std::string_view stem : kStdintStems) {
    if (name == stem) return true;
  }
  // [U]INT<N>, [U]INT_LEAST<N>, [U]INT_FAST<N>
  if (name.substr(0, 1) == "U") name.remove_prefix(1);
  if (name.substr(0, 3) != "INT") return false;
  name.remove_prefix(3);
  if (name.substr(0, 6) == "_LEAST") {
    name.remove_prefix(6);
  } else if (name.substr(0, 5) == "_FAST") {
    name.remove_prefix(5);
  }
  return name == "8" || name == "16" || name == "32" || name == "64";
}

bool is_keyword(std::string_view name) {
  for (const std::string_view keyword : kKeywords) {
    if (name == keyword) return true;
  }
  return stdint_width(name);
}

}  // namespace

FormatNameStatus format_name_check(const char* name) {
  if (name == nullptr) return FormatNameStatus::no_name;
  const std::string_view text = name;
  if (text.empty()) return FormatNameStatus::empty;
  if (text.size() > FORMAT_NAME_MAX) return FormatNameStatus::too_long;
  if (!is_letter(text[0])) return FormatNameStatus::bad_start;
  for (const char c : text) {
    if (!is_letter(c) && !is_digit(c) && c != '_') return FormatNameStatus::bad_character;
  }
  if (text.find("__") != std::string_view::npos || text.back() == '_') {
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

  // Letters and digits kept, every other run one "_", none at either end,
  // room left for the prefix.
  constexpr std::size_t kRoom = FORMAT_NAME_MAX - 6;
  constexpr std::string_view kPrefix = "image_";
  char name[FORMAT_NAME_MAX + 1];
  std::size_t length = kPrefix.size();  // the prefix's place, kept free
  bool gap = false;
  for (const char c : path) {
    if (!is_letter(c) && !is_digit(c)) {
      gap = length > kPrefix.size();
      continue;
    }
    if (length - kPrefix.size() + (gap ? 2 : 1) > kRoom) break;
    if (gap) name[length++] = '_';
    gap = false;
    name[length++] = c;
  }
  std::size_t start = kPrefix.size();
  if (length == start) {
    constexpr std::string_view kEmpty = "image";
    std::memcpy(name + start, kEmpty.data(), kEmpty.size());
    length += kEmpty.size();
  } else if (is_digit(name[start]) || is_keyword(std::string_view(name + start, length - start))) {
    start = 0;
    std::memcpy(name, kPrefix.data(), kPrefix.size());
  }
  const std::size_t size = length - start;
  if (size + 1 > capacity) return 0;
  std::memcpy(out, name + start, size);
  out[size] = '\0';
  return size;
}

}  // namespace pixquill
