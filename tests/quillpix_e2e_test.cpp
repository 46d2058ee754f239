// End to end, quillpix: each row runs the program in a fresh directory and
// names what it prints, its status and the files it writes. Every start
// publishes the page as cv.html, unless a row says otherwise.
#include <string>
#include <vector>

#include "tests/e2e_family.h"
#include "tests/e2e_harness.h"

namespace {

using e2e::bytes;
using e2e::cant_read;
using e2e::cant_write;
using e2e::Case;
using e2e::kBanner;
using e2e::kCantWriteCv;
using e2e::kDirectory;
using e2e::kStandardInput;
using e2e::kUnchanged;
using e2e::link;
using e2e::Start;
using e2e::text;

const std::string kUsage = text(
    "utilisation :\n"
    "\n"
    "   quillPix  srce.txt  dest.wbmp\n"
    "\n"
    "arguments :\n"
    "\n"
    "   srce.txt         fichier TEXTE d'origine\n"
    "   dest.wbmp        fichier WBMP qui sera construit\n"
    "\n"
    "les . deviendront le fond et les # deviendront les pixels.\n"
    "\n");

// --help: the usage text, then the same in English with what it leaves out.
const std::string kHelp =
    kUsage +
    text(
        "A source \"-\" reads standard input, a destination \"-\" writes standard output.\n"
        "quillpix --version prints the version; man quillpix tells the rest.\n"
        "pixquill turns a WBMP into its text picture: pixquill --help.\n");

std::string bad_picture(const std::string& path, const std::string& where_what) {
  return text("*** pixQuill ERROR \"bad picture \"" + path + "\" " + where_what + "\"\n\n");
}

std::string crlf(const std::string& lf) { return with_line_ends(lf, true); }

// clang-format off
std::vector<Case> cases() {
  const std::string two_by_two = bytes({0, 0, 2, 2, 0x80, 0x40});
  const std::string sample_text = read_file(PIXQUILL_SAMPLES "/quill.txt");
  const std::string sample = read_file(PIXQUILL_SAMPLES "/quill.wbmp");
  // Its WBMP (125,006 bytes) outgrows the size limit; cv.html does not.
  std::string largest;
  for (int y = 0; y < 1000; ++y) largest += std::string(500, '.') + std::string(500, '#') + "\n";
  // Eight wide and ten high, each row the byte 0x0A.
  std::string ten_0x0a_rows;
  for (int y = 0; y < 10; ++y) ten_0x0a_rows += "####.#.#\n";
  // Per row: 496 set bits, 4 set and 4 clear, 496 clear.
  std::string largest_wbmp = bytes({0, 0, 0x87, 0x68, 0x87, 0x68});
  for (int y = 0; y < 1000; ++y) largest_wbmp += std::string(62, '\xFF') + '\xF0' + std::string(62, '\0');
  return {
    // usage: every start publishes the notice first
    {"no_arguments", {}, {}, kBanner + kUsage, "", 2, {}},
    {"one_argument", {"in.txt"}, {{"in.txt", ".#\n#.\n"}}, kBanner + kUsage, "", 2, {}},
    {"three_arguments", {"in.txt", "out.wbmp", "x"}, {{"in.txt", ".#\n#.\n"}}, kBanner + kUsage, "", 2, {}},
    // conversions: "." a set bit, "#" a clear one, padding bits 0
    {"two_by_two", {"in.txt", "out.wbmp"}, {{"in.txt", ".#\n#.\n"}}, kBanner, "", 0, {{"out.wbmp", two_by_two}}},
    {"nine_wide", {"in.txt", "out.wbmp"}, {{"in.txt", "........#\n"}}, kBanner, "", 0,
     {{"out.wbmp", bytes({0, 0, 9, 1, 0xFF, 0x00})}}},
    {"one_hash", {"in.txt", "out.wbmp"}, {{"in.txt", "#"}}, kBanner, "", 0, {{"out.wbmp", bytes({0, 0, 1, 1, 0x00})}}},
    // as Windows editors save it: BOM, CR LF, no end on the last line
    {"bom_cr_lf_last_end_missing", {"in.txt", "out.wbmp"}, {{"in.txt", "\xEF\xBB\xBF.#\r\n#."}}, kBanner, "", 0,
     {{"out.wbmp", two_by_two}}},
    {"bundled_sample", {PIXQUILL_SAMPLES "/quill.txt", "quill.wbmp"}, {}, kBanner, "", 0, {{"quill.wbmp", sample}}},
    {"bundled_sample_cr_lf", {"quill.txt", "quill.wbmp"}, {{"quill.txt", crlf(sample_text)}}, kBanner, "", 0,
     {{"quill.wbmp", sample}}},
    {"existing_destination_replaced", {"in.txt", "out.wbmp"}, {{"in.txt", ".#\n#.\n"}, {"out.wbmp", "old and longer"}}, kBanner, "", 0,
     {{"out.wbmp", two_by_two}}},
    // names outside any ANSI code page, as UTF-8 bytes (this harness's literals are UTF-8)
    {"non_ascii_names", {"Ωmega.txt", "日本.wbmp"}, {{"Ωmega.txt", ".#\n#.\n"}}, kBanner, "", 0, {{"日本.wbmp", two_by_two}}},
    // the source is read whole and closed before the destination is opened
    {"destination_is_the_source", {"in.txt", "in.txt"}, {{"in.txt", ".#\n#.\n"}}, kBanner, "", 0, {{"in.txt", two_by_two}}},
    // a source that is cv.html is left alone by the page, and the run stops
    {"source_is_cv_html", {"cv.html", "out.wbmp"}, {{"cv.html", ".#\n#.\n"}}, kBanner, kCantWriteCv, 1,
     {{"cv.html", kUnchanged}}},
    {"destination_is_cv_html", {"in.txt", "cv.html"}, {{"in.txt", ".#\n#.\n"}}, kBanner, "", 0, {{"cv.html", two_by_two}}},
    // malformed pictures: where and what, the destination untouched
    {"letter", {"in.txt", "out.wbmp"}, {{"in.txt", "..\n.x\n"}, {"out.wbmp", "keep"}}, kBanner,
     bad_picture("in.txt", "line 2 column 2: 'x' is not . or #"), 1, {}},
    {"tab_by_its_code", {"in.txt", "out.wbmp"}, {{"in.txt", ".\t\n"}}, kBanner,
     bad_picture("in.txt", "line 1 column 2: 0x09 is not . or #"), 1, {}},
    {"longer_line", {"in.txt", "out.wbmp"}, {{"in.txt", "..\r\n...\r\n"}}, kBanner,
     bad_picture("in.txt", "line 2 column 3: longer than line 1 (2 columns)"), 1, {}},
    {"shorter_line", {"in.txt", "out.wbmp"}, {{"in.txt", "...\n..\n"}}, kBanner,
     bad_picture("in.txt", "line 2 column 3: shorter than line 1 (3 columns)"), 1, {}},
    {"empty_line", {"in.txt", "out.wbmp"}, {{"in.txt", "..\n\n"}}, kBanner,
     bad_picture("in.txt", "line 2 column 1: empty line"), 1, {}},
    {"lone_cr", {"in.txt", "out.wbmp"}, {{"in.txt", "..\r..\r"}}, kBanner,
     bad_picture("in.txt", "line 1 column 3: CR without LF"), 1, {}},
    {"empty_file", {"in.txt", "out.wbmp"}, {{"in.txt", ""}}, kBanner, bad_picture("in.txt", "line 1 column 1: empty file"), 1, {}},
    {"too_wide", {"in.txt", "out.wbmp"}, {{"in.txt", std::string(1001, '#')}}, kBanner,
     bad_picture("in.txt", "line 1 column 1001: more than 1000 columns"), 1, {}},
    {"a_wbmp_given_as_source", {"quill.wbmp", "out.wbmp"}, {{"quill.wbmp", sample}}, kBanner,
     bad_picture("quill.wbmp", "line 1 column 1: 0x00 is not . or #"), 1, {}},
    // read failures
    {"missing_source", {"nothere.txt", "out.wbmp"}, {}, kBanner, cant_read("nothere.txt"), 1, {}},
    {"missing_non_ascii_source", {"Ωmega.txt", "out.wbmp"}, {}, kBanner, cant_read("Ωmega.txt"), 1, {}},
    {"source_is_a_directory", {"sub", "out.wbmp"}, {{"sub", kDirectory}}, kBanner, cant_read("sub"), 1, {}},
    // write failures
    {"destination_in_missing_directory", {"in.txt", "no/out.wbmp"}, {{"in.txt", ".#\n#.\n"}}, kBanner,
     cant_write("no/out.wbmp"), 1, {}},
    {"destination_device_full", {"quill.txt", "/dev/full"}, {{"quill.txt", sample_text}}, kBanner, cant_write("/dev/full"), 1, {}},
    {"cv_html_cannot_be_written", {"in.txt", "out.wbmp"}, {{"in.txt", ".#\n#.\n"}, {"cv.html", kDirectory}}, kBanner, kCantWriteCv, 1,
     {{"cv.html", kUnchanged}}},
    // the destination is replaced only by a complete WBMP
    {"failed_write_keeps_destination", {"in.txt", "out.wbmp"}, {{"in.txt", largest}, {"out.wbmp", "old image"}}, kBanner, cant_write("out.wbmp"), 1,
     {}, Start::size_limit},
    {"link_destination_stays_a_link", {"in.txt", "out.wbmp"}, {{"in.txt", ".#\n#.\n"}, {"out.wbmp", link("real.wbmp")}, {"real.wbmp", "old"}}, kBanner, "", 0,
     {{"real.wbmp", two_by_two}}},
    // standard output: the banner sent first; a reader gone is no failure
    {"banner_before_bad_picture_in_joined_streams", {"in.txt", "out.wbmp"}, {{"in.txt", ".#\n#\n"}},
     kBanner + bad_picture("in.txt", "line 2 column 2: shorter than line 1 (2 columns)"), "", 1, {}, Start::joined_streams},
    {"closed_stdout_pipe_still_converts", {"in.txt", "out.wbmp"}, {{"in.txt", ".#\n#.\n"}}, "", "", 0,
     {{"out.wbmp", two_by_two}}, Start::closed_pipe},
    // "-": standard input as the source, standard output as the destination,
    // which then carries the WBMP alone (the banner goes to standard error)
    {"pipe_in_pipe_out_largest", {"-", "-"}, {{kStandardInput, largest}}, largest_wbmp, kBanner, 0,
     {}, Start::output_pipe},
    // binary: a text-mode stream would end the input at 0x1A, and store each 0x0A as CR LF
    {"stdin_read_in_binary", {"-", "out.wbmp"}, {{kStandardInput, ".#\n#\x1A\n"}}, kBanner,
     bad_picture("-", "line 2 column 2: 0x1A is not . or #"), 1, {}},
    {"stdout_written_in_binary", {"in.txt", "-"}, {{"in.txt", ten_0x0a_rows}}, bytes({0, 0, 8, 10}) + std::string(10, '\x0A'),
     kBanner, 0, {}},
    {"bad_stdin_leaves_stdout_empty", {"-", "-"}, {{kStandardInput, "..\n.x\n"}}, "",
     kBanner + bad_picture("-", "line 2 column 2: 'x' is not . or #"), 1, {}, Start::output_pipe},
    // standard output named as a path carries the image alone too
    {"dev_stdout_carries_the_image_alone", {"in.txt", "/dev/stdout"}, {{"in.txt", ".#\n#.\n"}}, two_by_two, kBanner, 0,
     {}, Start::plain, true},
    {"stdout_reader_gone", {"in.txt", "-"}, {{"in.txt", ".#\n#.\n"}}, "", kBanner + cant_write("-"), 1,
     {}, Start::closed_pipe},
    // --version and --help alone answer on standard output, the banner on standard error
    {"version", {"--version"}, {}, text("quillpix " PIXQUILL_VERSION "\n"), kBanner, 0, {}},
    {"help", {"--help"}, {}, kHelp, kBanner, 0, {}},
    {"help_short", {"-h"}, {}, kHelp, kBanner, 0, {}},
  };
}
// clang-format on

const e2e::Program& quillpix() {
  static const e2e::Program program{
      "QUILLPIX_EXE", QUILLPIX_DEFAULT_EXE, {{"cv.html", text(read_file(PIXQUILL_CV_HTML))}}};
  return program;
}

E2E_TABLE(QuillpixEndToEnd, quillpix, cases);

}  // namespace
