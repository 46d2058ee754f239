#include "app/run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/picture.h"
#include "app/render.h"
#include "app/replace.h"
#include "app/standard_streams.h"
#include "notice/notice.h"

#ifndef PIXQUILL_VERSION
#error "PIXQUILL_VERSION names the build's version (app/CMakeLists.txt)"
#endif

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
  const char* name;              // the first word of the --version line
  const char* usage;             // printed when the command line is wrong, and for --help
  SourceReader read;             // loads the source
  const char* destination_mode;  // "w" for a text picture, "wb" for a WBMP
  ContentWriteFn write;          // stores the MonoBitmap in the destination
};

// What a command line asks for.
enum class Request : int {
  convert = 0,  // two arguments: source and destination
  version = 1,  // "--version" alone
  help = 2,     // "--help" alone
  usage = 3,    // anything else: the usage text, as a mistake
};

Request request_of(int argc, const char* const argv[]) {
  if (argc == 3) return Request::convert;
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return Request::version;
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return Request::help;
  return Request::usage;
}

// "-" as a source names standard input, as a destination standard output;
// a file of that name is reachable as "./-".
bool names_standard_stream(const char* path) { return std::strcmp(path, "-") == 0; }

void* heap_allocate(std::int32_t byte_count) {
  return std::malloc(static_cast<std::size_t>(byte_count));
}

void heap_release(void* block) { std::free(block); }

void report(const char* format, const char* path) { std::fprintf(stderr, format, path); }

// Loads the source in binary mode, so that a picture's CR LF and any 0x1A
// arrive as they are on every platform; standard input too, which stays
// open. Answers a SourceReader's code; SOURCE_UNREADABLE when it cannot be
// opened.
int load_source(const Conversion& conversion, const char* path, pixquill::MonoBitmap* image) {
  if (names_standard_stream(path)) {
    stream_binary(stdin);
    return conversion.read(image, stdin, path);
  }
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

// Writes the image to standard output, the stream as it is for a text
// picture and in binary for a WBMP. No replacement here: the bytes go
// straight out, and a reader that has gone shows as a write error. The
// stream stays open, checked by flush and error indicator.
bool standard_output_write(const Conversion& conversion, const pixquill::MonoBitmap* image) {
  if (std::strchr(conversion.destination_mode, 'b') != nullptr) stream_binary(stdout);
  const bool complete = conversion.write(stdout, image);
  return complete && std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

bool destination_write(const Conversion& conversion, const char* path,
                       const pixquill::MonoBitmap* image) {
  if (names_standard_stream(path)) return standard_output_write(conversion, image);
  return file_replace(path, conversion.destination_mode, conversion.write, image);
}

// The answer to --version or --help, alone on standard output. Answers
// false when it did not arrive there.
bool answer_write(const char* first, const char* second) {
  std::fputs(first, stdout);
  std::fputs(second, stdout);
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

// Runs `conversion` on the argument vector and answers the exit status.
int conversion_run(const Conversion& conversion, int argc, const char* const argv[]) {
  write_signals_ignore();
  const Request request = request_of(argc, argv);
  // Whatever standard output carries as the run's product, an image or an
  // answer, it carries alone: the banner goes to standard error then.
  const bool product_on_stdout = request == Request::version || request == Request::help ||
                                 (request == Request::convert && names_standard_stream(argv[2]));
  // The page leaves the first argument alone when that is cv.html (a source,
  // or one given without its destination), and the run then stops as for
  // any cv.html it may not write, before the usage or the read. Standard
  // input is seen through its name in /dev (which Windows lacks: there a
  // source "-" is not compared).
  const char* source = nullptr;
  if (argc >= 2) source = names_standard_stream(argv[1]) ? "/dev/stdin" : argv[1];
  if (!notice_publish(product_on_stdout ? stderr : stdout, source)) {
    std::fputs("*** pixQuill ERROR \"can't write cv.html\"\n\n", stderr);
    return EXIT_FAILED;
  }
  if (request == Request::usage) {
    std::fputs(conversion.usage, stdout);
    std::fputs("\n\n", stdout);
    // Before anything later on standard error or in a file it also names.
    std::fflush(stdout);
    return EXIT_USAGE;
  }
  if (request != Request::convert) {
    const bool written = request == Request::version
                             ? answer_write(conversion.name, " " PIXQUILL_VERSION "\n")
                             : answer_write(conversion.usage, "\n\n");
    if (written) return EXIT_CONVERTED;
    report("*** pixQuill ERROR \"can't write \"%s\"\"\n\n", "-");
    return EXIT_FAILED;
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
  } else if (!destination_write(conversion, destination_path, &image)) {
    report("*** pixQuill ERROR \"can't write \"%s\"\"\n\n", destination_path);
    status = EXIT_FAILED;
  }
  // Answers no_pixels when the read failed before any pixel block was taken,
  // which needs nothing more.
  static_cast<void>(pixquill::bitmap_release(&image, heap_release));
  return status;
}

}  // namespace

int pixquill_run(int argc, const char* const argv[]) {
  return conversion_run({"pixquill", USAGE_TEXT, read_wbmp, "w", render_into}, argc, argv);
}

int quillpix_run(int argc, const char* const argv[]) {
  return conversion_run({"quillpix", QUILLPIX_USAGE_TEXT, read_picture, "wb", wbmp_into}, argc,
                        argv);
}
