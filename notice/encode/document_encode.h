// The coder of the CV page, a build-machine program's library.
//
// Every start writes the page as cv.html, so every binary carries it; it is
// compiled in coded (CODED_DOCUMENT), which keeps it under half its size.
// The coded form (notice/coded_document.h) is 255 entries, each its bytes
// and a 0, then a stream of one-byte tokens 1 to 255, each naming an entry
// whose bytes it stands for, ended by a 0. The coder makes the whole form
// small, entry bytes and tokens together: it starts from one entry per byte
// value in the page, then adds, while a slot is free, the repeated
// substring that promises to save most, kept only when the fewest tokens
// over the new entries really code smaller.
#ifndef PIXQUILL_NOTICE_ENCODE_DOCUMENT_ENCODE_H
#define PIXQUILL_NOTICE_ENCODE_DOCUMENT_ENCODE_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace coded_document {

// Codes `page`. Answers nullopt when the page holds a 0 byte, the only thing
// the form cannot carry; an empty page codes to 256 zero bytes. Equal pages
// always give equal bytes. The caller owns the returned bytes.
std::optional<std::vector<std::uint8_t>> encode(std::span<const std::uint8_t> page);

// Expands `coded` with the runtime's own expansion core and answers whether
// it is complete and gives back exactly `page`; false on any difference.
bool expands_to(std::span<const std::uint8_t> coded, std::span<const std::uint8_t> page);

// C++ source defining CODED_DOCUMENT over `coded` (twelve bytes a line),
// naming only `page_name` so the text never depends on paths or dates.
// `coded` must not be empty (a coded document has at least 256 bytes);
// an empty one answers an empty string. The caller owns the text.
std::string source_text(std::span<const std::uint8_t> coded, std::string_view page_name);

}  // namespace coded_document

#endif  // PIXQUILL_NOTICE_ENCODE_DOCUMENT_ENCODE_H
