// The MicroPython module, read a line at a time:
//   # comments, "import ..." and "from ..." lines, other NAME = ... lines
//   WIDTH = 3
//   HEIGHT = 2
//   FORMAT = framebuf.MONO_HLSB   (MONO_VLSB vertical, MONO_HMSB horizontal-lsb)
//   DATA = b"\xa0\x60"            (or several literals in parentheses)
// and, for frames, DELAYS_MS = (100, 40) and FRAMES = (b"...", b"...").

#include "reader.h"

namespace pixquill::formats_detail {
namespace {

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


}  // namespace

Status read_module(Reader& r) {
  PyReader reader(r);
  return reader.read();
}

}  // namespace pixquill::formats_detail
