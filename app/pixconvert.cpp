#include "app/pixconvert.h"

#include <cstdio>
#include <cstring>

#include "app/frame.h"
#include "pixquill/convert.h"
#include "pixquill/formats.h"
#include "pixquill/picture.h"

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

constexpr char USAGE_LINE[] = "usage: pixconvert [OPTIONS] SRC DEST (pixconvert --help tells more)\n";

// pixconvert's options beside --help and --version.
constexpr app::Option OPTIONS[] = {
    {"--fit", true},        {"--size", true},     {"--dither", true}, {"--threshold", true},
    {"--background", true}, {"--invert", false},  {"--to", true},     {"--layout", true},
    {"--name", true},
};

bool is(const app::Option& option, const char* name) { return std::strcmp(option.name, name) == 0; }

class Pixconvert final : public app::Program {
 public:
  const char* name() const override { return "pixconvert"; }
  std::span<const app::Option> options() const override { return OPTIONS; }

  bool option(const app::Option& option, const char* value, app::Mistake* mistake) override {
    pixquill::ConvertOptions& o = options_;
    if (is(option, "--fit") || is(option, "--size")) {
      const bool fit = is(option, "--fit");
      if (!pixquill::sides_from_text(value, &o.scale_width, &o.scale_height)) {
        return (*mistake)("%s %s: not WxH (two numbers 1 to 16384, as 128x64)", option.name, value);
      }
      if (o.scale != pixquill::Scale::none && (o.scale == pixquill::Scale::fit) != fit) {
        return (*mistake)("--fit and --size: one or the other");
      }
      o.scale = fit ? pixquill::Scale::fit : pixquill::Scale::size;
    } else if (is(option, "--dither")) {
      if (!pixquill::dither_from_name(value, &o.dither)) {
        return (*mistake)("--dither %s: not floyd-steinberg, atkinson, bayer or threshold", value);
      }
    } else if (is(option, "--threshold")) {
      int n = 0;
      const char* p = value;
      while (*p >= '0' && *p <= '9' && n <= 255) n = n * 10 + (*p++ - '0');
      if (p == value || *p != '\0' || n > 255) {
        return (*mistake)("--threshold %s: not a number 0 to 255", value);
      }
      o.threshold = n;
      threshold_given_ = true;
    } else if (is(option, "--background")) {
      if (!pixquill::background_from_name(value, &o.background)) {
        return (*mistake)("--background %s: not white or black", value);
      }
    } else if (is(option, "--invert")) {
      o.invert = true;
    } else if (is(option, "--to")) {
      to_ = value;
    } else if (is(option, "--layout")) {
      layout_ = value;
    } else {
      name_ = value;
    }
    return true;
  }

  // The destination's format, layout and name.
  bool check(const char* path, app::Mistake* mistake) override {
    // --threshold alone asks for the threshold method.
    if (threshold_given_ && options_.dither == pixquill::Dither::automatic) {
      options_.dither = pixquill::Dither::threshold;
    }
    Destination& out = destination_;
    if (to_ != nullptr) {
      if (!target_from_name(to_, &out)) {
        return (*mistake)("--to %s: not wbmp, text, pbm, plain-pbm, xbm, c or micropython", to_);
      }
    } else if (std::strcmp(path, "-") == 0) {
      return (*mistake)("-: standard output needs --to wbmp|text|pbm|plain-pbm|xbm|c|micropython");
    } else if (!target_from_suffix(path, &out)) {
      return (*mistake)("%s: no format goes by that suffix (.wbmp .txt .pbm .xbm .h .py); add --to",
                        path);
    }
    const pixquill::OneBitFormat format = out.format.format;
    const bool laid_out =
        format == pixquill::OneBitFormat::c_header || format == pixquill::OneBitFormat::micropython;
    const bool named =
        format == pixquill::OneBitFormat::c_header || format == pixquill::OneBitFormat::xbm;
    if (layout_ != nullptr) {
      if (!laid_out) return (*mistake)("--layout is for .h and .py destinations");
      if (!pixquill::layout_from_name(layout_, &out.format.layout)) {
        return (*mistake)("--layout %s: not horizontal, vertical or horizontal-lsb", layout_);
      }
    }
    if (name_ != nullptr) {
      if (!named) return (*mistake)("--name is for .xbm and .h destinations");
      const pixquill::FormatNameStatus status = pixquill::format_name_check(name_);
      if (status != pixquill::FormatNameStatus::ok) {
        return (*mistake)("--name %s: %s", name_, pixquill::status_words(status));
      }
      out.format.name = name_;
    } else if (named) {
      const char* from = std::strcmp(path, "-") == 0 ? "image" : path;
      if (pixquill::format_name_from_file_name(from, file_name_, sizeof file_name_) == 0) {
        std::snprintf(file_name_, sizeof file_name_, "image");
      }
      out.format.name = file_name_;
    }
    return true;
  }

  void help() const override {
    std::fputs(USAGE, stdout);
    std::fputs(HELP_MORE, stdout);
  }

  void usage(const char* words) const override {
    say("%s", words);
    std::fputs(USAGE_LINE, stderr);
  }

  void report(const char* format, std::va_list arguments) const override {
    std::fputs("pixconvert: ", stderr);
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
  }

  void source_trouble(app::SourceTrouble trouble, const char* path) const override {
    switch (trouble) {
      case app::SourceTrouble::missing:
        return say("%s: does not exist", path);
      case app::SourceTrouble::directory:
        return say("%s: is a directory, not a picture", path);
      case app::SourceTrouble::unreadable:
        return say("%s: can't read", path);
    }
  }

  void cant_write(const char* path) const override { say("%s: can't write", path); }

  app::ReadOutcome read(std::FILE* source, const char* path, MonoBitmap* image) override {
    // An empty source is told as such, before any format is looked for.
    const int first = std::fgetc(source);
    if (first == EOF) {
      if (std::ferror(source) != 0) return app::ReadOutcome::unreadable;
      say("%s: is empty", path);
      return app::ReadOutcome::reported;
    }
    std::ungetc(first, source);
    pixquill::ConvertReport report{};
    const pixquill::ConvertStatus status =
        pixquill::convert_read(image, source, options_, pixquill::heap_allocate,
                               pixquill::heap_release, &report);
    if (status == pixquill::ConvertStatus::ok) return app::ReadOutcome::read;
    if (status == pixquill::ConvertStatus::read_failed) return app::ReadOutcome::unreadable;
    char words[256];
    static_cast<void>(pixquill::convert_message(status, report, options_, words, sizeof words));
    say("%s: %s", path, words);
    return app::ReadOutcome::reported;
  }

  // The text picture goes through a text stream (CR LF on Windows, as
  // pixquill writes it); every other format byte for byte.
  bool text_destination() const override { return destination_.target == Target::text; }

  bool write(std::FILE* stream, const MonoBitmap* image) const override {
    switch (destination_.target) {
      case Target::wbmp:
        return pixquill::wbmp_write(image, stream) == pixquill::WriteStatus::ok;
      case Target::text:
        return pixquill::picture_write(image, stream) == pixquill::WriteStatus::ok;
      case Target::one_bit_format:
        return pixquill::format_write(image, destination_.format, stream) ==
               pixquill::FormatWriteStatus::ok;
    }
    return false;
  }

 private:
  pixquill::ConvertOptions options_;
  bool threshold_given_ = false;
  const char* to_ = nullptr;
  const char* layout_ = nullptr;
  const char* name_ = nullptr;
  Destination destination_;
  char file_name_[pixquill::FORMAT_NAME_MAX + 1] = "";  // the name made from DEST's
};

}  // namespace

ExitStatus pixconvert_run(int argc, const char* const argv[]) {
  Pixconvert program;
  return app::run(program, argc, argv);
}
