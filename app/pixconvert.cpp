/*
 * Supplies pixconvert's part of the shared frame: a Program whose option() fills a ConvertOptions
 * and its own fields one option at a time, whose check() then settles the written target from
 * --for, --to or DEST's suffix and refuses options that disagree, whose read() converts the source
 * into the frame's image or into frames_, and whose write() hands that to the writer of the
 * target's codec. check() must run before text_destination() and write(), which read target_ and
 * format_, and frames_ lives from read() until the destructor. The help and many messages list
 * formats and suffixes straight from the target table, so they follow it.
 */
#include "app/pixconvert.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/frame.h"
#include "pixquill/convert.h"
#include "pixquill/formats.h"
#include "pixquill/picture.h"

namespace {

using pixquill::MonoBitmap;
using pixquill::Target;

// --help: this, the targets from the table, then HELP_END.
constexpr char HELP_START[] =
    "usage: pixconvert [OPTIONS] SRC DEST\n"
    "\n"
    "Turns a picture (PNG, JPEG, GIF, BMP, netpbm, WBMP, XBM, text picture, or\n"
    "the C header and MicroPython module it writes) into a one-bit picture.\n"
    "DEST's suffix names its format (below); \"-\" is standard input or output\n"
    "(then --to or --for is required).\n"
    "\n"
    "  --fit WxH            scale down, never up, to fit within W x H\n"
    "  --size WxH           scale to exactly W x H\n"
    "  --canvas WxH         exactly W x H: scaled up or down to fit, centred on\n"
    "                       the background\n"
    "  --rotate DEGREES     90, 180 or 270, clockwise, before any scaling\n"
    "  --ignore-orientation keep the stored pixel order (a photo is otherwise\n"
    "                       turned upright by its EXIF orientation)\n"
    "  --frame N            picture N, from 1, of a GIF or a netpbm file of several\n";

// --help after the lines of --frames and --palette, whose destinations
// come from the table.
constexpr char HELP_OPTIONS_END[] =
    "  --dither METHOD      floyd-steinberg (default), atkinson, bayer, threshold\n"
    "  --threshold N        0-255, for --dither threshold (default 128)\n"
    "  --invert             swap black and white (with --palette, in both planes)\n"
    "  --background COLOUR  white (default) or black, under transparent pixels\n"
    "  --to FORMAT          a format below, whatever DEST's suffix\n"
    "  --for PRESET         a preset below: the format and layout its call takes\n"
    "  --layout LAYOUT      horizontal (default), vertical, horizontal-lsb\n"
    "  --name IDENT         the identifier in the file (default: from DEST)\n"
    "  --max-memory MB      the most a conversion may use (default 256)\n"
    "  --help (-h), --version\n";

constexpr char HELP_END[] =
    "A set bit is a drawn pixel: where drawn means lit (an OLED), a photo wants\n"
    "--invert. man pixconvert tells the rest: the bit order of each layout, the\n"
    "dithering, the messages.\n";

// usage() prints this on standard error, after the mistake's own line.
constexpr char USAGE_LINE[] = "usage: pixconvert [OPTIONS] SRC DEST (pixconvert --help tells more)\n";

// pixconvert's options beside --help and --version.
constexpr app::Option OPTIONS[] = {
    {"--fit", true},     {"--size", true},       {"--canvas", true},
    {"--rotate", true},  {"--ignore-orientation", false}, {"--frame", true},
    {"--dither", true},  {"--threshold", true},  {"--background", true},
    {"--invert", false}, {"--to", true},         {"--for", true},
    {"--layout", true},  {"--name", true},       {"--max-memory", true},
    {"--frames", false}, {"--palette", true},
};

// The options that scale, by their Scale.
constexpr struct {
  const char* name;
  // The value option() stores in options_.scale when an option's name matches this row's.
  pixquill::Scale scale;
} SCALES[] = {{"--fit", pixquill::Scale::fit},
              {"--size", pixquill::Scale::size},
              {"--canvas", pixquill::Scale::canvas}};

// Reads a decimal number from `low` to `high`, nothing else; answers false
// otherwise.
bool number_read(const char* text, long long low, long long high, long long* out) {
  long long n = 0;
  const char* p = text;
  // A digit more than `high` has stops the count before it can overflow.
  while (*p >= '0' && *p <= '9' && n <= high) n = n * 10 + (*p++ - '0');
  // Refuses no digits, any other character such as a sign or a space, or a value out of range.
  // "300" with high 270: the loop takes all three digits, stops at the end, and 300 > 270 refuses.
  // "99999999999" with high 255: the loop stops once n is 999 with p still on a digit, so *p !=
  // '\0' refuses. With high at most INT32_MAX, n * 10 + 9 stays well inside long long.
  if (p == text || *p != '\0' || n < low || n > high) return false;
  *out = n;
  return true;
}

// The most --max-memory takes, in MB: what a 32-bit size counts.
constexpr long long MAX_MEMORY_MB = 4095;

// Options are told apart by their text, not by their place in OPTIONS.
bool is(const app::Option& option, const char* name) { return std::strcmp(option.name, name) == 0; }

// ---- The table of targets, as the help and the messages show it -------

bool preset(const Target& row) { return (row.takes & pixquill::TARGET_PRESET) != 0; }
// Each row is exactly one of the two: a preset when its TARGET_PRESET bit is set, a format
// otherwise.
bool generic(const Target& row) { return !preset(row); }
// These tests count only formats, so the suffix lists in the help and in messages name no preset
// even when a preset row has the bit; check() and several_check() read target_->takes directly
// instead.
bool takes_layout(const Target& row) {
  return generic(row) && (row.takes & pixquill::TARGET_TAKES_LAYOUT) != 0;
}
bool takes_name(const Target& row) {
  return generic(row) && (row.takes & pixquill::TARGET_TAKES_NAME) != 0;
}
bool takes_frames(const Target& row) {
  return generic(row) && (row.takes & pixquill::TARGET_TAKES_FRAMES) != 0;
}
bool takes_planes(const Target& row) {
  return generic(row) && (row.takes & pixquill::TARGET_TAKES_PLANES) != 0;
}

// Words made of pieces, cut to fit.
class Words {
 public:
  // room counts the free bytes including the terminator; snprintf answers the piece's full length,
  // but length_ grows by at most room - 1, so it stops at 511, on the terminator. With length_ 500
  // and a 20-character piece, room is 12, 11 characters fit and length_ becomes 511; later pieces
  // then have room 1 and add nothing.
  void add(const char* piece) {
    const std::size_t room = sizeof text_ - length_;
    const int wrote = std::snprintf(text_ + length_, room, "%s", piece);
    if (wrote > 0) length_ += std::min(static_cast<std::size_t>(wrote), room - 1);
  }
  const char* text() const { return text_; }

 private:
  char text_[512] = "";
  std::size_t length_ = 0;
};

// What a list shows of each row.
enum class Shown { name, suffix };

// The rows `pick` chooses, their names or their suffixes (each once), in
// the table's order: between `separator`, or "a, b or c" with `last` " or ".
Words listed(bool (*pick)(const Target&), Shown shown, const char* separator,
             const char* last = nullptr) {
  // At most 64 distinct items are kept; the scan stops once that many are held.
  const char* items[64];
  std::size_t count = 0;
  for (std::size_t i = 0; i < pixquill::target_count() && count < 64; ++i) {
    const Target& row = *pixquill::target_at(i);
    if (!pick(row)) continue;
    const char* item = shown == Shown::name ? row.name : row.suffix;
    bool seen = false;
    // Rows sharing a name or suffix are listed once, where the first of them stands.
    for (std::size_t j = 0; j < count; ++j) seen = seen || std::strcmp(items[j], item) == 0;
    if (!seen) items[count++] = item;
  }
  Words words;
  for (std::size_t i = 0; i < count; ++i) {
    // For a, b, c with ", " and " or ": b gets ", " and c, being last, gets " or ", giving "a, b
    // or c"; with last null and "|", the result is "a|b|c".
    if (i > 0) words.add(last != nullptr && i + 1 == count ? last : separator);
    words.add(items[i]);
  }
  // Returned by value with its text inside; each caller uses text() within the same full
  // expression, while the temporary still lives.
  return words;
}

// The formats and the presets, a line each.
void targets_write() {
  std::fputs("\nFormats (--to), DEST's suffix choosing the first of its own:\n", stdout);
  // Two passes over the table put every format before every preset, each part in table order.
  for (std::size_t i = 0; i < pixquill::target_count(); ++i) {
    const Target& row = *pixquill::target_at(i);
    if (generic(row)) std::fprintf(stdout, "  %-12s %-6s %s\n", row.name, row.suffix, row.summary);
  }
  std::fputs("Presets (--for), each named after what draws its bytes:\n", stdout);
  for (std::size_t i = 0; i < pixquill::target_count(); ++i) {
    const Target& row = *pixquill::target_at(i);
    if (preset(row)) std::fprintf(stdout, "  %-21s %-4s %s\n", row.name, row.suffix, row.taken_by);
  }
}

// Whether two rows write the same file: the same module and format.
bool same_file(const Target& a, const Target& b) {
  // Suffix, layout and name are not compared, so differently named rows still agree when they
  // share codec and format.
  return a.codec == b.codec && a.format == b.format;
}

// A text picture refused as corrupt is read again from its start, when
// its stream goes back there (a file, not a pipe), by the picture reader
// alone, for the line and column of its fault as quillpix tells them:
// "line 2 column 1: empty line". Answers false, writing nothing, for
// anything else.
bool picture_fault_where(pixquill::ConvertStatus status, const pixquill::ConvertReport& report,
                         std::FILE* source, char* out, std::size_t capacity) {
  // Only a corrupt text picture is read again; a stream that cannot seek, such as a pipe, makes
  // the caller fall back to the library's words. Moving the stream back is harmless: once read()
  // returns, the frame closes the file or leaves standard input alone.
  if (status != pixquill::ConvertStatus::corrupt ||
      report.format != pixquill::SourceFormat::picture || std::fseek(source, 0, SEEK_SET) != 0) {
    return false;
  }
  pixquill::Sides sides{};
  pixquill::PictureFault fault{};
  const pixquill::PictureStatus read = pixquill::picture_read_sides(
      &sides, source, &fault, pixquill::CONVERT_MAX_SOURCE_SIDE);
  char what[64];
  // No fault found on the second read, or no words for it, also answers false, so the generic
  // message is printed.
  if (read == pixquill::PictureStatus::ok ||
      pixquill::picture_fault_words(read, fault, what, sizeof what) == 0) {
    return false;
  }
  std::snprintf(out, capacity, "line %ld column %ld: %s", static_cast<long>(fault.line),
                static_cast<long>(fault.column), what);
  return true;
}

// ---- The run -----------------------------------------------------------

class Pixconvert final : public app::Program {
 public:
  // Not copyable: a copy would hold the same frames_ block, and each destructor would give it
  // back.
  Pixconvert() = default;
  Pixconvert(const Pixconvert&) = delete;
  Pixconvert& operator=(const Pixconvert&) = delete;
  ~Pixconvert() override {
    // Gives back the block read() may have put in frames_ for --frames or --palette; the status is
    // dropped, as nothing is reported at this point.
    static_cast<void>(pixquill::frames_release(&frames_, pixquill::heap_release));
  }
  const char* name() const override { return "pixconvert"; }
  std::span<const app::Option> options() const override { return OPTIONS; }

  // Called by the frame once per option given, in command-line order, with a null value for an
  // option that takes none. The final else serves --name, the one option of OPTIONS that no
  // earlier branch names.
  bool option(const app::Option& option, const char* value, app::Mistake* mistake) override {
    pixquill::ConvertOptions& o = options_;
    for (const auto& scale : SCALES) {
      if (!is(option, scale.name)) continue;
      // The sides are parsed first, so a malformed value is blamed before any conflict. Repeating
      // one option replaces its sides (--fit 8x8 --fit 16x16 keeps 16x16); a second, different
      // scaling option is refused (--fit 8x8 --size 16x16). scaled_by_ points at OPTIONS' static
      // name, so it lasts the whole run.
      if (!pixquill::sides_from_text(value, &o.scale_width, &o.scale_height)) {
        return (*mistake)("%s %s: not WxH (two numbers 1 to 16384, as 128x64)", option.name, value);
      }
      if (scaled_by_ != nullptr && std::strcmp(scaled_by_, option.name) != 0) {
        return (*mistake)("%s and %s: one or the other", scaled_by_, option.name);
      }
      scaled_by_ = option.name;
      o.scale = scale.scale;
      return true;
    }
    long long n = 0;
    if (is(option, "--rotate")) {
      // Accepts 0, 90, 180 and 270: 45 is in range, but 45 % 90 is 45, so it is refused.
      if (!number_read(value, 0, 270, &n) || n % 90 != 0) {
        return (*mistake)("--rotate %s: not 90, 180 or 270", value);
      }
      o.rotate = static_cast<std::int32_t>(n);
    } else if (is(option, "--frame")) {
      // The INT32_MAX bound lets the cast below keep every accepted value.
      if (!number_read(value, 1, INT32_MAX, &n)) {
        return (*mistake)("--frame %s: not a number from 1", value);
      }
      o.frame = static_cast<std::int32_t>(n);
      frame_given_ = true;
    } else if (is(option, "--frames")) {
      every_frame_ = true;
    } else if (is(option, "--palette")) {
      if (!pixquill::palette_from_name(value, &o.palette)) {
        return (*mistake)("--palette %s: not black-white-red or black-white-yellow", value);
      }
    } else if (is(option, "--ignore-orientation")) {
      o.ignore_orientation = true;
    } else if (is(option, "--max-memory")) {
      if (!number_read(value, 1, MAX_MEMORY_MB, &n)) {
        return (*mistake)("--max-memory %s: not a number of MB from 1 to %lld", value, MAX_MEMORY_MB);
      }
      // MB to bytes: 256 << 20 is 268435456; the largest, 4095 << 20, is 4293918720.
      o.max_memory = static_cast<std::size_t>(n) << 20;
    } else if (is(option, "--dither")) {
      if (!pixquill::dither_from_name(value, &o.dither)) {
        return (*mistake)("--dither %s: not floyd-steinberg, atkinson, bayer or threshold", value);
      }
    } else if (is(option, "--threshold")) {
      if (!number_read(value, 0, 255, &n)) {
        return (*mistake)("--threshold %s: not a number 0 to 255", value);
      }
      o.threshold = static_cast<std::int32_t>(n);
      threshold_given_ = true;
    } else if (is(option, "--background")) {
      if (!pixquill::background_from_name(value, &o.background)) {
        return (*mistake)("--background %s: not white or black", value);
      }
    } else if (is(option, "--invert")) {
      o.invert = true;
    } else if (is(option, "--to")) {
      // The lookup is kept before it is judged; a preset or an unknown name is refused and the run
      // stops, so that kept value is not used.
      to_ = pixquill::target_find(value);
      if (to_ != nullptr && preset(*to_)) return (*mistake)("--to %s: a preset; say --for %s", value, value);
      if (to_ == nullptr) {
        return (*mistake)("--to %s: not %s", value, listed(generic, Shown::name, ", ", " or ").text());
      }
    } else if (is(option, "--for")) {
      for_ = pixquill::target_find(value);
      if (for_ != nullptr && generic(*for_)) return (*mistake)("--for %s: a format; say --to %s", value, value);
      if (for_ == nullptr) {
        return (*mistake)("--for %s: not %s", value, listed(preset, Shown::name, ", ", " or ").text());
      }
    } else if (is(option, "--layout")) {
      // Kept before the name is checked: check() takes a non-null layout_name_ to mean --layout
      // was given, and prints it as typed.
      layout_name_ = value;
      if (!pixquill::layout_from_name(value, &layout_)) {
        return (*mistake)("--layout %s: not horizontal, vertical or horizontal-lsb", value);
      }
    } else {
      // name_ points into argv, which lasts the whole run; check() validates it once the target is
      // known.
      name_ = value;
    }
    return true;
  }

  // The destination's target, layout and name: --for's preset, --to's
  // format or DEST's suffix; a preset refuses whatever disagrees with it.
  bool check(const char* path, app::Mistake* mistake) override {
    // --threshold alone asks for the threshold method.
    if (threshold_given_ && options_.dither == pixquill::Dither::automatic) {
      options_.dither = pixquill::Dither::threshold;
    }
    // Standard output has no suffix, so only --for or --to can name its target.
    const bool standard_output = std::strcmp(path, "-") == 0;
    const Target* by_suffix = standard_output ? nullptr : pixquill::target_from_suffix(path);
    // --for wins; --to and DEST's suffix must then write the same file as the preset, so a DEST
    // whose suffix finds a row of another codec or format is refused.
    if (for_ != nullptr) {
      target_ = for_;
      if (to_ != nullptr && !same_file(*to_, *for_)) {
        return (*mistake)("--for %s and --to %s disagree: %s writes %s", for_->name, to_->name,
                          for_->name, for_->suffix);
      }
      if (by_suffix != nullptr && !same_file(*by_suffix, *for_)) {
        return (*mistake)("--for %s and %s disagree: %s writes %s", for_->name, path, for_->name,
                          for_->suffix);
      }
      // A --layout equal to the preset's own is accepted; only a different one is refused.
      if (layout_name_ != nullptr && layout_ != for_->layout) {
        return (*mistake)("--for %s and --layout %s disagree: %s lays the bytes out %s",
                          for_->name, layout_name_, for_->name, pixquill::layout_name(for_->layout));
      }
    } else if (to_ != nullptr) {
      target_ = to_;
    } else if (standard_output) {
      return (*mistake)("-: standard output needs --to %s",
                        listed(generic, Shown::name, "|").text());
    } else if (by_suffix == nullptr) {
      return (*mistake)("%s: no format goes by that suffix (%s); add --to", path,
                        listed(generic, Shown::suffix, " ").text());
    } else {
      target_ = by_suffix;
    }
    // Read from the row's bits directly, so a preset that takes a name gets one too, unlike the
    // takes_name list.
    const bool named = (target_->takes & pixquill::TARGET_TAKES_NAME) != 0;
    // With --for, the layout was already compared with the preset's above, so only --to and suffix
    // targets are checked here.
    if (layout_name_ != nullptr && for_ == nullptr &&
        (target_->takes & pixquill::TARGET_TAKES_LAYOUT) == 0) {
      return (*mistake)("--layout is for %s destinations",
                        listed(takes_layout, Shown::suffix, ", ", " and ").text());
    }
    if (name_ != nullptr) {
      if (!named) {
        return (*mistake)("--name is for %s destinations",
                          listed(takes_name, Shown::suffix, ", ", " and ").text());
      }
      const pixquill::FormatNameStatus status = pixquill::format_name_check(name_);
      if (status != pixquill::FormatNameStatus::ok) {
        return (*mistake)("--name %s: %s", name_, pixquill::status_words(status));
      }
    } else if (named) {
      // For standard output the identifier is made from "image"; when format_name_from_file_name
      // answers 0 for DEST, "image" is written in its place.
      const char* from = standard_output ? "image" : path;
      if (pixquill::format_name_from_file_name(from, file_name_, sizeof file_name_) == 0) {
        std::snprintf(file_name_, sizeof file_name_, "image");
      }
    }
    // --layout overrides the target's layout. format_ is built before several_check(), which then
    // sets planes and inverted on it, so the two steps must stay in this order.
    const pixquill::BitLayout layout = layout_name_ != nullptr ? layout_ : target_->layout;
    format_ = pixquill::target_options(*target_, layout, name_ != nullptr ? name_ : file_name_);
    return several_check(mistake);
  }

  // --frames and --palette: what goes with them, before anything is read.
  bool several_check(app::Mistake* mistake) {
    const bool palette = options_.palette != pixquill::Palette::none;
    // Conflicts among the options are reported before asking whether the target takes them.
    if (every_frame_ && frame_given_) return (*mistake)("--frames and --frame: one or the other");
    if (every_frame_ && palette) return (*mistake)("--frames and --palette: one or the other");
    if (palette && (options_.dither == pixquill::Dither::atkinson ||
                    options_.dither == pixquill::Dither::bayer)) {
      return (*mistake)("--dither %s and --palette: a palette takes floyd-steinberg or threshold",
                        pixquill::dither_name(options_.dither));
    }
    if (every_frame_ && (target_->takes & pixquill::TARGET_TAKES_FRAMES) == 0) {
      return (*mistake)("--frames is for %s destinations; --frame N takes one picture",
                        listed(takes_frames, Shown::suffix, ", ", " and ").text());
    }
    if (palette && (target_->takes & pixquill::TARGET_TAKES_PLANES) == 0) {
      return (*mistake)("--palette is for %s destinations",
                        listed(takes_planes, Shown::suffix, ", ", " and ").text());
    }
    // Always set, false without a palette; without one, --invert travels only in options_, which
    // read() passes to the conversion.
    format_.planes = palette;
    format_.inverted = palette && options_.invert;
    return true;
  }

  void help() const override {
    // The --frames and --palette lines are built from the table, listing the formats whose rows
    // take frames or planes.
    std::fputs(HELP_START, stdout);
    std::fprintf(stdout, "  --frames             every picture, into %s\n",
                 listed(takes_frames, Shown::suffix, ", ", " or ").text());
    std::fprintf(stdout,
                 "  --palette COLOURS    black-white-red or black-white-yellow: two planes,\n"
                 "                       black and the colour, into %s\n",
                 listed(takes_planes, Shown::suffix, ", ", " or ").text());
    std::fputs(HELP_OPTIONS_END, stdout);
    targets_write();
    std::fputs(HELP_END, stdout);
  }

  void usage(const char* words) const override {
    // The mistake goes out as a "pixconvert: " line through report(), then the usage line, both on
    // standard error.
    say("%s", words);
    std::fputs(USAGE_LINE, stderr);
  }

  void report(const char* format, std::va_list arguments) const override {
    std::fputs("pixconvert: ", stderr);
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
  }

  void source_trouble(app::SourceTrouble trouble, const char* path) const override {
    // Each case ends in say(); a value outside the three prints nothing.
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
    // ferror tells a failed read, left to the frame's "can't read", from a truly empty source.
    // Otherwise the byte is pushed back below, and C guarantees one ungetc, so the conversion sees
    // the source from its start.
    if (first == EOF) {
      if (std::ferror(source) != 0) return app::ReadOutcome::unreadable;
      say("%s: is empty", path);
      return app::ReadOutcome::reported;
    }
    std::ungetc(first, source);
    pixquill::ConvertReport report{};
    const pixquill::ConvertStatus status = convert(source, image, &report);
    if (status == pixquill::ConvertStatus::ok) {
      // A palette's planes are of one frame: --frames would not go with it.
      const bool chosen = every_frame_ || frame_given_ || options_.palette != pixquill::Palette::none;
      if (!chosen && report.frames > 1) {
        say("%s: %ld frames; the first is taken (--frames for all)", path,
            static_cast<long>(report.frames));
      }
      return app::ReadOutcome::read;
    }
    // The frame then prints its "can't read" message.
    if (status == pixquill::ConvertStatus::read_failed) return app::ReadOutcome::unreadable;
    char words[256];
    // Words are made for every status, though the text-picture branch below prints its own.
    static_cast<void>(pixquill::convert_message(status, report, options_, words, sizeof words));
    char where[128];
    // Order of choice: a located text-picture fault first, then the two size refusals with their
    // advice, else the library's words alone.
    if (picture_fault_where(status, report, source, where, sizeof where)) {
      say("%s: bad text picture, %s", path, where);
    } else if (status == pixquill::ConvertStatus::too_large) {
      too_large(path, words);
    } else if (status == pixquill::ConvertStatus::over_budget) {
      // The library says what the refused request needed, at least; the
      // option that allows more is pixconvert's to name.
      say("%s: %s; a larger --max-memory allows more", path, words);
    } else {
      say("%s: %s", path, words);
    }
    return app::ReadOutcome::reported;
  }

  // The conversion into the image, or into the frames or the planes (held
  // here as frames, as the writer takes them).
  pixquill::ConvertStatus convert(std::FILE* source, MonoBitmap* image,
                                  pixquill::ConvertReport* report) {
    // Three routes: every frame into frames_, one picture into the frame's image, or two planes
    // copied into frames_ as frame 0 (black) and frame 1 (colour).
    if (every_frame_) {
      return pixquill::convert_frames_read(&frames_, source, options_, pixquill::heap_allocate,
                                           pixquill::heap_release, report);
    }
    if (options_.palette == pixquill::Palette::none) {
      return pixquill::convert_read(image, source, options_, pixquill::heap_allocate,
                                    pixquill::heap_release, report);
    }
    pixquill::ConvertPlanes planes{};
    pixquill::ConvertStatus status = pixquill::convert_planes_read(
        &planes, source, options_, pixquill::heap_allocate, pixquill::heap_release, report);
    if (status == pixquill::ConvertStatus::ok) {
      if (pixquill::frames_create(&frames_, planes.black.width, planes.black.height, 2,
                                  pixquill::heap_allocate) == pixquill::FramesStatus::ok) {
        // Each plane fills frame_bytes, and frames_create was given the black plane's sides for
        // both.
        const std::size_t bytes = static_cast<std::size_t>(frames_.frame_bytes);
        std::memcpy(frames_.pixels, planes.black.pixels, bytes);
        std::memcpy(frames_.pixels + bytes, planes.color.pixels, bytes);
      } else {
        status = pixquill::ConvertStatus::no_memory;
      }
    }
    // The planes are given back on every path, success or failure, since frames_ holds copies.
    static_cast<void>(pixquill::bitmap_release(&planes.black, pixquill::heap_release));
    static_cast<void>(pixquill::bitmap_release(&planes.color, pixquill::heap_release));
    return status;
  }

  // The text picture goes through a text stream (CR LF on Windows, as
  // pixquill writes it); every other format byte for byte.
  bool text_destination() const override { return target_->codec == pixquill::TargetCodec::text; }

  bool write(std::FILE* stream, const MonoBitmap* image) const override {
    // A block in frames_ means --frames or --palette filled it; the image from the frame is then
    // not used.
    if (frames_.pixels != nullptr) {
      return pixquill::format_write_frames(&frames_, format_, stream) ==
             pixquill::FormatWriteStatus::ok;
    }
    // Otherwise the row's codec picks the writer; a codec outside these three answers false, which
    // the frame reports as can't write.
    switch (target_->codec) {
      case pixquill::TargetCodec::wbmp:
        return pixquill::wbmp_write(image, stream) == pixquill::WriteStatus::ok;
      case pixquill::TargetCodec::text:
        return pixquill::picture_write(image, stream) == pixquill::WriteStatus::ok;
      case pixquill::TargetCodec::formats:
        return pixquill::format_write(image, format_, stream) == pixquill::FormatWriteStatus::ok;
    }
    return false;
  }

  // The library says how large; the advice is pixconvert's: a --size or
  // --canvas beyond the limit is that option's fault, anything else wants
  // --fit.
  void too_large(const char* path, const char* words) const {
    // most is options_.max_side; the --size or --canvas message names the requesting option
    // through scaled_by_ and echoes its sides, while every other too-large source is told to add
    // --fit at that limit.
    const long most = options_.max_side;
    if (options_.scale == pixquill::Scale::size || options_.scale == pixquill::Scale::canvas) {
      say("%s: %s %ldx%ld is more than %ld x %ld", path, scaled_by_,
          static_cast<long>(options_.scale_width), static_cast<long>(options_.scale_height), most,
          most);
    } else {
      say("%s: %s; add --fit %ldx%ld", path, words, most, most);
    }
  }

 private:
  pixquill::ConvertOptions options_;
  const char* scaled_by_ = nullptr;  // the option that set options_.scale
  // Makes check() choose the threshold method when --dither was not given.
  bool threshold_given_ = false;
  bool frame_given_ = false;   // --frame
  bool every_frame_ = false;   // --frames
  const Target* to_ = nullptr;
  const Target* for_ = nullptr;
  const char* layout_name_ = nullptr;  // --layout as given, and what it names
  // Meaningful only while layout_name_ is non-null.
  pixquill::BitLayout layout_ = pixquill::BitLayout::horizontal;
  // From --name and pointing into argv; null means the identifier comes from DEST.
  const char* name_ = nullptr;
  // What check() found: the row written, and its options.
  const Target* target_ = nullptr;
  // check() builds it and several_check() adds planes and inverted; write() passes it to the
  // format writers.
  pixquill::FormatOptions format_{};
  char file_name_[pixquill::FORMAT_NAME_MAX + 1] = "";  // the name made from DEST's
  // --frames' frames, or --palette's planes as two frames: what write()
  // writes when it holds a block.
  pixquill::MonoFrames frames_{};
};

}  // namespace

ExitStatus pixconvert_run(int argc, const char* const argv[]) {
  Pixconvert program;
  // program lives on this stack frame until app::run returns, so frames_ outlasts write() and is
  // released after it.
  return app::run(program, argc, argv);
}
