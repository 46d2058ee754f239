// pixquill image module: a one-bit image in memory and the WBMP type 0 codec.
//
// Plain records and free functions, all in namespace pixquill, so that a
// program may keep names such as MonoBitmap or BIT_MASKS of its own. Each
// operation that can fail answers a status enumeration of its own: ok (0)
// for success, otherwise the first check that failed, the checks running in
// the order of their values. The values are part of the interface and never
// change, so a caller may store them as numbers, and status_words gives
// each one words. Nothing here prints, throws, opens or closes a stream, or
// allocates or frees a pixel block except through the caller's AllocateFn
// and ReleaseFn: heap_allocate and heap_release are the standard heap's, and
// a Bitmap gives back whatever block its record holds. Every function that
// answers a status is [[nodiscard]]: a status left unread is a warning. The
// header compiles as C++17.
//
// WBMP comes from a std::FILE* stream or from bytes in memory, and goes to
// either: wbmp_read and wbmp_read_bytes answer alike for the same bytes, and
// so do wbmp_write and wbmp_write_bytes. wbmp_read_sides and
// wbmp_read_sides_bytes read the header alone.
//
// Every function that fills or reads a record has an overload on the
// Bitmap owner, which takes the pixel block from the owner's AllocateFn
// (heap_allocate by default) and needs no record():
//
//   pixquill::Bitmap image;
//   if (pixquill::wbmp_read_bytes(image, data, size) == pixquill::ReadStatus::ok) ...
#ifndef PIXQUILL_IMAGE_H
#define PIXQUILL_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace pixquill {

// A one-bit image. The caller owns the record; the module fills it in.
//
// Pixel layout: rows are stored top row first with no gap, row y starting at
// byte y * bytes_per_row. Pixel x of a row lies in byte x / 8 of the row, at
// the bit BIT_MASKS[x % 8]: the leftmost pixel of a byte is its most
// significant bit. A set bit is white in WBMP terms, a clear bit black. When
// width is not a multiple of 8, the last byte of each row carries padding
// bits; they travel unchanged and no pixel operation looks at them.
struct MonoBitmap {
  std::int32_t width;          // pixels per row, > 0 once set up
  std::int32_t height;         // rows, > 0 once set up
  std::int32_t bytes_per_row;  // (width + 7) / 8: rows are padded to whole bytes
  std::int32_t byte_count;     // bytes_per_row * height
  std::uint8_t* pixels;        // byte_count bytes from the caller's AllocateFn, or null
};

// The sides of a picture, as its header gives them (wbmp_read_sides,
// picture_read_sides): nothing is allocated for it and it holds no pixels.
struct Sides {
  std::int32_t width;   // pixels per row
  std::int32_t height;  // rows
};

// Gives a block of byte_count bytes, or null. The block belongs to the
// record it is stored in until the caller takes it back.
using AllocateFn = void* (*)(std::int32_t byte_count);

// Takes back a block that the caller's AllocateFn gave (std::free for a
// std::malloc allocator).
using ReleaseFn = void (*)(void* block);

// The standard heap as an AllocateFn and its ReleaseFn: std::malloc of
// byte_count bytes (null for a byte_count of 0 or less, or when there is no
// memory), and std::free.
void* heap_allocate(std::int32_t byte_count);
void heap_release(void* block);

// The mask of pixel x within its byte is BIT_MASKS[x % 8].
inline constexpr std::uint8_t BIT_MASKS[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

// The bytes a row of `width` pixels takes, (width + 7) / 8, counted in 64
// bits so that a width near INT32_MAX does not overflow; 0 for a width
// below 1. The one count of a row's bytes for every module (and a caller
// that packs rows of its own).
constexpr std::int64_t bitmap_row_bytes(std::int32_t width) {
  return width < 1 ? 0 : (std::int64_t{width} + 7) / 8;
}

// The bits of a row's last byte that hold pixels, leftmost pixel in the
// most significant bit: 0xFF for a width that is a multiple of 8, 0xE0 for
// 3 pixels left over (the 0 bits, 0x1F, are padding); 0 for a width below
// 1. `byte & bitmap_last_byte_mask(width)` clears a row's padding bits.
constexpr std::uint8_t bitmap_last_byte_mask(std::int32_t width) {
  if (width < 1) return 0;
  const int left = width % 8;
  return static_cast<std::uint8_t>(left == 0 ? 0xFF : 0xFF << (8 - left));
}

// Whether a record's sizes are those of its sides: width and height
// positive, bytes_per_row bitmap_row_bytes(width) and byte_count that times
// height (counted in 64 bits); false for null. The one check behind every
// writer's bad_sizes and bitmap_invert's, so that a record filled by hand
// (a width changed on an image read before) is refused rather than written
// as a file no reader takes, or walked past its pixel block. The pixel
// block is not looked at.
constexpr bool bitmap_sizes_agree(const MonoBitmap* image) {
  if (image == nullptr || image->width <= 0 || image->height <= 0) return false;
  const std::int64_t bytes_per_row = bitmap_row_bytes(image->width);
  return image->bytes_per_row == bytes_per_row &&
         image->byte_count == bytes_per_row * image->height;
}

// The readers' default limit on the width and on the height: the largest
// image the programs take. A caller may pass a larger max_side.
inline constexpr std::int32_t WBMP_MAX_SIDE = 1000;

// What bitmap_create answers.
enum class CreateStatus : int {
  ok = 0,          // set up: byte_count bytes, all clear
  no_image = 1,    // image is null
  bad_width = 2,   // width <= 0 (nothing stored)
  bad_height = 3,  // height <= 0 (nothing stored)
  // allocate is null or answered null, or the byte count does not fit a
  // signed 32-bit count: the sizes are stored, pixels is null, and
  // byte_count is 0 when it did not fit
  no_memory = 4,
};

// Sets up `image` as a width x height image, all black (every bit clear),
// with its pixel block taken from `allocate`. The record owns that block
// from then on.
[[nodiscard]] CreateStatus bitmap_create(MonoBitmap* image, std::int32_t width, std::int32_t height,
                                         AllocateFn allocate);

// Answers 1 when pixel (x, y) is set, 0 when it is clear, and 0 as well
// when image is null, holds no pixel data, or (x, y) lies outside it.
// x counts from the left, y from the top.
inline int bitmap_get_pixel(const MonoBitmap* image, std::int32_t x, std::int32_t y) {
  if (image == nullptr || image->pixels == nullptr) return 0;
  if (x < 0 || x >= image->width || y < 0 || y >= image->height) return 0;
  const std::uint8_t byte = image->pixels[y * image->bytes_per_row + x / 8];
  return (byte & BIT_MASKS[x % 8]) != 0 ? 1 : 0;
}

// What bitmap_release answers.
enum class ReleaseStatus : int {
  ok = 0,          // released: pixels is null, the block is the caller's
  no_image = 1,    // image is null
  no_pixels = 2,   // the record holds no pixel data, so a second release calls nothing
  no_release = 3,  // release is null: nothing changes, the record keeps its block
};

// Hands the pixel block to `release` and sets pixels to null; the four size
// fields keep their values. From then on the block is the caller's again.
[[nodiscard]] ReleaseStatus bitmap_release(MonoBitmap* image, ReleaseFn release);

// The owner of one MonoBitmap record and of the pixel block in it, with the
// AllocateFn and ReleaseFn that go together for that block. The overloads
// that take a Bitmap (below and beside each function) fill it with blocks
// from its own AllocateFn:
//
//   pixquill::Bitmap image;  // heap_allocate and heap_release
//   const pixquill::ReadStatus status = pixquill::wbmp_read(image, stream);
//
// record() hands the record to a function of the 1.2 calls, with the
// AllocateFn that matches the owner's ReleaseFn:
//
//   const pixquill::ReadStatus status =
//       pixquill::wbmp_read(image.record(), stream, pixquill::heap_allocate);
//
// Whatever block bitmap_create, wbmp_read, wbmp_read_bytes, picture_read or
// picture_read_bytes leaves in the record, whether it answers ok or not
// (truncated leaves one), is the owner's: it goes to the owner's ReleaseFn
// when the owner is destroyed, assigned to, or asked for record() again.
// get() and -> look at and edit the record in between (a block replaced by
// hand must come from the same allocator). A moved-from owner holds no
// block. A null ReleaseFn releases nothing. An owner made with a ReleaseFn
// alone has no AllocateFn (allocator() answers null): an overload then
// allocates nothing and answers as for a null AllocateFn (create_failed,
// no_memory).
class Bitmap {
 public:
  Bitmap() noexcept = default;
  explicit Bitmap(ReleaseFn release) noexcept : release_(release), allocate_(nullptr) {}
  Bitmap(AllocateFn allocate, ReleaseFn release) noexcept
      : release_(release), allocate_(allocate) {}
  Bitmap(Bitmap&& other) noexcept
      : image_(other.image_), release_(other.release_), allocate_(other.allocate_) {
    other.image_ = MonoBitmap{};
  }
  Bitmap& operator=(Bitmap&& other) noexcept {
    if (this != &other) {
      clear();
      image_ = other.image_;
      release_ = other.release_;
      allocate_ = other.allocate_;
      other.image_ = MonoBitmap{};
    }
    return *this;
  }
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  ~Bitmap() { clear(); }

  MonoBitmap* get() noexcept { return &image_; }
  const MonoBitmap* get() const noexcept { return &image_; }
  MonoBitmap* operator->() noexcept { return &image_; }
  const MonoBitmap* operator->() const noexcept { return &image_; }

  // Releases the block held, sets every field to 0 (pixels null) and
  // answers the record, for one function to fill.
  MonoBitmap* record() noexcept {
    clear();
    return &image_;
  }

  // The AllocateFn the overloads fill the record with (null for an owner
  // made with a ReleaseFn alone).
  AllocateFn allocator() const noexcept { return allocate_; }

 private:
  void clear() noexcept {
    // no_pixels for an empty record, no_release for a null ReleaseFn: both
    // leave nothing to do.
    static_cast<void>(bitmap_release(&image_, release_));
    image_ = MonoBitmap{};
  }

  MonoBitmap image_{};
  ReleaseFn release_ = heap_release;
  AllocateFn allocate_ = heap_allocate;
};

// bitmap_create and bitmap_get_pixel on an owner: the block it held is
// released first, the new one comes from image.allocator().
[[nodiscard]] inline CreateStatus bitmap_create(Bitmap& image, std::int32_t width,
                                                std::int32_t height) {
  const AllocateFn allocate = image.allocator();
  return bitmap_create(image.record(), width, height, allocate);
}
inline int bitmap_get_pixel(const Bitmap& image, std::int32_t x, std::int32_t y) {
  return bitmap_get_pixel(image.get(), x, y);
}

// What bitmap_set_pixel answers. Nothing changes unless it is ok.
enum class SetPixelStatus : int {
  ok = 0,         // written
  no_image = 1,   // image is null
  no_pixels = 2,  // the record holds no pixel data
  outside = 3,    // x < 0, x >= width, y < 0 or y >= height
};

// Sets pixel (x, y) when value is non-zero, clears it when value is 0; no
// other bit of the pixel block changes, padding bits included.
[[nodiscard]] SetPixelStatus bitmap_set_pixel(MonoBitmap* image, std::int32_t x, std::int32_t y,
                                              int value);
[[nodiscard]] inline SetPixelStatus bitmap_set_pixel(Bitmap& image, std::int32_t x,
                                                     std::int32_t y, int value) {
  return bitmap_set_pixel(image.get(), x, y, value);
}

// What bitmap_invert answers. Nothing changes unless it is ok.
enum class InvertStatus : int {
  ok = 0,         // every pixel turned over
  no_image = 1,   // image is null
  no_pixels = 2,  // the record holds no pixel data
  // width or height is not positive, or bytes_per_row is not
  // (width + 7) / 8, or byte_count is not bytes_per_row x height
  bad_sizes = 3,
};

// Turns every pixel over, set to clear and clear to set (white to black and
// black to white), in place. The padding bits of each row's last byte keep
// their values, so the WBMP written after it differs from the one before
// in the pixels alone.
[[nodiscard]] InvertStatus bitmap_invert(MonoBitmap* image);
[[nodiscard]] inline InvertStatus bitmap_invert(Bitmap& image) {
  return bitmap_invert(image.get());
}

// Reads one multi-byte integer from `stream`. At end of stream it answers
// the value gathered so far (0 when no byte was left). Only the low 32 bits
// of a longer integer are kept, taken as a signed number.
std::int32_t mbint_read(std::FILE* stream);

// What wbmp_read and wbmp_read_bytes answer.
enum class ReadStatus : int {
  ok = 0,                // loaded
  bad_type = 1,          // the first byte is not 0 (no byte at all included, and a null source)
  bad_fixed_header = 2,  // the second byte is not 0
  bad_size = 3,          // width or height lies outside 1 to max_side
  // bitmap_create failed: image is null, there is no memory, or the sides
  // make more than INT32_MAX bytes (possible only with a max_side above
  // 131,071)
  create_failed = 4,
  // fewer pixel bytes than byte_count could be read: the record keeps its
  // partly filled pixel block, which the caller must give back (a Bitmap
  // does)
  truncated = 5,
};

// Loads a WBMP type 0 image from `stream`, open for binary reading at the
// first byte of the WBMP data, into `image` (whose former contents are
// ignored), taking the pixel block from `allocate`. Images wider or higher
// than `max_side` are refused before anything is allocated.
// The stream stays the caller's: it is neither closed nor rewound, and on
// success it stands right after the pixel data.
[[nodiscard]] ReadStatus wbmp_read(MonoBitmap* image, std::FILE* stream, AllocateFn allocate,
                                   std::int32_t max_side = WBMP_MAX_SIDE);
// The same into an owner: the block it held is released first, the new one
// comes from image.allocator() and is the owner's whatever the answer.
[[nodiscard]] inline ReadStatus wbmp_read(Bitmap& image, std::FILE* stream,
                                          std::int32_t max_side = WBMP_MAX_SIDE) {
  const AllocateFn allocate = image.allocator();
  return wbmp_read(image.record(), stream, allocate, max_side);
}

// The same from the `size` bytes at `data` (null with a size of 0 is an
// empty source); bytes after the pixel data are ignored. The bytes stay the
// caller's and are only read.
[[nodiscard]] ReadStatus wbmp_read_bytes(MonoBitmap* image, const std::uint8_t* data,
                                         std::size_t size, AllocateFn allocate,
                                         std::int32_t max_side = WBMP_MAX_SIDE);
[[nodiscard]] inline ReadStatus wbmp_read_bytes(Bitmap& image, const std::uint8_t* data,
                                                std::size_t size,
                                                std::int32_t max_side = WBMP_MAX_SIDE) {
  const AllocateFn allocate = image.allocator();
  return wbmp_read_bytes(image.record(), data, size, allocate, max_side);
}

// The sides of a WBMP from its header alone: the type and fixed header
// bytes and the two multi-byte integers, checked as wbmp_read checks them,
// with no pixel byte read and nothing allocated. Answers ok when wbmp_read
// with the same max_side would go on to allocate the pixel block (a file
// whose pixel data is cut short included), else bad_type, bad_fixed_header
// or bad_size, the first check that failed; create_failed only for a null
// `sides`. `sides` holds the width and height as read on ok and on
// bad_size (0 for a side the source ended before, and a side beyond
// max_side as it stands, so that a caller can say how large), else 0 x 0.
// The stream stays the caller's and stands right after the header, or where
// the refused byte was read; the bytes stay the caller's and are only read.
[[nodiscard]] ReadStatus wbmp_read_sides(Sides* sides, std::FILE* stream,
                                         std::int32_t max_side = WBMP_MAX_SIDE);
[[nodiscard]] ReadStatus wbmp_read_sides_bytes(Sides* sides, const std::uint8_t* data,
                                               std::size_t size,
                                               std::int32_t max_side = WBMP_MAX_SIDE);

// Writes `value` to `stream` as a multi-byte integer with no leading zero
// group: 0 -> 00, 127 -> 7F, 128 -> 81 00, 1000 -> 87 68, INT32_MAX ->
// 87 FF FF FF 7F. A value of 127 or less, negative ones included, is the
// single byte value & 0x7F (-1 -> 7F, INT32_MIN -> 00): there is no
// encoding of negative numbers, and this keeps a byte count of one.
// Answers what std::fputc answered for the last byte: that byte, or EOF
// when the stream failed it (bytes before it may have failed too; the
// stream's error indicator tells).
int mbint_write(std::FILE* stream, std::int32_t value);

// What wbmp_write and wbmp_write_bytes answer. Nothing is written unless
// the status is ok or stream_failed.
enum class WriteStatus : int {
  ok = 0,         // written (and a stream flushed)
  no_image = 1,   // image is null
  no_pixels = 2,  // the record holds no pixel data
  no_stream = 3,  // the stream, or the buffer, is null
  // the stream's error indicator is set after the pixel data was written
  // and flushed (a full disk, a closed pipe, an error left from before)
  stream_failed = 4,
  too_small = 5,  // the buffer holds fewer than wbmp_size(image) bytes
  // width or height is not positive, or bytes_per_row is not
  // (width + 7) / 8, or byte_count is not bytes_per_row x height: the
  // record would make a file whose sides do not match its pixel data.
  // Checked right after no_stream, before anything is written (a record
  // this refuses has a wbmp_size of 0, so it is never too_small either).
  bad_sizes = 6,
};

// Stores `image` on `stream`, open for binary writing, as WBMP type 0: the
// bytes 00 00, the width and height as multi-byte integers, then all
// byte_count pixel bytes, padding bits included. The record is not changed
// and the stream stays the caller's (neither opened nor closed); it is
// flushed at the end so that a failed write shows.
[[nodiscard]] WriteStatus wbmp_write(const MonoBitmap* image, std::FILE* stream);
[[nodiscard]] inline WriteStatus wbmp_write(const Bitmap& image, std::FILE* stream) {
  return wbmp_write(image.get(), stream);
}

// The number of bytes wbmp_write writes for `image` (a 9 x 2 image: 8), or
// 0 where it would refuse the image (null, no pixel data, bad_sizes).
std::size_t wbmp_size(const MonoBitmap* image);
inline std::size_t wbmp_size(const Bitmap& image) { return wbmp_size(image.get()); }

// Stores the same bytes as wbmp_write in the first wbmp_size(image) bytes
// at `out`, which the caller owns, and touches no byte of it unless the
// status is ok. `capacity` is the room at `out`.
[[nodiscard]] WriteStatus wbmp_write_bytes(const MonoBitmap* image, std::uint8_t* out,
                                           std::size_t capacity);
[[nodiscard]] inline WriteStatus wbmp_write_bytes(const Bitmap& image, std::uint8_t* out,
                                                  std::size_t capacity) {
  return wbmp_write_bytes(image.get(), out, capacity);
}

// The words for a status, to show a person: a short lowercase phrase, never
// null, different for each value of its enumeration, and "unknown status"
// for a number that is none of them. Static text, never to be freed.
// <pixquill/picture.h> adds the one for PictureStatus.
const char* status_words(CreateStatus status);
const char* status_words(ReleaseStatus status);
const char* status_words(SetPixelStatus status);
const char* status_words(InvertStatus status);
const char* status_words(ReadStatus status);
const char* status_words(WriteStatus status);

}  // namespace pixquill

#endif  // PIXQUILL_IMAGE_H
