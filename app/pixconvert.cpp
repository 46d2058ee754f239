#include "app/pixconvert.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "files/files.h"
#include "notice/notice.h"
#include "pixquill/convert.h"
#include "pixquill/formats.h"
#include "pixquill/picture.h"
#include "pixquill/version.h"

namespace {

using pixquill::MonoBitmap;

constexpr char USAGE[] =
    "usage: pixconvert [OPTIONS] SRC DEST\n"
    "\n"
    "Turns a picture (PNG, JPEG, GIF, BMP, netpbm, WBMP, XBM, text picture, or\n"
    "the C header and MicroPython module it writes) into a one-bit picture.\n"
    "DEST's suffix names its format: .wbmp .txt .pbm .xbm .h .py; \"-\" is\n"
    "standard input or output (then --to is required).\n"
    "\n"
    "  --fit WxH            scale down, never up, to fit within W x H\n"
    "  --size WxH           scale to exactly W x H\n"
    "  --dither METHOD      floyd-steinberg (default), atkinson, bayer, threshold\n"
    "  --threshold N        0-255, for --dither threshold (default 128)\n"
    "  --invert             swap black and white\n"
    "  --background COLOUR  white (default) or black, under transparent pixels\n"
    "  --to FORMAT          wbmp, text, pbm, plain-pbm, xbm, c, micropython\n"
    "  --layout LAYOUT      horizontal (default), vertical, horizontal-lsb (.h, .py)\n"
    "  --name IDENT         the identifier in .xbm and .h (default: from DEST)\n"
    "  --help, --version\n";

constexpr char HELP_MORE[] = "man pixconvert tells the rest: the bit order of each layout, the\n"
                             "dithering, the messages.\n";

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void error_report(const char* format, ...) {
  std::fputs("pixconvert: ", stderr);
  std::va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
}

// The destinations: the family's two formats and the formats module's.
enum class Target { wbmp, text, one_bit_format };

struct Destination {
  Target target = Target::wbmp;
  pixquill::FormatOptions format{pixquill::OneBitFormat::none, pixquill::BitLayout::horizontal,
                                 nullptr};
};

// --to's names and the suffixes that imply them.
bool target_from_name(const char* name, Destination* out) {
  struct Entry {
    const char* name;
    Target target;
    pixquill::OneBitFormat format;
  };
  static constexpr Entry ENTRIES[] = {
      {"wbmp", Target::wbmp, pixquill::OneBitFormat::none},
      {"text", Target::text, pixquill::OneBitFormat::none},
      {"pbm", Target::one_bit_format, pixquill::OneBitFormat::pbm},
      {"plain-pbm", Target::one_bit_format, pixquill::OneBitFormat::plain_pbm},
      {"xbm", Target::one_bit_format, pixquill::OneBitFormat::xbm},
      {"c", Target::one_bit_format, pixquill::OneBitFormat::c_header},
      {"micropython", Target::one_bit_format, pixquill::OneBitFormat::micropython},
  };
  for (const Entry& entry : ENTRIES) {
    if (std::strcmp(entry.name, name) == 0) {
      out->target = entry.target;
      out->format.format = entry.format;
      return true;
    }
  }
  return false;
}

bool target_from_suffix(const char* path, Destination* out) {
  const char* dot = std::strrchr(path, '.');
  if (dot == nullptr) return false;
  struct Entry {
    const char* suffix;
    const char* name;
  };
  static constexpr Entry ENTRIES[] = {{".wbmp", "wbmp"}, {".txt", "text"}, {".pbm", "pbm"},
                                      {".xbm", "xbm"},   {".h", "c"},      {".py", "micropython"}};
  for (const Entry& entry : ENTRIES) {
    const std::size_t n = std::strlen(entry.suffix);
    bool same = std::strlen(dot) == n;
    for (std::size_t i = 0; same && i < n; ++i) {
      const char c = dot[i] >= 'A' && dot[i] <= 'Z' ? static_cast<char>(dot[i] - 'A' + 'a') : dot[i];
      same = c == entry.suffix[i];
    }
    if (same) return target_from_name(entry.name, out);
  }
  return false;
}

// What the command line asks for.
struct Command {
  bool help = false;
  bool version = false;
  const char* source = nullptr;
  const char* destination = nullptr;
  const char* to = nullptr;
  const char* layout = nullptr;
  const char* name = nullptr;
  pixquill::ConvertOptions options;
};

// Reads the arguments; answers false after a message on a mistake.
bool command_read(int argc, const char* const argv[], Command* command) {
  bool options_end = false;
  bool fit = false;
  bool size = false;
  bool threshold_given = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (options_end || arg[0] != '-' || std::strcmp(arg, "-") == 0) {
      if (command->source == nullptr) {
        command->source = arg;
      } else if (command->destination == nullptr) {
        command->destination = arg;
      } else {
        error_report("%s: one source and one destination only", arg);
        return false;
      }
      continue;
    }
    if (std::strcmp(arg, "--") == 0) {
      options_end = true;
      continue;
    }
    if (std::strcmp(arg, "--help") == 0) {
      command->help = true;
      continue;
    }
    if (std::strcmp(arg, "--version") == 0) {
      command->version = true;
      continue;
    }
    if (std::strcmp(arg, "--invert") == 0) {
      command->options.invert = true;
      continue;
    }
    // The options with a value: "--opt VALUE" or "--opt=VALUE".
    static constexpr const char* VALUED[] = {"--fit", "--size", "--dither", "--threshold",
                                             "--background", "--to", "--layout", "--name"};
    const char* option = nullptr;
    const char* value = nullptr;
    for (const char* name : VALUED) {
      const std::size_t n = std::strlen(name);
      if (std::strncmp(arg, name, n) == 0 && (arg[n] == '\0' || arg[n] == '=')) {
        option = name;
        if (arg[n] == '=') {
          value = arg + n + 1;
        } else if (i + 1 < argc) {
          value = argv[++i];
        }
      }
    }
    if (option == nullptr) {
      error_report("%s: no such option", arg);
      return false;
    }
    if (value == nullptr) {
      error_report("%s: needs a value", option);
      return false;
    }
    pixquill::ConvertOptions& o = command->options;
    if (std::strcmp(option, "--fit") == 0 || std::strcmp(option, "--size") == 0) {
      const bool is_fit = option[2] == 'f';
      if (!pixquill::sides_from_text(value, &o.scale_width, &o.scale_height)) {
        error_report("%s %s: not WxH (two numbers 1 to 16384, as 128x64)", option, value);
        return false;
      }
      (is_fit ? fit : size) = true;
      o.scale = is_fit ? pixquill::Scale::fit : pixquill::Scale::size;
    } else if (std::strcmp(option, "--dither") == 0) {
      if (!pixquill::dither_from_name(value, &o.dither)) {
        error_report("--dither %s: not floyd-steinberg, atkinson, bayer or threshold", value);
        return false;
      }
    } else if (std::strcmp(option, "--threshold") == 0) {
      int n = 0;
      const char* p = value;
      while (*p >= '0' && *p <= '9' && n <= 255) n = n * 10 + (*p++ - '0');
      if (p == value || *p != '\0' || n > 255) {
        error_report("--threshold %s: not a number 0 to 255", value);
        return false;
      }
      o.threshold = n;
      threshold_given = true;
    } else if (std::strcmp(option, "--background") == 0) {
      if (!pixquill::background_from_name(value, &o.background)) {
        error_report("--background %s: not white or black", value);
        return false;
      }
    } else if (std::strcmp(option, "--to") == 0) {
      command->to = value;
    } else if (std::strcmp(option, "--layout") == 0) {
      command->layout = value;
    } else {
      command->name = value;
    }
  }
  if (fit && size) {
    error_report("--fit and --size: one or the other");
    return false;
  }
  // --threshold alone asks for the threshold method.
  if (threshold_given && command->options.dither == pixquill::Dither::automatic) {
    command->options.dither = pixquill::Dither::threshold;
  }
  if (command->help || command->version) return true;
  if (command->destination == nullptr) {
    error_report("a source and a destination are needed");
    return false;
  }
  return true;
}

// The destination's format, layout and name; answers false after a
// message. `name` receives the identifier made from the file name.
bool destination_read(const Command& command, Destination* out, char* name, std::size_t capacity) {
  const char* path = command.destination;
  if (command.to != nullptr) {
    if (!target_from_name(command.to, out)) {
      error_report("--to %s: not wbmp, text, pbm, plain-pbm, xbm, c or micropython", command.to);
      return false;
    }
  } else if (std::strcmp(path, "-") == 0) {
    error_report("-: standard output needs --to wbmp|text|pbm|plain-pbm|xbm|c|micropython");
    return false;
  } else if (!target_from_suffix(path, out)) {
    error_report("%s: no format goes by that suffix (.wbmp .txt .pbm .xbm .h .py); add --to", path);
    return false;
  }
  const pixquill::OneBitFormat format = out->format.format;
  const bool laid_out =
      format == pixquill::OneBitFormat::c_header || format == pixquill::OneBitFormat::micropython;
  const bool named = laid_out || format == pixquill::OneBitFormat::xbm;
  if (command.layout != nullptr) {
    if (!laid_out) {
      error_report("--layout is for .h and .py destinations");
      return false;
    }
    if (!pixquill::layout_from_name(command.layout, &out->format.layout)) {
      error_report("--layout %s: not horizontal, vertical or horizontal-lsb", command.layout);
      return false;
    }
  }
  if (command.name != nullptr) {
    if (!named) {
      error_report("--name is for .xbm, .h and .py destinations");
      return false;
    }
    const pixquill::FormatNameStatus status = pixquill::format_name_check(command.name);
    if (status != pixquill::FormatNameStatus::ok) {
      error_report("--name %s: %s", command.name, pixquill::status_words(status));
      return false;
    }
    out->format.name = command.name;
  } else if (named) {
    const char* from = std::strcmp(path, "-") == 0 ? "image" : path;
    if (pixquill::format_name_from_file_name(from, name, capacity) == 0) {
      std::snprintf(name, capacity, "image");
    }
    out->format.name = name;
  }
  return true;
}

struct Product {
  const Destination* destination;
  const MonoBitmap* image;
};

bool product_write(std::FILE* stream, const Product* product) {
  switch (product->destination->target) {
    case Target::wbmp:
      return pixquill::wbmp_write(product->image, stream) == pixquill::WriteStatus::ok;
    case Target::text:
      return pixquill::picture_write(product->image, stream) == pixquill::WriteStatus::ok;
    case Target::one_bit_format:
      return pixquill::format_write(product->image, product->destination->format, stream) ==
             pixquill::FormatWriteStatus::ok;
  }
  return false;
}

// The text picture goes through a text stream (CR LF on Windows, as
// pixquill writes it); every other format byte for byte.
const char* mode_of(const Destination& destination) {
  return destination.target == Target::text ? "w" : "wb";
}

bool destination_write(const char* path, const Product& product) {
  if (std::strcmp(path, "-") == 0) {
    if (product.destination->target != Target::text) pixquill::files::stream_binary(stdout);
    const bool complete = product_write(stdout, &product);
    return complete && std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  }
  return pixquill::files::replace(path, mode_of(*product.destination),
                                  pixquill::files::TypedContent<Product>{product_write, &product});
}

// Reads and converts the source; answers false after a message.
bool source_convert(const char* path, const pixquill::ConvertOptions& options,
                    pixquill::Bitmap* image) {
  std::FILE* stream = nullptr;
  if (std::strcmp(path, "-") == 0) {
    pixquill::files::stream_binary(stdin);
    stream = stdin;
  } else {
    stream = std::fopen(path, "rb");
    if (stream == nullptr) {
      error_report("%s: can't read", path);
      return false;
    }
  }
  pixquill::ConvertReport report{};
  const pixquill::ConvertStatus status =
      pixquill::convert_read(image->record(), stream, options, pixquill::heap_allocate,
                             pixquill::heap_release, &report);
  if (stream != stdin) std::fclose(stream);
  if (status == pixquill::ConvertStatus::ok) return true;
  if (status == pixquill::ConvertStatus::read_failed) {
    error_report("%s: can't read", path);
    return false;
  }
  char words[256];
  static_cast<void>(pixquill::convert_message(status, report, options, words, sizeof words));
  error_report("%s: %s", path, words);
  return false;
}

}  // namespace

ExitStatus pixconvert_run(int argc, const char* const argv[]) {
  pixquill::files::write_signals_ignore();
  Command command;
  const bool understood = command_read(argc, argv, &command);
  const bool answer = understood && (command.help || command.version);
  // Standard output carries an answer or the destination alone; the
  // banner goes to standard error then.
  const bool product_on_stdout =
      answer || (understood && command.destination != nullptr &&
                 pixquill::files::standard_output_is(command.destination));
  const char* spared = nullptr;
  if (command.source != nullptr) {
    spared = std::strcmp(command.source, "-") == 0 ? "/dev/stdin" : command.source;
  }
  if (!notice_publish(product_on_stdout ? stderr : stdout, spared)) {
    error_report("can't write cv.html");
    return ExitStatus::failed;
  }
  if (!understood) {
    std::fputs("usage: pixconvert [OPTIONS] SRC DEST (pixconvert --help tells more)\n", stderr);
    return ExitStatus::usage;
  }
  if (answer) {
    if (command.help) {
      std::fputs(USAGE, stdout);
      std::fputs(HELP_MORE, stdout);
    } else {
      std::fprintf(stdout, "pixconvert %s\n", PIXQUILL_VERSION_STRING);
    }
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return ExitStatus::done;
    error_report("-: can't write");
    return ExitStatus::failed;
  }
  Destination destination;
  char name[pixquill::FORMAT_NAME_MAX + 1] = "";
  if (!destination_read(command, &destination, name, sizeof name)) {
    std::fputs("usage: pixconvert [OPTIONS] SRC DEST (pixconvert --help tells more)\n", stderr);
    return ExitStatus::usage;
  }
  pixquill::Bitmap image;
  if (!source_convert(command.source, command.options, &image)) return ExitStatus::failed;
  if (!destination_write(command.destination, Product{&destination, image.get()})) {
    error_report("%s: can't write", command.destination);
    return ExitStatus::failed;
  }
  return ExitStatus::done;
}
