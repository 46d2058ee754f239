#include "app/run.h"

#include <cstdio>
#include <cstdlib>

#include "app/picture.h"
#include "app/render.h"
#include "app/replace.h"
#include "notice/notice.h"

namespace {

// Answers of a SourceReader.
constexpr int SOURCE_READ = 0;        // the image is loaded
constexpr int SOURCE_UNREADABLE = 1;  // the run reports "can't read"
constexpr int SOURCE_REPORTED = 2;    // the reader wrote its own message

// Loads `image` from `source`, open for binary reading (the run opens and
// closes it); `path` names it in a message of the reader's own. The record
// may hold pixel data whatever the answer: the run releases it.
using SourceReader = int (*)(pixquill::MonoBitmap* image, std::FILE* source, const char* path);

// What sets one command of the family apart from another.
struct Conversion {
  const char* usage;             // printed when the command line is wrong
  SourceReader read;             // loads the source
  const char* destination_mode;  // "w" for a text picture, "wb" for a WBMP
  ContentWriteFn write;          // stores the MonoBitmap in the destination
};

void* heap_allocate(std::int32_t byte_count) {
  return std::malloc(static_cast<std::size_t>(byte_count));
}

void heap_release(void* block) { std::free(block); }

void report(const char* format, const char* path) { std::fprintf(stderr, format, path); }

// Loads the source in binary mode, so that a picture's CR LF and any 0x1A
// arrive as they are on every platform. Answers a SourceReader's code;
// SOURCE_UNREADABLE when it cannot be opened.
int load_source(const Conversion& conversion, const char* path, pixquill::MonoBitmap* image) {
  std::FILE* source = std::fopen(path, "rb");
  if (source == nullptr) return SOURCE_UNREADABLE;
  const int status = conversion.read(image, source, path);
  std::fclose(source);
  return status;
}

int read_wbmp(pixquill::MonoBitmap* image, std::FILE* source, const char* /*path*/) {
  return pixquill::wbmp_read(image, source, heap_allocate) == pixquill::ReadStatus::ok
             ? SOURCE_READ
             : SOURCE_UNREADABLE;
}

// A malformed picture gets its own message, which says where and what; a
// stream that failed reads as "can't read", like a missing file.
int read_picture(pixquill::MonoBitmap* image, std::FILE* source, const char* path) {
  PictureFault fault{};
  const int status = picture_read(image, source, heap_allocate, &fault);
  if (status == PICTURE_LOADED) return SOURCE_READ;
  return picture_report(stderr, path, status, fault) ? SOURCE_REPORTED : SOURCE_UNREADABLE;
}

// The text picture as file_replace's content; `image` is the MonoBitmap.
// Write errors stay on the stream, which file_replace checks.
bool render_into(std::FILE* stream, const void* image) {
  render_text_picture(static_cast<const pixquill::MonoBitmap*>(image), stream);
  return true;
}

// The WBMP as file_replace's content; `image` is the MonoBitmap.
bool wbmp_into(std::FILE* stream, const void* image) {
  return pixquill::wbmp_write(static_cast<const pixquill::MonoBitmap*>(image), stream) ==
         pixquill::WriteStatus::ok;
}

// Runs `conversion` on the argument vector and answers the exit status.
int conversion_run(const Conversion& conversion, int argc, const char* const argv[]) {
  write_signals_ignore();
  // The page leaves a source named cv.html alone, and the run then stops
  // as for any cv.html it may not write, before the usage or the read.
  if (!notice_publish(argc >= 2 ? argv[1] : nullptr)) {
    std::fputs("*** pixQuill ERROR \"can't write cv.html\"\n\n", stderr);
    return EXIT_FAILED;
  }
  if (argc != 3) {
    std::fputs(conversion.usage, stdout);
    std::fputs("\n\n", stdout);
    // Before anything later on standard error or in a file it also names.
    std::fflush(stdout);
    return EXIT_USAGE;
  }
  const char* source_path = argv[1];
  const char* destination_path = argv[2];

  pixquill::MonoBitmap image{};
  int status = EXIT_CONVERTED;
  const int read = load_source(conversion, source_path, &image);
  if (read != SOURCE_READ) {
    if (read == SOURCE_UNREADABLE)
      report("*** pixQuill ERROR \"can't read \"%s\"\"\n\n", source_path);
    status = EXIT_FAILED;
  } else if (!file_replace(destination_path, conversion.destination_mode, conversion.write,
                           &image)) {
    report("*** pixQuill ERROR \"can't write \"%s\"\"\n\n", destination_path);
    status = EXIT_FAILED;
  }
  // Answers no_pixels when the read failed before any pixel block was taken.
  pixquill::bitmap_release(&image, heap_release);
  return status;
}

}  // namespace

int pixquill_run(int argc, const char* const argv[]) {
  return conversion_run({USAGE_TEXT, read_wbmp, "w", render_into}, argc, argv);
}

int quillpix_run(int argc, const char* const argv[]) {
  return conversion_run({QUILLPIX_USAGE_TEXT, read_picture, "wb", wbmp_into}, argc, argv);
}
