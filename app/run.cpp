#include "app/run.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "files/files.h"
#include "notice/notice.h"
#include "pixquill/picture.h"
#include "pixquill/version.h"

namespace {

using pixquill::MonoBitmap;
using pixquill::PICTURE_CLEAR;
using pixquill::PICTURE_SET;
using pixquill::files::stream_binary;

// The usage texts, printed by usage_write: each %c takes the picture's
// characters, PICTURE_SET first, then PICTURE_CLEAR.
constexpr char PIXQUILL_USAGE[] =
    "utilisation :\n"
    "\n"
    "   pixQuill  srce.wbmp  dest.txt\n"
    "\n"
    "arguments :\n"
    "\n"
    "   srce.wbmp        fichier WBMP d'origine\n"
    "   dest.txt         fichier TEXTE qui sera construit\n"
    "\n"
    "le fond deviendra des %c et les les pixels deviendront des %c.";

constexpr char QUILLPIX_USAGE[] =
    "utilisation :\n"
    "\n"
    "   quillPix  srce.txt  dest.wbmp\n"
    "\n"
    "arguments :\n"
    "\n"
    "   srce.txt         fichier TEXTE d'origine\n"
    "   dest.wbmp        fichier WBMP qui sera construit\n"
    "\n"
    "les %c deviendront le fond et les %c deviendront les pixels.";

// What --help adds to the usage text, for a reader who has no French.
constexpr char PIXQUILL_HELP[] =
    "A source \"-\" reads standard input, a destination \"-\" writes standard output.\n"
    "pixquill --version prints the version; man pixquill tells the rest.\n"
    "quillpix turns the text picture back into WBMP: quillpix --help.\n";

constexpr char QUILLPIX_HELP[] =
    "A source \"-\" reads standard input, a destination \"-\" writes standard output.\n"
    "quillpix --version prints the version; man quillpix tells the rest.\n"
    "pixquill turns a WBMP into its text picture: pixquill --help.\n";

// The usage text, then an empty line.
void usage_write(const char* usage) {
  std::fprintf(stdout, usage, PICTURE_SET, PICTURE_CLEAR);
  std::fputs("\n\n", stdout);
}

// Writes `*** pixQuill ERROR "WHAT"` and an empty line on standard error,
// WHAT made from `format` as printf makes it.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void error_report(const char* format, ...) {
  std::fputs("*** pixQuill ERROR \"", stderr);
  std::va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputs("\"\n\n", stderr);
}

// What reading the source came to.
enum class SourceOutcome {
  read,        // the image is loaded
  unreadable,  // the run reports "can't read"
  reported,    // the reader wrote its own message
};

// Loads `image` from `source`, open for binary reading (the run opens and
// closes it); `path` names it in a message of the reader's own. The record
// may hold pixel data whatever the answer: the owner releases it.
using SourceReader = SourceOutcome (*)(MonoBitmap* image, std::FILE* source, const char* path);

// Stores the image in a destination stream; answers false when it could
// not (the stream's own errors are checked by the caller).
using ImageWriter = bool (*)(std::FILE* stream, const MonoBitmap* image);

// How a destination is opened: as text, where the platform makes each
// "\n" its line end, or as binary, byte for byte.
enum class StreamMode { text, binary };

const char* fopen_mode(StreamMode mode) { return mode == StreamMode::binary ? "wb" : "w"; }

// What sets one command of the family apart from another.
struct Conversion {
  const char* name;             // the first word of the --version line
  const char* usage;            // printed when the command line is wrong, and for --help
  const char* help;             // printed for --help after the usage text
  SourceReader read;            // loads the source
  StreamMode destination_mode;  // text for a text picture, binary for a WBMP
  ImageWriter write;            // stores the image in the destination
};

// What a command line asks for.
enum class Request {
  convert,  // two arguments: source and destination
  version,  // "--version" alone
  help,     // "--help" alone
  usage,    // anything else: the usage text, as a mistake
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
  return pixquill::wbmp_read(image, source, pixquill::heap_allocate) == pixquill::ReadStatus::ok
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
      pixquill::picture_read(image, source, pixquill::heap_allocate, &fault);
  if (status == pixquill::PictureStatus::ok) return SourceOutcome::read;
  char what[64];
  if (pixquill::picture_fault_words(status, fault, what, sizeof what) == 0) {
    return SourceOutcome::unreadable;
  }
  error_report("bad picture \"%s\" line %ld column %ld: %s", path, static_cast<long>(fault.line),
               static_cast<long>(fault.column), what);
  return SourceOutcome::reported;
}

bool picture_into(std::FILE* stream, const MonoBitmap* image) {
  return pixquill::picture_write(image, stream) == pixquill::WriteStatus::ok;
}

bool wbmp_into(std::FILE* stream, const MonoBitmap* image) {
  return pixquill::wbmp_write(image, stream) == pixquill::WriteStatus::ok;
}

// Writes the image to standard output, the stream as it is for a text
// picture and in binary for a WBMP. No replacement here: the bytes go
// straight out, and a reader that has gone shows as a write error. The
// stream stays open, checked by flush and error indicator.
bool standard_output_write(const Conversion& conversion, const MonoBitmap* image) {
  if (conversion.destination_mode == StreamMode::binary) stream_binary(stdout);
  const bool complete = conversion.write(stdout, image);
  return complete && std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

bool destination_write(const Conversion& conversion, const char* path,
                       pixquill::files::Destination& destination, const MonoBitmap* image) {
  if (names_standard_stream(path)) return standard_output_write(conversion, image);
  return destination.replace(fopen_mode(conversion.destination_mode),
                             pixquill::files::TypedContent<MonoBitmap>{conversion.write, image});
}

// The answer to --version or --help, alone on standard output. Answers
// false when it did not arrive there.
bool answer_write(const Conversion& conversion, Request request) {
  if (request == Request::version) {
    std::fprintf(stdout, "%s %s\n", conversion.name, PIXQUILL_VERSION_STRING);
  } else {
    usage_write(conversion.usage);
    std::fputs(conversion.help, stdout);
  }
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

// Runs `conversion` on the argument vector and answers the exit status.
ExitStatus conversion_run(const Conversion& conversion, int argc, const char* const argv[]) {
  pixquill::files::write_signals_ignore();
  const Request request = request_of(argc, argv);
  // Whatever standard output carries as the run's product, an image or an
  // answer, it carries alone: the banner goes to standard error then. The
  // destination is standard output when it is "-" or the same open file.
  // The destination is looked at once, here: the write starts from this look.
  pixquill::files::Destination destination(request == Request::convert ? argv[2] : nullptr);
  const bool product_on_stdout = request == Request::version || request == Request::help ||
                                 destination.standard_output();
  // The page leaves the first argument alone when that is cv.html (a source,
  // or one given without its destination), and the run then stops as for
  // any cv.html it may not write, before the usage or the read. Standard
  // input is seen through its name in /dev (which Windows lacks: there a
  // source "-" is not compared).
  const char* source = nullptr;
  if (argc >= 2) source = names_standard_stream(argv[1]) ? "/dev/stdin" : argv[1];
  if (!notice_publish(product_on_stdout ? stderr : stdout, source)) {
    error_report("can't write cv.html");
    return ExitStatus::failed;
  }
  if (request == Request::usage) {
    usage_write(conversion.usage);
    // Before anything later on standard error or in a file it also names.
    std::fflush(stdout);
    return ExitStatus::usage;
  }
  if (request != Request::convert) {
    if (answer_write(conversion, request)) return ExitStatus::done;
    error_report("can't write \"-\"");
    return ExitStatus::failed;
  }
  const char* source_path = argv[1];
  const char* destination_path = argv[2];

  // Gives back whatever pixel block the read left, on every way out.
  pixquill::Bitmap image;
  const SourceOutcome read = load_source(conversion, source_path, image.record());
  if (read != SourceOutcome::read) {
    if (read == SourceOutcome::unreadable) error_report("can't read \"%s\"", source_path);
    return ExitStatus::failed;
  }
  if (!destination_write(conversion, destination_path, destination, image.get())) {
    error_report("can't write \"%s\"", destination_path);
    return ExitStatus::failed;
  }
  return ExitStatus::done;
}

}  // namespace

ExitStatus pixquill_run(int argc, const char* const argv[]) {
  return conversion_run(
      {"pixquill", PIXQUILL_USAGE, PIXQUILL_HELP, read_wbmp, StreamMode::text, picture_into}, argc,
      argv);
}

ExitStatus quillpix_run(int argc, const char* const argv[]) {
  return conversion_run(
      {"quillpix", QUILLPIX_USAGE, QUILLPIX_HELP, read_picture, StreamMode::binary, wbmp_into},
      argc, argv);
}
