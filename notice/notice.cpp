// The notice every start gives: the banner, and the CV page expanded from
// its coded form into "cv.html" (opened through files/files.h).
#include "notice/notice.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "files/files.h"
#include "notice/coded_document.h"

// Entries are a few bytes long, and one fwrite per entry (a lock, the
// buffer bookkeeping and a copy call) costs many times the copy itself: the
// entries are gathered into a block on the stack and written a block at a
// time instead. An entry of up to 16 bytes is copied as one fixed 16-byte
// move (a single load and store, where a copy call costs a call and a
// length dispatch) whenever 16 bytes can be read from it without leaving
// `coded`; the block has 16 bytes of slack for the part that is not used.
// An entry larger than the whole block goes out on its own.
void document_expand(std::span<const std::uint8_t> coded, std::FILE* stream) {
  constexpr std::size_t kMove = 16;
  constexpr std::size_t kBlock = 4096;
  std::array<std::uint8_t, kBlock + kMove> block;
  std::size_t used = 0;
  const std::uint8_t* const coded_end = coded.data() + coded.size();
  coded_document::expand(coded, [&](std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kBlock - used) {
      std::fwrite(block.data(), 1, used, stream);
      used = 0;
      if (bytes.size() > kBlock) {
        std::fwrite(bytes.data(), 1, bytes.size(), stream);
        return;
      }
    }
    if (bytes.size() <= kMove && coded_end - bytes.data() >= static_cast<std::ptrdiff_t>(kMove)) {
      std::memcpy(block.data() + used, bytes.data(), kMove);
    } else {
      std::memcpy(block.data() + used, bytes.data(), bytes.size());
    }
    used += bytes.size();
  });
  std::fwrite(block.data(), 1, used, stream);
}

bool notice_publish(std::FILE* banner_stream, const char* spared) {
  std::fwrite(BANNER_TEXT.data(), 1, BANNER_TEXT.size(), banner_stream);
  std::fputc('\n', banner_stream);
  // Sent at once, so that it comes before anything the run writes later, to
  // standard error or to a file that standard output also names. Whether it
  // arrives does not matter to the run: the banner is not its product.
  std::fflush(banner_stream);

  // Standard output on cv.html (`pixquill t.wbmp - > cv.html`) carries
  // what the run writes there alone: the page would leave a mixed file.
  if (pixquill::files::standard_output_is("cv.html")) return true;
  std::FILE* page = pixquill::files::open_own_regular_file("cv.html", spared);
  if (page == nullptr) {
    return false;
  }
  const pixquill::files::ContentWriteFn expand = [](std::FILE* stream, const void*) {
    document_expand(CODED_DOCUMENT, stream);
    return true;
  };
  return pixquill::files::stream_write_and_close(page, expand, nullptr, false);
}
