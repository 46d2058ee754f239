// Reading text pictures: what is accepted and the bytes it packs into, the
// line, column and words of each kind of malformed picture, the one
// allocation of the exact size, the sides read alone, the owner's
// overloads, and round trips through picture_write for many sizes.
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

void expect_same_fault(const pixquill::PictureFault& fault, const pixquill::PictureFault& other) {
  EXPECT_EQ(fault.line, other.line);
  EXPECT_EQ(fault.column, other.column);
  EXPECT_EQ(fault.width, other.width);
  EXPECT_EQ(fault.byte, other.byte);
  EXPECT_EQ(fault.max_side, other.max_side);
}

// The sides alone, from a stream and from memory: the status and fault of
// the whole read, and its width and height.
void expect_sides_as_read(const std::string& text, std::int32_t max_side, const Read& read) {
  ByteStream in(bytes_of(text));
  for (const bool from_memory : {false, true}) {
    SCOPED_TRACE(from_memory ? "sides from memory" : "sides from a stream");
    pixquill::Sides sides{-1, -1};
    pixquill::PictureFault fault{};
    const pixquill::PictureStatus status =
        from_memory
            ? pixquill::picture_read_sides_bytes(&sides, text.data(), text.size(), &fault, max_side)
            : pixquill::picture_read_sides(&sides, in.file, &fault, max_side);
    EXPECT_EQ(status, read.status);
    expect_same_fault(fault, read.fault);
    EXPECT_EQ(sides.width, read.width);
    EXPECT_EQ(sides.height, read.height);
  }
}

// Reads through a stream; every use also reads the same text from memory,
// which must answer the same status, fault and pixels, and reads the sides
// alone both ways.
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
  expect_same_fault(memory.fault, read.fault);
  EXPECT_EQ(memory.pixels, read.pixels);
  expect_sides_as_read(text, max_side, read);
  return read;
}

// Where and what the fault of `read` is: its line, its column and the
// words picture_fault_words gives it ("" for an accepted picture).
struct Fault {
  std::int32_t line, column;
  std::string words;
  bool operator==(const Fault& other) const {
    return line == other.line && column == other.column && words == other.words;
  }
};
std::ostream& operator<<(std::ostream& os, const Fault& fault) {
  return os << "line " << fault.line << " column " << fault.column << ": " << fault.words;
}

Fault fault_of(const Read& read) {
  char words[64] = "";
  pixquill::picture_fault_words(read.status, read.fault, words, sizeof words);
  return {read.fault.line, read.fault.column, words};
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
  Fault fault;  // line, column and words, as quillpix's message shows them
};

TEST(PictureRead, RefusedWithWhereAndWhat) {
  const std::vector<Refused> cases = {
      {"no byte at all", "", {1, 1, "empty file"}},
      {"a byte-order mark alone", "\xEF\xBB\xBF", {1, 1, "empty file"}},
      // Columns count after the mark; a cut mark is not one.
      {"letter after the mark", "\xEF\xBB\xBF.x\n", {1, 2, "'x' is not . or #"}},
      {"half a mark", "\xEF\xBB.\n", {1, 1, "0xEF is not . or #"}},
      {"letter in line 2", "...\n.o.\n", {2, 2, "'o' is not . or #"}},
      {"space shown by code", ". .\n", {1, 2, "0x20 is not . or #"}},
      {"tab", "..\t\n", {1, 3, "0x09 is not . or #"}},
      {"NUL", std::string("..\n.\0\n", 6), {2, 2, "0x00 is not . or #"}},
      {"UTF-8 bullet, first byte shown", "\xE2\x80\xA2\n", {1, 1, "0xE2 is not . or #"}},
      {"0x7F", "\x7F\n", {1, 1, "0x7F is not . or #"}},
      {"lone CR inside a line", ".\r.\n", {1, 2, "CR without LF"}},
      {"lone CR as the line end", "..\r..\r", {1, 3, "CR without LF"}},
      {"CR at the end of the file", "..\n..\r", {2, 3, "CR without LF"}},
      {"CR CR LF", "..\r\r\n", {1, 3, "CR without LF"}},
      {"empty first line", "\n..\n", {1, 1, "empty line"}},
      {"empty first line, CR LF", "\r\n", {1, 1, "empty line"}},
      {"empty line in the middle", "..\n\n..\n", {2, 1, "empty line"}},
      // An editor's extra blank line at the end is a line too.
      {"two line ends at the end", "..\n..\n\n", {3, 1, "empty line"}},
      {"line longer than line 1", "..\n...\n", {2, 3, "longer than line 1 (2 columns)"}},
      {"longer by a letter", "..\n..x\n", {2, 3, "longer than line 1 (2 columns)"}},
      {"line shorter than line 1", "...\n..\n", {2, 3, "shorter than line 1 (3 columns)"}},
      {"last line shorter, no end", "...\n...\n.", {3, 2, "shorter than line 1 (3 columns)"}},
      {"shorter, a letter before the end", "....\n.x\n", {2, 2, "'x' is not . or #"}},
      {"line 1 of 1001 columns", repeat(".", 1001) + "\n", {1, 1001, "more than 1000 columns"}},
      {"line 1 of 1001 columns, no end", repeat("#", 1001), {1, 1001, "more than 1000 columns"}},
      {"1001 lines", repeat(".\n", 1001), {1001, 1, "more than 1000 lines"}},
      {"1001st line empty", repeat(".\n", 1000) + "\n", {1001, 1, "more than 1000 lines"}},
      // A fault in the 1000th line of the widest picture, past the buffer's first fill.
      {"late fault",
       repeat(repeat("#", 1000) + "\r\n", 999) + repeat("#", 999) + "x\r\n",
       {1000, 1000, "'x' is not . or #"}},
  };
  for (const Refused& c : cases) {
    const Read read = read_picture(c.text);
    EXPECT_NE(read.status, pixquill::PictureStatus::ok) << c.what;
    EXPECT_EQ(fault_of(read), c.fault) << c.what;
  }
}

TEST(PictureRead, TakesTheCallersLimitUpToPictureMaxSide) {
  const std::string wide = repeat(".", 1200) + "\n" + repeat("#", 1200) + "\n";
  struct Case {
    const char* what;
    std::string text;
    std::int32_t max_side;
    pixquill::PictureStatus status;
    Fault fault;  // line 0, column 0 and no words when accepted
  };
  const Case cases[] = {
      {"1200 wide under the default limit",
       wide,
       pixquill::WBMP_MAX_SIDE,
       pixquill::PictureStatus::too_wide,
       {1, 1001, "more than 1000 columns"}},
      {"1200 wide with a limit of 2000", wide, 2000, pixquill::PictureStatus::ok, {0, 0, ""}},
      {"3 lines with a limit of 2",
       ".\n.\n.\n",
       2,
       pixquill::PictureStatus::too_high,
       {3, 1, "more than 2 lines"}},
      {"a limit above the largest counts as the largest",
       repeat(".", 16385),
       1 << 30,
       pixquill::PictureStatus::too_wide,
       {1, 16385, "more than 16384 columns"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Read read = read_picture(c.text, c.max_side);
    EXPECT_EQ(read.status, c.status);
    EXPECT_EQ(fault_of(read), c.fault);
  }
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

TEST(PictureReadSides, ArgumentsAndStreamFailures) {
  ByteStream in(Bytes{'.', '\n'});
  pixquill::Sides sides{-1, -1};
  pixquill::PictureFault fault{};
  EXPECT_EQ(pixquill::picture_read_sides(nullptr, in.file, &fault),
            pixquill::PictureStatus::no_argument);
  EXPECT_EQ(pixquill::picture_read_sides_bytes(nullptr, ".", 1, &fault),
            pixquill::PictureStatus::no_argument);
  EXPECT_EQ(pixquill::picture_read_sides(&sides, nullptr, &fault),
            pixquill::PictureStatus::no_argument);
  EXPECT_EQ(sides.width, 0);
  EXPECT_EQ(pixquill::picture_read_sides(&sides, in.file, nullptr),
            pixquill::PictureStatus::ok);
  EXPECT_EQ(sides.width, 1);
  EXPECT_EQ(sides.height, 1);
#ifndef _WIN32
  // As picture_read: a stream error is read_failed, not a fault.
  const ScratchDir scratch;
  std::FILE* write_only = std::fopen((scratch.dir / "out").string().c_str(), "wb");
  ASSERT_NE(write_only, nullptr);
  EXPECT_EQ(pixquill::picture_read_sides(&sides, write_only, &fault),
            pixquill::PictureStatus::read_failed);
  EXPECT_EQ(sides.width, 0);
  EXPECT_EQ(fault.line, 0);
  std::fclose(write_only);
#endif
}

// The widest and the highest picture the largest limit takes, read for
// their sides: each row is packed into one row of scratch and dropped (ASan
// sees a row wider than that scratch).
TEST(PictureReadSides, TheLargestSides) {
  struct Case {
    std::string text;
    std::int32_t width, height;
  };
  const Case cases[] = {
      {repeat(repeat("#.", 8192) + "\n", 2), 16384, 2},
      {repeat(".\n", 16384), 1, 16384},
  };
  for (const Case& c : cases) {
    const Read read = read_picture(c.text, pixquill::PICTURE_MAX_SIDE);
    EXPECT_EQ(read.status, pixquill::PictureStatus::ok);
    EXPECT_EQ(read.width, c.width);
    EXPECT_EQ(read.height, c.height);
  }
}

// What counting_allocate was asked for, in order.
std::vector<std::int32_t> asked;
void* counting_allocate(std::int32_t byte_count) {
  asked.push_back(byte_count);
  return pixquill::heap_allocate(byte_count);
}

// The pixel block is asked for once, for exactly bytes_per_row x height,
// whatever the limit and however the lines end; from a stream and from
// memory alike.
TEST(PictureRead, AsksForOneBlockOfExactlyTheSize) {
  struct Case {
    const char* what;
    std::string text;
    std::int32_t max_side;
    std::int32_t byte_count;
  };
  const Case cases[] = {
      {"2 x 2 under the largest limit", ".#\n#.\n", pixquill::PICTURE_MAX_SIDE, 2},
      {"2 x 2, CR LF, which makes the memory bound loose", ".#\r\n#.\r\n", 1000, 2},
      {"9 x 3, no last line end", "#########\n.........\n#.#.#.#.#", 1000, 6},
      {"1000 x 1000, past the stream's first storage", repeat(repeat("#.", 500) + "\n", 1000), 1000,
       125000},
      {"1 x 16384, growing to the largest limit", repeat(".\n", 16384), pixquill::PICTURE_MAX_SIDE,
       16384},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool from_memory : {false, true}) {
      asked.clear();
      pixquill::Bitmap image;
      ByteStream in(bytes_of(from_memory ? "" : c.text));
      const pixquill::PictureStatus status =
          from_memory ? pixquill::picture_read_bytes(image.record(), c.text.data(), c.text.size(),
                                                     counting_allocate, nullptr, c.max_side)
                      : pixquill::picture_read(image.record(), in.file, counting_allocate, nullptr,
                                               c.max_side);
      EXPECT_EQ(status, pixquill::PictureStatus::ok) << from_memory;
      EXPECT_EQ(asked, std::vector<std::int32_t>{c.byte_count}) << from_memory;
      EXPECT_EQ(image->byte_count, c.byte_count) << from_memory;
    }
  }
}

// The owner's overloads: the block comes from the owner's AllocateFn, once,
// and none from an owner that has none.
TEST(PictureRead, IntoAnOwnerFromItsOwnAllocator) {
  const std::string text = ".#\n#.\n";
  for (const bool from_memory : {false, true}) {
    SCOPED_TRACE(from_memory);
    asked.clear();
    pixquill::Bitmap image(counting_allocate, pixquill::heap_release);
    ASSERT_EQ(pixquill::bitmap_create(image, 40, 40), pixquill::CreateStatus::ok);
    ByteStream in(bytes_of(text));
    pixquill::PictureFault fault{};
    const pixquill::PictureStatus status =
        from_memory ? pixquill::picture_read_bytes(image, text.data(), text.size(), &fault)
                    : pixquill::picture_read(image, in.file, &fault);
    EXPECT_EQ(status, pixquill::PictureStatus::ok);
    EXPECT_EQ(asked, (std::vector<std::int32_t>{200, 2}));
    EXPECT_EQ(pixels_of(*image.get()), (Bytes{0x80, 0x40}));

    pixquill::Bitmap without(pixquill::heap_release);
    ByteStream again(bytes_of(text));
    EXPECT_EQ(from_memory ? pixquill::picture_read_bytes(without, text.data(), text.size(), &fault)
                          : pixquill::picture_read(without, again.file, &fault),
              pixquill::PictureStatus::no_memory);
    EXPECT_EQ(without->pixels, nullptr);
  }
}

// The order the header gives: no_argument first, then the first fault in
// reading order, a stream error as read_failed; the pixel block is asked
// for only once the whole picture is sound.
TEST(PictureRead, ChecksInTheOrderTheHeaderGives) {
  pixquill::PictureFault fault{};
  pixquill::Bitmap image;
  // A bad line 1 with an allocator that fails: the fault, and no allocation.
  ByteStream bad(bytes_of(".x\n..\n"));
  EXPECT_EQ(pixquill::picture_read(image.record(), bad.file, must_not_allocate, &fault),
            pixquill::PictureStatus::bad_character);
  EXPECT_EQ(fault_of({pixquill::PictureStatus::bad_character, fault, 0, 0, {}}),
            (Fault{1, 2, "'x' is not . or #"}));
  // A late fault as well: nothing is allocated before the end.
  const std::string late = ".#\n#.\n...\n";
  EXPECT_EQ(pixquill::picture_read_bytes(image.record(), late.data(), late.size(),
                                         must_not_allocate, &fault),
            pixquill::PictureStatus::line_longer);
  // A sound picture and no memory: no_memory, fault unset, no block held.
  ByteStream sound(bytes_of(".#\n#.\n"));
  EXPECT_EQ(pixquill::picture_read(image.record(), sound.file, no_memory, &fault),
            pixquill::PictureStatus::no_memory);
  EXPECT_EQ(fault.line, 0);
  EXPECT_EQ(sizes_of(*image.get()), sizes_for(0, 0));
  EXPECT_EQ(image->pixels, nullptr);
  // A null stream before a failing allocator.
  EXPECT_EQ(pixquill::picture_read(image.record(), nullptr, no_memory, &fault),
            pixquill::PictureStatus::no_argument);
}

// A refused picture leaves no block in the record, whatever it held
// before: its fields are all 0.
TEST(PictureRead, AFailedReadHoldsNoBlock) {
  asked.clear();
  const std::string refused = "..\n..\n.\n";
  MonoBitmap image{5, 5, 1, 5, nullptr};
  EXPECT_EQ(pixquill::picture_read_bytes(&image, refused.data(), refused.size(), counting_allocate,
                                         nullptr),
            pixquill::PictureStatus::line_shorter);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(sizes_of(image), sizes_for(0, 0));
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(pixquill::bitmap_release(&image, pixquill::heap_release),
            pixquill::ReleaseStatus::no_pixels);
}

// Without a fault record the read answers the same; the words are cut to a
// small buffer, always ended by NUL, and their whole length answered.
TEST(PictureFaultWords, NullFaultRecordAndSmallBuffers) {
  const std::string text = "..\n.x\n";
  pixquill::Bitmap image;
  EXPECT_EQ(pixquill::picture_read_bytes(image.record(), text.data(), text.size(),
                                         pixquill::heap_allocate, nullptr),
            pixquill::PictureStatus::bad_character);
  ByteStream in(bytes_of(text));
  EXPECT_EQ(pixquill::picture_read(image.record(), in.file, pixquill::heap_allocate, nullptr),
            pixquill::PictureStatus::bad_character);

  const pixquill::PictureFault fault{2, 2, 2, 'x', 1000};
  const std::string whole = "'x' is not . or #";
  char words[8] = "abcdefg";
  EXPECT_EQ(pixquill::picture_fault_words(pixquill::PictureStatus::bad_character, fault, words,
                                          sizeof words),
            whole.size());
  EXPECT_STREQ(words, "'x' is ");
  char one[1] = {'?'};
  EXPECT_EQ(pixquill::picture_fault_words(pixquill::PictureStatus::bad_character, fault, one, 1),
            whole.size());
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(pixquill::picture_fault_words(pixquill::PictureStatus::bad_character, fault, one, 0),
            whole.size());
  EXPECT_EQ(one[0], '\0') << "nothing stored with no room";
  EXPECT_EQ(
      pixquill::picture_fault_words(pixquill::PictureStatus::bad_character, fault, nullptr, 64),
      whole.size());
}

// Pixel bytes of a random width x height image whose padding bits are 0, the
// text picture picture_write draws of it, and that text read back.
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
    ASSERT_EQ(pixquill::picture_write(&image, text.file), pixquill::WriteStatus::ok);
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
