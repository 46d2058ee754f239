// GIF through giflib's record reader (DGifGetRecordType, DGifGetLine),
// frame by frame. Two readers share the walk (GifReader):
//
// make_gif_decoder streams the first frame row by row, composed on its
// canvas as Pillow shows it (Image.open(f).convert('RGBA'), frame 0):
//   canvas     the logical screen, grown to hold the frame where the frame
//              reaches beyond it
//   outside    the frame's transparent index where its graphic control
//              extension names one, else index 0
//   colours    the frame's own colour table, else the global one; an index
//              beyond the table (or any index without one) is the grey
//              (i, i, i) of Pillow's initial palette
//   alpha      0 for the transparent index, 255 otherwise (RGBA rows only
//              when the frame has a transparent index, RGB rows otherwise)
// An interlaced frame is read whole first (its indices, within the
// budget).
//
// make_gif_frames (decode_gif.h) composes every frame on a canvas held
// whole, as Pillow's ImageSequence does (its "RGB after the first frame"):
//   - a frame's disposal method comes from its graphic control extension,
//     or stays the last one given when the extension leaves it unspecified
//   - before a frame is drawn, the previous frame's disposal is applied to
//     that frame's rectangle: 2 fills it with the previous frame's
//     transparent index (alpha 0) or, without one, the screen's background
//     index, 3 puts back what the rectangle held before that frame
//   - a later frame is pasted over the canvas, its transparent pixels
//     leaving the canvas as it was
//   - the canvas is RGBA when the first frame has a transparent index,
//     else RGB (alpha 255 throughout)
// A frame's data that stops before its last pixel is refused, as Pillow
// refuses it ("image file is truncated"); so is a file that ends before a
// frame does. A file that ends between frames ends the sequence, as
// Pillow's reader finds no further frame there.
//
// giflib allocates with malloc: its state (the LZW tables) and colour maps
// are charged to the WorkHeap.
#include "decode_gif.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <gif_lib.h>

#include "internal.h"

namespace pixquill::convert_internal {
namespace {

// giflib's own blocks: the file record, its private state (LZW tables of
// 4096 entries) and up to two colour maps.
constexpr std::size_t LIBRARY_OWN = 32768;

int read_gif(GifFileType* gif, GifByteType* out, int n) {
  if (n <= 0) return 0;
  return static_cast<int>(static_cast<Input*>(gif->UserData)->read(out, static_cast<std::size_t>(n)));
}

// What the records before a frame's pixels say of it.
struct Frame {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool interlaced = false;
  int transparent = -1;  // the index, or -1
  int disposal = 0;      // the method its extension gives, 0 when none or unspecified
  std::int32_t duration_ms = -1;
  std::uint8_t colours[256][4] = {};  // RGB of each index (the rule above), alpha 0 for the transparent one
};

// giflib's file, walked frame by frame.
class GifReader {
 public:
  GifReader(Input& input, WorkHeap& heap) : input_(input), heap_(heap) {}
  ~GifReader() {
    if (gif_ != nullptr) {
      int error = 0;
      static_cast<void>(DGifCloseFile(gif_, &error));
    }
    if (charged_) heap_.refund(LIBRARY_OWN);
  }
  GifReader(const GifReader&) = delete;
  GifReader& operator=(const GifReader&) = delete;

  ConvertStatus open() {
    if (!heap_.charge(LIBRARY_OWN)) return ConvertStatus::over_budget;
    charged_ = true;
    int error = 0;
    gif_ = DGifOpen(&input_, read_gif, &error);
    return gif_ == nullptr ? fault(error) : ConvertStatus::ok;
  }

  // Opens the file and walks to the first frame: the canvas is the screen,
  // grown to hold that frame.
  ConvertStatus first(Frame* frame, std::int32_t* width, std::int32_t* height) {
    ConvertStatus status = open();
    bool none = false;
    if (status == ConvertStatus::ok) status = next(frame, false, &none);
    if (status != ConvertStatus::ok) return status;
    *width = std::max<std::int32_t>(gif_->SWidth, frame->left + frame->width);
    *height = std::max<std::int32_t>(gif_->SHeight, frame->top + frame->height);
    if (none || *width == 0 || *height == 0) {
      detail_ = none ? "no image" : "zero sides";
      return ConvertStatus::corrupt;
    }
    return ConvertStatus::ok;
  }

  // Pillow's info['background']: the screen's, kept only with a global table.
  int background() const { return gif_->SColorMap != nullptr ? gif_->SBackGroundColor & 0xFF : 0; }

  // Walks the records up to the next frame's pixels. *none is true when
  // the trailer comes first, or (`end_allowed`) the file ends between
  // frames.
  ConvertStatus next(Frame* frame, bool end_allowed, bool* none) {
    *none = false;
    const int disposal = frame->disposal;
    *frame = Frame{};
    frame->disposal = disposal;
    for (;;) {
      GifRecordType record = UNDEFINED_RECORD_TYPE;
      if (DGifGetRecordType(gif_, &record) == GIF_ERROR) return ended(end_allowed, none);
      if (record == TERMINATE_RECORD_TYPE) {
        *none = true;
        return ConvertStatus::ok;
      }
      if (record == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) return ended(end_allowed, none);
        // A graphic control block: size 4, flags (disposal in bits 2-4,
        // transparency in bit 0), delay in hundredths (2, little-endian),
        // the transparent index. Pillow keeps a disposal of 0 unchanged.
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
          if ((block[1] & 1) != 0) frame->transparent = block[4];
          if ((block[1] & 0x1C) != 0) frame->disposal = (block[1] & 0x1C) >> 2;
          frame->duration_ms = (block[2] | block[3] << 8) * 10;
        }
        while (block != nullptr) {
          if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) return ended(end_allowed, none);
        }
        continue;
      }
      if (record != IMAGE_DESC_RECORD_TYPE) continue;
      if (DGifGetImageDesc(gif_) == GIF_ERROR) return fault(gif_->Error);
      // giflib keeps a record of every frame for its whole-file reader:
      // dropped at once, so that frames cost nothing once read.
      GifFreeSavedImages(gif_);
      gif_->ImageCount = 0;
      frame->left = gif_->Image.Left;
      frame->top = gif_->Image.Top;
      frame->width = gif_->Image.Width;
      frame->height = gif_->Image.Height;
      frame->interlaced = gif_->Image.Interlace;
      const ColorMapObject* map = gif_->Image.ColorMap != nullptr ? gif_->Image.ColorMap : gif_->SColorMap;
      const int listed = map == nullptr ? 0 : std::clamp(map->ColorCount, 0, 256);
      for (int i = 0; i < 256; ++i) {
        const auto grey = static_cast<std::uint8_t>(i);
        frame->colours[i][0] = i < listed ? map->Colors[i].Red : grey;
        frame->colours[i][1] = i < listed ? map->Colors[i].Green : grey;
        frame->colours[i][2] = i < listed ? map->Colors[i].Blue : grey;
        frame->colours[i][3] = i == frame->transparent ? 0 : 255;
      }
      return ConvertStatus::ok;
    }
  }

  // The frame's next line of `width` indices into `at`.
  ConvertStatus line(std::uint8_t* at, std::int32_t width) {
    return DGifGetLine(gif_, at, width) == GIF_ERROR ? fault(gif_->Error) : ConvertStatus::ok;
  }

  // The frame's lines, top first, into `indices` (width x height); an
  // interlaced frame's come in four passes: every 8th from 0, every 8th
  // from 4, every 4th from 2, every 2nd from 1.
  ConvertStatus whole(const Frame& frame, std::uint8_t* indices) {
    const auto w = static_cast<std::size_t>(frame.width);
    if (w == 0) return ConvertStatus::ok;
    static constexpr std::int32_t PASSES[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    static constexpr std::int32_t IN_ORDER[1][2] = {{0, 1}};
    const auto run = [&](const auto& passes) {
      for (const auto& pass : passes) {
        for (std::int32_t y = pass[0]; y < frame.height; y += pass[1]) {
          const ConvertStatus status = line(indices + static_cast<std::size_t>(y) * w, frame.width);
          if (status != ConvertStatus::ok) return status;
        }
      }
      return ConvertStatus::ok;
    };
    return frame.interlaced ? run(PASSES) : run(IN_ORDER);
  }

  // Passes over the code blocks of a frame no line was read of (one of
  // zero sides); a frame's last line passes over its own.
  void skip_code() {
    int code_size = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif_, &code_size, &block) == GIF_ERROR) return;
    while (block != nullptr && DGifGetCodeNext(gif_, &block) != GIF_ERROR) {
    }
  }

  const char* detail() const { return detail_; }

 private:
  // A walk that fails: the end of the sequence where the file ends
  // between frames and that is allowed, else the fault.
  ConvertStatus ended(bool end_allowed, bool* none) {
    if (end_allowed && gif_->Error == D_GIF_ERR_READ_FAILED && !input_.failed() && input_.at_end()) {
      *none = true;
      return ConvertStatus::ok;
    }
    return fault(gif_->Error);
  }

  // giflib's error as a status and static words.
  ConvertStatus fault(int error) {
    if (input_.failed()) return ConvertStatus::read_failed;
    if (input_.over_limit()) return ConvertStatus::source_too_long;
    switch (error) {
      case D_GIF_ERR_NOT_ENOUGH_MEM:
        return ConvertStatus::no_memory;
      case D_GIF_ERR_READ_FAILED:
      case D_GIF_ERR_NO_SCRN_DSCR:
      case D_GIF_ERR_NO_IMAG_DSCR:
        if (input_.at_end()) {
          detail_ = "premature end of data";
          return ConvertStatus::truncated;
        }
        detail_ = "bad data";
        return ConvertStatus::corrupt;
      default:
        break;
    }
    static constexpr struct {
      int error;
      const char* words;
    } CORRUPT[] = {
        {D_GIF_ERR_NOT_GIF_FILE, "no GIF signature"},
        {D_GIF_ERR_WRONG_RECORD, "unknown block"},
        {D_GIF_ERR_NO_COLOR_MAP, "bad colour table"},
        {D_GIF_ERR_DATA_TOO_BIG, "a frame of more pixels than its sides hold"},
        {D_GIF_ERR_IMAGE_DEFECT, "bad LZW codes"},
        {D_GIF_ERR_EOF_TOO_SOON, "frame data ends before its last pixel"},
    };
    detail_ = "bad data";
    for (const auto& c : CORRUPT) {
      if (c.error == error) detail_ = c.words;
    }
    return ConvertStatus::corrupt;
  }

  Input& input_;
  WorkHeap& heap_;
  GifFileType* gif_ = nullptr;
  bool charged_ = false;
  const char* detail_ = "";
};

ConvertStatus heap_fault(const WorkHeap& heap) {
  return heap.over_budget() ? ConvertStatus::over_budget : ConvertStatus::no_memory;
}

// The first frame, row by row.
class GifDecoder final : public Decoder {
 public:
  GifDecoder(Input& input, WorkHeap& heap) : input_(input), heap_(heap), reader_(input, heap) {}
  ~GifDecoder() override {
    heap_.give(line_);
    heap_.give(frame_pixels_);
  }

  ConvertStatus open(SourceInfo* info) override {
    const ConvertStatus status = reader_.first(&frame_, &width_, &height_);
    if (status != ConvertStatus::ok) return fault(status);
    channels_ = frame_.transparent >= 0 ? 4 : 3;
    fill_ = static_cast<std::uint8_t>(frame_.transparent >= 0 ? frame_.transparent : 0);
    info->width = width_;
    info->height = height_;
    info->channels = channels_;
    info->orientation = 1;
    return ConvertStatus::ok;
  }

  ConvertStatus row(std::uint8_t* out) override {
    if (line_ == nullptr) {
      line_ = static_cast<std::uint8_t*>(heap_.take(static_cast<std::size_t>(width_)));
      if (line_ == nullptr) return heap_fault(heap_);
      if (frame_.interlaced) {
        const std::size_t size = static_cast<std::size_t>(frame_.width) * static_cast<std::size_t>(frame_.height);
        frame_pixels_ = static_cast<std::uint8_t*>(heap_.take(size));
        if (frame_pixels_ == nullptr) return heap_fault(heap_);
        const ConvertStatus status = reader_.whole(frame_, frame_pixels_);
        if (status != ConvertStatus::ok) return fault(status);
      }
    }
    std::memset(line_, fill_, static_cast<std::size_t>(width_));
    const std::int32_t y = next_++;
    if (y >= frame_.top && y < frame_.top + frame_.height && frame_.width > 0) {
      std::uint8_t* at = line_ + frame_.left;
      if (frame_.interlaced) {
        std::memcpy(at, frame_pixels_ + static_cast<std::size_t>(y - frame_.top) * static_cast<std::size_t>(frame_.width),
                    static_cast<std::size_t>(frame_.width));
      } else {
        const ConvertStatus status = reader_.line(at, frame_.width);
        if (status != ConvertStatus::ok) return fault(status);
      }
    }
    const auto c = static_cast<std::size_t>(channels_);
    for (std::int32_t x = 0; x < width_; ++x, out += c) {
      const std::uint8_t* colour = frame_.colours[line_[x]];
      out[0] = colour[0];
      out[1] = colour[1];
      out[2] = colour[2];
      if (c == 4) out[3] = colour[3];
    }
    return ConvertStatus::ok;
  }

  // The first frame is all a picture needs; a stream that holds more than
  // its limit is refused all the same.
  ConvertStatus finish() override {
    return input_.over_limit() ? ConvertStatus::source_too_long : ConvertStatus::ok;
  }

  ConvertStatus count(std::int32_t* frames) override {
    if (frame_.width == 0 || frame_.height == 0) reader_.skip_code();
    std::int32_t more = 0;
    const ConvertStatus status = count_gif_frames(input_, &more);
    if (status == ConvertStatus::ok) *frames = 1 + more;
    return status;
  }

 private:
  ConvertStatus fault(ConvertStatus status) {
    detail_ = reader_.detail();
    return status;
  }

  Input& input_;
  WorkHeap& heap_;
  GifReader reader_;
  Frame frame_;
  std::uint8_t* line_ = nullptr;          // a canvas row of indices
  std::uint8_t* frame_pixels_ = nullptr;  // an interlaced frame's indices
  std::int32_t width_ = 0;                // the canvas
  std::int32_t height_ = 0;
  std::int32_t next_ = 0;  // the next row
  int channels_ = 0;
  std::uint8_t fill_ = 0;  // the canvas's index
};

// Every frame on a canvas held whole (the rules at the top).
class GifSequence final : public GifFrames {
 public:
  GifSequence(Input& input, WorkHeap& heap) : heap_(heap), reader_(input, heap) {}
  ~GifSequence() override {
    heap_.give(canvas_);
    heap_.give(saved_);
  }

  ConvertStatus open(std::int32_t* width, std::int32_t* height) override {
    const ConvertStatus status = reader_.first(&frame_, &width_, &height_);
    if (status != ConvertStatus::ok) return fault(status);
    canvas_ = static_cast<std::uint8_t*>(heap_.take(pixels(width_, height_) * 4));
    if (canvas_ == nullptr) return heap_fault(heap_);
    rgba_ = frame_.transparent >= 0;
    *width = width_;
    *height = height_;
    return ConvertStatus::ok;
  }

  ConvertStatus next(bool* done, std::int32_t* duration_ms) override {
    *done = false;
    if (count_ > 0) {
      bool none = false;
      const ConvertStatus status = reader_.next(&frame_, true, &none);
      if (status != ConvertStatus::ok) return fault(status);
      if (none) {
        *done = true;
        return ConvertStatus::ok;
      }
      dispose();
    }
    ConvertStatus status = plan_disposal();
    if (status == ConvertStatus::ok) status = draw();
    if (status != ConvertStatus::ok) return status;
    ++count_;
    *duration_ms = frame_.duration_ms;
    return ConvertStatus::ok;
  }

  const std::uint8_t* canvas() const override { return canvas_; }
  const char* detail() const override { return detail_; }

 private:
  static std::size_t pixels(std::int32_t w, std::int32_t h) {
    return static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  }

  ConvertStatus fault(ConvertStatus status) {
    detail_ = reader_.detail();
    return status;
  }

  // The frame's rectangle within the canvas.
  void clipped(std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1) const {
    *x0 = std::min(frame_.left, width_);
    *y0 = std::min(frame_.top, height_);
    *x1 = std::min(frame_.left + frame_.width, width_);
    *y1 = std::min(frame_.top + frame_.height, height_);
  }

  std::uint8_t* at(std::int32_t x, std::int32_t y) const {
    return canvas_ + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 4;
  }

  // Pillow works out what a frame's disposal leaves when it reads the
  // frame's records, before drawing it: a colour (method 2), the
  // rectangle's pixels as they are (3), or nothing.
  ConvertStatus plan_disposal() {
    clipped(&dispose_x0_, &dispose_y0_, &dispose_x1_, &dispose_y1_);
    dispose_kind_ = 0;
    heap_.give(saved_);
    saved_ = nullptr;
    if (frame_.disposal == 2) {
      dispose_kind_ = 2;
      if (count_ == 0) {
        // The first frame's canvas is still indices: its transparent
        // index, else the background index, through its colours.
        const int index = frame_.transparent >= 0 ? frame_.transparent : reader_.background();
        std::memcpy(fill_, frame_.colours[index], 4);
      } else if (frame_.transparent >= 0) {
        std::memcpy(fill_, frame_.colours[frame_.transparent], 3);
        fill_[3] = 0;
      } else {
        std::memcpy(fill_, frame_.colours[reader_.background()], 3);
        fill_[3] = 255;
      }
      if (!rgba_) fill_[3] = 255;
    } else if (frame_.disposal == 3) {
      if (count_ == 0) {
        // Before the first frame there is no picture to go back to: its
        // transparent index where it has one, else nothing.
        if (frame_.transparent >= 0) {
          dispose_kind_ = 2;
          std::memcpy(fill_, frame_.colours[frame_.transparent], 4);
          if (!rgba_) fill_[3] = 255;
        }
        return ConvertStatus::ok;
      }
      dispose_kind_ = 3;
      const std::size_t row = static_cast<std::size_t>(dispose_x1_ - dispose_x0_) * 4;
      saved_ = static_cast<std::uint8_t*>(heap_.take(std::max<std::size_t>(row * static_cast<std::size_t>(dispose_y1_ - dispose_y0_), 1)));
      if (saved_ == nullptr) return heap_fault(heap_);
      for (std::int32_t y = dispose_y0_; y < dispose_y1_; ++y) {
        std::memcpy(saved_ + row * static_cast<std::size_t>(y - dispose_y0_), at(dispose_x0_, y), row);
      }
    }
    return ConvertStatus::ok;
  }

  // The previous frame's disposal, on its rectangle.
  void dispose() {
    const std::size_t row = static_cast<std::size_t>(dispose_x1_ - dispose_x0_) * 4;
    for (std::int32_t y = dispose_y0_; y < dispose_y1_ && dispose_kind_ != 0; ++y) {
      if (dispose_kind_ == 3) {
        std::memcpy(at(dispose_x0_, y), saved_ + row * static_cast<std::size_t>(y - dispose_y0_), row);
        continue;
      }
      for (std::int32_t x = dispose_x0_; x < dispose_x1_; ++x) std::memcpy(at(x, y), fill_, 4);
    }
  }

  // The frame's pixels: the first frame drawn as it is (its canvas filled
  // first), a later one pasted over the canvas.
  ConvertStatus draw() {
    const std::size_t size = pixels(frame_.width, frame_.height);
    auto* indices = static_cast<std::uint8_t*>(heap_.take(std::max<std::size_t>(size, 1)));
    if (indices == nullptr) return heap_fault(heap_);
    const ConvertStatus status = reader_.whole(frame_, indices);
    if (status != ConvertStatus::ok) {
      heap_.give(indices);
      return fault(status);
    }
    const auto colour_of = [&](int index, std::uint8_t* to) {
      std::memcpy(to, frame_.colours[index], 4);
      if (!rgba_) to[3] = 255;
    };
    if (count_ == 0) {
      std::uint8_t outside[4];
      colour_of(frame_.transparent >= 0 ? frame_.transparent : 0, outside);
      for (std::size_t i = 0; i < pixels(width_, height_); ++i) std::memcpy(canvas_ + 4 * i, outside, 4);
    }
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    clipped(&x0, &y0, &x1, &y1);
    for (std::int32_t y = y0; y < y1; ++y) {
      const std::uint8_t* from = indices + static_cast<std::size_t>(y - frame_.top) * static_cast<std::size_t>(frame_.width);
      for (std::int32_t x = x0; x < x1; ++x) {
        const int index = from[x - frame_.left];
        if (count_ > 0 && index == frame_.transparent) continue;
        colour_of(index, at(x, y));
        if (count_ > 0) at(x, y)[3] = 255;
      }
    }
    heap_.give(indices);
    return ConvertStatus::ok;
  }

  WorkHeap& heap_;
  GifReader reader_;
  Frame frame_;
  std::uint8_t* canvas_ = nullptr;  // width_ x height_ RGBA
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  bool rgba_ = false;  // the first frame has a transparent index
  int count_ = 0;      // frames composed so far
  // What the last frame's disposal leaves on its rectangle: 0 nothing, 2
  // fill_, 3 saved_.
  int dispose_kind_ = 0;
  std::int32_t dispose_x0_ = 0, dispose_y0_ = 0, dispose_x1_ = 0, dispose_y1_ = 0;
  std::uint8_t fill_[4] = {};
  std::uint8_t* saved_ = nullptr;
  const char* detail_ = "";
};

}  // namespace

// The walk of Pillow's n_frames, which reads each frame's records and
// passes over its code blocks, one byte at a time between blocks:
//   0x21 label {size bytes}... 0    an extension, passed over
//   0x2C left top width height flags [table of 3 << ((flags & 7) + 1)]
//        code_size {size bytes}... 0 a frame, counted once its descriptor
//                                    and code size are there
//   0x3B                             the end, as is the file's end
//   any other byte                   passed over, as Pillow does
// The file's end anywhere ends the count.
ConvertStatus count_gif_frames(Input& input, std::int32_t* count) {
  std::int32_t found = 0;
  const auto sub_blocks = [&input] {
    for (std::uint8_t n = 0;;) {
      if (input.read(&n, 1) != 1) return false;
      if (n == 0) return true;
      if (input.skip(n) != n) return false;
    }
  };
  for (std::uint8_t c = 0; input.read(&c, 1) == 1 && c != 0x3B;) {
    if (c == 0x21) {
      std::uint8_t label = 0;
      if (input.read(&label, 1) != 1 || !sub_blocks()) break;
    } else if (c == 0x2C) {
      std::uint8_t descriptor[9];
      if (input.read(descriptor, 9) != 9) break;
      const std::size_t table = (descriptor[8] & 0x80) != 0 ? std::size_t{3} << ((descriptor[8] & 7) + 1) : 0;
      std::uint8_t code_size = 0;
      if (input.skip(table) != table || input.read(&code_size, 1) != 1) break;
      if (found == INT32_MAX - 1) break;
      ++found;
      if (!sub_blocks()) break;
    }
  }
  if (input.failed()) return ConvertStatus::read_failed;
  if (input.over_limit()) return ConvertStatus::source_too_long;
  *count = found;
  return ConvertStatus::ok;
}

Decoder* make_gif_decoder(Input& input, WorkHeap& heap) { return heap.make<GifDecoder>(input, heap); }

GifFrames* make_gif_frames(Input& input, WorkHeap& heap) { return heap.make<GifSequence>(input, heap); }

}  // namespace pixquill::convert_internal
