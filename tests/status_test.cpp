// The status enumerations of the image, picture and formats modules (and
// the formats module's other enumerations): the value of every name, which
// callers may store as a number, and the words status_words gives each.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "pixquill/formats.h"
#include "pixquill/image.h"
#include "pixquill/picture.h"
#include "tests/test_support.h"

using pixquill::CreateStatus;
using pixquill::InvertStatus;
using pixquill::PictureStatus;
using pixquill::ReadStatus;
using pixquill::ReleaseStatus;
using pixquill::SetPixelStatus;
using pixquill::status_words;
using pixquill::WriteStatus;

namespace {

// Callers may store a status as a number, so the value of every name is
// part of the interface: the one place where the numbers themselves are
// checked.
TEST(StatusValues, StayAsPublished) {
  // One row per enumerator: the loop below compares the number the compiler gives the name against
  // the number written beside it, and shows the label when they differ.
  struct Case {
    // Text of the qualified enumerator, used only in the failure message, since a bare number in a
    // failure would not say which name moved.
    const char* name;
    // The enumerator cast to int. If a name is inserted in the middle of its enumeration or the
    // names are reordered, this number shifts while the published one stays put, and the row
    // fails; for example, a new ReadStatus before truncated would turn truncated's 5 into 6.
    int value;
    // The literal number callers rely on. Editing this column to make a failing row pass changes
    // the published interface rather than the code behind it.
    int published;
  };
  // clang-format off
  const Case cases[] = {
    {"CreateStatus::ok",               static_cast<int>(CreateStatus::ok),               0},
    {"CreateStatus::no_image",         static_cast<int>(CreateStatus::no_image),         1},
    {"CreateStatus::bad_width",        static_cast<int>(CreateStatus::bad_width),        2},
    {"CreateStatus::bad_height",       static_cast<int>(CreateStatus::bad_height),       3},
    {"CreateStatus::no_memory",        static_cast<int>(CreateStatus::no_memory),        4},
    {"ReleaseStatus::ok",              static_cast<int>(ReleaseStatus::ok),              0},
    {"ReleaseStatus::no_image",        static_cast<int>(ReleaseStatus::no_image),        1},
    {"ReleaseStatus::no_pixels",       static_cast<int>(ReleaseStatus::no_pixels),       2},
    {"ReleaseStatus::no_release",      static_cast<int>(ReleaseStatus::no_release),      3},
    {"SetPixelStatus::ok",             static_cast<int>(SetPixelStatus::ok),             0},
    {"SetPixelStatus::no_image",       static_cast<int>(SetPixelStatus::no_image),       1},
    {"SetPixelStatus::no_pixels",      static_cast<int>(SetPixelStatus::no_pixels),      2},
    {"SetPixelStatus::outside",        static_cast<int>(SetPixelStatus::outside),        3},
    {"ReadStatus::ok",                 static_cast<int>(ReadStatus::ok),                 0},
    {"ReadStatus::bad_type",           static_cast<int>(ReadStatus::bad_type),           1},
    {"ReadStatus::bad_fixed_header",   static_cast<int>(ReadStatus::bad_fixed_header),   2},
    {"ReadStatus::bad_size",           static_cast<int>(ReadStatus::bad_size),           3},
    {"ReadStatus::create_failed",      static_cast<int>(ReadStatus::create_failed),      4},
    {"ReadStatus::truncated",          static_cast<int>(ReadStatus::truncated),          5},
    {"WriteStatus::ok",                static_cast<int>(WriteStatus::ok),                0},
    {"WriteStatus::no_image",          static_cast<int>(WriteStatus::no_image),          1},
    {"WriteStatus::no_pixels",         static_cast<int>(WriteStatus::no_pixels),         2},
    {"WriteStatus::no_stream",         static_cast<int>(WriteStatus::no_stream),         3},
    {"WriteStatus::stream_failed",     static_cast<int>(WriteStatus::stream_failed),     4},
    {"WriteStatus::too_small",         static_cast<int>(WriteStatus::too_small),         5},
    {"WriteStatus::bad_sizes",         static_cast<int>(WriteStatus::bad_sizes),         6},
    {"InvertStatus::ok",               static_cast<int>(InvertStatus::ok),               0},
    {"InvertStatus::no_image",         static_cast<int>(InvertStatus::no_image),         1},
    {"InvertStatus::no_pixels",        static_cast<int>(InvertStatus::no_pixels),        2},
    {"InvertStatus::bad_sizes",        static_cast<int>(InvertStatus::bad_sizes),        3},
    {"PictureStatus::ok",              static_cast<int>(PictureStatus::ok),              0},
    {"PictureStatus::no_argument",     static_cast<int>(PictureStatus::no_argument),     1},
    {"PictureStatus::read_failed",     static_cast<int>(PictureStatus::read_failed),     2},
    {"PictureStatus::no_memory",       static_cast<int>(PictureStatus::no_memory),       3},
    {"PictureStatus::empty_file",      static_cast<int>(PictureStatus::empty_file),      4},
    {"PictureStatus::bad_character",   static_cast<int>(PictureStatus::bad_character),   5},
    {"PictureStatus::lone_cr",         static_cast<int>(PictureStatus::lone_cr),         6},
    {"PictureStatus::empty_line",      static_cast<int>(PictureStatus::empty_line),      7},
    {"PictureStatus::line_longer",     static_cast<int>(PictureStatus::line_longer),     8},
    {"PictureStatus::line_shorter",    static_cast<int>(PictureStatus::line_shorter),    9},
    {"PictureStatus::too_wide",        static_cast<int>(PictureStatus::too_wide),        10},
    {"PictureStatus::too_high",        static_cast<int>(PictureStatus::too_high),        11},
    // The formats module: its statuses, and the numbers of its enumerations
    // that a caller (the web page among them) passes or stores.
    {"FormatReadStatus::ok",              static_cast<int>(pixquill::FormatReadStatus::ok),              0},
    {"FormatReadStatus::no_argument",     static_cast<int>(pixquill::FormatReadStatus::no_argument),     1},
    {"FormatReadStatus::bad_format",      static_cast<int>(pixquill::FormatReadStatus::bad_format),      2},
    {"FormatReadStatus::read_failed",     static_cast<int>(pixquill::FormatReadStatus::read_failed),     3},
    {"FormatReadStatus::not_format",      static_cast<int>(pixquill::FormatReadStatus::not_format),      4},
    {"FormatReadStatus::bad_number",      static_cast<int>(pixquill::FormatReadStatus::bad_number),      5},
    {"FormatReadStatus::no_width",        static_cast<int>(pixquill::FormatReadStatus::no_width),        6},
    {"FormatReadStatus::no_height",       static_cast<int>(pixquill::FormatReadStatus::no_height),       7},
    {"FormatReadStatus::bad_size",        static_cast<int>(pixquill::FormatReadStatus::bad_size),        8},
    {"FormatReadStatus::bad_layout",      static_cast<int>(pixquill::FormatReadStatus::bad_layout),      9},
    {"FormatReadStatus::name_mismatch",   static_cast<int>(pixquill::FormatReadStatus::name_mismatch),   10},
    {"FormatReadStatus::bad_syntax",      static_cast<int>(pixquill::FormatReadStatus::bad_syntax),      11},
    {"FormatReadStatus::wide_elements",   static_cast<int>(pixquill::FormatReadStatus::wide_elements),   12},
    {"FormatReadStatus::bad_value",       static_cast<int>(pixquill::FormatReadStatus::bad_value),       13},
    {"FormatReadStatus::no_memory",       static_cast<int>(pixquill::FormatReadStatus::no_memory),       14},
    {"FormatReadStatus::truncated",       static_cast<int>(pixquill::FormatReadStatus::truncated),       15},
    {"FormatReadStatus::too_long",        static_cast<int>(pixquill::FormatReadStatus::too_long),        16},
    {"FormatReadStatus::bad_palette",     static_cast<int>(pixquill::FormatReadStatus::bad_palette),     17},
    {"FormatReadStatus::sides_differ",    static_cast<int>(pixquill::FormatReadStatus::sides_differ),    18},
    {"FormatWriteStatus::ok",             static_cast<int>(pixquill::FormatWriteStatus::ok),             0},
    {"FormatWriteStatus::no_image",       static_cast<int>(pixquill::FormatWriteStatus::no_image),       1},
    {"FormatWriteStatus::no_pixels",      static_cast<int>(pixquill::FormatWriteStatus::no_pixels),      2},
    {"FormatWriteStatus::bad_sizes",      static_cast<int>(pixquill::FormatWriteStatus::bad_sizes),      3},
    {"FormatWriteStatus::bad_format",     static_cast<int>(pixquill::FormatWriteStatus::bad_format),     4},
    {"FormatWriteStatus::bad_layout",     static_cast<int>(pixquill::FormatWriteStatus::bad_layout),     5},
    {"FormatWriteStatus::bad_name",       static_cast<int>(pixquill::FormatWriteStatus::bad_name),       6},
    {"FormatWriteStatus::no_stream",      static_cast<int>(pixquill::FormatWriteStatus::no_stream),      7},
    {"FormatWriteStatus::stream_failed",  static_cast<int>(pixquill::FormatWriteStatus::stream_failed),  8},
    {"FormatWriteStatus::too_small",      static_cast<int>(pixquill::FormatWriteStatus::too_small),      9},
    {"FormatWriteStatus::too_large",      static_cast<int>(pixquill::FormatWriteStatus::too_large),      10},
    {"FormatWriteStatus::no_memory",      static_cast<int>(pixquill::FormatWriteStatus::no_memory),      11},
    {"FormatWriteStatus::side_too_large", static_cast<int>(pixquill::FormatWriteStatus::side_too_large), 12},
    {"FormatWriteStatus::one_picture",    static_cast<int>(pixquill::FormatWriteStatus::one_picture),    13},
    {"FramesStatus::ok",                  static_cast<int>(pixquill::FramesStatus::ok),                  0},
    {"FramesStatus::no_record",           static_cast<int>(pixquill::FramesStatus::no_record),           1},
    {"FramesStatus::bad_width",           static_cast<int>(pixquill::FramesStatus::bad_width),           2},
    {"FramesStatus::bad_height",          static_cast<int>(pixquill::FramesStatus::bad_height),          3},
    {"FramesStatus::bad_count",           static_cast<int>(pixquill::FramesStatus::bad_count),           4},
    {"FramesStatus::no_memory",           static_cast<int>(pixquill::FramesStatus::no_memory),           5},
    {"FormatNameStatus::ok",              static_cast<int>(pixquill::FormatNameStatus::ok),              0},
    {"FormatNameStatus::no_name",         static_cast<int>(pixquill::FormatNameStatus::no_name),         1},
    {"FormatNameStatus::empty",           static_cast<int>(pixquill::FormatNameStatus::empty),           2},
    {"FormatNameStatus::too_long",        static_cast<int>(pixquill::FormatNameStatus::too_long),        3},
    {"FormatNameStatus::bad_start",       static_cast<int>(pixquill::FormatNameStatus::bad_start),       4},
    {"FormatNameStatus::bad_character",   static_cast<int>(pixquill::FormatNameStatus::bad_character),   5},
    {"FormatNameStatus::reserved",        static_cast<int>(pixquill::FormatNameStatus::reserved),        6},
    {"FormatNameStatus::keyword",         static_cast<int>(pixquill::FormatNameStatus::keyword),         7},
    {"FormatNameStatus::taken",           static_cast<int>(pixquill::FormatNameStatus::taken),           8},
    {"OneBitFormat::none",                static_cast<int>(pixquill::OneBitFormat::none),                0},
    {"OneBitFormat::pbm",                 static_cast<int>(pixquill::OneBitFormat::pbm),                 1},
    {"OneBitFormat::plain_pbm",           static_cast<int>(pixquill::OneBitFormat::plain_pbm),           2},
    {"OneBitFormat::xbm",                 static_cast<int>(pixquill::OneBitFormat::xbm),                 3},
    {"OneBitFormat::c_header",            static_cast<int>(pixquill::OneBitFormat::c_header),            4},
    {"OneBitFormat::micropython",         static_cast<int>(pixquill::OneBitFormat::micropython),         5},
    {"OneBitFormat::lvgl",                static_cast<int>(pixquill::OneBitFormat::lvgl),                6},
    {"BitLayout::horizontal",             static_cast<int>(pixquill::BitLayout::horizontal),             0},
    {"BitLayout::vertical",               static_cast<int>(pixquill::BitLayout::vertical),               1},
    {"BitLayout::horizontal_lsb",         static_cast<int>(pixquill::BitLayout::horizontal_lsb),         2},
    {"TargetCodec::wbmp",                 static_cast<int>(pixquill::TargetCodec::wbmp),                 0},
    {"TargetCodec::text",                 static_cast<int>(pixquill::TargetCodec::text),                 1},
    {"TargetCodec::formats",              static_cast<int>(pixquill::TargetCodec::formats),              2},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(c.value, c.published) << c.name;
}

// One row per value: the words are the interface a person reads, so each
// phrase is pinned whole.
struct Words {
  // Name of the enumeration as text. It labels the trace, picks the capital-letter rule (names
  // starting with Format, and FramesStatus, take the looser check), and prefixes the uniqueness
  // key, so that a phrase shared across enumerations, such as "ok" or "no image record", is not a
  // clash.
  const char* enumeration;
  // The number shown in the trace. For the rows of unknown values, it is the number that was cast
  // to the enumeration, such as -1 for CreateStatus or 99 for WriteStatus, and nothing checks it
  // against the cast itself.
  int value;
  // What status_words returned for the value. It is filled in when kWords is initialised at
  // namespace scope, before any test runs, and the loop checks it is not null before reading it.
  const char* words;
  // The expected text, compared whole. "unknown status" is the one phrase shared by every
  // out-of-range row, and the uniqueness check passes over it.
  const char* phrase;
};

// clang-format off
const Words kWords[] = {
  {"CreateStatus",   0,  status_words(CreateStatus::ok),                "ok"},
  {"CreateStatus",   1,  status_words(CreateStatus::no_image),          "no image record"},
  {"CreateStatus",   2,  status_words(CreateStatus::bad_width),         "width not positive"},
  {"CreateStatus",   3,  status_words(CreateStatus::bad_height),        "height not positive"},
  {"CreateStatus",   4,  status_words(CreateStatus::no_memory),         "no memory"},
  {"ReleaseStatus",  0,  status_words(ReleaseStatus::ok),               "ok"},
  {"ReleaseStatus",  1,  status_words(ReleaseStatus::no_image),         "no image record"},
  {"ReleaseStatus",  2,  status_words(ReleaseStatus::no_pixels),        "no pixel data"},
  {"ReleaseStatus",  3,  status_words(ReleaseStatus::no_release),       "no release function"},
  {"SetPixelStatus", 0,  status_words(SetPixelStatus::ok),              "ok"},
  {"SetPixelStatus", 1,  status_words(SetPixelStatus::no_image),        "no image record"},
  {"SetPixelStatus", 2,  status_words(SetPixelStatus::no_pixels),       "no pixel data"},
  {"SetPixelStatus", 3,  status_words(SetPixelStatus::outside),         "pixel outside the image"},
  {"ReadStatus",     0,  status_words(ReadStatus::ok),                  "ok"},
  {"ReadStatus",     1,  status_words(ReadStatus::bad_type),            "not wbmp type 0"},
  {"ReadStatus",     2,  status_words(ReadStatus::bad_fixed_header),    "fixed header not 0"},
  {"ReadStatus",     3,  status_words(ReadStatus::bad_size),            "width or height out of range"},
  {"ReadStatus",     4,  status_words(ReadStatus::create_failed),       "no image record or no memory"},
  {"ReadStatus",     5,  status_words(ReadStatus::truncated),           "pixel data cut short"},
  {"WriteStatus",    0,  status_words(WriteStatus::ok),                 "ok"},
  {"WriteStatus",    1,  status_words(WriteStatus::no_image),           "no image record"},
  {"WriteStatus",    2,  status_words(WriteStatus::no_pixels),          "no pixel data"},
  {"WriteStatus",    3,  status_words(WriteStatus::no_stream),          "no stream or buffer"},
  {"WriteStatus",    4,  status_words(WriteStatus::stream_failed),      "stream write failed"},
  {"WriteStatus",    5,  status_words(WriteStatus::too_small),          "buffer too small"},
  {"WriteStatus",    6,  status_words(WriteStatus::bad_sizes),          "sides or byte counts inconsistent"},
  {"InvertStatus",   0,  status_words(InvertStatus::ok),                "ok"},
  {"InvertStatus",   1,  status_words(InvertStatus::no_image),          "no image record"},
  {"InvertStatus",   2,  status_words(InvertStatus::no_pixels),         "no pixel data"},
  {"InvertStatus",   3,  status_words(InvertStatus::bad_sizes),         "sides or byte counts inconsistent"},
  {"PictureStatus",  0,  status_words(PictureStatus::ok),               "ok"},
  {"PictureStatus",  1,  status_words(PictureStatus::no_argument),      "no image record or stream"},
  {"PictureStatus",  2,  status_words(PictureStatus::read_failed),      "stream read failed"},
  {"PictureStatus",  3,  status_words(PictureStatus::no_memory),        "no memory"},
  {"PictureStatus",  4,  status_words(PictureStatus::empty_file),       "empty file"},
  {"PictureStatus",  5,  status_words(PictureStatus::bad_character),    "character not . or #"},
  {"PictureStatus",  6,  status_words(PictureStatus::lone_cr),          "carriage return without line feed"},
  {"PictureStatus",  7,  status_words(PictureStatus::empty_line),       "empty line"},
  {"PictureStatus",  8,  status_words(PictureStatus::line_longer),      "line longer than line 1"},
  {"PictureStatus",  9,  status_words(PictureStatus::line_shorter),     "line shorter than line 1"},
  {"PictureStatus",  10, status_words(PictureStatus::too_wide),         "too many columns"},
  {"PictureStatus",  11, status_words(PictureStatus::too_high),         "too many lines"},
  // The formats module's; their words name C, FORMAT, MONO and X10 in
  // capitals.
  {"FormatReadStatus",  0,  status_words(pixquill::FormatReadStatus::ok),              "ok"},
  {"FormatReadStatus",  1,  status_words(pixquill::FormatReadStatus::no_argument),     "no image record or no source"},
  {"FormatReadStatus",  2,  status_words(pixquill::FormatReadStatus::bad_format),      "no such format"},
  {"FormatReadStatus",  3,  status_words(pixquill::FormatReadStatus::read_failed),     "read error"},
  {"FormatReadStatus",  4,  status_words(pixquill::FormatReadStatus::not_format),      "not in this format"},
  {"FormatReadStatus",  5,  status_words(pixquill::FormatReadStatus::bad_number),      "width or height not a number"},
  {"FormatReadStatus",  6,  status_words(pixquill::FormatReadStatus::no_width),        "no width before the data"},
  {"FormatReadStatus",  7,  status_words(pixquill::FormatReadStatus::no_height),       "no height before the data"},
  {"FormatReadStatus",  8,  status_words(pixquill::FormatReadStatus::bad_size),        "width or height out of range"},
  {"FormatReadStatus",  9,  status_words(pixquill::FormatReadStatus::bad_layout),      "FORMAT not a framebuf MONO constant"},
  {"FormatReadStatus",  10, status_words(pixquill::FormatReadStatus::name_mismatch),   "array name differs from the defines"},
  {"FormatReadStatus",  11, status_words(pixquill::FormatReadStatus::bad_syntax),      "unexpected text"},
  {"FormatReadStatus",  12, status_words(pixquill::FormatReadStatus::wide_elements),   "16-bit elements (X10 bitmap) not read"},
  {"FormatReadStatus",  13, status_words(pixquill::FormatReadStatus::bad_value),       "bad pixel value"},
  {"FormatReadStatus",  14, status_words(pixquill::FormatReadStatus::no_memory),       "no memory"},
  {"FormatReadStatus",  15, status_words(pixquill::FormatReadStatus::truncated),       "cut short"},
  {"FormatReadStatus",  16, status_words(pixquill::FormatReadStatus::too_long),        "more data than the sides take"},
  {"FormatReadStatus",  17, status_words(pixquill::FormatReadStatus::bad_palette),     "palette not white then black"},
  {"FormatReadStatus",  18, status_words(pixquill::FormatReadStatus::sides_differ),    "a frame's sides differ from the first's"},
  {"FormatWriteStatus", 0,  status_words(pixquill::FormatWriteStatus::ok),              "ok"},
  {"FormatWriteStatus", 1,  status_words(pixquill::FormatWriteStatus::no_image),        "no image record"},
  {"FormatWriteStatus", 2,  status_words(pixquill::FormatWriteStatus::no_pixels),       "no pixel data"},
  {"FormatWriteStatus", 3,  status_words(pixquill::FormatWriteStatus::bad_sizes),       "sides or byte counts inconsistent"},
  {"FormatWriteStatus", 4,  status_words(pixquill::FormatWriteStatus::bad_format),      "no such format"},
  {"FormatWriteStatus", 5,  status_words(pixquill::FormatWriteStatus::bad_layout),      "no such layout"},
  {"FormatWriteStatus", 6,  status_words(pixquill::FormatWriteStatus::bad_name),        "name not a valid identifier"},
  {"FormatWriteStatus", 7,  status_words(pixquill::FormatWriteStatus::no_stream),       "no stream or buffer"},
  {"FormatWriteStatus", 8,  status_words(pixquill::FormatWriteStatus::stream_failed),   "write error"},
  {"FormatWriteStatus", 9,  status_words(pixquill::FormatWriteStatus::too_small),       "buffer too small"},
  {"FormatWriteStatus", 10, status_words(pixquill::FormatWriteStatus::too_large),       "text larger than 2 GiB"},
  {"FormatWriteStatus", 11, status_words(pixquill::FormatWriteStatus::no_memory),       "no memory"},
  {"FormatWriteStatus", 12, status_words(pixquill::FormatWriteStatus::side_too_large),  "width or height more than the format holds"},
  {"FormatWriteStatus", 13, status_words(pixquill::FormatWriteStatus::one_picture),     "the format holds one picture"},
  {"FramesStatus",      0,  status_words(pixquill::FramesStatus::ok),                   "ok"},
  {"FramesStatus",      1,  status_words(pixquill::FramesStatus::no_record),            "no frames record"},
  {"FramesStatus",      2,  status_words(pixquill::FramesStatus::bad_width),            "width not positive"},
  {"FramesStatus",      3,  status_words(pixquill::FramesStatus::bad_height),           "height not positive"},
  {"FramesStatus",      4,  status_words(pixquill::FramesStatus::bad_count),            "no frames"},
  {"FramesStatus",      5,  status_words(pixquill::FramesStatus::no_memory),            "no memory"},
  {"FormatNameStatus",  0,  status_words(pixquill::FormatNameStatus::ok),              "ok"},
  {"FormatNameStatus",  1,  status_words(pixquill::FormatNameStatus::no_name),         "no name"},
  {"FormatNameStatus",  2,  status_words(pixquill::FormatNameStatus::empty),           "empty name"},
  {"FormatNameStatus",  3,  status_words(pixquill::FormatNameStatus::too_long),        "name longer than 63 characters"},
  {"FormatNameStatus",  4,  status_words(pixquill::FormatNameStatus::bad_start),       "name must start with a letter"},
  {"FormatNameStatus",  5,  status_words(pixquill::FormatNameStatus::bad_character),   "name may hold only letters, digits and _"},
  {"FormatNameStatus",  6,  status_words(pixquill::FormatNameStatus::reserved),        "name makes identifiers reserved to C (__, or _ at the end)"},
  {"FormatNameStatus",  7,  status_words(pixquill::FormatNameStatus::keyword),         "name is a C or C++ keyword or a <stdint.h> name"},
  {"FormatNameStatus",  8,  status_words(pixquill::FormatNameStatus::taken),           "name already taken by the C library or the compiler (a <stdint.h>, <stddef.h> or <stdio.h> name, main, std, or a predefined macro such as linux)"},
  // A number that names no value of its enumeration.
  {"CreateStatus",   -1, status_words(static_cast<CreateStatus>(-1)),   "unknown status"},
  {"ReleaseStatus",  4,  status_words(static_cast<ReleaseStatus>(4)),   "unknown status"},
  {"SetPixelStatus", 4,  status_words(static_cast<SetPixelStatus>(4)),  "unknown status"},
  {"ReadStatus",     6,  status_words(static_cast<ReadStatus>(6)),      "unknown status"},
  {"WriteStatus",    7,  status_words(static_cast<WriteStatus>(7)),     "unknown status"},
  {"WriteStatus",    99, status_words(static_cast<WriteStatus>(99)),    "unknown status"},
  {"InvertStatus",   4,  status_words(static_cast<InvertStatus>(4)),    "unknown status"},
  {"PictureStatus",  12, status_words(static_cast<PictureStatus>(12)),  "unknown status"},
  {"FormatReadStatus",  19, status_words(static_cast<pixquill::FormatReadStatus>(19)),  "unknown status"},
  {"FormatWriteStatus", 14, status_words(static_cast<pixquill::FormatWriteStatus>(14)), "unknown status"},
  {"FramesStatus",      6,  status_words(static_cast<pixquill::FramesStatus>(6)),       "unknown status"},
  {"FormatNameStatus",  9,  status_words(static_cast<pixquill::FormatNameStatus>(9)),   "unknown status"},
};
// clang-format on

TEST(StatusWords, EveryValueHasPhraseOfItsOwn) {
  // Keys of the form "Enumeration: words" already met. A repeated key means two values of one
  // enumeration read the same; for example, two ReadStatus values both giving "ok" would both make
  // "ReadStatus: ok".
  std::set<std::string> seen;
  // Rows are taken in table order, so a failure reports the first row that breaks each rule, with
  // the trace naming it.
  for (const Words& w : kWords) {
    // Every failure inside this iteration carries the enumeration and the number, such as
    // "ReadStatus 5", since the loop body itself has no per-row text.
    SCOPED_TRACE(std::string(w.enumeration) + " " + std::to_string(w.value));
    // A null pointer ends the whole test here, not just this row. The comparison, the reads of the
    // first two characters and the character walk below would all dereference it.
    ASSERT_NE(w.words, nullptr);
    // The contents are compared, not the pointers, so status_words may hand back any storage
    // holding the right characters.
    EXPECT_STREQ(w.words, w.phrase);
    // Lowercase; the formats' words name things in capitals (C, FORMAT,
    // MONO, GiB), but never start as a sentence does.
    if (std::string(w.enumeration).rfind("Format", 0) == 0 ||
        std::string(w.enumeration) == "FramesStatus") {
      // This fails only when a capital is followed by a small letter, as in a sentence start like
      // "Read". "FORMAT not…" passes because its second character is also a capital, and "16-bit…"
      // passes because a digit is not a capital. For an empty string, the first character is the
      // terminator, so && stops before the second one is read.
      EXPECT_FALSE(std::isupper(static_cast<unsigned char>(w.words[0])) &&
                   std::islower(static_cast<unsigned char>(w.words[1])))
          << "a capital to start";
    } else {
      // Words of the image, picture and WBMP enumerations must hold no capital anywhere. The walk
      // stops at the terminator, so an empty phrase passes this rule and is caught only by the
      // comparison above.
      for (const char* c = w.words; *c != '\0'; ++c) {
        // The cast to unsigned char keeps bytes above 127 from reaching isupper as negative
        // values, which the C library does not define.
        EXPECT_FALSE(std::isupper(static_cast<unsigned char>(*c))) << "lowercase";
      }
    }
    // Different for each value of an enumeration.
    if (std::string(w.phrase) != "unknown status") {
      // insert's second member is false when the key was already present, and that marks a phrase
      // repeated within one enumeration. The unknown rows are left out because every enumeration
      // gives them the same phrase, and WriteStatus has two of them (7 and 99), whose identical
      // key would otherwise fail here.
      EXPECT_TRUE(seen.insert(std::string(w.enumeration) + ": " + w.words).second) << w.words;
    }
  }
}

// GoogleTest shows a status by its words and value (test_support.h).
TEST(StatusWords, ShowInTestMessages) {
  // The printed form is the words followed by the number in parentheses. truncated is 5 in the
  // published table above, so the two tables and this printer must agree; changing either the
  // phrase or the number breaks this line as well.
  EXPECT_EQ(testing::PrintToString(ReadStatus::truncated), "pixel data cut short (5)");
}

}  // namespace
