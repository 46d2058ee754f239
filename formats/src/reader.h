// What the formats readers share: the byte source (a stream or bytes in
// memory, read alike), the reader's state (the record or frames it fills,
// the limits, the details), the C-like words and numbers, and each
// format's reader, which read_pbm.cpp, read_c.cpp and read_module.cpp
// hold; read.cpp dispatches to them and answers the public calls.
#ifndef PIXQUILL_FORMATS_READER_H
#define PIXQUILL_FORMATS_READER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "layout.h"
#include "pixquill/formats.h"

namespace pixquill::formats_detail {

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

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_word(int c) { return is_letter(c) || is_digit(c) || c == '_'; }
inline int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Values beyond this are all "too large" alike; it keeps sums from overflowing.
constexpr std::int64_t kValueCap = std::int64_t{1} << 40;

inline std::int32_t saturated(std::int64_t value) {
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

// Each format's reader: the bytes from the magic number or the first line
// on, into the reader's record or frames; details as far as it read.
Status read_pbm(Reader& r);
Status read_c(Reader& r, OneBitFormat format);  // xbm, c_header, lvgl
Status read_module(Reader& r);

// netpbm's whitespace: space, TAB, LF, VT, FF, CR.
bool netpbm_space(int c);

}  // namespace pixquill::formats_detail

#endif  // PIXQUILL_FORMATS_READER_H
