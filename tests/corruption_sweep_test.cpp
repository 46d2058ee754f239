// Corruption sweep: every single-bit flip and every cut of a few valid WBMP
// files goes through the reader and through the whole command. The reader
// must answer one of its statuses, and the command must either write the
// picture the reader loaded or print the "can't read" message, never crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/run.h"
#include "fuzz/fuzz_support.h"
#include "notice/notice.h"
#include "pixquill/image.h"
#include "pixquill/picture.h"
#include "tests/heap_image.h"
#include "tests/picture_reference.h"
#include "tests/test_support.h"

using pixquill::BIT_MASKS;
using pixquill::bitmap_get_pixel;
using pixquill::bitmap_release;
using pixquill::MonoBitmap;
using pixquill::ReadStatus;
using pixquill::wbmp_read;

namespace {

struct Sample {
  const char* name;
  Bytes wbmp;
  std::size_t header_size;  // bytes before the pixel data; the height is one byte in each
  std::int32_t width;
  std::string picture;
};

std::vector<Sample> samples() {
  Bytes one_row{0x00, 0x00, 0x87, 0x68, 0x01};
  one_row.insert(one_row.end(), 125, 0xF0);
  return {
      // 64 x 32, no padding
      {"quill", bytes_of(read_file(PIXQUILL_SAMPLES "/quill.wbmp")), 4, 64,
       read_file(PIXQUILL_SAMPLES "/quill.txt")},
      // 7 padding bits a row; the last byte's padding is all ones
      {"nine_by_two",
       {0x00, 0x00, 0x09, 0x02, 0xA5, 0x80, 0x3C, 0x7F},
       4,
       9,
       ".#.##.#..\n##....###\n"},
      // the largest width, written in two bytes
      {"thousand_by_one", one_row, 5, 1000, repeat("....####", 125) + "\n"},
  };
}

struct Loaded {
  ReadStatus status;
  std::string picture;  // the record drawn with bitmap_get_pixel, when loaded
};

Loaded load(const Bytes& wbmp) {
  const ByteStream stream(wbmp);
  pixquill::Bitmap image;
  Loaded loaded{wbmp_read(image.record(), stream.file, heap_allocate), {}};
  if (loaded.status == ReadStatus::ok) loaded.picture = drawn(*image.get());
  return loaded;
}

class CorruptionSweep : public InScratchDir {
 protected:
  // Runs the command in-process on `wbmp` and checks its whole outcome
  // against what the reader made of the same bytes.
  void expect_command_agrees(const Bytes& wbmp, const Loaded& loaded, const std::string& what) {
    // Removed rather than replaced: see capture_output.
    for (const char* name : {"in.wbmp", "out.txt", "cv.html"}) fs::remove(name);
    write_file("in.wbmp", wbmp);
    const auto run = capture_output(scratch_.root, [] {
      const char* const argv[] = {"pixquill", "in.wbmp", "out.txt", nullptr};
      return pixquill_run(3, argv);
    });

    EXPECT_EQ(run.out, std::string(BANNER_TEXT) + "\n") << what;
    const bool has_picture = fs::exists("out.txt");
    if (loaded.status == ReadStatus::ok) {
      EXPECT_EQ(run.answer, ExitStatus::done) << what;
      EXPECT_EQ(run.err, "") << what;
      EXPECT_TRUE(has_picture) << what;
      EXPECT_EQ(read_file("out.txt"), loaded.picture) << what;
    } else {
      EXPECT_EQ(run.answer, ExitStatus::failed) << what;
      EXPECT_EQ(run.err, "*** pixQuill ERROR \"can't read \"in.wbmp\"\"\n\n") << what;
      EXPECT_FALSE(has_picture) << what;
    }
  }
};

TEST_F(CorruptionSweep, EveryCut) {
  for (const Sample& sample : samples()) {
    for (std::size_t length = 0; length <= sample.wbmp.size(); ++length) {
      const std::string what = std::string(sample.name) + " cut to " + std::to_string(length);
      const Bytes cut(sample.wbmp.begin(),
                      sample.wbmp.begin() + static_cast<std::ptrdiff_t>(length));
      const Loaded loaded = load(cut);
      // Nothing, the type byte alone, a cut side (the height then reads 0),
      // short pixel data, and the whole file.
      const ReadStatus expected = length == 0                   ? ReadStatus::bad_type
                                  : length == 1                 ? ReadStatus::bad_fixed_header
                                  : length < sample.header_size ? ReadStatus::bad_size
                                  : length < sample.wbmp.size() ? ReadStatus::truncated
                                                                : ReadStatus::ok;
      EXPECT_EQ(loaded.status, expected) << what;
      if (length == sample.wbmp.size()) {
        EXPECT_EQ(loaded.picture, sample.picture);
      }
      expect_command_agrees(cut, loaded, what);
    }
  }
}

TEST_F(CorruptionSweep, EveryBitFlip) {
  for (const Sample& sample : samples()) {
    const auto bytes_per_row = static_cast<std::size_t>((sample.width + 7) / 8);
    for (std::size_t i = 0; i < sample.wbmp.size(); ++i) {
      for (int bit = 0; bit < 8; ++bit) {
        const std::string what =
            std::string(sample.name) + " byte " + std::to_string(i) + " bit " + std::to_string(bit);
        Bytes flipped = sample.wbmp;
        flipped[i] = static_cast<std::uint8_t>(flipped[i] ^ BIT_MASKS[bit]);
        const Loaded loaded = load(flipped);
        if (i == 0) {
          EXPECT_EQ(loaded.status, ReadStatus::bad_type) << what;
        } else if (i == 1) {
          EXPECT_EQ(loaded.status, ReadStatus::bad_fixed_header) << what;
        } else if (i < sample.header_size) {
          // A changed side may still fit the data, or lie out of range, or
          // ask for more pixel data than follows.
          EXPECT_TRUE(loaded.status == ReadStatus::ok || loaded.status == ReadStatus::bad_size ||
                      loaded.status == ReadStatus::truncated)
              << what << ": " << loaded.status;
        } else {
          // One pixel changes, unless the bit is row padding.
          const std::size_t row = (i - sample.header_size) / bytes_per_row;
          const std::size_t column =
              (i - sample.header_size) % bytes_per_row * 8 + static_cast<std::size_t>(bit);
          std::string picture = sample.picture;
          if (column < static_cast<std::size_t>(sample.width)) {
            char& pixel = picture[row * static_cast<std::size_t>(sample.width + 1) + column];
            pixel =
                pixel == pixquill::PICTURE_SET ? pixquill::PICTURE_CLEAR : pixquill::PICTURE_SET;
          }
          EXPECT_EQ(loaded.status, ReadStatus::ok) << what;
          EXPECT_EQ(loaded.picture, picture) << what;
        }
        expect_command_agrees(flipped, loaded, what);
      }
    }
  }
}

// Text pictures: every cut, and every byte replaced by other values, read
// by picture_read and by the plain reading in picture_reference.h. Both must
// agree on the answer and on where the fault is, and an accepted picture
// must hold the pixels of the text. The whole quillpix command runs on many
// of them as well: it writes the WBMP of the picture, or the reference's
// message and no destination.
struct PictureSample {
  const char* name;
  std::string text;
  // Byte values tried at every position: all 256, or the ones that matter
  // to a reader of pictures for a longer text.
  std::vector<int> values;
  // The values whose changes also go through the command (each run writes
  // three files: all 256 values at every position of every sample took
  // 20 s), and whether the cuts do.
  std::vector<int> command_values;
  bool cuts_through_command;
};

std::vector<PictureSample> picture_samples() {
  std::vector<int> all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = i;
  const std::vector<int> telling = {0x00, '\t', '\n', '\r', ' ', '#', '.', 'x', 0x7F, 0xEF};
  return {
      // BOM, CR LF, a last line without its end; 3 wide
      {"bom_crlf", "\xEF\xBB\xBF.#.\r\n#.#\r\n..#", all, all, true},
      // 17 wide: two whole bytes and a tail of one
      {"seventeen_wide", "........#########\n.#.#.#.#.#.#.#.#.\n##..##..##..##..#\n", all, telling,
       true},
      {"quill", read_file(PIXQUILL_SAMPLES "/quill.txt"), telling, {}, false},
  };
}

class PictureSweep : public InScratchDir {
 protected:
  void expect_agreement(const std::string& text, bool through_command, const std::string& what) {
    // In memory: a temporary file per reading made the sweep far slower
    // (doc/performance.md).
    const MemoryStream stream(bytes_of(text));
    pixquill::Bitmap image;
    pixquill::PictureFault fault{};
    const pixquill::PictureStatus status =
        pixquill::picture_read(image.record(), stream.file, heap_allocate, &fault);
    const std::string picture = status == pixquill::PictureStatus::ok ? drawn(*image.get()) : "";
    const ReferenceReading expected = picture_reference(text);
    ASSERT_EQ(status, expected.status) << what;
    if (status == pixquill::PictureStatus::ok) {
      EXPECT_EQ(picture, expected.picture) << what;
    } else {
      EXPECT_EQ(fault.line, expected.fault.line) << what;
      EXPECT_EQ(fault.column, expected.fault.column) << what;
      EXPECT_EQ(fault.width, expected.fault.width) << what;
      EXPECT_EQ(fault.byte, expected.fault.byte) << what;
    }
    if (through_command) expect_command_agrees(text, expected, what);
  }

  void expect_command_agrees(const std::string& text, const ReferenceReading& expected,
                             const std::string& what) {
    // Removed rather than replaced: see capture_output.
    for (const char* name : {"in.txt", "out.wbmp", "cv.html"}) fs::remove(name);
    write_file("in.txt", text);
    const auto run = capture_output(scratch_.root, [] {
      const char* const argv[] = {"quillpix", "in.txt", "out.wbmp", nullptr};
      return quillpix_run(3, argv);
    });
    EXPECT_EQ(run.out, std::string(BANNER_TEXT) + "\n") << what;
    if (expected.status == pixquill::PictureStatus::ok) {
      EXPECT_EQ(run.answer, ExitStatus::done) << what;
      EXPECT_EQ(run.err, "") << what;
      const MemoryStream stream(bytes_of(read_file("out.wbmp")));
      pixquill::Bitmap image;
      EXPECT_EQ(wbmp_read(image.record(), stream.file, heap_allocate), ReadStatus::ok) << what;
      EXPECT_EQ(drawn(*image.get()), expected.picture) << what;
      EXPECT_EQ(std::fgetc(stream.file), EOF) << what;
    } else {
      EXPECT_EQ(run.answer, ExitStatus::failed) << what;
      EXPECT_EQ(run.err, bad_picture_message("in.txt", expected.status, expected.fault)) << what;
      EXPECT_FALSE(fs::exists("out.wbmp")) << what;
    }
  }
};

TEST_F(PictureSweep, EveryCut) {
  for (const PictureSample& sample : picture_samples()) {
    for (std::size_t length = 0; length <= sample.text.size(); ++length) {
      expect_agreement(sample.text.substr(0, length), sample.cuts_through_command,
                       std::string(sample.name) + " cut to " + std::to_string(length));
    }
  }
}

TEST_F(PictureSweep, EveryByteChange) {
  for (const PictureSample& sample : picture_samples()) {
    for (std::size_t i = 0; i < sample.text.size(); ++i) {
      for (const int value : sample.values) {
        std::string changed = sample.text;
        changed[i] = static_cast<char>(value);
        const bool through_command =
            std::find(sample.command_values.begin(), sample.command_values.end(), value) !=
            sample.command_values.end();
        expect_agreement(changed, through_command,
                         std::string(sample.name) + " byte " + std::to_string(i) + " = " +
                             std::to_string(value));
      }
    }
  }
}

}  // namespace
