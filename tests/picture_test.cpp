// Reading text pictures: what is accepted and the bytes it packs into, the
// whole message for each kind of malformed picture, and round trips through
// render_text_picture for many sizes.
#include "pixquill/picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/heap_image.h"
#include "tests/picture_reference.h"
#include "tests/test_support.h"

using pixquill::bitmap_release;
using pixquill::MonoBitmap;

namespace {

struct Read {
  pixquill::PictureStatus status;
  pixquill::PictureFault fault;
  std::int32_t width, height;
  Bytes pixels;  // byte_count bytes on status 0
};

Read read_from(MonoBitmap& image, pixquill::PictureStatus status,
               const pixquill::PictureFault& fault) {
  Read read{status, fault, 0, 0, {}};
  if (read.status == pixquill::PictureStatus::ok) {
    read.width = image.width;
    read.height = image.height;
    EXPECT_EQ(image.bytes_per_row, (image.width + 7) / 8);
    EXPECT_EQ(image.byte_count, image.bytes_per_row * image.height);
    read.pixels.assign(image.pixels, image.pixels + image.byte_count);
  }
  release_pixels(&image);
  return read;
}

// Reads through a stream; every use also reads the same text from memory,
// which must answer the same status, fault and pixels.
Read read_picture(const std::string& text, std::int32_t max_side = pixquill::WBMP_MAX_SIDE) {
  ByteStream in(bytes_of(text));
  MonoBitmap image{};
  pixquill::PictureFault fault{};
  const pixquill::PictureStatus status =
      pixquill::picture_read(&image, in.file, heap_allocate, &fault, max_side);
  const Read read = read_from(image, status, fault);

  MonoBitmap from_memory{};
  pixquill::PictureFault memory_fault{};
  const pixquill::PictureStatus memory_status = pixquill::picture_read_bytes(
      &from_memory, text.data(), text.size(), heap_allocate, &memory_fault, max_side);
  const Read memory = read_from(from_memory, memory_status, memory_fault);
  EXPECT_EQ(memory.status, read.status);
  EXPECT_EQ(memory.fault.line, read.fault.line);
  EXPECT_EQ(memory.fault.column, read.fault.column);
  EXPECT_EQ(memory.fault.width, read.fault.width);
  EXPECT_EQ(memory.fault.byte, read.fault.byte);
  EXPECT_EQ(memory.fault.max_side, read.fault.max_side);
  EXPECT_EQ(memory.pixels, read.pixels);
  return read;
}

// quillpix's message for `text`, or "" when it is accepted.
std::string message(const std::string& text) {
  const Read read = read_picture(text);
  if (read.status == pixquill::PictureStatus::ok) return "";
  const std::string whole = bad_picture_message("pic.txt", read.status, read.fault);
  EXPECT_NE(whole, "") << static_cast<int>(read.status);
  return whole;
}

std::string error(const std::string& where_what) {
  return "*** pixQuill ERROR \"bad picture \"pic.txt\" " + where_what + "\"\n\n";
}

std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

struct Accepted {
  const char* what;
  std::string text;
  std::int32_t width, height;
  Bytes pixels;
};

TEST(PictureRead, Accepted) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::vector<Accepted> cases = {
      {"one dot", ".\n", 1, 1, {0x80}},
      {"one hash, padding bits 0", "#\n", 1, 1, {0x00}},
      {"last line end optional", ".#\n#.", 2, 2, {0x80, 0x40}},
      {"CR LF line ends", ".#\r\n#.\r\n", 2, 2, {0x80, 0x40}},
      {"LF and CR LF mixed", ".#\r\n#.\n", 2, 2, {0x80, 0x40}},
      {"byte-order mark skipped", bom + ".#\n#.\n", 2, 2, {0x80, 0x40}},
      {"byte-order mark, CR LF, no last end", bom + ".#\r\n#.", 2, 2, {0x80, 0x40}},
      // Whole bytes and a tail: 9 wide is 2 bytes, 7 padding bits 0.
      {"nine wide", "........#\n########.\n", 9, 2, {0xFF, 0x00, 0x00, 0x80}},
      {"sixteen wide", ".#.#.#.#########\n", 16, 1, {0xAA, 0x00}},
      {"one column", ".\n#\n.\n", 1, 3, {0x80, 0x00, 0x80}},
      {"widest line", repeat("....####", 125) + "\n", 1000, 1, Bytes(125, 0xF0)},
      {"most lines", repeat(".\r\n", 1000), 1, 1000, Bytes(1000, 0x80)},
  };
  for (const Accepted& c : cases) {
    const Read read = read_picture(c.text);
    EXPECT_EQ(read.status, pixquill::PictureStatus::ok) << c.what;
    EXPECT_EQ(read.width, c.width) << c.what;
    EXPECT_EQ(read.height, c.height) << c.what;
    EXPECT_EQ(read.pixels, c.pixels) << c.what;
  }
}

struct Refused {
  const char* what;
  std::string text;
  std::string message;
};

TEST(PictureRead, RefusedWithWhereAndWhat) {
  const std::vector<Refused> cases = {
      {"no byte at all", "", error("line 1 column 1: empty file")},
      {"a byte-order mark alone", "\xEF\xBB\xBF", error("line 1 column 1: empty file")},
      // Columns count after the mark; a cut mark is not one.
      {"letter after the mark", "\xEF\xBB\xBF.x\n", error("line 1 column 2: 'x' is not . or #")},
      {"half a mark", "\xEF\xBB.\n", error("line 1 column 1: 0xEF is not . or #")},
      {"letter in line 2", "...\n.o.\n", error("line 2 column 2: 'o' is not . or #")},
      {"space shown by code", ". .\n", error("line 1 column 2: 0x20 is not . or #")},
      {"tab", "..\t\n", error("line 1 column 3: 0x09 is not . or #")},
      {"NUL", std::string("..\n.\0\n", 6), error("line 2 column 2: 0x00 is not . or #")},
      {"UTF-8 bullet, first byte shown", "\xE2\x80\xA2\n",
       error("line 1 column 1: 0xE2 is not . or #")},
      {"0x7F", "\x7F\n", error("line 1 column 1: 0x7F is not . or #")},
      {"lone CR inside a line", ".\r.\n", error("line 1 column 2: CR without LF")},
      {"lone CR as the line end", "..\r..\r", error("line 1 column 3: CR without LF")},
      {"CR at the end of the file", "..\n..\r", error("line 2 column 3: CR without LF")},
      {"CR CR LF", "..\r\r\n", error("line 1 column 3: CR without LF")},
      {"empty first line", "\n..\n", error("line 1 column 1: empty line")},
      {"empty first line, CR LF", "\r\n", error("line 1 column 1: empty line")},
      {"empty line in the middle", "..\n\n..\n", error("line 2 column 1: empty line")},
      // An editor's extra blank line at the end is a line too.
      {"two line ends at the end", "..\n..\n\n", error("line 3 column 1: empty line")},
      {"line longer than line 1", "..\n...\n",
       error("line 2 column 3: longer than line 1 (2 columns)")},
      {"longer by a letter", "..\n..x\n", error("line 2 column 3: longer than line 1 (2 columns)")},
      {"line shorter than line 1", "...\n..\n",
       error("line 2 column 3: shorter than line 1 (3 columns)")},
      {"last line shorter, no end", "...\n...\n.",
       error("line 3 column 2: shorter than line 1 (3 columns)")},
      {"shorter, a letter before the end", "....\n.x\n",
       error("line 2 column 2: 'x' is not . or #")},
      {"line 1 of 1001 columns", repeat(".", 1001) + "\n",
       error("line 1 column 1001: more than 1000 columns")},
      {"line 1 of 1001 columns, no end", repeat("#", 1001),
       error("line 1 column 1001: more than 1000 columns")},
      {"1001 lines", repeat(".\n", 1001), error("line 1001 column 1: more than 1000 lines")},
      {"1001st line empty", repeat(".\n", 1000) + "\n",
       error("line 1001 column 1: more than 1000 lines")},
      // A fault in the 1000th line of the widest picture, past the buffer's first fill.
      {"late fault", repeat(repeat("#", 1000) + "\r\n", 999) + repeat("#", 999) + "x\r\n",
       error("line 1000 column 1000: 'x' is not . or #")},
  };
  for (const Refused& c : cases) EXPECT_EQ(message(c.text), c.message) << c.what;
}

TEST(PictureRead, TakesTheCallersLimitUpToPictureMaxSide) {
  const std::string wide = repeat(".", 1200) + "\n" + repeat("#", 1200) + "\n";
  struct Case {
    const char* what;
    std::string text;
    std::int32_t max_side;
    std::string message;  // "" when accepted
  };
  const Case cases[] = {
      {"1200 wide under the default limit", wide, pixquill::WBMP_MAX_SIDE,
       error("line 1 column 1001: more than 1000 columns")},
      {"1200 wide with a limit of 2000", wide, 2000, ""},
      {"3 lines with a limit of 2", ".\n.\n.\n", 2, error("line 3 column 1: more than 2 lines")},
      {"a limit above the largest counts as the largest", repeat(".", 16385), 1 << 30,
       error("line 1 column 16385: more than 16384 columns")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Read read = read_picture(c.text, c.max_side);
    EXPECT_EQ(read.status == pixquill::PictureStatus::ok
                  ? ""
                  : bad_picture_message("pic.txt", read.status, read.fault),
              c.message);
  }
}

TEST(PictureWriteBytes, WritesWhatTheRendererDrawsAndRefusesTooSmallABuffer) {
  MonoBitmap image{};
  ASSERT_EQ(pixquill::bitmap_create(&image, 9, 2, heap_allocate), pixquill::CreateStatus::ok);
  image.pixels[0] = 0xA5;
  image.pixels[1] = 0xFF;  // pixel 8 set, and the padding bits, which never show
  image.pixels[3] = 0x80;  // row 1: pixel 8 alone
  const std::string drawn = ".#.##.#..\n########.\n";
  ASSERT_EQ(pixquill::picture_size(&image), drawn.size());
  std::string buffer(drawn.size() + 1, '?');
  ASSERT_TRUE(pixquill::picture_write_bytes(&image, buffer.data(), drawn.size()));
  EXPECT_EQ(buffer, drawn + "?");
  ByteStream rendered;
  pixquill::render_text_picture(&image, rendered.file);
  EXPECT_EQ(rendered.bytes(), bytes_of(drawn));
  std::string small(drawn.size() - 1, '?');
  EXPECT_FALSE(pixquill::picture_write_bytes(&image, small.data(), small.size()));
  EXPECT_EQ(small, std::string(drawn.size() - 1, '?'));
  EXPECT_EQ(pixquill::picture_size(nullptr), 0u);
  release_pixels(&image);
}

TEST(PictureRead, ArgumentsAndStreamFailures) {
  ByteStream in(Bytes{'.', '\n'});
  MonoBitmap image{};
  pixquill::PictureFault fault{};
  EXPECT_EQ(pixquill::picture_read(nullptr, in.file, heap_allocate, &fault),
            pixquill::PictureStatus::no_argument);
  EXPECT_EQ(pixquill::picture_read(&image, nullptr, heap_allocate, &fault),
            pixquill::PictureStatus::no_argument);
  EXPECT_EQ(pixquill::picture_read(
                &image, in.file, [](std::int32_t) -> void* { return nullptr; }, &fault),
            pixquill::PictureStatus::no_memory);
  EXPECT_EQ(fault.line, 0);
  release_pixels(&image);
#ifndef _WIN32
  // A stream open for writing only fails every read: an error, not a picture
  // fault. (msvcrt answers such a read as the end of the file, with no error.)
  const ScratchDir scratch;
  std::FILE* write_only = std::fopen((scratch.dir / "out").string().c_str(), "wb");
  ASSERT_NE(write_only, nullptr);
  EXPECT_EQ(pixquill::picture_read(&image, write_only, heap_allocate, &fault),
            pixquill::PictureStatus::read_failed);
  EXPECT_EQ(fault.line, 0);
  release_pixels(&image);
  // Not a fault of a picture: no words.
  char words[64] = "untouched";
  EXPECT_EQ(pixquill::picture_fault_words(pixquill::PictureStatus::read_failed, fault, words,
                                          sizeof words),
            0u);
  EXPECT_STREQ(words, "untouched");
  std::fclose(write_only);
#endif
}

// Pixel bytes of a random width x height image whose padding bits are 0, the
// text picture render_text_picture draws of it, and that text read back.
TEST(PictureRead, RoundTripThroughRenderManySizes) {
  std::mt19937 random(12);
  std::vector<std::pair<std::int32_t, std::int32_t>> sizes = {
      {1, 1}, {1000, 1000}, {1, 1000}, {1000, 1}};
  for (std::int32_t width : {7, 8, 9, 15, 16, 17, 63, 64, 65, 999}) {
    sizes.emplace_back(width, static_cast<std::int32_t>(random() % 40 + 1));
  }
  for (int i = 0; i < 20; ++i) {
    sizes.emplace_back(static_cast<std::int32_t>(random() % 1000 + 1),
                       static_cast<std::int32_t>(random() % 300 + 1));
  }
  for (const auto& [width, height] : sizes) {
    const std::int32_t bytes_per_row = (width + 7) / 8;
    Bytes pixels(static_cast<std::size_t>(bytes_per_row * height));
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      pixels[i] = static_cast<std::uint8_t>(random());
      if (width % 8 != 0 && (i + 1) % static_cast<std::size_t>(bytes_per_row) == 0) {
        pixels[i] = static_cast<std::uint8_t>(pixels[i] & (0xFF << (8 - width % 8)));
      }
    }
    const MonoBitmap image{width, height, bytes_per_row, bytes_per_row * height, pixels.data()};
    ByteStream text;
    pixquill::render_text_picture(&image, text.file);
    const Bytes drawn = text.bytes();
    const Read read = read_picture(std::string(drawn.begin(), drawn.end()));
    const std::string what = std::to_string(width) + "x" + std::to_string(height);
    EXPECT_EQ(read.status, pixquill::PictureStatus::ok) << what;
    EXPECT_EQ(read.width, width) << what;
    EXPECT_EQ(read.height, height) << what;
    EXPECT_EQ(read.pixels, pixels) << what;
  }
}

}  // namespace
