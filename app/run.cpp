#include "app/run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/files.h"
#include "notice/notice.h"
#include "pixquill/picture.h"
#include "pixquill/version.h"

namespace {

using pixquill::MonoBitmap;
using pixquill::files::stream_binary;

// What reading the source came to.
enum class SourceOutcome : int {
  read = 0,        // the image is loaded
  unreadable = 1,  // the run reports "can't read"
  reported = 2,    // the reader wrote its own message
};

// Loads `image` from `source`, open for binary reading (the run opens and
// closes it); `path` names it in a message of the reader's own. The record
// may hold pixel data whatever the answer: the run releases it.
using SourceReader = SourceOutcome (*)(MonoBitmap* image, std::FILE* source, const char* path);

// Stores the image in a destination stream; answers false when it could
// not (the stream's own errors are checked by the caller).
using ImageWriter = bool (*)(std::FILE* stream, const MonoBitmap* image);

// What sets one command of the family apart from another.
struct Conversion {
  const char* name;              // the first word of the --version line
  const char* usage;             // printed when the command line is wrong, and for --help
  SourceReader read;             // loads the source
  const char* destination_mode;  // "w" for a text picture, "wb" for a WBMP
  ImageWriter write;             // stores the image in the destination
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
// open. Answers unreadable when the source cannot be opened.
SourceOutcome load_source(const Conversion& conversion, const char* path, MonoBitmap* image) {
  if (names_standard_stream(path)) {
    stream_binary(stdin);
    return conversion.read(image, stdin, path);
  }
  std::FILE* source = std::fopen(path, "rb");
  if (source == nullptr) return SourceOutcome::unreadable;
  const SourceOutcome outcome = conversion.read(image, source, path);
  std::fclose(source);
  return outcome;
}

SourceOutcome read_wbmp(MonoBitmap* image, std::FILE* source, const char* /*path*/) {
  return pixquill::wbmp_read(image, source, heap_allocate) == pixquill::ReadStatus::ok
             ? SourceOutcome::read
             : SourceOutcome::unreadable;
}

// A malformed picture gets its own message, which says where and what:
//   *** pixQuill ERROR "bad picture "PATH" line L column C: WHAT"
// and an empty line. A stream that failed, or no memory, reads as
// "can't read", like a missing file.
SourceOutcome read_picture(MonoBitmap* image, std::FILE* source, const char* path) {
  pixquill::PictureFault fault{};
  const pixquill::PictureStatus status =
      pixquill::picture_read(image, source, heap_allocate, &fault);
  if (status == pixquill::PictureStatus::ok) return SourceOutcome::read;
  char what[64];
  if (pixquill::picture_fault_words(status, fault, what, sizeof what) == 0) {
    return SourceOutcome::unreadable;
  }
  std::fprintf(stderr, "*** pixQuill ERROR \"bad picture \"%s\" line %ld column %ld: %s\"\n\n",
               path, static_cast<long>(fault.line), static_cast<long>(fault.column), what);
  return SourceOutcome::reported;
}

// The text picture; write errors stay on the stream, which the caller checks.
bool render_into(std::FILE* stream, const MonoBitmap* image) {
  pixquill::render_text_picture(image, stream);
  return true;
}

bool wbmp_into(std::FILE* stream, const MonoBitmap* image) {
  return pixquill::wbmp_write(image, stream) == pixquill::WriteStatus::ok;
}

// Writes the image to standard output, the stream as it is for a text
// picture and in binary for a WBMP. No replacement here: the bytes go
// straight out, and a reader that has gone shows as a write error. The
// stream stays open, checked by flush and error indicator.
bool standard_output_write(const Conversion& conversion, const MonoBitmap* image) {
  if (std::strchr(conversion.destination_mode, 'b') != nullptr) stream_binary(stdout);
  const bool complete = conversion.write(stdout, image);
  return complete && std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

bool destination_write(const Conversion& conversion, const char* path, const MonoBitmap* image) {
  if (names_standard_stream(path)) return standard_output_write(conversion, image);
  return pixquill::files::replace(
      path, conversion.destination_mode,
      pixquill::files::TypedContent<MonoBitmap>{conversion.write, image});
}

// The answer to --version or --help, alone on standard output. Answers
// false when it did not arrive there.
bool answer_write(const char* first, const char* second) {
  std::fputs(first, stdout);
  std::fputs(second, stdout);
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

// Runs `conversion` on the argument vector and answers the exit status.
ExitStatus conversion_run(const Conversion& conversion, int argc, const char* const argv[]) {
  pixquill::files::write_signals_ignore();
  const Request request = request_of(argc, argv);
  // Whatever standard output carries as the run's product, an image or an
  // answer, it carries alone: the banner goes to standard error then. The
  // destination is standard output when it is "-" or the same open file.
  const bool product_on_stdout =
      request == Request::version || request == Request::help ||
      (request == Request::convert && pixquill::files::standard_output_is(argv[2]));
  // The page leaves the first argument alone when that is cv.html (a source,
  // or one given without its destination), and the run then stops as for
  // any cv.html it may not write, before the usage or the read. Standard
  // input is seen through its name in /dev (which Windows lacks: there a
  // source "-" is not compared).
  const char* source = nullptr;
  if (argc >= 2) source = names_standard_stream(argv[1]) ? "/dev/stdin" : argv[1];
  if (!notice_publish(product_on_stdout ? stderr : stdout, source)) {
    std::fputs("*** pixQuill ERROR \"can't write cv.html\"\n\n", stderr);
    return ExitStatus::failed;
  }
  if (request == Request::usage) {
    std::fputs(conversion.usage, stdout);
    std::fputs("\n\n", stdout);
    // Before anything later on standard error or in a file it also names.
    std::fflush(stdout);
    return ExitStatus::usage;
  }
  if (request != Request::convert) {
    const bool written = request == Request::version
                             ? answer_write(conversion.name, " " PIXQUILL_VERSION_STRING "\n")
                             : answer_write(conversion.usage, "\n\n");
    if (written) return ExitStatus::done;
    report("*** pixQuill ERROR \"can't write \"%s\"\"\n\n", "-");
    return ExitStatus::failed;
  }
  const char* source_path = argv[1];
  const char* destination_path = argv[2];

  MonoBitmap image{};
  ExitStatus status = ExitStatus::done;
  const SourceOutcome read = load_source(conversion, source_path, &image);
  if (read != SourceOutcome::read) {
    if (read == SourceOutcome::unreadable) {
      report("*** pixQuill ERROR \"can't read \"%s\"\"\n\n", source_path);
    }
    status = ExitStatus::failed;
  } else if (!destination_write(conversion, destination_path, &image)) {
    report("*** pixQuill ERROR \"can't write \"%s\"\"\n\n", destination_path);
    status = ExitStatus::failed;
  }
  // Answers no_pixels when the read failed before any pixel block was taken,
  // which needs nothing more.
  static_cast<void>(pixquill::bitmap_release(&image, heap_release));
  return status;
}

}  // namespace

ExitStatus pixquill_run(int argc, const char* const argv[]) {
  return conversion_run({"pixquill", USAGE_TEXT, read_wbmp, "w", render_into}, argc, argv);
}

ExitStatus quillpix_run(int argc, const char* const argv[]) {
  return conversion_run({"quillpix", QUILLPIX_USAGE_TEXT, read_picture, "wb", wbmp_into}, argc,
                        argv);
}
