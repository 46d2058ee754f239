// The frame the three programs share: one run from the command line to the
// exit status. It reads the arguments (options as "--opt VALUE" or
// "--opt=VALUE", "-h" for "--help", "--" before a name that starts with
// "-"), takes "-" as standard input for the source and standard output for
// the destination, publishes the banner and the page, opens the source
// (saying why it cannot), hands it to the program's reader, and replaces
// the destination through the program's writer. A program brings its
// options, its reader and writer, and its words.
#ifndef PIXQUILL_APP_FRAME_H
#define PIXQUILL_APP_FRAME_H

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <span>

#include "pixquill/image.h"

// The exit status of a run.
enum class ExitStatus : int {
  done = 0,    // the destination, or the asked-for answer, was written
  failed = 1,  // an error message was written
  usage = 2,   // the command line was wrong: the usage text was printed
};

namespace app {

// One option a program takes beside "--help" ("-h") and "--version".
struct Option {
  const char* name;  // "--fit"
  bool valued;       // takes a value: "--fit 8x8" or "--fit=8x8"
};

// A mistake in the command line, in the words of a program that says why;
// kept until the banner is out.
class Mistake {
 public:
  // Keeps the words made from `format` as printf makes them; answers false,
  // so that a check may end with `return mistake(...)`.
#if defined(__GNUC__)
  __attribute__((format(printf, 2, 3)))
#endif
  bool
  operator()(const char* format, ...);
  const char* words() const { return words_; }

 private:
  char words_[512] = "";
};

// Why the source could not be handed to the reader.
enum class SourceTrouble {
  missing,     // no file of that name
  directory,   // a directory of that name
  unreadable,  // anything else: no permission, a failed stream
};

// What the reader made of the source.
enum class ReadOutcome {
  read,        // the image is loaded
  unreadable,  // the run reports it as SourceTrouble::unreadable
  reported,    // the reader wrote its own message
};

// What sets one program apart. The frame calls, in this order: option()
// for each option of options() on the command line, check() once the
// command line holds a source and a destination, read(), then write().
class Program {
 public:
  virtual ~Program() = default;

  // The first word of the --version line.
  virtual const char* name() const = 0;
  // The options beyond --help, -h and --version.
  virtual std::span<const Option> options() const { return {}; }
  // Two arguments are always a source and a destination, even one that
  // starts with "-" (pixquill and quillpix, as they always took them).
  virtual bool two_arguments_are_names() const { return false; }
  // Takes option `option` (one of options()) with its value, null for one
  // that takes none; answers false after keeping the mistake.
  virtual bool option(const Option& option, const char* value, Mistake* mistake);
  // Whether the options go with the destination named; answers false
  // after keeping the mistake.
  virtual bool check(const char* destination, Mistake* mistake);

  // The answer to --help, on standard output.
  virtual void help() const = 0;
  // A wrong command line: its words (empty when the frame found too many
  // or too few names), then the usage.
  virtual void usage(const char* words) const = 0;
  // A message, as printf makes it from `format`, on standard error.
  virtual void report(const char* format, std::va_list arguments) const = 0;
  // The messages the frame has the program say: a source it could not
  // open, a destination it could not write ("-" for standard output).
  virtual void source_trouble(SourceTrouble trouble, const char* path) const = 0;
  virtual void cant_write(const char* path) const = 0;

  // Loads `image` from `source`, open for binary reading (the frame opens
  // and closes it; standard input stays open); `path` names it in a message
  // of the reader's own. The record may hold a pixel block whatever the
  // answer: the frame's owner gives it back.
  virtual ReadOutcome read(std::FILE* source, const char* path, pixquill::MonoBitmap* image) = 0;
  // Whether the destination is a text, written through a text stream (CR
  // LF on Windows), rather than bytes.
  virtual bool text_destination() const = 0;
  // Stores the image in `stream`; answers false when it could not (the
  // stream's own errors are checked by the frame).
  virtual bool write(std::FILE* stream, const pixquill::MonoBitmap* image) const = 0;

  // Writes a message as report() does.
#if defined(__GNUC__)
  __attribute__((format(printf, 2, 3)))
#endif
  void
  say(const char* format, ...) const;
};

// Runs `program` on the argument vector and answers the exit status.
ExitStatus run(Program& program, int argc, const char* const argv[]);

}  // namespace app

#endif  // PIXQUILL_APP_FRAME_H
