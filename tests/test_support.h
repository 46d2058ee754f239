// What the tests share: files read and written whole, a scratch directory
// per test, the standard streams captured, texts as text-mode streams store
// them, and streams over bytes in temporary files, opened in binary mode as
// the command opens a source, so that 0x1A and CR LF pass as they are on
// Windows too.
#ifndef PIXQUILL_TESTS_TEST_SUPPORT_H
#define PIXQUILL_TESTS_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <unistd.h>  // dup, dup2, close; mingw-w64 has them too

#include <algorithm>
#include <climits>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "tests/bytes.h"

// The library's headers where the test sees them: the end-to-end harness,
// a program of the build machine, and the tests of other modules do not.
#if __has_include("pixquill/image.h")
#include "tests/heap_image.h"
#define PIXQUILL_TESTS_HAVE_IMAGE 1
#endif
#if __has_include("pixquill/picture.h")
#include "pixquill/picture.h"
#define PIXQUILL_TESTS_HAVE_PICTURE 1
#endif

namespace fs = std::filesystem;

namespace pixquill {
// GoogleTest would show a status enumeration as its raw bytes ("4-byte
// object <03-00 00-00>"): its words and value read better. Found by
// argument-dependent lookup, so it lives in the library's namespace, as
// does status_words, which the template finds the same way.
template <typename Status, std::enable_if_t<std::is_enum_v<Status>, int> = 0>
std::ostream& operator<<(std::ostream& os, Status status) {
  return os << status_words(status) << " (" << static_cast<std::underlying_type_t<Status>>(status)
            << ")";
}
}  // namespace pixquill

// `piece` `times` times over.
inline std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Image sizes that meet every case of the packing: one pixel, a byte less
// a pixel, one whole byte square, a byte and a pixel, a row of 127 and 128
// pixels (one and two multi-byte groups), and the largest image the
// programs take.
struct Size {
  std::int32_t width, height;
};
inline constexpr Size kSizes[] = {{1, 1}, {7, 3}, {8, 8}, {9, 2}, {127, 5}, {128, 5}, {1000, 1000}};

#ifdef PIXQUILL_TESTS_HAVE_IMAGE
// Allocators that fail: one as a machine without memory does, one that
// must not be reached at all.
inline void* no_memory(std::int32_t) { return nullptr; }
inline void* must_not_allocate(std::int32_t) {
  ADD_FAILURE() << "allocate called";
  return nullptr;
}

// A width x height image whose first pixel bytes are `pixels`, the rest clear.
inline pixquill::Bitmap bitmap_of(std::int32_t width, std::int32_t height,
                                  const Bytes& pixels = {}) {
  pixquill::Bitmap image;
  EXPECT_EQ(pixquill::bitmap_create(image.record(), width, height, heap_allocate),
            pixquill::CreateStatus::ok);
  if (image->pixels != nullptr) std::copy(pixels.begin(), pixels.end(), image->pixels);
  return image;
}

// The pixel block of a record, byte_count bytes (none without one).
inline Bytes pixels_of(const pixquill::MonoBitmap& image) {
  if (image.pixels == nullptr) return {};
  return Bytes(image.pixels, image.pixels + image.byte_count);
}

// Records whose sizes are not those of their sides, over the 4-byte pixel
// block of a 2 x 2 image: every writer answers bad_sizes for each (the
// picture's bytes writer false) and touches nothing, bitmap_invert too.
struct BadSizes {
  const char* what;
  std::int32_t width, height, bytes_per_row, byte_count;
};
// clang-format off
inline constexpr BadSizes kBadSizes[] = {
  // what                                          width      height  row        count
  {"width set to 40 by hand (5 bytes a row)",      40,        2,      2,         4},
  {"width 0",                                      0,         2,      1,         2},
  {"width 0, every size 0",                        0,         0,      0,         0},
  {"height negative",                              2,         -2,     1,         -2},
  {"bytes_per_row 2 for a width of 2",             2,         2,      2,         4},
  {"byte_count one short",                         2,         2,      1,         1},
  {"byte_count one more",                          2,         2,      1,         3},
  {"width + 7 past INT32_MAX",                     INT32_MAX, 1,      INT32_MIN, INT32_MIN},
  {"byte count past INT32_MAX, wrapped",           INT32_MAX, 16,     268435456, 0},
};
// clang-format on

// A record with `c`'s sizes over `pixels`, which the test keeps.
inline pixquill::MonoBitmap bad_record(const BadSizes& c, Bytes& pixels) {
  return {c.width, c.height, c.bytes_per_row, c.byte_count, pixels.data()};
}
#endif

#ifdef PIXQUILL_TESTS_HAVE_PICTURE
// The text picture of `image` with "\n" line ends, drawn pixel by pixel
// through bitmap_get_pixel: apart from the renderer, which walks bytes.
inline std::string drawn(const pixquill::MonoBitmap& image) {
  std::string picture;
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t x = 0; x < image.width; ++x) {
      picture += pixquill::bitmap_get_pixel(&image, x, y) != 0 ? pixquill::PICTURE_SET
                                                               : pixquill::PICTURE_CLEAR;
    }
    picture += '\n';
  }
  return picture;
}
#endif

// ctest counts a test that GoogleTest skipped as "Skipped" but shows neither
// its output nor why. The one text of a passing or skipped test's output it
// does show is a label the test prints (in its "Label Time Summary"), so the
// first line of every skip's message becomes one, as in
//   skipped: needs root and fs.protected_symlinks = 1    = 0.01 sec*proc (1 test)
// Registered by every test program that includes this header.
class SkipReasonLabel : public testing::EmptyTestEventListener {
  void OnTestPartResult(const testing::TestPartResult& result) override {
    if (!result.skipped()) return;
    const std::string_view message = result.message();
    const std::string_view reason = message.substr(0, message.find('\n'));
    std::printf("<CTestLabel>skipped: %.*s</CTestLabel>\n", static_cast<int>(reason.size()),
                reason.data());
    std::fflush(stdout);
  }
};
inline const bool kSkipReasonLabelled = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new SkipReasonLabel);
  return true;
}();

// Every byte of the file; one that cannot be read fails the test and reads
// as empty.
inline std::string read_file(const fs::path& path) {
  std::optional<std::string> all = read_whole_file(path);
  if (!all) ADD_FAILURE() << "cannot read " << path;
  return all.value_or("");
}

// Makes `path` hold exactly `bytes`; a failure fails the test.
inline void write_file(const fs::path& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.string().c_str(), "wb");
  if (file == nullptr) {
    ADD_FAILURE() << "cannot write " << path;
    return;
  }
  // fwrite must not be given the null data of an empty view.
  const bool written =
      bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) ADD_FAILURE() << "cannot write " << path;
}
inline void write_file(const fs::path& path, const Bytes& bytes) {
  write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// `lf` as a text-mode stream stores it: with `crlf`, as Windows does, each
// "\n" becomes CR LF.
inline std::string with_line_ends(std::string_view lf, bool crlf) {
  std::string stored;
  for (const char c : lf) {
    if (crlf && c == '\n') stored += '\r';
    stored += c;
  }
  return stored;
}

#ifdef _WIN32
inline constexpr bool kTextModeCrlf = true;
#else
inline constexpr bool kTextModeCrlf = false;
#endif

// `lf` as this platform's text-mode streams store it.
inline std::string as_stored(std::string_view lf) { return with_line_ends(lf, kTextModeCrlf); }

// A fresh directory of the test's own, `dir`, removed with all it holds at
// the end; `root` around it takes what must not show in `dir` (captured
// output, say). With `enter`, the test runs inside `dir` until the end.
class ScratchDir {
 public:
  explicit ScratchDir(bool enter = false) {
    std::random_device random;
    do {
      root = fs::temp_directory_path() / ("pixquill-test." + std::to_string(random()));
    } while (!fs::create_directory(root));
    dir = root / "work";
    fs::create_directory(dir);
    if (enter) {
      home_ = fs::current_path();
      fs::current_path(dir);
    }
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!home_.empty()) fs::current_path(home_, ignored);
    fs::remove_all(root, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  fs::path root;
  fs::path dir;

 private:
  fs::path home_;
};

// Tests that run inside a scratch directory of their own.
class InScratchDir : public testing::Test {
 protected:
  ScratchDir scratch_{true};
};

// A one-bit image record's sizes in one value, to compare in one go: width,
// height, bytes per row, byte count.
using Sizes = std::array<std::int32_t, 4>;
template <typename Record>
Sizes sizes_of(const Record& image) {
  return {image.width, image.height, image.bytes_per_row, image.byte_count};
}
// The sizes a width x height image has: rows padded to whole bytes.
inline Sizes sizes_for(std::int32_t width, std::int32_t height) {
  return {width, height, (width + 7) / 8, (width + 7) / 8 * height};
}

template <typename Answer>
struct Captured {
  Answer answer{};
  std::string out, err;
};

// Runs `body` with the standard output and error sent to the files stdout
// and stderr in `dir`, opened in text mode as the real streams are (on
// Windows dup2 carries a descriptor's text mode along, so each "\n" is
// stored as CR LF there); answers what `body` answered and what each stream
// received.
template <typename Body>
Captured<std::invoke_result_t<Body>> capture_output(const fs::path& dir, Body body) {
  const fs::path out_path = dir / "stdout";
  const fs::path err_path = dir / "stderr";
  // Removed rather than truncated: ext4 flushes a file that is truncated and
  // written again at close, which slowed the corruption sweep many times
  // over.
  fs::remove(out_path);
  fs::remove(err_path);
  std::fflush(stdout);
  std::fflush(stderr);
  std::FILE* out = std::fopen(out_path.string().c_str(), "w");
  std::FILE* err = std::fopen(err_path.string().c_str(), "w");
  const int saved_out = dup(fileno(stdout));
  const int saved_err = dup(fileno(stderr));
  if (out == nullptr || err == nullptr || saved_out < 0 || saved_err < 0) {
    ADD_FAILURE() << "cannot capture the standard streams in " << dir;
    return {};
  }
  dup2(fileno(out), fileno(stdout));
  dup2(fileno(err), fileno(stderr));
  Captured<std::invoke_result_t<Body>> captured{body(), {}, {}};
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, fileno(stdout));
  dup2(saved_err, fileno(stderr));
  close(saved_out);
  close(saved_err);
  std::fclose(out);
  std::fclose(err);
  captured.out = read_file(out_path);
  captured.err = read_file(err_path);
  return captured;
}

// A stream open for reading and writing, holding `bytes` at first and
// positioned at its start; bytes() answers all it holds. A file in a scratch
// directory of its own rather than std::tmpfile: Wine's msvcrt takes a
// tmpfile name that another process may be opening at the same moment, and
// then answers null (seen with ctest -j2).
struct ByteStream {
  explicit ByteStream(const Bytes& bytes = {})
      : file(std::fopen((scratch.dir / "bytes").string().c_str(), "w+b")) {
    if (file == nullptr) {
      ADD_FAILURE() << "no temporary file";
      return;
    }
    // An empty vector's data() may be null, which fwrite must not be given.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
  }
  ~ByteStream() {
    if (file != nullptr) std::fclose(file);
  }
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  // Every byte from the first, written ones included; leaves the position
  // at the end, so that later puts append.
  Bytes bytes() {
    if (file == nullptr) return {};
    std::fflush(file);
    std::rewind(file);
    return bytes_of(read_all(file));
  }

  ScratchDir scratch;  // before file: made first, removed after it is closed
  std::FILE* file = nullptr;
};

// A stream over `bytes` open for reading only, so that every put fails at
// once: a file of its own, opened "rb", removed when the stream goes.
struct ReadOnlyStream {
  explicit ReadOnlyStream(const Bytes& bytes) {
    const fs::path path = scratch.dir / "bytes";
    write_file(path, bytes);
    file = std::fopen(path.string().c_str(), "rb");
    if (file == nullptr) ADD_FAILURE() << "cannot open " << path;
  }
  ~ReadOnlyStream() {
    if (file != nullptr) std::fclose(file);
  }
  ReadOnlyStream(const ReadOnlyStream&) = delete;
  ReadOnlyStream& operator=(const ReadOnlyStream&) = delete;
  ScratchDir scratch;
  std::FILE* file = nullptr;
};

#endif  // PIXQUILL_TESTS_TEST_SUPPORT_H
