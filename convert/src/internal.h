// What the convert module's sources share: the decoded picture, the
// working heap that routes every allocation of a call through the caller's
// AllocateFn within a budget, and the steps of the conversion.
#ifndef PIXQUILL_CONVERT_INTERNAL_H
#define PIXQUILL_CONVERT_INTERNAL_H

#include <cstddef>
#include <cstdint>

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
  bool over_budget() const { return over_budget_; }
  bool out_of_memory() const { return out_of_memory_; }

 private:
  AllocateFn allocate_;
  ReleaseFn release_;
  std::size_t budget_;
  std::size_t in_use_ = 0;
  bool over_budget_ = false;
  bool out_of_memory_ = false;
};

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
  ConvertStatus status = ConvertStatus::ok;  // truncated, corrupt, unsupported, not_a_picture
  const char* detail = "";
};

// Recognises the source and walks its structure as far as needed to know
// its sides and whether it is whole (PNG's chunks and their CRCs, JPEG's
// markers, GIF's blocks up to the first frame's end, BMP's pixel array).
Header sniff(const std::uint8_t* data, std::size_t size, std::int32_t max_source_side);

// Decodes a PNG, JPEG, GIF or BMP with stb_image, its storage from `heap`.
// Answers ok, corrupt (detail set), no_memory or over_budget.
ConvertStatus decode_stb(const std::uint8_t* data, std::size_t size, WorkHeap& heap,
                         Decoded* out, const char** detail);

// Reads the header of a netpbm picture (P1 to P7): format, sides, one_bit.
Header netpbm_header(const std::uint8_t* data, std::size_t size);

// Decodes a netpbm picture into 8-bit channels (samples scaled to 0-255,
// rounded half up; a PBM's 1 is black), storage from `heap`. Answers ok,
// truncated, corrupt (detail set) or no_memory.
ConvertStatus decode_netpbm(const std::uint8_t* data, std::size_t size, WorkHeap& heap,
                            Decoded* out, const char** detail);

// The fitted or sized sides of a w x h source (see Scale in convert.h).
void result_sides(const ConvertOptions& options, std::int32_t w, std::int32_t h,
                  std::int32_t* out_w, std::int32_t* out_h);

// Turns decoded channels into grey in place (the first width * height
// bytes become the grey rows), alpha composited over `background`.
void make_grey(Decoded* picture, Background background);

// Area averaging of a w x h grey block into dw x dh bytes at `out`.
// `row_sums` holds dw 64-bit counters.
void scale_grey(const std::uint8_t* grey, std::int32_t w, std::int32_t h, std::uint8_t* out,
                std::int32_t dw, std::int32_t dh, std::uint64_t* row_sums,
                std::uint32_t* column_sums);

// Puts a w x h grey block into `image` (set up, all clear) by `dither`
// (never automatic). `errors` holds 2 * (w + 4) ints for the diffusions,
// three rows of them for atkinson: 3 * (w + 4).
void one_bit(const std::uint8_t* grey, MonoBitmap* image, Dither dither, std::int32_t threshold,
             int* errors);

// Swaps every pixel bit, the padding bits kept.
void invert_pixels(MonoBitmap* image);

}  // namespace pixquill::convert_internal

#endif  // PIXQUILL_CONVERT_INTERNAL_H
