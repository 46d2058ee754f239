// Names for the XBM and C writers: checked, or made from a file name.
#include <cstring>
#include <string>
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

// The stems of the NAME_WIDTH macros of <stdint.h> and <limits.h> (C23),
// which the header's NAME_WIDTH would define again.
constexpr std::string_view kStdintStems[] = {
    "INTPTR", "UINTPTR", "INTMAX", "UINTMAX", "PTRDIFF", "SIG_ATOMIC", "SIZE", "WCHAR", "WINT",
    "CHAR",   "SCHAR",   "UCHAR",  "SHRT",    "USHRT",   "INT",        "UINT", "LONG",  "ULONG",
    "LLONG",  "ULLONG",  "BOOL",
};

// The names a program that draws the picture has already, beside the
// header: the object-like macros, types and functions of <stdint.h>,
// <stddef.h> and <stdio.h> (C and POSIX, as glibc, newlib and avr-libc
// declare them; a function-like macro, offsetof or INT8_C, is no name
// unless "(" follows, so NAME may be one),
// main, C++'s std, and the macros gcc and clang predefine in their GNU
// modes on the machines people build for. The [U]INTn forms of <stdint.h>
// are matched by stdint_name below.
constexpr std::string_view kTaken[] = {
    // <stdint.h>
    "INTPTR_MIN", "INTPTR_MAX", "UINTPTR_MAX", "INTMAX_MIN", "INTMAX_MAX", "UINTMAX_MAX",
    "PTRDIFF_MIN", "PTRDIFF_MAX", "SIG_ATOMIC_MIN", "SIG_ATOMIC_MAX", "SIZE_MAX", "WCHAR_MIN",
    "WCHAR_MAX", "WINT_MIN", "WINT_MAX", "intptr_t", "uintptr_t", "intmax_t", "uintmax_t",
    // <stddef.h>
    "NULL", "size_t", "ptrdiff_t", "max_align_t", "nullptr_t",
    // <stdio.h>: macros and types
    "BUFSIZ", "EOF", "FILENAME_MAX", "FOPEN_MAX", "L_tmpnam", "L_ctermid", "P_tmpdir", "SEEK_SET",
    "SEEK_CUR", "SEEK_END", "TMP_MAX", "stdin", "stdout", "stderr", "FILE", "fpos_t", "off_t",
    "ssize_t", "va_list",
    // <stdio.h>: functions
    "remove", "rename", "renameat", "tmpfile", "tmpnam", "tempnam", "fclose", "fflush", "fopen",
    "freopen", "fdopen", "fmemopen", "open_memstream", "setbuf", "setvbuf", "fprintf", "fscanf",
    "printf", "scanf", "snprintf", "sprintf", "sscanf", "dprintf", "vfprintf", "vfscanf",
    "vprintf", "vscanf", "vsnprintf", "vsprintf", "vsscanf", "vdprintf", "fgetc", "fgets", "fputc",
    "fputs", "getc", "getchar", "gets", "getline", "getdelim", "putc", "putchar", "puts",
    "ungetc", "fread", "fwrite", "fgetpos", "fseek", "fseeko", "fsetpos", "ftell", "ftello",
    "rewind", "clearerr", "feof", "ferror", "fileno", "perror", "popen", "pclose", "ctermid",
    "flockfile", "ftrylockfile", "funlockfile", "getc_unlocked", "getchar_unlocked",
    "putc_unlocked", "putchar_unlocked",
    // the program's own, and C++'s namespace
    "main", "std",
    // predefined by gcc and clang in GNU modes: Linux and the other Unixes,
    // x86 (32 bits), AVR, Windows (MinGW), PowerPC, SPARC, MIPS, m68k, VAX
    "linux", "unix", "i386", "AVR", "WIN32", "WIN64", "WINNT", "powerpc", "PPC", "sun", "sparc", "mips",
    "MIPSEB", "MIPSEL", "mc68000", "m68k", "vax",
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

// The [U]INTn forms of <stdint.h>: INT8_MAX, UINT_LEAST16_MAX, INT_FAST32_MIN,
// int8_t, uint_least16_t, int_fast32_t and the like.
bool stdint_name(std::string_view name) {
  const bool lower = name.substr(0, 3) == "int" || name.substr(0, 4) == "uint";
  std::string_view stem = name;
  std::string_view tail;
  if (lower) {
    if (stem.size() < 2 || stem.substr(stem.size() - 2) != "_t") return false;
    stem.remove_suffix(2);
    std::string upper(stem);
    for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return stdint_width(upper);
  }
  for (const std::string_view end : {"_MIN", "_MAX"}) {
    if (stem.size() > end.size() && stem.substr(stem.size() - end.size()) == end) {
      tail = end;
      stem.remove_suffix(end.size());
      break;
    }
  }
  // The <limits.h> ones come with the stems (INT_MAX, CHAR_MIN); a form
  // no header defines (UINT8_MIN) costs nothing to refuse.
  return !tail.empty() && stdint_width(stem);
}

bool is_taken(std::string_view name) {
  for (const std::string_view taken : kTaken) {
    if (name == taken) return true;
  }
  return stdint_name(name);
}

// Whether a name from a file needs the prefix: a keyword or a taken name.
bool needs_prefix(std::string_view name) { return is_keyword(name) || is_taken(name); }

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
  if (is_taken(text)) return FormatNameStatus::taken;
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
  } else if (is_digit(name[start]) || needs_prefix(std::string_view(name + start, length - start))) {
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
