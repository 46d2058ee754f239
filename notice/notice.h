// Start-up notice: the banner and the maker's CV page written beside the user.
#ifndef PIXQUILL_NOTICE_NOTICE_H
#define PIXQUILL_NOTICE_NOTICE_H

#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

// Printed at every start; three lines, each ended by a newline.
inline constexpr std::string_view BANNER_TEXT =
    "\n"
    "Logiciels downloadables sur http://tools.example.org/orvane/\n"
    "Quand on les utilise, ils recopient mon CV, merci de le lire...\n";

// The CV page in coded form (255-entry dictionary, then the token stream);
// defined in the source generated at build time by document_encode.
// Points at static storage that lives for the whole run.
extern const std::span<const std::uint8_t> CODED_DOCUMENT;

// Writes the page held by `coded` to `stream`. Never reads outside `coded`:
// a document whose dictionary is incomplete writes nothing, and a token
// stream lacking its ending 0 writes the entries named up to the end of the
// span. Write errors are left in `stream`'s error indicator for the caller;
// the caller keeps ownership of `stream` and must close it.
void document_expand(std::span<const std::uint8_t> coded, std::FILE* stream);

// Prints the banner and an empty line on `banner_stream` (standard output,
// or standard error when standard output carries the run's product) and
// flushes it, then writes "cv.html" in the current directory (created or
// emptied; see open_own_regular_file in files/files.h: a link, a second hard link, a FIFO or a device of
// that name is refused untouched), unless "cv.html" is the same file as
// `spared` (the run's source; null for none), which the page then leaves
// alone. When standard output is "cv.html" (the same open file), the page
// is not written either, and the answer is true: whatever the run writes
// there stands alone. Answers false, printing nothing more, when the page cannot be
// opened, written or closed; a file left half-written is kept, never
// deleted. Whether the banner could be written does not change the answer.
// Owns and closes its own stream.
bool notice_publish(std::FILE* banner_stream, const char* spared = nullptr);

#endif  // PIXQUILL_NOTICE_NOTICE_H
