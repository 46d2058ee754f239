// The formats readers' public calls over one byte source, a stream or bytes
// in memory, so that both forms take the same checks in the same order:
// each dispatches to its format's reader (read_pbm.cpp, read_c.cpp,
// read_module.cpp), for a picture, its sides alone, or frames.
#include <cstdint>
#include <cstdio>

#include "reader.h"

namespace pixquill {
namespace {

using namespace formats_detail;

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
    case OneBitFormat::micropython:
      r.details.format = OneBitFormat::micropython;
      return read_module(r);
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
