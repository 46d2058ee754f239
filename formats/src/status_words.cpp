// The words of each status of the formats module.
#include "pixquill/formats.h"

namespace pixquill {
namespace {
// For a number cast to a status that names none of its values.
constexpr const char* kUnknown = "unknown status";
}  // namespace

// Each switch names every value and has no default, so that a value added
// without words is a warning.

const char* status_words(FormatReadStatus status) {
  // Each case returns a string literal, so the pointer lasts the whole program and must not be
  // freed or written, and no value of the status, named or not, gives null.
  switch (status) {
    case FormatReadStatus::ok:
      return "ok";
    case FormatReadStatus::no_argument:
      return "no image record or no source";
    case FormatReadStatus::bad_format:
      return "no such format";
    case FormatReadStatus::read_failed:
      return "read error";
    case FormatReadStatus::not_format:
      return "not in this format";
    case FormatReadStatus::bad_number:
      return "width or height not a number";
    case FormatReadStatus::no_width:
      return "no width before the data";
    case FormatReadStatus::no_height:
      return "no height before the data";
    case FormatReadStatus::bad_size:
      return "width or height out of range";
    case FormatReadStatus::bad_layout:
      return "FORMAT not a framebuf MONO constant";
    case FormatReadStatus::name_mismatch:
      return "array name differs from the defines";
    case FormatReadStatus::bad_syntax:
      return "unexpected text";
    case FormatReadStatus::wide_elements:
      return "16-bit elements (X10 bitmap) not read";
    case FormatReadStatus::bad_value:
      return "bad pixel value";
    case FormatReadStatus::no_memory:
      return "no memory";
    case FormatReadStatus::truncated:
      return "cut short";
    case FormatReadStatus::too_long:
      return "more data than the sides take";
    case FormatReadStatus::bad_palette:
      return "palette not white then black";
    case FormatReadStatus::sides_differ:
      return "a frame's sides differ from the first's";
  }
  // This is reached only when the switch matched no case, which happens only for a number that is
  // none of the enumerators.
  return kUnknown;
}

const char* status_words(FormatWriteStatus status) {
  // The writers' check returns the values from no_image to one_picture in this order, stopping at
  // the first that fails. The writers themselves return no_stream, too_small, too_large,
  // stream_failed and no_memory, and only after check passes.
  switch (status) {
    case FormatWriteStatus::ok:
      return "ok";
    case FormatWriteStatus::no_image:
      return "no image record";
    case FormatWriteStatus::no_pixels:
      return "no pixel data";
    case FormatWriteStatus::bad_sizes:
      // This covers a bitmap whose sides and byte counts disagree, frames whose count is below 1,
      // and planes that are not exactly two or that put ink in both at one pixel.
      return "sides or byte counts inconsistent";
    case FormatWriteStatus::bad_format:
      return "no such format";
    case FormatWriteStatus::bad_layout:
      return "no such layout";
    case FormatWriteStatus::bad_name:
      return "name not a valid identifier";
    case FormatWriteStatus::no_stream:
      // This is also returned for a null buffer given to the byte writers, and for a null block or
      // size pointer given to format_write_block.
      return "no stream or buffer";
    case FormatWriteStatus::stream_failed:
      return "write error";
    case FormatWriteStatus::too_small:
      // The byte writers compare the capacity with the counted size before writing, so nothing
      // goes into a buffer that is too small.
      return "buffer too small";
    case FormatWriteStatus::too_large:
      // format_write_block returns this when the counted text is more than INT32_MAX bytes,
      // because its allocator takes an int32 size.
      return "text larger than 2 GiB";
    case FormatWriteStatus::no_memory:
      return "no memory";
    case FormatWriteStatus::side_too_large:
      // Only the LVGL format is checked for this, since its header's w and h hold at most 65535.
      return "width or height more than the format holds";
    case FormatWriteStatus::one_picture:
      // This is returned for frames written as XBM or LVGL, and for planes written as PBM of
      // either kind.
      return "the format holds one picture";
  }
  return kUnknown;
}

const char* status_words(FramesStatus status) {
  switch (status) {
    case FramesStatus::ok:
      return "ok";
    case FramesStatus::no_record:
      return "no frames record";
    case FramesStatus::bad_width:
      return "width not positive";
    case FramesStatus::bad_height:
      return "height not positive";
    case FramesStatus::bad_count:
      return "no frames";
    case FramesStatus::no_memory:
      return "no memory";
  }
  return kUnknown;
}

const char* status_words(FormatNameStatus status) {
  switch (status) {
    case FormatNameStatus::ok:
      return "ok";
    case FormatNameStatus::no_name:
      return "no name";
    case FormatNameStatus::empty:
      return "empty name";
    case FormatNameStatus::too_long:
      return "name longer than 63 characters";
    case FormatNameStatus::bad_start:
      return "name must start with a letter";
    case FormatNameStatus::bad_character:
      return "name may hold only letters, digits and _";
    case FormatNameStatus::reserved:
      return "name makes identifiers reserved to C (__, or _ at the end)";
    case FormatNameStatus::keyword:
      return "name is a C or C++ keyword or a <stdint.h> name";
    case FormatNameStatus::taken:
      return "name already taken by the C library or the compiler (a <stdint.h>, <stddef.h> or "
             "<stdio.h> name, main, std, or a predefined macro such as linux)";
  }
  return kUnknown;
}

}  // namespace pixquill
