#include "app/run.h"

#include <cstdio>
#include <cstdlib>

#include "app/picture.h"
#include "notice/notice.h"

namespace {

// Answers of a SourceReader.
constexpr int SOURCE_READ = 0;        // the image is loaded
constexpr int SOURCE_UNREADABLE = 1;  // the run reports "can't read"
constexpr int SOURCE_REPORTED = 2;    // the reader wrote its own message

// Loads `image` from `source`, open for binary reading (the run opens and
// closes it); `path` names it in a message of the reader's own. The record
// may hold pixel data whatever the answer: the run releases it.
using SourceReader = int (*)(MonoBitmap* image, std::FILE* source, const char* path);

// Puts `image` on `destination`; failures are left on the stream's error
// indicator, which the run checks.
using DestinationWriter = void (*)(const MonoBitmap* image, std::FILE* destination);

// What sets one command of the family apart from another.
struct Conversion {
  const char* usage;             // printed when the command line is wrong
  SourceReader read;             // loads the source
  const char* destination_mode;  // "w" for a text picture, "wb" for a WBMP
  DestinationWriter write;       // stores the image in the destination
};

void* heap_allocate(std::int32_t byte_count) {
  return std::malloc(static_cast<std::size_t>(byte_count));
}

void heap_release(void* block) { std::free(block); }

void report(const char* format, const char* path) { std::fprintf(stderr, format, path); }

// Loads the source in binary mode, so that a picture's CR LF and any 0x1A
// arrive as they are on every platform. Answers a SourceReader's code;
// SOURCE_UNREADABLE when it cannot be opened.
int load_source(const Conversion& conversion, const char* path, MonoBitmap* image) {
  std::FILE* source = std::fopen(path, "rb");
  if (source == nullptr) return SOURCE_UNREADABLE;
  const int status = conversion.read(image, source, path);
  std::fclose(source);
  return status;
}

// Writes the destination; answers false when it cannot be opened, or when
// writing or closing it failed (a full disk, /dev/full). A partly written
// destination stays as it is: it may be a device or a file the user wants
// to inspect.
bool write_destination(const Conversion& conversion, const char* path, const MonoBitmap* image) {
  std::FILE* destination = std::fopen(path, conversion.destination_mode);
  if (destination == nullptr) return false;
  conversion.write(image, destination);
  // Flushed before fclose, which Wine's msvcrt (8.0) answers with 0 even when
  // its own final flush fails.
  const bool written = std::fflush(destination) == 0 && std::ferror(destination) == 0;
  const bool closed = std::fclose(destination) == 0;
  return written && closed;
}

int read_wbmp(MonoBitmap* image, std::FILE* source, const char* /*path*/) {
  return wbmp_read(image, source, heap_allocate) == 0 ? SOURCE_READ : SOURCE_UNREADABLE;
}

// A malformed picture gets its own message, which says where and what; a
// stream that failed reads as "can't read", like a missing file.
int read_picture(MonoBitmap* image, std::FILE* source, const char* path) {
  PictureFault fault{};
  const int status = picture_read(image, source, heap_allocate, &fault);
  if (status == PICTURE_LOADED) return SOURCE_READ;
  return picture_report(stderr, path, status, fault) ? SOURCE_REPORTED : SOURCE_UNREADABLE;
}

// wbmp_write's own answer is the stream's error indicator, which the run
// checks after its flush.
void write_wbmp(const MonoBitmap* image, std::FILE* destination) { wbmp_write(image, destination); }

// Runs `conversion` on the argument vector and answers the exit status.
int conversion_run(const Conversion& conversion, int argc, const char* const argv[]) {
  if (!notice_publish()) {
    std::fputs("*** pixQuill ERROR \"can't write cv.html\"\n\n", stderr);
    return EXIT_FAILED;
  }
  if (argc != 3) {
    std::fputs(conversion.usage, stdout);
    std::fputs("\n\n", stdout);
    return EXIT_USAGE;
  }
  const char* source_path = argv[1];
  const char* destination_path = argv[2];

  MonoBitmap image{};
  int status = EXIT_CONVERTED;
  const int read = load_source(conversion, source_path, &image);
  if (read != SOURCE_READ) {
    if (read == SOURCE_UNREADABLE) report("*** pixQuill ERROR \"can't read \"%s\"\"\n\n", source_path);
    status = EXIT_FAILED;
  } else if (!write_destination(conversion, destination_path, &image)) {
    report("*** pixQuill ERROR \"can't write \"%s\"\"\n\n", destination_path);
    status = EXIT_FAILED;
  }
  // Answers 2 when the read failed before any pixel block was taken.
  bitmap_release(&image, heap_release);
  return status;
}

}  // namespace

int pixquill_run(int argc, const char* const argv[]) {
  return conversion_run({USAGE_TEXT, read_wbmp, "w", render_text_picture}, argc, argv);
}

int quillpix_run(int argc, const char* const argv[]) {
  return conversion_run({QUILLPIX_USAGE_TEXT, read_picture, "wb", write_wbmp}, argc, argv);
}
