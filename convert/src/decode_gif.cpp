// GIF through giflib's record reader (DGifGetRecordType, DGifGetLine), one
// row at a time: the first frame composed on its canvas as Pillow shows it
// (Image.open(f).convert('RGBA'), frame 0):
//   canvas     the logical screen, grown to hold the frame where the frame
//              reaches beyond it
//   outside    the frame's transparent index where its graphic control
//              extension names one, else index 0
//   colours    the frame's own colour table, else the global one; an index
//              beyond the table (or any index without one) is the grey
//              (i, i, i) of Pillow's initial palette
//   alpha      0 for the transparent index, 255 otherwise (RGBA rows only
//              when the frame has a transparent index, RGB rows otherwise)
// A frame's data that stops early (its blocks end before its last pixel)
// leaves the rest as the canvas, as Pillow's decoder does; a file that
// ends before the frame does is truncated. An interlaced frame is read
// whole first (its indices, within the budget). The records are walked
// frame by frame, so later frames may follow the same way.
//
// giflib allocates with malloc: its state (the LZW tables) and colour maps
// are charged to the WorkHeap.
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
};

class GifDecoder final : public Decoder {
 public:
  GifDecoder(Input& input, WorkHeap& heap) : input_(input), heap_(heap) {}
  ~GifDecoder() override {
    if (gif_ != nullptr) {
      int error = 0;
      static_cast<void>(DGifCloseFile(gif_, &error));
    }
    if (charged_) heap_.refund(LIBRARY_OWN);
    heap_.give(line_);
    heap_.give(frame_pixels_);
  }

  ConvertStatus open(SourceInfo* info) override {
    if (!heap_.charge(LIBRARY_OWN)) return ConvertStatus::over_budget;
    charged_ = true;
    int error = 0;
    gif_ = DGifOpen(&input_, read_gif, &error);
    if (gif_ == nullptr) return fault(error);
    const ConvertStatus status = next_frame();
    if (status != ConvertStatus::ok) return status;

    // The colours of the frame's table, or the global one.
    const ColorMapObject* map = gif_->Image.ColorMap != nullptr ? gif_->Image.ColorMap : gif_->SColorMap;
    const int listed = map == nullptr ? 0 : std::clamp(map->ColorCount, 0, 256);
    for (int i = 0; i < 256; ++i) {
      const auto grey = static_cast<std::uint8_t>(i);
      colours_[i][0] = i < listed ? map->Colors[i].Red : grey;
      colours_[i][1] = i < listed ? map->Colors[i].Green : grey;
      colours_[i][2] = i < listed ? map->Colors[i].Blue : grey;
      colours_[i][3] = i == frame_.transparent ? 0 : 255;
    }
    channels_ = frame_.transparent >= 0 ? 4 : 3;
    fill_ = static_cast<std::uint8_t>(frame_.transparent >= 0 ? frame_.transparent : 0);
    width_ = std::max<std::int32_t>(gif_->SWidth, frame_.left + frame_.width);
    height_ = std::max<std::int32_t>(gif_->SHeight, frame_.top + frame_.height);
    info->width = width_;
    info->height = height_;
    info->channels = channels_;
    info->orientation = 1;
    return ConvertStatus::ok;
  }

  ConvertStatus row(std::uint8_t* out) override {
    if (line_ == nullptr) {
      line_ = static_cast<std::uint8_t*>(heap_.take(static_cast<std::size_t>(width_)));
      if (line_ == nullptr) return heap_fault();
      if (frame_.interlaced) {
        const ConvertStatus status = read_interlaced();
        if (status != ConvertStatus::ok) return status;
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
        const ConvertStatus status = frame_line(at);
        if (status != ConvertStatus::ok) return status;
      }
    }
    for (std::int32_t x = 0; x < width_; ++x) {
      std::memcpy(out + static_cast<std::size_t>(x) * static_cast<std::size_t>(channels_), colours_[line_[x]],
                  static_cast<std::size_t>(channels_));
    }
    return ConvertStatus::ok;
  }

  // The first frame is all a picture needs; a stream that holds more than
  // its limit is refused all the same.
  ConvertStatus finish() override {
    return input_.over_limit() ? ConvertStatus::source_too_long : ConvertStatus::ok;
  }

 private:
  ConvertStatus heap_fault() const {
    return heap_.over_budget() ? ConvertStatus::over_budget : ConvertStatus::no_memory;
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
      case D_GIF_ERR_NOT_GIF_FILE:
        detail_ = "no GIF signature";
        return ConvertStatus::corrupt;
      case D_GIF_ERR_WRONG_RECORD:
        detail_ = "unknown block";
        return ConvertStatus::corrupt;
      case D_GIF_ERR_NO_COLOR_MAP:
        detail_ = "bad colour table";
        return ConvertStatus::corrupt;
      case D_GIF_ERR_DATA_TOO_BIG:
        detail_ = "a frame of more pixels than its sides hold";
        return ConvertStatus::corrupt;
      case D_GIF_ERR_IMAGE_DEFECT:
        detail_ = "bad LZW codes";
        return ConvertStatus::corrupt;
      default:
        detail_ = "bad data";
        return ConvertStatus::corrupt;
    }
  }

  // Walks the records up to the next frame's pixels: its graphic control
  // extension (the transparent index, as Pillow takes it: any such
  // extension before the frame that flags one) and its descriptor.
  ConvertStatus next_frame() {
    frame_ = Frame{};
    for (;;) {
      GifRecordType record = UNDEFINED_RECORD_TYPE;
      if (DGifGetRecordType(gif_, &record) == GIF_ERROR) return fault(gif_->Error);
      if (record == TERMINATE_RECORD_TYPE) {
        detail_ = "no image";
        return ConvertStatus::corrupt;
      }
      if (record == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) return fault(gif_->Error);
        // A graphic control block: size 4, flags, delay (2), index.
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4 && (block[1] & 1) != 0) {
          frame_.transparent = block[4];
        }
        while (block != nullptr) {
          if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) return fault(gif_->Error);
        }
        continue;
      }
      if (record != IMAGE_DESC_RECORD_TYPE) continue;
      if (DGifGetImageDesc(gif_) == GIF_ERROR) return fault(gif_->Error);
      // giflib keeps a record of every frame for its whole-file reader:
      // dropped at once, so that frames cost nothing once read.
      GifFreeSavedImages(gif_);
      gif_->ImageCount = 0;
      frame_.left = gif_->Image.Left;
      frame_.top = gif_->Image.Top;
      frame_.width = gif_->Image.Width;
      frame_.height = gif_->Image.Height;
      frame_.interlaced = gif_->Image.Interlace;
      return ConvertStatus::ok;
    }
  }

  // The frame's next line into `at` (frame_.width indices). When the
  // frame's blocks have stopped early, the line stays as the canvas.
  ConvertStatus frame_line(std::uint8_t* at) {
    if (data_ended_) return ConvertStatus::ok;
    if (DGifGetLine(gif_, at, frame_.width) == GIF_ERROR) {
      if (gif_->Error != D_GIF_ERR_EOF_TOO_SOON) return fault(gif_->Error);
      data_ended_ = true;
    }
    return ConvertStatus::ok;
  }

  // An interlaced frame's lines come in four passes: every 8th from 0,
  // every 8th from 4, every 4th from 2, every 2nd from 1.
  ConvertStatus read_interlaced() {
    const std::size_t w = static_cast<std::size_t>(frame_.width);
    frame_pixels_ = static_cast<std::uint8_t*>(heap_.take(w * static_cast<std::size_t>(frame_.height)));
    if (frame_pixels_ == nullptr) return heap_fault();
    std::memset(frame_pixels_, fill_, w * static_cast<std::size_t>(frame_.height));
    static constexpr std::int32_t PASSES[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    for (const auto& pass : PASSES) {
      for (std::int32_t y = pass[0]; y < frame_.height && w > 0; y += pass[1]) {
        const ConvertStatus status = frame_line(frame_pixels_ + static_cast<std::size_t>(y) * w);
        if (status != ConvertStatus::ok) return status;
      }
    }
    return ConvertStatus::ok;
  }

  Input& input_;
  WorkHeap& heap_;
  GifFileType* gif_ = nullptr;
  Frame frame_;
  std::uint8_t colours_[256][4] = {};
  std::uint8_t* line_ = nullptr;          // a canvas row of indices
  std::uint8_t* frame_pixels_ = nullptr;  // an interlaced frame's indices
  std::int32_t width_ = 0;                // the canvas
  std::int32_t height_ = 0;
  std::int32_t next_ = 0;  // the next row
  int channels_ = 0;
  std::uint8_t fill_ = 0;  // the canvas's index
  bool charged_ = false;
  bool data_ended_ = false;
};

}  // namespace

Decoder* make_gif_decoder(Input& input, WorkHeap& heap) { return heap.make<GifDecoder>(input, heap); }

}  // namespace pixquill::convert_internal
