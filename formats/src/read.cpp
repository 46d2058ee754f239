// The readers of PBM (P1 and P4), XBM, the C header and the MicroPython
// module, over one byte source that is either a stream or bytes in memory,
// so that both forms take the same checks in the same order.
//
// PBM, as netpbm reads it:
//   "P1" or "P4", the width and the height in decimal, each after any
//   whitespace (space, TAB, LF, VT, FF, CR) and "#" comments (to the line's
//   end, which they read as), each ended by one whitespace character (or a
//   comment). Then the raster, top row first:
//     P4  each row (width + 7) / 8 bytes, leftmost pixel in the most
//         significant bit, 1 = black: "P4\n3 2\n" A0 60 is "#.#" / ".##"
//     P1  one "0" (white) or "1" (black) per pixel, whitespace and comments
//         anywhere between: "P1\n3 2\n101\n011\n"
//
// XBM, the C header and the LVGL image, read as C tokens (comments
// skipped, preprocessor lines one at a time):
//   #define NAME_width 3          (C header: NAME_WIDTH)
//   #define NAME_height 2         (C header: NAME_HEIGHT)
//   static unsigned char NAME_bits[] = { 0x05, 0x06, };
//                                 (C header: any words, then NAME[], any
//                                  words, "= {", elements, "};")
//   XBM rows padded to whole bytes, the leftmost pixel in the least
//   significant bit; the C header in the layout its comment names
//   ("layout vertical"), horizontal when none does.
//   LVGL: NAME_WIDTH and NAME_HEIGHT, then NAME_map[] = { the palette
//   0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0xff (white, black), the
//   rows as the C header's horizontal layout }; the descriptor after it is
//   not read.
//
// The MicroPython module, read a line at a time:
//   # comments, "import ..." and "from ..." lines, other NAME = ... lines
//   WIDTH = 3
//   HEIGHT = 2
//   FORMAT = framebuf.MONO_HLSB   (MONO_VLSB vertical, MONO_HMSB horizontal-lsb)
//   DATA = b"\xa0\x60"            (or several literals in parentheses)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "layout.h"
#include "pixquill/formats.h"

namespace pixquill {
namespace {

using formats_detail::layout_store;
using Status = FormatReadStatus;

constexpr int kEnd = -1;  // no byte left (or the stream failed)

// The byte source: get() answers the next byte or kEnd, peek() the same
// without taking it. offset counts the bytes taken, line the lines begun.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), left_(size) {}
  explicit Input(std::FILE* stream) : stream_(stream) {}

  int get() {
    int c = pending_;
    if (c == kNone) {
      c = next();
    } else {
      pending_ = kNone;
    }
    if (c != kEnd) {
      ++offset;
      if (c == '\n') ++line;
    }
    return c;
  }

  int peek() {
    if (pending_ == kNone) pending_ = next();
    return pending_;
  }

  // A byte peeked at but not taken goes back to the stream, which is then
  // left right after what was read.
  void finish() {
    if (stream_ != nullptr && pending_ >= 0) static_cast<void>(std::ungetc(pending_, stream_));
    pending_ = kNone;
  }

  bool failed() const { return failed_; }

  std::size_t offset = 0;
  std::int32_t line = 1;

 private:
  static constexpr int kNone = -2;

  int next() {
    if (stream_ != nullptr) {
      const int c = std::getc(stream_);
      if (c != EOF) return c;
      if (std::ferror(stream_) != 0) failed_ = true;
      return kEnd;
    }
    if (left_ == 0) return kEnd;
    --left_;
    return *data_++;
  }

  const std::uint8_t* data_ = nullptr;
  std::size_t left_ = 0;
  std::FILE* stream_ = nullptr;
  int pending_ = kNone;
  bool failed_ = false;
};

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_word(int c) { return is_letter(c) || is_digit(c) || c == '_'; }
int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Values beyond this are all "too large" alike; it keeps sums from overflowing.
constexpr std::int64_t kValueCap = std::int64_t{1} << 40;

std::int32_t saturated(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// A word, kept up to its first kWordMax characters; `cut` when longer.
constexpr std::size_t kWordMax = FORMAT_NAME_MAX + 16;
struct Word {
  char text[kWordMax];
  std::size_t length = 0;
  bool cut = false;
  void add(int c) {
    if (length < kWordMax) {
      text[length++] = static_cast<char>(c);
    } else {
      cut = true;
    }
  }
  std::string_view view() const { return {text, length}; }
  bool is(std::string_view other) const { return !cut && view() == other; }
};

// Finds "layout <name>" in comment text fed to it a byte at a time: the
// first such pair of words names the layout.
class LayoutSpotter {
 public:
  void feed(int c) {
    if (is_word(c) || c == '-') {
      current_.add(c);
      return;
    }
    end_word();
  }
  void end_word() {
    if (current_.length == 0) return;
    if (!found_ && previous_was_layout_ && !current_.cut) {
      char name[kWordMax + 1];
      std::memcpy(name, current_.text, current_.length);
      name[current_.length] = '\0';
      found_ = layout_from_name(name, &layout_);
    }
    previous_was_layout_ = current_.is("layout");
    current_ = Word{};
  }
  BitLayout layout() const { return found_ ? layout_ : BitLayout::horizontal; }

 private:
  Word current_;
  bool previous_was_layout_ = false;
  bool found_ = false;
  BitLayout layout_ = BitLayout::horizontal;
};

// What create() answers when only the sides were asked for: the header
// was sound, and the read ends there.
constexpr auto kSidesRead = static_cast<Status>(-1);

// What every reader shares: the record, the allocator, the limit, the
// details, and the data's bytes as they come.
struct Reader {
  Input& in;
  MonoBitmap* image;
  AllocateFn allocate;
  std::int32_t max_side;
  FormatDetails details{};
  BitLayout data_layout = BitLayout::horizontal;
  std::size_t expected = 0;  // data bytes the sides take
  std::size_t stored = 0;    // data bytes stored so far
  bool in_raster = false;    // PBM: past the header, where lines mean nothing
  bool peek = false;         // the sides alone: create() stops the read

  bool sides_fit() const {
    return details.width >= 1 && details.width <= max_side && details.height >= 1 &&
           details.height <= max_side;
  }

  // Sets the record up, all black, for the data bytes to come.
  Status create() {
    if (peek) return kSidesRead;
    if (bitmap_create(image, details.width, details.height, allocate) != CreateStatus::ok) {
      return Status::no_memory;
    }
    expected = layout_byte_count(details.width, details.height, data_layout);
    return Status::ok;
  }

  // Takes one data byte of the layout.
  Status store(int byte) {
    if (byte < 0 || byte > 255) return Status::bad_value;
    if (stored == expected) return Status::too_long;
    layout_store(*image, data_layout, stored++, static_cast<std::uint8_t>(byte));
    return Status::ok;
  }
};

// ---------------------------------------------------------------------------
// PBM

bool netpbm_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A byte as netpbm takes it: a comment, "#" to the line's end, reads as
// that line end (LF or CR), or as the end of the file.
int pbm_get(Input& in) {
  int c = in.get();
  if (c == '#') {
    do {
      c = in.get();
    } while (c != '\n' && c != '\r' && c != kEnd);
  }
  return c;
}

// A header number: whitespace, digits, and one whitespace character (or
// the file's end) after them.
Status pbm_number(Input& in, std::int32_t* value) {
  int c = pbm_get(in);
  while (netpbm_space(c)) c = pbm_get(in);
  if (c == kEnd) return Status::truncated;
  if (!is_digit(c)) return Status::bad_number;
  std::int64_t number = 0;
  while (is_digit(c)) {
    number = std::min(number * 10 + (c - '0'), kValueCap);
    c = pbm_get(in);
  }
  if (c != kEnd && !netpbm_space(c)) return Status::bad_number;
  *value = saturated(number);
  return Status::ok;
}

Status read_pbm(Reader& r) {
  Input& in = r.in;
  if (in.get() != 'P') return Status::not_format;
  const int kind = in.get();
  if (kind != '1' && kind != '4') return Status::not_format;
  r.details.format = kind == '1' ? OneBitFormat::plain_pbm : OneBitFormat::pbm;
  if (Status s = pbm_number(in, &r.details.width); s != Status::ok) return s;
  if (Status s = pbm_number(in, &r.details.height); s != Status::ok) return s;
  if (!r.sides_fit()) return Status::bad_size;
  r.in_raster = true;
  if (Status s = r.create(); s != Status::ok) return s;
  if (kind == '4') {
    while (r.stored < r.expected) {
      const int byte = in.get();
      if (byte == kEnd) return Status::truncated;
      static_cast<void>(r.store(byte));
    }
    return Status::ok;
  }
  for (std::int32_t y = 0; y < r.details.height; ++y) {
    for (std::int32_t x = 0; x < r.details.width; ++x) {
      int c = pbm_get(in);
      while (netpbm_space(c)) c = pbm_get(in);
      if (c == kEnd) return Status::truncated;
      if (c != '0' && c != '1') return Status::bad_value;
      if (c == '0') static_cast<void>(bitmap_set_pixel(r.image, x, y, 1));
    }
  }
  return Status::ok;
}

// ---------------------------------------------------------------------------
// XBM and the C header

// C's tokens as far as these two need them.
enum class Kind { end, word, number, bad_number, punct, directive };
struct Token {
  Kind kind = Kind::end;
  Word word;               // word: the identifier; directive: the directive's name
  std::int64_t value = 0;  // number
  int punct = 0;           // punct: the character
};

class CLexer {
 public:
  explicit CLexer(Input& in) : in_(in) {}

  // The next token; comments are skipped (and fed to the layout spotter),
  // a "#" first on its line is a directive, whose line next_directive_*
  // read on.
  Token next() {
    for (;;) {
      const int c = in_.get();
      if (c == kEnd) return Token{};
      if (c == '\n') {
        line_start_ = true;
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') continue;
      if (c == '/' && (in_.peek() == '*' || in_.peek() == '/')) {
        if (!skip_comment()) return Token{};
        continue;
      }
      const bool first = line_start_;
      line_start_ = false;
      Token token;
      if (c == '#' && first) {
        skip_blanks();
        token.kind = Kind::directive;
        while (is_word(in_.peek())) token.word.add(in_.get());
        return token;
      }
      if (is_letter(c) || c == '_') {
        token.kind = Kind::word;
        token.word.add(c);
        while (is_word(in_.peek())) token.word.add(in_.get());
        return token;
      }
      if (is_digit(c)) return number(c);
      token.kind = Kind::punct;
      token.punct = c;
      return token;
    }
  }

  // Within a directive's line: blanks (spaces, tabs), then a word.
  Word directive_word() {
    skip_blanks();
    Word word;
    while (is_word(in_.peek())) word.add(in_.get());
    return word;
  }

  // Within a directive's line: blanks, then a number alone up to the
  // line's end or a comment.
  // A "-" before it makes it negative: a number still, which the sides'
  // check refuses as out of range.
  bool directive_number(std::int64_t* value) {
    skip_blanks();
    const bool negative = in_.peek() == '-';
    if (negative) in_.get();
    if (!is_digit(in_.peek())) return false;
    const Token token = number(in_.get());
    if (token.kind != Kind::number) return false;
    skip_blanks();
    const int c = in_.peek();
    if (c != '\n' && c != '\r' && c != '/' && c != kEnd) return false;
    *value = negative ? -token.value : token.value;
    return true;
  }

  // The rest of a directive's line, comments in it included; false when a
  // comment in it never ends.
  bool skip_line() {
    for (;;) {
      const int c = in_.peek();
      if (c == kEnd) return true;
      if (c == '\n') return true;  // the line end itself starts the next line
      in_.get();
      if (c == '/' && (in_.peek() == '*' || in_.peek() == '/')) {
        if (!skip_comment()) return false;
        if (line_start_) return true;  // a // comment took the line end
      }
    }
  }

  const LayoutSpotter& spotter() const { return spotter_; }

 private:
  void skip_blanks() {
    while (in_.peek() == ' ' || in_.peek() == '\t') in_.get();
  }

  // After "/": the comment "/* ... */" or "// ..." (its line end taken).
  // False when a block comment meets the end.
  bool skip_comment() {
    const int kind = in_.get();
    if (kind == '/') {
      for (;;) {
        const int c = in_.get();
        if (c == kEnd) break;
        if (c == '\n') {
          line_start_ = true;
          break;
        }
        spotter_.feed(c);
      }
      spotter_.end_word();
      return true;
    }
    int previous = 0;
    for (;;) {
      const int c = in_.get();
      if (c == kEnd) return false;
      if (previous == '*' && c == '/') break;
      spotter_.feed(c);
      previous = c;
    }
    spotter_.end_word();
    return true;
  }

  // A number whose first digit is `c`: decimal, 0x hexadecimal or 0 octal,
  // with C's u and l suffixes; anything else glued on makes bad_number.
  Token number(int c) {
    Token token;
    token.kind = Kind::number;
    std::int64_t value = 0;
    bool valid = true;
    if (c == '0' && (in_.peek() == 'x' || in_.peek() == 'X')) {
      in_.get();
      bool any = false;
      while (hex_value(in_.peek()) >= 0) {
        value = std::min(value * 16 + hex_value(in_.get()), kValueCap);
        any = true;
      }
      valid = any;
    } else {
      const int base = c == '0' ? 8 : 10;
      value = c - '0';
      while (is_digit(in_.peek())) {
        const int digit = in_.get() - '0';
        if (digit >= base) valid = false;
        value = std::min(value * base + digit, kValueCap);
      }
    }
    while (in_.peek() == 'u' || in_.peek() == 'U' || in_.peek() == 'l' || in_.peek() == 'L') {
      in_.get();
    }
    while (is_word(in_.peek()) || in_.peek() == '.') {
      in_.get();
      valid = false;
    }
    token.kind = valid ? Kind::number : Kind::bad_number;
    token.value = value;
    return token;
  }

  Input& in_;
  LayoutSpotter spotter_;
  bool line_start_ = true;
};

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() > tail.size() && text.substr(text.size() - tail.size()) == tail;
}

Status read_c(Reader& r, OneBitFormat format) {
  const bool xbm = format == OneBitFormat::xbm;
  const bool lvgl = format == OneBitFormat::lvgl;
  CLexer lexer(r.in);
  const std::string_view width_tail = xbm ? "_width" : "_WIDTH";
  const std::string_view height_tail = xbm ? "_height" : "_HEIGHT";
  bool have_width = false;
  bool have_height = false;
  Word prefix;  // NAME, from the first of the two defines
  bool have_prefix = false;

  // The defines, up to the declaration's first token.
  Token token = lexer.next();
  for (; token.kind == Kind::directive; token = lexer.next()) {
    if (token.word.is("define")) {
      const Word name = lexer.directive_word();
      const bool width = ends_with(name.view(), width_tail) && !name.cut;
      const bool height = ends_with(name.view(), height_tail) && !name.cut;
      if (width || height) {
        std::int64_t value = 0;
        if (!lexer.directive_number(&value)) return Status::bad_number;
        Word stem;
        for (std::size_t i = 0; i < name.length - (width ? width_tail : height_tail).size(); ++i) {
          stem.add(name.text[i]);
        }
        if (!have_prefix) {
          prefix = stem;
          have_prefix = true;
        } else if (stem.view() != prefix.view()) {
          return Status::name_mismatch;
        }
        (width ? r.details.width : r.details.height) = saturated(value);
        (width ? have_width : have_height) = true;
      }
    }
    if (!lexer.skip_line()) return Status::truncated;
  }
  if (!have_width && !have_height) return Status::not_format;
  if (!have_width) return Status::no_width;
  if (!have_height) return Status::no_height;
  if (!r.sides_fit()) return Status::bad_size;

  // The declaration: words, the last of them the array's name, "[",
  // an optional size, "]", words (PROGMEM and the like), "=", "{".
  Word array;
  if (token.kind == Kind::end) return Status::truncated;
  for (; token.kind == Kind::word; token = lexer.next()) {
    if (xbm && token.word.is("short")) return Status::wide_elements;
    array = token.word;
  }
  if (token.kind == Kind::end) return Status::truncated;
  if (array.length == 0 || token.kind != Kind::punct || token.punct != '[') {
    return Status::bad_syntax;
  }
  token = lexer.next();
  if (token.kind == Kind::number) token = lexer.next();
  if (token.kind == Kind::end) return Status::truncated;
  if (token.kind != Kind::punct || token.punct != ']') return Status::bad_syntax;
  for (token = lexer.next(); token.kind == Kind::word; token = lexer.next()) {
  }
  if (token.kind == Kind::end) return Status::truncated;
  if (token.kind != Kind::punct || token.punct != '=') return Status::bad_syntax;
  token = lexer.next();
  if (token.kind == Kind::end) return Status::truncated;
  if (token.kind != Kind::punct || token.punct != '{') return Status::bad_syntax;
  Word wanted = prefix;
  for (const char c : std::string_view(xbm ? "_bits" : lvgl ? "_map" : "")) wanted.add(c);
  if (array.cut || array.view() != wanted.view()) return Status::name_mismatch;

  r.data_layout = xbm    ? BitLayout::horizontal_lsb
                  : lvgl ? BitLayout::horizontal
                         : lexer.spotter().layout();
  if (!xbm) r.details.layout = r.data_layout;
  if (Status s = r.create(); s != Status::ok) return s;

  // Elements, each followed by "," or "}"; a "}" may follow a ",". LVGL's
  // palette comes first: white, then black, each B, G, R, A.
  constexpr std::uint8_t kPalette[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0xff};
  std::size_t palette = lvgl ? 0 : sizeof kPalette;  // palette bytes read
  for (;;) {
    token = lexer.next();
    if (token.kind == Kind::punct && token.punct == '}') break;
    if (token.kind == Kind::end) return Status::truncated;
    if (token.kind == Kind::bad_number) return Status::bad_value;
    if (token.kind != Kind::number) return Status::bad_syntax;
    if (token.value > 255) return Status::bad_value;
    if (palette < sizeof kPalette) {
      if (token.value != kPalette[palette++]) return Status::bad_palette;
    } else if (Status s = r.store(static_cast<int>(token.value)); s != Status::ok) {
      return s;
    }
    token = lexer.next();
    if (token.kind == Kind::punct && token.punct == '}') break;
    if (token.kind == Kind::end) return Status::truncated;
    if (token.kind != Kind::punct || token.punct != ',') return Status::bad_syntax;
  }
  if (palette < sizeof kPalette || r.stored < r.expected) return Status::truncated;
  token = lexer.next();
  if (token.kind == Kind::end) return Status::truncated;
  if (token.kind != Kind::punct || token.punct != ';') return Status::bad_syntax;
  return Status::ok;
}

// ---------------------------------------------------------------------------
// The MicroPython module

class PyReader {
 public:
  explicit PyReader(Reader& r) : r_(r), in_(r.in) {}

  Status read() {
    for (;;) {
      skip_blanks();
      const int c = in_.peek();
      if (c == kEnd) return at_end();
      if (c == '\n' || c == '\r') {
        in_.get();
        continue;
      }
      if (c == '#') {
        skip_comment();
        continue;
      }
      if (!is_letter(c) && c != '_') return unknown();
      Word name;
      while (is_word(in_.peek())) name.add(in_.get());
      if (name.is("import") || name.is("from")) {
        skip_line();
        continue;
      }
      skip_blanks();
      if (in_.peek() != '=') return unknown();
      in_.get();
      if (in_.peek() == '=') return unknown();
      skip_blanks();
      if (name.is("WIDTH") || name.is("HEIGHT")) {
        std::int64_t value = 0;
        if (!number(&value)) return Status::bad_number;
        (name.is("WIDTH") ? r_.details.width : r_.details.height) = saturated(value);
        (name.is("WIDTH") ? have_width_ : have_height_) = true;
      } else if (name.is("FORMAT")) {
        if (!format()) return Status::bad_layout;
        have_format_ = true;
      } else if (name.is("DATA")) {
        return data();
      } else {
        skip_line();
      }
    }
  }

 private:
  bool recognised() const { return have_width_ || have_height_ || have_format_; }

  // A fault before anything of the module was seen says it is none.
  Status unknown() const { return recognised() ? Status::bad_syntax : Status::not_format; }

  Status at_end() const {
    if (!recognised()) return Status::not_format;
    if (!have_width_) return Status::no_width;
    if (!have_height_) return Status::no_height;
    if (!have_format_) return Status::bad_layout;
    return Status::truncated;
  }

  void skip_blanks() {
    while (in_.peek() == ' ' || in_.peek() == '\t' || in_.peek() == '\f') in_.get();
  }

  // "#" to the line's end, the line end left.
  void skip_comment() {
    while (in_.peek() != '\n' && in_.peek() != '\r' && in_.peek() != kEnd) in_.get();
  }
  void skip_line() {
    while (in_.peek() != '\n' && in_.peek() != kEnd) in_.get();
  }

  // Blanks and a comment, then the line's end (or the file's).
  bool line_ends() {
    skip_blanks();
    if (in_.peek() == '#') skip_comment();
    const int c = in_.peek();
    return c == '\n' || c == '\r' || c == kEnd;
  }

  // A decimal number alone on the rest of its line ("_" between digits,
  // as Python allows).
  bool number(std::int64_t* value) {
    const bool negative = in_.peek() == '-';  // out of range, but a number
    if (negative) in_.get();
    if (!is_digit(in_.peek())) return false;
    std::int64_t result = 0;
    while (is_digit(in_.peek()) || in_.peek() == '_') {
      const int c = in_.get();
      if (c != '_') result = std::min(result * 10 + (c - '0'), kValueCap);
    }
    *value = negative ? -result : result;
    return line_ends();
  }

  // framebuf.MONO_HLSB, MONO_VLSB or MONO_HMSB, alone on the rest of its line.
  bool format() {
    Word text;
    while (is_word(in_.peek()) || in_.peek() == '.') text.add(in_.get());
    if (text.is("framebuf.MONO_HLSB")) {
      r_.data_layout = BitLayout::horizontal;
    } else if (text.is("framebuf.MONO_VLSB")) {
      r_.data_layout = BitLayout::vertical;
    } else if (text.is("framebuf.MONO_HMSB")) {
      r_.data_layout = BitLayout::horizontal_lsb;
    } else {
      return false;
    }
    r_.details.layout = r_.data_layout;
    return line_ends();
  }

  // Whitespace, line ends and comments between the literals in parentheses.
  void skip_space() {
    for (;;) {
      const int c = in_.peek();
      if (c == ' ' || c == '\t' || c == '\f' || c == '\n' || c == '\r') {
        in_.get();
      } else if (c == '#') {
        skip_comment();
      } else {
        return;
      }
    }
  }

  Status data() {
    if (!have_width_ && !have_height_ && !have_format_) return Status::not_format;
    if (!have_width_) return Status::no_width;
    if (!have_height_) return Status::no_height;
    if (!have_format_) return Status::bad_layout;
    if (!r_.sides_fit()) return Status::bad_size;
    if (Status s = r_.create(); s != Status::ok) return s;
    const bool parenthesised = in_.peek() == '(';
    if (parenthesised) in_.get();
    for (bool first = true;; first = false) {
      if (parenthesised) {
        skip_space();
        if (in_.peek() == ')') {
          in_.get();
          break;
        }
      } else if (!first) {
        // b"..." b"..." on one line are one literal too.
        skip_blanks();
        if (in_.peek() != 'b' && in_.peek() != 'B') break;
      }
      if (Status s = literal(); s != Status::ok) return s;
    }
    return r_.stored < r_.expected ? Status::truncated : Status::ok;
  }

  // b"..." or b'...', each byte stored as it comes.
  Status literal() {
    int c = in_.get();
    if (c == kEnd) return Status::truncated;
    if (c != 'b' && c != 'B') return Status::bad_syntax;
    const int quote = in_.get();
    if (quote == kEnd) return Status::truncated;
    if (quote != '"' && quote != '\'') return Status::bad_syntax;
    for (;;) {
      c = in_.get();
      if (c == kEnd) return Status::truncated;
      if (c == quote) return Status::ok;
      if (c == '\n' || c == '\r') return Status::bad_syntax;  // a literal left open
      int byte = c;
      if (c == '\\') {
        byte = escape();
        if (byte == kLineJoin) continue;
        if (byte == kEnd) return Status::truncated;
      } else if ((c < 0x20 && c != '\t') || c > 0x7E) {
        byte = kNoByte;  // not allowed in a bytes literal
      }
      if (Status s = r_.store(byte); s != Status::ok) return s;
    }
  }

  static constexpr int kLineJoin = -3;   // a backslash before the line end
  static constexpr int kNoByte = -4;     // an escape that stands for no byte

  // After "\": the byte the escape stands for, kLineJoin, kEnd or kNoByte.
  int escape() {
    const int c = in_.get();
    switch (c) {
      case kEnd:
        return kEnd;
      case 'x': {
        const int high = hex_value(in_.peek());
        if (high < 0) return kNoByte;
        in_.get();
        const int low = hex_value(in_.peek());
        if (low < 0) return kNoByte;
        in_.get();
        return high * 16 + low;
      }
      case '\\':
      case '\'':
      case '"':
        return c;
      case 'a':
        return 7;
      case 'b':
        return 8;
      case 't':
        return 9;
      case 'n':
        return 10;
      case 'v':
        return 11;
      case 'f':
        return 12;
      case 'r':
        return 13;
      case '\n':
        return kLineJoin;
      case '\r':
        if (in_.peek() == '\n') in_.get();
        return kLineJoin;
      default:
        break;
    }
    if (c >= '0' && c <= '7') {
      int value = c - '0';
      for (int i = 0; i < 2 && in_.peek() >= '0' && in_.peek() <= '7'; ++i) {
        value = value * 8 + (in_.get() - '0');
      }
      return value;  // above 255 (\777) is no byte
    }
    return kNoByte;
  }

  Reader& r_;
  Input& in_;
  bool have_width_ = false;
  bool have_height_ = false;
  bool have_format_ = false;
};

Status read_any(Reader& r, OneBitFormat format) {
  switch (format) {
    case OneBitFormat::pbm:
    case OneBitFormat::plain_pbm:
      return read_pbm(r);
    case OneBitFormat::xbm:
    case OneBitFormat::c_header:
    case OneBitFormat::lvgl:
      r.details.format = format;
      return read_c(r, format);
    case OneBitFormat::micropython: {
      r.details.format = OneBitFormat::micropython;
      PyReader reader(r);
      return reader.read();
    }
    case OneBitFormat::none:
      break;
  }
  return Status::bad_format;
}

// Reads into `image`, or, when `sides` is not null, the sides alone.
Status run(MonoBitmap* image, Sides* sides, OneBitFormat format, Input& in, AllocateFn allocate,
           std::int32_t max_side, FormatDetails* details) {
  if (details != nullptr) *details = FormatDetails{};
  if (!formats_detail::format_known(format)) return Status::bad_format;
  MonoBitmap unused{};
  if (image == nullptr) image = &unused;
  *image = MonoBitmap{};
  Reader reader{in, image, allocate, max_side};
  reader.peek = sides != nullptr;
  Status status = read_any(reader, format);
  if (status == kSidesRead) status = Status::ok;
  in.finish();
  if (status != Status::ok && in.failed()) status = Status::read_failed;
  if (sides != nullptr) {
    const bool known = status == Status::ok || status == Status::bad_size;
    *sides = known ? Sides{reader.details.width, reader.details.height} : Sides{};
  }
  if (details != nullptr) {
    *details = reader.details;
    details->offset = in.offset;
    details->line = reader.in_raster ? 0 : in.line;
  }
  return status;
}

// What a call with a null argument answers, its details all 0.
Status no_argument(FormatDetails* details) {
  if (details != nullptr) *details = FormatDetails{};
  return Status::no_argument;
}

}  // namespace

FormatReadStatus format_read(MonoBitmap* image, OneBitFormat format, std::FILE* stream,
                             AllocateFn allocate, std::int32_t max_side, FormatDetails* details) {
  if (image == nullptr || stream == nullptr) return no_argument(details);
  Input in(stream);
  return run(image, nullptr, format, in, allocate, max_side, details);
}

FormatReadStatus format_read_bytes(MonoBitmap* image, OneBitFormat format,
                                   const std::uint8_t* data, std::size_t size,
                                   AllocateFn allocate, std::int32_t max_side,
                                   FormatDetails* details) {
  if (image == nullptr || (data == nullptr && size != 0)) return no_argument(details);
  Input in(data, size);
  return run(image, nullptr, format, in, allocate, max_side, details);
}

FormatReadStatus format_read_sides(Sides* sides, OneBitFormat format, std::FILE* stream,
                                   std::int32_t max_side, FormatDetails* details) {
  if (sides != nullptr) *sides = Sides{};
  if (sides == nullptr || stream == nullptr) return no_argument(details);
  Input in(stream);
  return run(nullptr, sides, format, in, nullptr, max_side, details);
}

FormatReadStatus format_read_sides_bytes(Sides* sides, OneBitFormat format,
                                         const std::uint8_t* data, std::size_t size,
                                         std::int32_t max_side, FormatDetails* details) {
  if (sides != nullptr) *sides = Sides{};
  if (sides == nullptr || (data == nullptr && size != 0)) return no_argument(details);
  Input in(data, size);
  return run(nullptr, sides, format, in, nullptr, max_side, details);
}

}  // namespace pixquill
