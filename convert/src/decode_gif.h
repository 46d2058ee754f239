// A GIF's frames one after another (decode_gif.cpp), for sources of
// several pictures: each frame composed on its canvas by the frames before
// it, their disposal and transparency, exactly as Pillow's ImageSequence
// gives them. The single-picture decoder (make_gif_decoder in internal.h)
// streams the first frame without a canvas; this one holds the canvas.
#ifndef PIXQUILL_CONVERT_DECODE_GIF_H
#define PIXQUILL_CONVERT_DECODE_GIF_H

#include <cstdint>

#include "internal.h"

namespace pixquill::convert_internal {

class GifFrames {
 public:
  GifFrames() = default;
  GifFrames(const GifFrames&) = delete;
  GifFrames& operator=(const GifFrames&) = delete;
  virtual ~GifFrames() = default;
  // Reads the header and the first frame's records: the canvas's sides.
  virtual ConvertStatus open(std::int32_t* width, std::int32_t* height) = 0;
  // Composes the next frame: *done is true (and nothing changes) after the
  // last one. *duration_ms is Pillow's info['duration'] (the graphic
  // control extension's delay x 10), -1 for a frame without one.
  virtual ConvertStatus next(bool* done, std::int32_t* duration_ms) = 0;
  // The canvas of the frame just composed: width x height RGBA, rows top
  // first (alpha 255 everywhere unless the first frame had a transparent
  // index: Pillow's "RGB" or "RGBA" frames). Valid until the next call.
  virtual const std::uint8_t* canvas() const = 0;
  // Static words for corrupt and unsupported ("" otherwise).
  virtual const char* detail() const = 0;
};

// Made on `heap` (null when it refuses); ended by WorkHeap::destroy.
GifFrames* make_gif_frames(Input& input, WorkHeap& heap);

// Counts the frames that follow in `input`, from where a frame's data
// ended, as Pillow's n_frames finds them (decode_gif.cpp says how),
// decoding nothing. Answers ok, read_failed or source_too_long (the
// Input's faults).
ConvertStatus count_gif_frames(Input& input, std::int32_t* count);

}  // namespace pixquill::convert_internal

#endif  // PIXQUILL_CONVERT_DECODE_GIF_H
