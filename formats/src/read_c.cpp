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
//   Frames: NAME_FRAMES too, then NAME_DELAYS_MS[NAME_FRAMES] = { delays };
//   before the frames' array.

#include "reader.h"

namespace pixquill::formats_detail {
namespace {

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

// The declaration of an array, from its first token on: words, the last
// of them the array's name, "[", a size (a number or a define's name) or
// none, "]", words (PROGMEM and the like), "=", "{".
Status read_declaration(CLexer& lexer, Token token, bool xbm, Word* array) {
  if (token.kind == Kind::end) return Status::truncated;
  for (; token.kind == Kind::word; token = lexer.next()) {
    if (xbm && token.word.is("short")) return Status::wide_elements;
    *array = token.word;
  }
  if (token.kind == Kind::end) return Status::truncated;
  if (array->length == 0 || token.kind != Kind::punct || token.punct != '[') {
    return Status::bad_syntax;
  }
  token = lexer.next();
  if (token.kind == Kind::number || token.kind == Kind::word) token = lexer.next();
  if (token.kind == Kind::end) return Status::truncated;
  if (token.kind != Kind::punct || token.punct != ']') return Status::bad_syntax;
  for (token = lexer.next(); token.kind == Kind::word; token = lexer.next()) {
  }
  if (token.kind == Kind::end) return Status::truncated;
  if (token.kind != Kind::punct || token.punct != '=') return Status::bad_syntax;
  token = lexer.next();
  if (token.kind == Kind::end) return Status::truncated;
  if (token.kind != Kind::punct || token.punct != '{') return Status::bad_syntax;
  return Status::ok;
}

// The elements after "{", each followed by "," or "}" (a "}" may follow a
// ","), each given to `take`, whose refusal answers; then ";".
template <typename Take>
Status read_elements(CLexer& lexer, std::int64_t most, Take take) {
  Token token;
  for (;;) {
    token = lexer.next();
    if (token.kind == Kind::punct && token.punct == '}') break;
    if (token.kind == Kind::end) return Status::truncated;
    if (token.kind == Kind::bad_number) return Status::bad_value;
    if (token.kind != Kind::number) return Status::bad_syntax;
    if (token.value > most) return Status::bad_value;
    if (Status s = take(token.value); s != Status::ok) return s;
    token = lexer.next();
    if (token.kind == Kind::punct && token.punct == '}') break;
    if (token.kind == Kind::end) return Status::truncated;
    if (token.kind != Kind::punct || token.punct != ',') return Status::bad_syntax;
  }
  return Status::ok;
}

// ";" after an array's elements, which must have been all it takes.
Status read_array_end(CLexer& lexer, bool whole) {
  if (!whole) return Status::truncated;
  const Token token = lexer.next();
  if (token.kind == Kind::end) return Status::truncated;
  if (token.kind != Kind::punct || token.punct != ';') return Status::bad_syntax;
  return Status::ok;
}

// `prefix` with `tail` after it.
Word named(const Word& prefix, std::string_view tail) {
  Word name = prefix;
  for (const char c : tail) name.add(c);
  return name;
}

}  // namespace

Status read_c(Reader& r, OneBitFormat format) {
  const bool xbm = format == OneBitFormat::xbm;
  const bool lvgl = format == OneBitFormat::lvgl;
  const bool frames = r.mode == Reader::Mode::frames;
  CLexer lexer(r.in);
  const std::string_view width_tail = xbm ? "_width" : "_WIDTH";
  const std::string_view height_tail = xbm ? "_height" : "_HEIGHT";
  constexpr std::string_view kFramesTail = "_FRAMES";
  bool have_width = false;
  bool have_height = false;
  bool have_frames = false;
  std::int64_t frame_count = 0;
  Word prefix;  // NAME, from the first of the defines
  bool have_prefix = false;

  // The defines, up to the declaration's first token.
  Token token = lexer.next();
  for (; token.kind == Kind::directive; token = lexer.next()) {
    if (token.word.is("define")) {
      const Word name = lexer.directive_word();
      const bool width = ends_with(name.view(), width_tail) && !name.cut;
      const bool height = ends_with(name.view(), height_tail) && !name.cut;
      const bool count = frames && ends_with(name.view(), kFramesTail) && !name.cut;
      if (width || height || count) {
        std::int64_t value = 0;
        if (!lexer.directive_number(&value)) return Status::bad_number;
        const std::string_view tail = width ? width_tail : height ? height_tail : kFramesTail;
        Word stem;
        for (std::size_t i = 0; i < name.length - tail.size(); ++i) stem.add(name.text[i]);
        if (!have_prefix) {
          prefix = stem;
          have_prefix = true;
        } else if (stem.view() != prefix.view()) {
          return Status::name_mismatch;
        }
        if (count) {
          frame_count = value;
          have_frames = true;
        } else {
          (width ? r.details.width : r.details.height) = saturated(value);
          (width ? have_width : have_height) = true;
        }
      }
    }
    if (!lexer.skip_line()) return Status::truncated;
  }
  if (!have_width && !have_height) return Status::not_format;
  if (!have_width) return Status::no_width;
  if (!have_height) return Status::no_height;
  if (!r.sides_fit()) return Status::bad_size;
  if (frames && !have_frames) return Status::not_format;  // one picture's header
  if (frames && (frame_count < 1 || frame_count > r.max_frames)) return Status::bad_size;

  r.data_layout = xbm    ? BitLayout::horizontal_lsb
                  : lvgl ? BitLayout::horizontal
                         : lexer.spotter().layout();
  Word array;
  if (frames) {
    // NAME_DELAYS_MS[NAME_FRAMES] = { delays }; before the frames.
    if (Status s = read_declaration(lexer, token, false, &array); s != Status::ok) return s;
    if (array.cut || array.view() != named(prefix, "_DELAYS_MS").view()) return Status::name_mismatch;
    r.frame_count = static_cast<std::int32_t>(frame_count);
    r.details.layout = r.data_layout;
    if (Status s = r.create(); s != Status::ok) return s;
    std::int32_t delays = 0;
    const Status s = read_elements(lexer, INT32_MAX, [&](std::int64_t value) {
      if (delays == r.frame_count) return Status::too_long;
      r.frames->delays_ms[delays++] = static_cast<std::int32_t>(value);
      return Status::ok;
    });
    if (s != Status::ok) return s;
    if (Status e = read_array_end(lexer, delays == r.frame_count); e != Status::ok) return e;
    token = lexer.next();
    array = Word{};
  }
  if (Status s = read_declaration(lexer, token, xbm, &array); s != Status::ok) return s;
  const Word wanted = named(prefix, xbm ? "_bits" : lvgl ? "_map" : "");
  if (array.cut || array.view() != wanted.view()) return Status::name_mismatch;
  if (!xbm) r.details.layout = r.data_layout;
  if (!frames) {
    if (Status s = r.create(); s != Status::ok) return s;
  }

  // LVGL's palette comes first: white, then black, each B, G, R, A.
  constexpr std::uint8_t kPalette[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0xff};
  std::size_t palette = lvgl ? 0 : sizeof kPalette;  // palette bytes read
  const Status s = read_elements(lexer, 255, [&](std::int64_t value) {
    if (palette < sizeof kPalette) {
      return value == kPalette[palette++] ? Status::ok : Status::bad_palette;
    }
    return r.store(static_cast<int>(value));
  });
  if (s != Status::ok) return s;
  return read_array_end(lexer, palette == sizeof kPalette && r.stored == r.expected);
}

}  // namespace pixquill::formats_detail
