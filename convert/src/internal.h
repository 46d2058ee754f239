// What the convert module's sources share: the decoded picture, the
// working heap that routes every allocation of a call through the caller's
// AllocateFn within a budget, and the steps of the conversion.
#ifndef PIXQUILL_CONVERT_INTERNAL_H
#define PIXQUILL_CONVERT_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

#include "pixquill/convert.h"

namespace pixquill::convert_internal {

// The storage of one call: blocks from the caller's allocate, each with
// its size in front, counted against a budget. A block beyond the budget,
// or one allocate refuses, is answered null and remembered.
class WorkHeap {
 public:
  WorkHeap(AllocateFn allocate, ReleaseFn release, std::size_t budget)
      : allocate_(allocate), release_(release), budget_(budget) {}
  void* take(std::size_t size);
  void give(void* block);
  void* resize(void* block, std::size_t size);
  // Counts storage a library allocates by itself: false (and remembered)
  // when it would go beyond the budget; refund gives it back.
  bool charge(std::size_t size);
  void refund(std::size_t size) { in_use_ -= size; }
  // An object made in a block of this heap, and its end.
  template <typename T, typename... Args>
  T* make(Args&&... args) {
    void* block = take(sizeof(T));
    return block == nullptr ? nullptr : new (block) T(static_cast<Args&&>(args)...);
  }
  template <typename T>
  void destroy(T* object) {
    if (object == nullptr) return;
    object->~T();
    give(object);
  }
  bool over_budget() const { return over_budget_; }
  bool out_of_memory() const { return out_of_memory_; }
  std::size_t budget() const { return budget_; }
  std::size_t in_use() const { return in_use_; }
  std::size_t remaining() const { return budget_ - in_use_; }
  // For over_budget: the storage the refused request would have made in
  // use (the most asked for, when several were refused).
  std::size_t needed() const { return needed_; }

 private:
  void refuse(std::size_t size);  // over budget: remembers what was needed
  AllocateFn allocate_;
  ReleaseFn release_;
  std::size_t budget_;
  std::size_t in_use_ = 0;
  std::size_t needed_ = 0;
  bool over_budget_ = false;
  bool out_of_memory_ = false;
};

// The bytes of a source, pulled as a decoder needs them: from the caller's
// memory, or from a std::FILE* through a small buffer (never the whole
// file), at most `limit` bytes (more sets over_limit()). A short count
// means the end, a read error (failed()) or the limit (over_limit()).
class Input {
 public:
  // The caller's `size` bytes at `data`, only read; no limit beyond size.
  Input(const std::uint8_t* data, std::size_t size);
  // `stream`, open for binary reading, through `buffer` (`capacity` bytes,
  // the caller's: a WorkHeap block), at most `limit` bytes.
  Input(std::FILE* stream, std::uint8_t* buffer, std::size_t capacity, std::size_t limit);
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Copies the next bytes, up to n, to `out`; answers how many.
  std::size_t read(void* out, std::size_t n);
  // Passes over the next n bytes; answers how many were there.
  std::size_t skip(std::size_t n);
  // Shows the next bytes without taking them: *at points at them, the
  // answer says how many (up to n; fewer only at the end, an error, the
  // limit, or beyond the buffer's capacity for a stream). Valid until the
  // next call.
  std::size_t peek(const std::uint8_t** at, std::size_t n);
  // True when no byte is left (reading ahead one byte on a stream).
  bool at_end();
  bool failed() const { return failed_; }          // the stream reported an error
  bool over_limit() const { return over_limit_; }  // the source holds more than the limit
  std::uint64_t offset() const { return offset_; }  // bytes taken so far
  // The whole source when it is in memory (null for a stream): for the
  // readers of the other modules, which take bytes.
  const std::uint8_t* memory() const { return stream_ == nullptr ? data_ : nullptr; }
  std::size_t memory_size() const { return stream_ == nullptr ? end_ : 0; }

 private:
  bool fill(std::size_t wanted);  // a stream: at least `wanted` bytes buffered, if there are
  std::FILE* stream_ = nullptr;
  const std::uint8_t* data_ = nullptr;  // memory, or the stream's buffer
  std::uint8_t* buffer_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t at_ = 0;   // the next byte in data_
  std::size_t end_ = 0;  // the end of what data_ holds
  std::uint64_t offset_ = 0;
  std::uint64_t taken_ = 0;  // a stream: bytes read from it
  std::uint64_t limit_ = 0;
  bool failed_ = false;
  bool over_limit_ = false;
};

// What a decoder's open() tells of the source.
struct SourceInfo {
  std::int32_t width = 0;  // the stored sides, before any orientation
  std::int32_t height = 0;
  // Channels of the rows row() delivers, 8 bits each: 1 grey, 2 grey and
  // alpha, 3 RGB, 4 RGBA (a palette is delivered as its colours).
  int channels = 0;
  // The EXIF orientation, 1 to 8 (exif_orientation() of the JPEG's APP1 or
  // the PNG's eXIf); 1 for none or one that cannot be read.
  int orientation = 1;
  // The source is one-bit (PBM, a 1-bit grey PNG or BMP): it is never
  // dithered, only thresholded when scaled.
  bool one_bit = false;
};

// One format's decoder, made on the call's WorkHeap by its make_ function
// and ended by WorkHeap::destroy. Its working storage comes from that heap
// (take/give), or, for a library that allocates by itself, is counted
// there (charge/refund), so the call's budget covers it. Statuses: ok,
// truncated, corrupt, unsupported (detail() says how), over_budget,
// no_memory, read_failed (the Input failed) and source_too_long (the Input
// went over its limit).
class Decoder {
 public:
  Decoder() = default;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  virtual ~Decoder() = default;
  // Reads the header: fills `info`. Called once, first.
  virtual ConvertStatus open(SourceInfo* info) = 0;
  // Called at most once, after open and before the first row: the result
  // needs no more than `want_width` x `want_height` of the stored picture
  // (stored orientation). *width and *height hold the stored sides on
  // entry. A decoder that can deliver smaller rows cheaply (JPEG's 1/2,
  // 1/4, 1/8 DCT scaling) picks the smallest that is still at least that
  // large on both sides and stores it there; the default keeps them.
  virtual void reduce(std::int32_t want_width, std::int32_t want_height, std::int32_t* width,
                      std::int32_t* height);
  // Delivers the next row, top first: width * channels bytes at `out`.
  virtual ConvertStatus row(std::uint8_t* out) = 0;
  // After the last row: what follows the picture (checksums, the end
  // marker). The default answers ok.
  virtual ConvertStatus finish();
  // After finish: how many pictures the source holds, those after this
  // one walked without decoding their pixels (a format of one: 1). A
  // fault met while only counting ends the count, the picture kept;
  // answers ok, or read_failed and source_too_long from the Input.
  virtual ConvertStatus count(std::int32_t* frames);
  // Static words for corrupt and unsupported ("" otherwise).
  const char* detail() const { return detail_; }

 protected:
  const char* detail_ = "";
};

// What is left of `input`, whole: the caller's memory as it is, a stream
// read into one block of `heap` (*owned, to be given back; null for
// memory). Answers ok, read_failed, source_too_long, over_budget or
// no_memory.
ConvertStatus read_whole(Input& input, WorkHeap& heap, const std::uint8_t** data,
                         std::size_t* size, std::uint8_t** owned);

// A decoder of one picture, `frame` (from 1), of a source that may hold
// several: no_frame(count) answers no_such_frame with the count in
// *frames.
class FrameDecoder : public Decoder {
 public:
  FrameDecoder(Input& input, WorkHeap& heap, std::int32_t frame, std::int32_t* frames)
      : input_(input), heap_(heap), frame_(frame), frames_(frames) {}

 protected:
  ConvertStatus no_frame(std::int32_t count) {
    if (frames_ != nullptr) *frames_ = count;
    return ConvertStatus::no_such_frame;
  }
  ConvertStatus heap_fault() const {
    return heap_.over_budget() ? ConvertStatus::over_budget : ConvertStatus::no_memory;
  }
  Input& input_;
  WorkHeap& heap_;
  std::int32_t frame_;

 private:
  std::int32_t* frames_;
};

// The EXIF orientation (tag 0x0112 in IFD0; 1 to 8) of a TIFF block ("II*\0"
// or "MM\0*" first), after an optional "Exif\0\0" (as in JPEG's APP1;
// PNG's eXIf starts with the TIFF block itself). 1 when there is none,
// when it is out of range, or when the block breaks off.
int exif_orientation(const std::uint8_t* data, std::size_t size);

// The decoders, one a format. Each answers null when the heap refuses (its
// over_budget() or out_of_memory() says which).
Decoder* make_png_decoder(Input& input, WorkHeap& heap);   // decode_png.cpp
Decoder* make_jpeg_decoder(Input& input, WorkHeap& heap);  // decode_jpeg.cpp
Decoder* make_gif_decoder(Input& input, WorkHeap& heap);   // decode_gif.cpp
Decoder* make_bmp_decoder(Input& input, WorkHeap& heap);   // decode_stb.cpp
// The images of a netpbm file stand one after another: the decoder reads
// image `frame` (from 1); its open() answers no_such_frame, with the count
// in *frames, when the file ends before it.
Decoder* make_netpbm_decoder(Input& input, WorkHeap& heap, std::int32_t frame = 1,
                             std::int32_t* frames = nullptr);  // netpbm.cpp
// Passes over the white space after a netpbm image: true when another
// image of the kind follows (one_bit: P1 or P4; else P2, P3, P5, P6 or
// P7). Anything else ends the file's images, as after a single one.
bool netpbm_follows(Input& input, bool one_bit);  // netpbm.cpp
// A GIF's frame `frame` (from 1) composed as Pillow's ImageSequence gives
// it, its canvas's rows as RGBA; open() answers no_such_frame, with the
// count in *frames, when the GIF ends before it (convert.cpp).
Decoder* make_gif_frame_decoder(Input& input, WorkHeap& heap, std::int32_t frame,
                                std::int32_t* frames);
// The decoder of a PNG, JPEG, GIF, BMP or netpbm source (convert.cpp).
Decoder* make_decoder(SourceFormat format, Input& input, WorkHeap& heap);
// PNG, JPEG, GIF or BMP through stb_image, which holds the whole picture:
// the source is read whole (a stream into a block of the heap) and its
// structure walked (sniff) before stb sees it.
Decoder* make_stb_decoder(Input& input, WorkHeap& heap);  // decode_stb.cpp

// A picture decoded to 8-bit channels: 1 grey, 2 grey and alpha, 3 RGB,
// 4 RGBA, rows top first without gaps, from a WorkHeap.
struct Decoded {
  std::int32_t width = 0;
  std::int32_t height = 0;
  int channels = 0;
  std::uint8_t* pixels = nullptr;
};

// What the header says: the format, the sides, whether the picture is
// one-bit, and the fault a header walk found.
struct Header {
  SourceFormat format = SourceFormat::unknown;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool one_bit = false;
  int orientation = 1;  // EXIF, as SourceInfo's
  ConvertStatus status = ConvertStatus::ok;  // truncated, corrupt, unsupported, not_a_picture
  const char* detail = "";
};

// What the first bytes say the source is (unknown for none this module
// reads); netpbm by its magic alone.
SourceFormat recognise(const std::uint8_t* data, std::size_t size);

// Recognises the source and walks its structure as far as needed to know
// its sides and whether it is whole (PNG's chunks and their CRCs, JPEG's
// markers, GIF's blocks up to the first frame's end, BMP's pixel array).
Header sniff(const std::uint8_t* data, std::size_t size);

// Reads the header of a netpbm picture (P1 to P7): format, sides, one_bit.
Header netpbm_header(const std::uint8_t* data, std::size_t size);

// Decodes a PNG, JPEG, GIF, BMP or netpbm picture whole, through its
// decoder, into one block from `heap`. Answers ok or the decoder's fault
// (detail set for corrupt and unsupported).
ConvertStatus decode_whole(const std::uint8_t* data, std::size_t size, SourceFormat format,
                           WorkHeap& heap, Decoded* out, const char** detail);

// A turn of the picture, one of the eight: result pixel (x, y) is source
// pixel (u, v) with (u, v) = swap ? (y, x) : (x, y), then u mirrored
// (w - 1 - u) when mirror_x, v (h - 1 - v) when mirror_y, w x h being the
// source's sides.
struct Turn {
  bool swap = false;
  bool mirror_x = false;
  bool mirror_y = false;
  bool identity() const { return !swap && !mirror_x && !mirror_y; }
};

// The turn of EXIF orientation 1 to 8 (as Pillow's ImageOps.exif_transpose
// applies it) followed by `rotate` degrees clockwise (0, 90, 180, 270).
Turn turn_of(int orientation, std::int32_t rotate);

// Where the picture goes: its stored sides turned, scaled, placed.
struct Plan {
  Turn turn;
  std::int32_t turned_width = 0;  // the source's sides once turned
  std::int32_t turned_height = 0;
  std::int32_t picture_width = 0;  // the scaled picture, turned
  std::int32_t picture_height = 0;
  std::int32_t width = 0;  // the result: the canvas, or the picture
  std::int32_t height = 0;
  std::int32_t left = 0;  // the picture's place on the canvas
  std::int32_t top = 0;
};

// The plan for a `width` x `height` stored source of that orientation
// (1 when ignore_orientation) with `options`.
Plan plan_of(const ConvertOptions& options, std::int32_t width, std::int32_t height,
             int orientation);

// The fitted or sized sides of a w x h source (see Scale in convert.h).
void result_sides(const ConvertOptions& options, std::int32_t w, std::int32_t h,
                  std::int32_t* out_w, std::int32_t* out_h);

// One row of `width` pixels of `channels` 8-bit channels to grey, alpha
// composited over `background`; `out` may be `in`.
void grey_row(const std::uint8_t* in, int channels, std::int32_t width, Background background,
              std::uint8_t* out);

// The same to RGB (3 bytes a pixel; a grey pixel's grey in each), each
// channel composited over `background`; `out` may be `in` (at least 3 *
// width bytes).
void rgb_row(std::uint8_t* in, int channels, std::int32_t width, Background background,
             std::uint8_t* out);

// Area averaging of grey rows, one source row at a time, with a row of
// accumulators: each result pixel is the mean of the source area it covers,
// every source pixel weighted by the part of it inside, rounded half up
// once at the end.
class Scaler {
 public:
  // Storage from `heap`; false when it refuses. Rows of `channels`
  // interleaved channels, each scaled alone.
  bool start(WorkHeap& heap, std::int32_t width, std::int32_t height, std::int32_t out_width,
             std::int32_t out_height, int channels = 1);
  void end(WorkHeap& heap);
  // Takes source row `row` (the next one, top first) and hands each result
  // row it completes to emit(context, out_row); stops at the first answer
  // that is not ok and gives it back.
  using Emit = ConvertStatus (*)(void* context, const std::uint8_t* row);
  ConvertStatus push(const std::uint8_t* row, Emit emit, void* context);

 private:
  std::int64_t sw_ = 0, sh_ = 0, dw_ = 0, dh_ = 0;
  std::int64_t channels_ = 1;
  std::int64_t next_source_ = 0;  // the row push takes next
  std::int64_t open_row_ = 0;     // the result row being summed
  std::uint64_t* sums_ = nullptr;
  std::uint32_t* columns_ = nullptr;
  std::uint8_t* out_ = nullptr;
  // Result column x: source pixels first and last in part (weights given;
  // last_weight 0 when they are one), those between whole.
  struct Run {
    std::uint32_t first;
    std::uint32_t last;
    std::uint32_t first_weight;
    std::uint32_t last_weight;
  };
  Run* runs_ = nullptr;
};

// One bit, row by row, with the error rows the diffusions carry.
class Ditherer {
 public:
  // Storage from `heap` for rows of `width`; false when it refuses.
  // `dither` is never automatic; with a palette, floyd_steinberg or
  // threshold.
  bool start(WorkHeap& heap, Dither dither, std::int32_t threshold, std::int32_t width,
             Palette palette = Palette::none);
  void end(WorkHeap& heap);
  // Sets the white bits of row `y` (all clear on entry; `out` the packed
  // row) from `grey`.
  void row(const std::uint8_t* grey, std::int32_t y, std::uint8_t* out);
  // With a palette: the RGB row into the planes' rows (see ConvertPlanes;
  // both all clear on entry).
  void planes_row(const std::uint8_t* rgb, std::uint8_t* black, std::uint8_t* color);

 private:
  Palette palette_ = Palette::none;
  Dither dither_ = Dither::threshold;
  std::int32_t threshold_ = 128;
  std::int32_t width_ = 0;
  int* errors_ = nullptr;
};

// Clears the padding bits of each row's last byte: they are no pixels, and
// every writer of the family leaves them clear.
void clear_padding(MonoBitmap* image);

// The pipeline from an opened decoder: rows decoded, to grey, composited,
// scaled, turned, placed on the canvas and made one bit into `image`
// (created here from `allocate` with the plan's sides). `info` is what
// open() answered. With options.palette, the rows stay RGB and become the
// planes `image` (black) and `color`.
ConvertStatus run_rows(Decoder& decoder, const SourceInfo& info, const Plan& plan,
                       const ConvertOptions& options, WorkHeap& heap, AllocateFn allocate,
                       MonoBitmap* image, MonoBitmap* color = nullptr);

}  // namespace pixquill::convert_internal

#endif  // PIXQUILL_CONVERT_INTERNAL_H
