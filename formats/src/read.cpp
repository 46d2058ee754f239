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

  // What create() does: allocate the record's block; stop the read (the
  // sides alone); take the data without keeping it (counting PBM's
  // images); fill the record's block given (each frame of PBM's images);
  // allocate `frames` for frame_count frames and fill them in turn.
  enum class Mode { allocate, peek, discard, into, frames };
  Mode mode = Mode::allocate;
  MonoFrames* frames = nullptr;
  std::int32_t frame_count = 0;  // frames: how many, from the header
  std::int32_t max_frames = 0;   // frames: the most taken
  const std::uint8_t* source = nullptr;  // frames: the bytes read, to read again
  std::size_t frame_bytes = 0;   // frames: data bytes of one frame

  bool sides_fit() const {
    return details.width >= 1 && details.width <= max_side && details.height >= 1 &&
           details.height <= max_side;
  }

  // Sets the record (or the frames) up, all black, for the data to come.
  Status create() {
    frame_bytes = layout_byte_count(details.width, details.height, data_layout);
    expected = frame_bytes;
    switch (mode) {
      case Mode::peek:
        return kSidesRead;
      case Mode::discard:
        return Status::ok;
      case Mode::into:
        if (image->width != details.width || image->height != details.height) {
          return Status::sides_differ;
        }
        std::memset(image->pixels, 0, static_cast<std::size_t>(image->byte_count));
        return Status::ok;
      case Mode::frames:
        if (frames_create(frames, details.width, details.height, frame_count, allocate) !=
            FramesStatus::ok) {
          return Status::no_memory;
        }
        expected = frame_bytes * static_cast<std::size_t>(frame_count);
        return Status::ok;
      case Mode::allocate:
        break;
    }
    if (bitmap_create(image, details.width, details.height, allocate) != CreateStatus::ok) {
      return Status::no_memory;
    }
    return Status::ok;
  }

  // Takes one data byte of the layout.
  Status store(int byte) {
    if (byte < 0 || byte > 255) return Status::bad_value;
    if (stored == expected) return Status::too_long;
    const auto value = static_cast<std::uint8_t>(byte);
    if (mode == Mode::frames) {
      MonoBitmap frame = frames_at(frames, static_cast<std::int32_t>(stored / frame_bytes));
      layout_store(frame, data_layout, stored % frame_bytes, value);
    } else if (mode != Mode::discard) {
      layout_store(*image, data_layout, stored, value);
    }
    ++stored;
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
      } else if (frames_ && name.is("DELAYS_MS")) {
        delays_at_ = in_.offset;
        if (Status s = delays(in_, nullptr); s != Status::ok) return s;
        have_delays_ = true;
      } else if (frames_ && name.is("FRAMES")) {
        return frames_data();
      } else if (name.is("DATA")) {
        return frames_ ? Status::not_format : data();  // one picture's module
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

  // DELAYS_MS's tuple: "(", decimal numbers apart by ",", an optional ","
  // after the last, ")", over any lines and comments. Counts them into the
  // frame count, or, with `delays`, stores them there.
  Status delays(Input& in, std::int32_t* out) {
    const auto space = [&in] {
      for (int c = in.peek(); c == ' ' || c == '\t' || c == '\f' || c == '\n' || c == '\r' || c == '#';
           c = in.peek()) {
        if (c == '#') {
          while (in.peek() != '\n' && in.peek() != kEnd) in.get();
        } else {
          in.get();
        }
      }
    };
    if (in.get() != '(') return Status::bad_syntax;
    std::int32_t count = 0;
    for (;;) {
      space();
      if (in.peek() == ')') break;
      if (!is_digit(in.peek())) return in.peek() == kEnd ? Status::truncated : Status::bad_number;
      std::int64_t value = 0;
      while (is_digit(in.peek()) || in.peek() == '_') {
        const int c = in.get();
        if (c != '_') value = std::min(value * 10 + (c - '0'), kValueCap);
      }
      if (value > INT32_MAX) return Status::bad_value;
      if (count == r_.max_frames) return Status::bad_size;
      if (out != nullptr) out[count] = static_cast<std::int32_t>(value);
      ++count;
      space();
      if (in.peek() == ')') break;
      if (in.get() != ',') return in.peek() == kEnd ? Status::truncated : Status::bad_syntax;
    }
    in.get();
    if (count == 0) return Status::bad_size;
    r_.frame_count = count;
    return Status::ok;
  }

  // FRAMES's tuple: a frame's literals (joined) and a "," each, the last
  // "," optional, then the delays read again into the frames.
  Status frames_data() {
    if (Status s = sides_known(); s != Status::ok) return s;
    if (!have_delays_) return Status::bad_syntax;
    if (Status s = r_.create(); s != Status::ok) return s;
    if (in_.get() != '(') return Status::bad_syntax;
    std::int32_t frame = 0;
    for (;;) {
      skip_space();
      if (in_.peek() == ')') break;
      while (in_.peek() == 'b' || in_.peek() == 'B') {
        if (Status s = literal(); s != Status::ok) return s;
        skip_space();
      }
      const std::size_t frame_end = static_cast<std::size_t>(frame + 1) * r_.frame_bytes;
      if (r_.stored < frame_end) return Status::truncated;
      if (r_.stored > frame_end) return Status::too_long;
      ++frame;
      if (in_.peek() == ')') break;
      const int c = in_.get();
      if (c != ',') return c == kEnd ? Status::truncated : Status::bad_syntax;
    }
    in_.get();
    if (frame < r_.frame_count) return Status::truncated;
    Input again(r_.source + delays_at_, r_.in.offset - delays_at_);
    return delays(again, r_.frames->delays_ms);
  }

  // WIDTH, HEIGHT and FORMAT before the data, the sides within the limit.
  Status sides_known() const {
    if (!have_width_ && !have_height_ && !have_format_) return Status::not_format;
    if (!have_width_) return Status::no_width;
    if (!have_height_) return Status::no_height;
    if (!have_format_) return Status::bad_layout;
    if (!r_.sides_fit()) return Status::bad_size;
    return Status::ok;
  }

  Status data() {
    if (Status s = sides_known(); s != Status::ok) return s;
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
  const bool frames_ = r_.mode == Reader::Mode::frames;
  bool have_delays_ = false;
  std::size_t delays_at_ = 0;  // frames: the offset of DELAYS_MS's "("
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
  if (sides != nullptr) reader.mode = Reader::Mode::peek;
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

namespace {

// PBM's images one after another, as netpbm reads several: whitespace
// between them, none after the last needed. The first pass counts them
// and checks each, keeping nothing; the second fills the frames.
Status read_pbm_frames(MonoFrames* frames, const std::uint8_t* data, std::size_t size,
                       AllocateFn allocate, std::int32_t max_side, std::int32_t max_frames,
                       FormatDetails* found) {
  std::int32_t count = 0;
  for (int pass = 0; pass < 2; ++pass) {
    Input in(data, size);
    if (pass == 1) {
      const Sides sides{found->width, found->height};
      *found = FormatDetails{};
      if (frames_create(frames, sides.width, sides.height, count, allocate) != FramesStatus::ok) {
        return Status::no_memory;
      }
    }
    for (std::int32_t f = 0; pass == 0 || f < count; ++f) {
      MonoBitmap frame = frames_at(frames, f);
      MonoBitmap scratch{};
      Reader reader{in, pass == 0 ? &scratch : &frame, nullptr, max_side};
      reader.mode = pass == 0 ? Reader::Mode::discard : Reader::Mode::into;
      Status status = read_pbm(reader);
      const bool other_sides = f > 0 && (reader.details.width != found->width ||
                                         reader.details.height != found->height);
      if (status == Status::ok && other_sides) status = Status::sides_differ;
      if (f == 0 || status != Status::ok) {
        *found = reader.details;
        found->offset = in.offset;
      }
      if (status != Status::ok) return status;
      if (pass == 0 && ++count > max_frames) return Status::bad_size;
      while (netpbm_space(in.peek())) in.get();
      if (pass == 0 && in.peek() == kEnd) break;
    }
  }
  found->offset = size;
  return Status::ok;
}

}  // namespace

FormatReadStatus format_read_frames_bytes(MonoFrames* frames, OneBitFormat format,
                                          const std::uint8_t* data, std::size_t size,
                                          AllocateFn allocate, std::int32_t max_side,
                                          std::int32_t max_frames, FormatDetails* details) {
  if (frames == nullptr || (data == nullptr && size != 0)) return no_argument(details);
  *frames = MonoFrames{};
  if (details != nullptr) *details = FormatDetails{};
  FormatDetails found{};
  Status status = Status::bad_format;
  if (format == OneBitFormat::pbm || format == OneBitFormat::plain_pbm) {
    status = read_pbm_frames(frames, data, size, allocate, max_side, max_frames, &found);
  } else if (format == OneBitFormat::c_header || format == OneBitFormat::micropython) {
    Input in(data, size);
    MonoBitmap unused{};
    Reader reader{in, &unused, allocate, max_side};
    reader.mode = Reader::Mode::frames;
    reader.frames = frames;
    reader.max_frames = max_frames;
    reader.source = data;
    status = read_any(reader, format);
    found = reader.details;
    found.offset = in.offset;
    found.line = in.line;
  }
  if (details != nullptr) *details = found;
  return status;
}

}  // namespace pixquill
