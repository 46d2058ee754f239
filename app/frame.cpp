#include "app/frame.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "files/files.h"
#include "notice/notice.h"
#include "pixquill/version.h"

namespace app {

bool Mistake::operator()(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(words_, sizeof words_, format, arguments);
  va_end(arguments);
  return false;
}

bool Program::option(const Option& /*option*/, const char* /*value*/, Mistake* /*mistake*/) {
  return true;
}

bool Program::check(const char* /*destination*/, Mistake* /*mistake*/) { return true; }

void Program::say(const char* format, ...) const {
  std::va_list arguments;
  va_start(arguments, format);
  report(format, arguments);
  va_end(arguments);
}

namespace {

// What a command line asks for.
struct Command {
  bool help = false;
  bool version = false;
  const char* names[2] = {nullptr, nullptr};  // the source, then the destination
  bool understood = true;                     // else `mistake` says why
  Mistake mistake;
};

// "-" as a source names standard input, as a destination standard output;
// a file of that name is reachable as "./-".
bool names_standard_stream(const char* path) { return std::strcmp(path, "-") == 0; }

// Takes a name; answers false after keeping the mistake when there are
// two already.
bool name_take(const char* name, Command* command) {
  for (const char*& slot : command->names) {
    if (slot == nullptr) {
      slot = name;
      return true;
    }
  }
  return command->mistake("%s: one source and one destination only", name);
}

// Whether the first `length` characters of an argument spell `name`.
bool spells(const char* arg, std::size_t length, const char* name) {
  return std::strncmp(arg, name, length) == 0 && name[length] == '\0';
}

// Takes the option that argv[*i] (and, for a value, the argument after it)
// spells; answers false after keeping the mistake.

bool option_take(Program& program, int argc, const char* const argv[], int* i, Command* command) {
  const char* arg = argv[*i];
  if (std::strcmp(arg, "-h") == 0) {
    command->help = true;
    return true;
  }
  if (arg[1] != '-') {
    return command->mistake("%s: no such option; put -- before a name that starts with -", arg);
  }
  const char* equals = std::strchr(arg, '=');
  const std::size_t length =
      equals != nullptr ? static_cast<std::size_t>(equals - arg) : std::strlen(arg);
  const bool help = spells(arg, length, "--help");
  if (help || spells(arg, length, "--version")) {
    if (equals != nullptr) return command->mistake("%.*s: takes no value", static_cast<int>(length), arg);
    (help ? command->help : command->version) = true;
    return true;
  }
  for (const Option& option : program.options()) {
    if (!spells(arg, length, option.name)) continue;
    if (!option.valued) {
      if (equals != nullptr) return command->mistake("%s: takes no value", option.name);
      return program.option(option, nullptr, &command->mistake);
    }
    if (equals != nullptr) return program.option(option, equals + 1, &command->mistake);
    if (*i + 1 >= argc) return command->mistake("%s: needs a value", option.name);
    return program.option(option, argv[++*i], &command->mistake);
  }
  return command->mistake("%s: no such option", arg);
}

// Reads the argument vector: options, then names, in any order; "--" ends
// the options. Stops at the first mistake.
Command command_read(Program& program, int argc, const char* const argv[]) {
  Command command;
  if (program.two_arguments_are_names() && argc == 3) {
    command.names[0] = argv[1];
    command.names[1] = argv[2];
    return command;
  }
  bool options_end = false;
  for (int i = 1; i < argc && command.understood; ++i) {
    const char* arg = argv[i];
    if (!options_end && std::strcmp(arg, "--") == 0) {
      options_end = true;
    } else if (options_end || arg[0] != '-' || names_standard_stream(arg)) {
      command.understood = name_take(arg, &command);
    } else {
      command.understood = option_take(program, argc, argv, &i, &command);
    }
  }
  if (command.understood && !command.help && !command.version && command.names[1] == nullptr) {
    command.understood = command.mistake("a source and a destination are needed");
  }
  return command;
}

// Opens the source for binary reading, so that a picture's CR LF and any
// 0x1A arrive as they are on every platform; standard input too, which
// stays open. Answers null after telling why it cannot.
std::FILE* source_open(const Program& program, const char* path) {
  if (names_standard_stream(path)) {
    pixquill::files::stream_binary(stdin);
    return stdin;
  }
  std::FILE* source = std::fopen(path, "rb");
  const int opened_errno = errno;
  struct stat facts {};
  // A directory opens for reading on POSIX systems and not on Windows:
  // asked either way.
  const bool directory = source != nullptr ? fstat(fileno(source), &facts) == 0 && S_ISDIR(facts.st_mode)
                                           : stat(path, &facts) == 0 && S_ISDIR(facts.st_mode);
  if (source != nullptr && !directory) return source;
  if (source != nullptr) std::fclose(source);
  program.source_trouble(directory                   ? SourceTrouble::directory
                         : opened_errno == ENOENT    ? SourceTrouble::missing
                                                     : SourceTrouble::unreadable,
                         path);
  return nullptr;
}

// Reads the source into `image`; answers false after a message.
bool source_read(Program& program, const char* path, pixquill::MonoBitmap* image) {
  std::FILE* source = source_open(program, path);
  if (source == nullptr) return false;
  const ReadOutcome outcome = program.read(source, path, image);
  if (source != stdin) std::fclose(source);
  if (outcome == ReadOutcome::unreadable) {
    program.source_trouble(SourceTrouble::unreadable, path);
  }
  return outcome == ReadOutcome::read;
}

struct Product {
  const Program* program;
  const pixquill::MonoBitmap* image;
};

bool product_write(std::FILE* stream, const Product* product) {
  return product->program->write(stream, product->image);
}

bool stream_done(std::FILE* stream) { return std::fflush(stream) == 0 && std::ferror(stream) == 0; }

// Writes the image to its destination. Standard output gets the bytes
// straight, without the replacement: a reader that has gone shows as a
// write error; it stays open, checked by flush and error indicator.
bool destination_write(const Program& program, const char* path,
                       pixquill::files::Destination& looked, const pixquill::MonoBitmap* image) {
  const Product product{&program, image};
  if (names_standard_stream(path)) {
    if (!program.text_destination()) pixquill::files::stream_binary(stdout);
    const bool complete = product_write(stdout, &product);
    return stream_done(stdout) && complete;
  }
  return looked.replace(program.text_destination() ? "w" : "wb",
                        pixquill::files::TypedContent<Product>{product_write, &product});
}

}  // namespace

ExitStatus run(Program& program, int argc, const char* const argv[]) {
  pixquill::files::write_signals_ignore();
  Command command = command_read(program, argc, argv);
  const bool answer = command.understood && (command.help || command.version);
  // Whatever standard output carries as the run's product, an image or an
  // answer, it carries alone: the banner goes to standard error then. The
  // destination is looked at once, here: the write starts from this look.
  const char* destination_path = !command.understood || answer ? nullptr : command.names[1];
  pixquill::files::Destination looked(destination_path);
  const bool product_on_stdout = answer || looked.standard_output();
  // The page leaves the source alone when that is cv.html (also when the
  // command line is wrong), and the run then stops as for any cv.html it
  // may not write, before the usage or the read. Standard input is seen
  // through its name in /dev (which Windows lacks: there a source "-" is
  // not compared).
  const char* spared = command.names[0];
  if (spared != nullptr && names_standard_stream(spared)) spared = "/dev/stdin";
  if (!notice_publish(product_on_stdout ? stderr : stdout, spared)) {
    program.say("can't write cv.html");
    return ExitStatus::failed;
  }
  if (command.understood && !answer) {
    command.understood = program.check(destination_path, &command.mistake);
  }
  if (!command.understood) {
    program.usage(command.mistake.words());
    return ExitStatus::usage;
  }
  if (answer) {
    if (command.help) {
      program.help();
    } else {
      std::fprintf(stdout, "%s %s\n", program.name(), PIXQUILL_VERSION_STRING);
    }
    if (stream_done(stdout)) return ExitStatus::done;
    program.cant_write("-");
    return ExitStatus::failed;
  }
  // Gives back whatever pixel block the read left, on every way out.
  pixquill::Bitmap image;
  if (!source_read(program, command.names[0], image.record())) return ExitStatus::failed;
  if (!destination_write(program, destination_path, looked, image.get())) {
    program.cant_write(destination_path);
    return ExitStatus::failed;
  }
  return ExitStatus::done;
}

}  // namespace app
