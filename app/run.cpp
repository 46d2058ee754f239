#include "app/run.h"

#include <cstdio>

#include "app/frame.h"
#include "pixquill/picture.h"

namespace {

using pixquill::MonoBitmap;
using pixquill::PICTURE_CLEAR;
using pixquill::PICTURE_SET;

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

// pixquill and quillpix: two arguments, the French usage text on standard
// output for any other command line, and every message in the family's
// form, `*** pixQuill ERROR "WHAT"` and an empty line, "can't read" for
// any source that did not load.
class Family : public app::Program {
 public:
  bool two_arguments_are_names() const override { return true; }

  void help() const override {
    usage_write();
    std::fputs(help_, stdout);
  }

  void usage(const char* /*words*/) const override {
    usage_write();
    // Before anything later on standard error or in a file it also names.
    std::fflush(stdout);
  }

  void report(const char* format, std::va_list arguments) const override {
    std::fputs("*** pixQuill ERROR \"", stderr);
    std::vfprintf(stderr, format, arguments);
    std::fputs("\"\n\n", stderr);
  }

  void source_trouble(app::SourceTrouble /*trouble*/, const char* path) const override {
    say("can't read \"%s\"", path);
  }

  void cant_write(const char* path) const override { say("can't write \"%s\"", path); }

 protected:
  Family(const char* usage, const char* help) : usage_(usage), help_(help) {}

 private:
  // The usage text, then an empty line.
  void usage_write() const {
    std::fprintf(stdout, usage_, PICTURE_SET, PICTURE_CLEAR);
    std::fputs("\n\n", stdout);
  }

  const char* usage_;
  const char* help_;
};

// A WBMP into its text picture.
class Pixquill final : public Family {
 public:
  Pixquill() : Family(PIXQUILL_USAGE, PIXQUILL_HELP) {}
  const char* name() const override { return "pixquill"; }

  app::ReadOutcome read(std::FILE* source, const char* /*path*/, MonoBitmap* image) override {
    return pixquill::wbmp_read(image, source, pixquill::heap_allocate) == pixquill::ReadStatus::ok
               ? app::ReadOutcome::read
               : app::ReadOutcome::unreadable;
  }

  bool text_destination() const override { return true; }

  bool write(std::FILE* stream, const MonoBitmap* image) const override {
    return pixquill::picture_write(image, stream) == pixquill::WriteStatus::ok;
  }
};

// A text picture back into its WBMP.
class Quillpix final : public Family {
 public:
  Quillpix() : Family(QUILLPIX_USAGE, QUILLPIX_HELP) {}
  const char* name() const override { return "quillpix"; }

  // A malformed picture gets its own message, which says where and what:
  //   *** pixQuill ERROR "bad picture "PATH" line L column C: WHAT"
  // and an empty line. A stream that failed, or no memory, reads as
  // "can't read", like a missing file.
  app::ReadOutcome read(std::FILE* source, const char* path, MonoBitmap* image) override {
    pixquill::PictureFault fault{};
    const pixquill::PictureStatus status =
        pixquill::picture_read(image, source, pixquill::heap_allocate, &fault);
    if (status == pixquill::PictureStatus::ok) return app::ReadOutcome::read;
    char what[64];
    if (pixquill::picture_fault_words(status, fault, what, sizeof what) == 0) {
      return app::ReadOutcome::unreadable;
    }
    say("bad picture \"%s\" line %ld column %ld: %s", path, static_cast<long>(fault.line),
        static_cast<long>(fault.column), what);
    return app::ReadOutcome::reported;
  }

  bool text_destination() const override { return false; }

  bool write(std::FILE* stream, const MonoBitmap* image) const override {
    return pixquill::wbmp_write(image, stream) == pixquill::WriteStatus::ok;
  }
};

}  // namespace

ExitStatus pixquill_run(int argc, const char* const argv[]) {
  Pixquill program;
  return app::run(program, argc, argv);
}

ExitStatus quillpix_run(int argc, const char* const argv[]) {
  Quillpix program;
  return app::run(program, argc, argv);
}
