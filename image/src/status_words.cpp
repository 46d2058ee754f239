// The words of each status of the image module.
#include "pixquill/image.h"

namespace pixquill {
namespace {
// For a number cast to a status that names none of its values.
constexpr const char* kUnknown = "unknown status";
}  // namespace

// Each switch names every value and has no default, so that a value added
// without words is a warning.

const char* status_words(CreateStatus status) {
  switch (status) {
    case CreateStatus::ok:
      return "ok";
    case CreateStatus::no_image:
      return "no image record";
    case CreateStatus::bad_width:
      return "width not positive";
    case CreateStatus::bad_height:
      return "height not positive";
    case CreateStatus::no_memory:
      return "no memory";
  }
  // Every case above returns, so control reaches this line only for a number that matches no case;
  // the function then answers kUnknown rather than running off its end.
  return kUnknown;
}

// Bitmap's clear() discards this answer, so these words are seen only when a caller asks
// status_words for a release status itself.
const char* status_words(ReleaseStatus status) {
  switch (status) {
    case ReleaseStatus::ok:
      return "ok";
    case ReleaseStatus::no_image:
      return "no image record";
    // A second release of the same record answers this, because the first one set pixels to null.
    case ReleaseStatus::no_pixels:
      return "no pixel data";
    case ReleaseStatus::no_release:
      return "no release function";
  }
  return kUnknown;
}

const char* status_words(SetPixelStatus status) {
  switch (status) {
    case SetPixelStatus::ok:
      return "ok";
    case SetPixelStatus::no_image:
      return "no image record";
    case SetPixelStatus::no_pixels:
      return "no pixel data";
    case SetPixelStatus::outside:
      return "pixel outside the image";
  }
  return kUnknown;
}

const char* status_words(InvertStatus status) {
  switch (status) {
    case InvertStatus::ok:
      return "ok";
    case InvertStatus::no_image:
      return "no image record";
    case InvertStatus::no_pixels:
      return "no pixel data";
    // Uses the same words as WriteStatus::bad_sizes, since both come from the same sizes check;
    // the words need to differ only within one enumeration.
    case InvertStatus::bad_sizes:
      return "sides or byte counts inconsistent";
  }
  return kUnknown;
}

const char* status_words(ReadStatus status) {
  switch (status) {
    case ReadStatus::ok:
      return "ok";
    case ReadStatus::bad_type:
      return "not wbmp type 0";
    case ReadStatus::bad_fixed_header:
      return "fixed header not 0";
    case ReadStatus::bad_size:
      return "width or height out of range";
    // Also covers sides whose byte count passes INT32_MAX, because bitmap_create answers no_memory
    // for that case too.
    case ReadStatus::create_failed:
      return "no image record or no memory";
    case ReadStatus::truncated:
      return "pixel data cut short";
  }
  return kUnknown;
}

const char* status_words(WriteStatus status) {
  switch (status) {
    case WriteStatus::ok:
      return "ok";
    case WriteStatus::no_image:
      return "no image record";
    case WriteStatus::no_pixels:
      return "no pixel data";
    // One value serves both writers: a null std::FILE* for wbmp_write and a null output buffer for
    // wbmp_write_bytes.
    case WriteStatus::no_stream:
      return "no stream or buffer";
    case WriteStatus::stream_failed:
      return "stream write failed";
    case WriteStatus::too_small:
      return "buffer too small";
    case WriteStatus::bad_sizes:
      return "sides or byte counts inconsistent";
  }
  return kUnknown;
}

}  // namespace pixquill
