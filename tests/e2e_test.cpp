// End to end, pixquill: each row runs the program in a fresh directory and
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
using e2e::kFifo;
using e2e::kStandardInput;
using e2e::kUnchanged;
using e2e::link;
using e2e::redirected_from;
using e2e::Start;
using e2e::text;

const std::string kUsage = text(
    "utilisation :\n"
    "\n"
    "   pixQuill  srce.wbmp  dest.txt\n"
    "\n"
    "arguments :\n"
    "\n"
    "   srce.wbmp        fichier WBMP d'origine\n"
    "   dest.txt         fichier TEXTE qui sera construit\n"
    "\n"
    "le fond deviendra des . et les les pixels deviendront des #.\n"
    "\n");

// --help: the usage text, then the same in English with what it leaves out.
const std::string kHelp =
    kUsage +
    text(
        "A source \"-\" reads standard input, a destination \"-\" writes standard output.\n"
        "pixquill --version prints the version; man pixquill tells the rest.\n"
        "quillpix turns the text picture back into WBMP: quillpix --help.\n");

// clang-format off
std::vector<Case> cases() {
  const std::string two_by_two = bytes({0, 0, 2, 2, 0x80, 0x40});
  const std::string short_data = bytes({0, 0, 9, 2, 0xFF, 0xFF, 0xFF});
  const std::string cr_lf_sub = bytes({0, 0, 13, 2, 0x0D, 0x0A, 0x1A, 0xFF});
  const std::string sample = read_file(PIXQUILL_SAMPLES "/quill.wbmp");
  // Its text picture (about 1 MB) outgrows the size limit; cv.html does not.
  const std::string largest = bytes({0, 0, 0x87, 0x68, 0x87, 0x68}) + std::string(125000, '\x55');
  std::string largest_picture;
  for (int y = 0; y < 1000; ++y) {
    for (int x = 0; x < 500; ++x) largest_picture += "#.";
    largest_picture += "\n";
  }
  // out.txt -> d/l1 -> d/l2 ... -> d/real.txt with d -> ".": 42 links in
  // all for the kernel, over its 40, though each text leads on.
  e2e::Files chain = {{"in.wbmp", two_by_two}, {"d", link(".")}, {"out.txt", link("d/l1")}, {"real.txt", "old"}};
  // Appended rather than "l" + std::to_string(i), which GCC 12 at -O3 warns about (-Wrestrict).
  for (int i = 1; i <= 20; ++i) {
    std::string name = "l", next = "d/l";
    name += std::to_string(i);
    next += std::to_string(i + 1);
    chain[name] = link(i == 20 ? "d/real.txt" : next);
  }
  return {
    // usage: every start publishes the notice first
    {"no_arguments", {}, {}, kBanner + kUsage, "", 2, {}},
    {"one_argument", {"in.wbmp"}, {{"in.wbmp", two_by_two}}, kBanner + kUsage, "", 2, {}},
    {"three_arguments", {"in.wbmp", "out.txt", "x"}, {{"in.wbmp", two_by_two}}, kBanner + kUsage, "", 2, {}},
    // conversions: set bit ".", clear bit "#", padding bits never show
    {"two_by_two", {"in.wbmp", "out.txt"}, {{"in.wbmp", two_by_two}}, kBanner, "", 0, {{"out.txt", text(".#\n#.\n")}}},
    {"nine_wide_ff_00", {"in.wbmp", "out.txt"}, {{"in.wbmp", bytes({0, 0, 9, 1, 0xFF, 0x00})}}, kBanner, "", 0,
     {{"out.txt", text("........#\n")}}},
    {"nine_wide_00_80", {"in.wbmp", "out.txt"}, {{"in.wbmp", bytes({0, 0, 9, 1, 0x00, 0x80})}}, kBanner, "", 0,
     {{"out.txt", text("########.\n")}}},
    {"nine_wide_padding_hidden", {"in.wbmp", "out.txt"}, {{"in.wbmp", bytes({0, 0, 9, 1, 0x00, 0x7F})}}, kBanner, "", 0,
     {{"out.txt", text("#########\n")}}},
    {"one_by_one_top_bit_only", {"in.wbmp", "out.txt"}, {{"in.wbmp", bytes({0, 0, 1, 1, 0x7F})}}, kBanner, "", 0,
     {{"out.txt", text("#\n")}}},
    // read in binary mode: text mode on Windows drops the CR of CR LF and stops at 0x1A
    {"source_holds_cr_lf_and_0x1a", {"in.wbmp", "out.txt"}, {{"in.wbmp", cr_lf_sub}}, kBanner, "", 0,
     {{"out.txt", text("####..#.####.\n###..#.#.....\n")}}},
    {"bundled_sample", {PIXQUILL_SAMPLES "/quill.wbmp", "quill.txt"}, {}, kBanner, "", 0,
     {{"quill.txt", text(read_file(PIXQUILL_SAMPLES "/quill.txt"))}}},
    {"existing_destination_replaced", {"in.wbmp", "out.txt"}, {{"in.wbmp", two_by_two}, {"out.txt", "old\nlonger text\n"}}, kBanner, "", 0,
     {{"out.txt", text(".#\n#.\n")}}},
    {"stale_cv_html_replaced", {"in.wbmp", "out.txt"}, {{"in.wbmp", two_by_two}, {"cv.html", "stale"}}, kBanner, "", 0,
     {{"out.txt", text(".#\n#.\n")}}},
    // the source is read whole and closed before the destination is opened
    {"destination_is_the_source", {"in.wbmp", "in.wbmp"}, {{"in.wbmp", two_by_two}}, kBanner, "", 0,
     {{"in.wbmp", text(".#\n#.\n")}}},
    // a source that is cv.html is left alone by the page, and the run stops
    {"source_is_cv_html", {"cv.html", "out.txt"}, {{"cv.html", two_by_two}}, kBanner, kCantWriteCv, 1,
     {{"cv.html", kUnchanged}}},
    {"source_links_to_cv_html", {"in.wbmp", "out.txt"}, {{"in.wbmp", link("cv.html")}, {"cv.html", two_by_two}}, kBanner, kCantWriteCv, 1,
     {{"cv.html", kUnchanged}}},
    {"source_is_cv_html_usage_unseen", {"cv.html"}, {{"cv.html", two_by_two}}, kBanner, kCantWriteCv, 1,
     {{"cv.html", kUnchanged}}},
    // `pixquill - out.txt < cv.html`: the page would empty the input before it is read
    {"standard_input_is_cv_html", {"-", "out.txt"}, {{"cv.html", two_by_two}, {kStandardInput, redirected_from("cv.html")}},
     kBanner, kCantWriteCv, 1, {{"cv.html", kUnchanged}}, Start::plain, true},
    {"destination_is_cv_html", {"in.wbmp", "cv.html"}, {{"in.wbmp", two_by_two}}, kBanner, "", 0,
     {{"cv.html", text(".#\n#.\n")}}},
    // names outside any ANSI code page, as UTF-8 bytes (this harness's literals are UTF-8)
    {"non_ascii_names", {"日本.wbmp", "Ωmega.txt"}, {{"日本.wbmp", two_by_two}}, kBanner, "", 0, {{"Ωmega.txt", text(".#\n#.\n")}}},
    {"non_ascii_destination_replaced", {"日本.wbmp", "Ωmega.txt"}, {{"日本.wbmp", two_by_two}, {"Ωmega.txt", "old"}}, kBanner, "", 0,
     {{"Ωmega.txt", text(".#\n#.\n")}}},
    // read failures: one message, the destination untouched
    {"missing_source", {"nothere.wbmp", "out.txt"}, {}, kBanner, cant_read("nothere.wbmp"), 1, {}},
    {"missing_non_ascii_source", {"日本.wbmp", "out.txt"}, {}, kBanner, cant_read("日本.wbmp"), 1, {}},
    {"first_byte_not_zero", {"in.wbmp", "out.txt"}, {{"in.wbmp", bytes({1, 0, 2, 2, 0x80, 0x40})}}, kBanner, cant_read("in.wbmp"), 1, {}},
    {"pixel_data_one_byte_short", {"in.wbmp", "out.txt"}, {{"in.wbmp", short_data}, {"out.txt", "keep"}}, kBanner, cant_read("in.wbmp"), 1, {}},
    {"source_is_a_directory", {"sub", "out.txt"}, {{"sub", kDirectory}}, kBanner, cant_read("sub"), 1, {}},
    // write failures
    {"destination_in_missing_directory", {"in.wbmp", "no/out.txt"}, {{"in.wbmp", two_by_two}}, kBanner, cant_write("no/out.txt"), 1, {}},
    {"destination_device_full", {"in.wbmp", "/dev/full"}, {{"in.wbmp", sample}}, kBanner, cant_write("/dev/full"), 1, {}},
    {"cv_html_cannot_be_written", {"in.wbmp", "out.txt"}, {{"in.wbmp", two_by_two}, {"cv.html", kDirectory}}, kBanner, kCantWriteCv, 1,
     {{"cv.html", kUnchanged}}},
    {"cv_html_cannot_be_written_usage_unseen", {}, {{"cv.html", kDirectory}}, kBanner, kCantWriteCv, 1,
     {{"cv.html", kUnchanged}}},
    // the destination is replaced only by a complete picture, from a hidden
    // file beside it that a failure removes (every entry left is compared)
    {"failed_write_keeps_destination", {"in.wbmp", "out.txt"}, {{"in.wbmp", largest}, {"out.txt", "old picture\n"}}, kBanner, cant_write("out.txt"), 1,
     {}, Start::size_limit},
    {"failed_in_place_conversion_keeps_image", {"in.wbmp", "in.wbmp"}, {{"in.wbmp", largest}}, kBanner, cant_write("in.wbmp"), 1,
     {}, Start::size_limit},
    {"link_chain_the_kernel_refuses_not_followed", {"in.wbmp", "out.txt"}, chain, kBanner, cant_write("out.txt"), 1,
     {}, Start::plain, true},
    // the shell's descriptor written as it stands, in any spelling; standard
    // output then carries the picture alone, the banner goes to standard error
    {"destination_is_stdout", {"in.wbmp", "/dev/stdout"}, {{"in.wbmp", two_by_two}}, text(".#\n#.\n"), kBanner, 0,
     {}, Start::plain, true},
    {"destination_is_stdout_through_proc", {"in.wbmp", "/proc/thread-self/fd/1"}, {{"in.wbmp", two_by_two}}, text(".#\n#.\n"), kBanner, 0,
     {}, Start::plain, true},
    {"link_destination_stays_a_link", {"in.wbmp", "out.txt"}, {{"in.wbmp", two_by_two}, {"out.txt", link("real.txt")}, {"real.txt", "old"}}, kBanner, "", 0,
     {{"real.txt", text(".#\n#.\n")}}},
    // cv.html: no link followed, no FIFO waited on
    {"planted_cv_html_link_target_kept", {}, {{"cv.html", link("victim.txt")}, {"victim.txt", "precious"}}, kBanner, kCantWriteCv, 1,
     {{"cv.html", kUnchanged}}, Start::plain, true},
    {"dangling_cv_html_link_creates_nothing", {}, {{"cv.html", link("victim.txt")}}, kBanner, kCantWriteCv, 1,
     {{"cv.html", kUnchanged}}, Start::plain, true},
    {"fifo_cv_html_fails_at_once", {}, {{"cv.html", kFifo}}, kBanner, kCantWriteCv, 1,
     {{"cv.html", kUnchanged}}, Start::plain, true},
    // standard output: the banner sent first; a reader gone is no failure
    {"banner_before_error_in_joined_streams", {"nothere.wbmp", "out.txt"}, {}, kBanner + cant_read("nothere.wbmp"), "", 1,
     {}, Start::joined_streams},
    {"closed_stdout_pipe_still_converts", {"in.wbmp", "out.txt"}, {{"in.wbmp", two_by_two}}, "", "", 0,
     {{"out.txt", text(".#\n#.\n")}}, Start::closed_pipe},
    // "-": standard input as the source, standard output as the destination,
    // which then carries the picture alone (the banner goes to standard error)
    {"pipe_in_pipe_out_largest", {"-", "-"}, {{kStandardInput, largest}}, text(largest_picture), kBanner, 0,
     {}, Start::output_pipe},
    {"stdin_read_in_binary", {"-", "out.txt"}, {{kStandardInput, cr_lf_sub}}, kBanner, "", 0,
     {{"out.txt", text("####..#.####.\n###..#.#.....\n")}}},
    {"file_to_stdout", {"in.wbmp", "-"}, {{"in.wbmp", two_by_two}}, text(".#\n#.\n"), kBanner, 0, {}},
    {"file_named_dash_as_dot_slash", {"./-", "./-"}, {{"-", two_by_two}}, kBanner, "", 0, {{"-", text(".#\n#.\n")}}},
    {"bad_stdin_leaves_stdout_empty", {"-", "-"}, {{kStandardInput, bytes({1, 0, 2, 2, 0x80, 0x40})}}, "",
     kBanner + cant_read("-"), 1, {}, Start::output_pipe},
    {"stdout_reader_gone", {"in.wbmp", "-"}, {{"in.wbmp", two_by_two}}, "", kBanner + cant_write("-"), 1,
     {}, Start::closed_pipe},
    // --version and --help alone answer on standard output, the banner on standard error
    {"version", {"--version"}, {}, text("pixquill " PIXQUILL_VERSION "\n"), kBanner, 0, {}},
    {"help", {"--help"}, {}, kHelp, kBanner, 0, {}},
    {"help_short", {"-h"}, {}, kHelp, kBanner, 0, {}},
    {"version_reader_gone", {"--version"}, {}, "", kBanner + cant_write("-"), 1, {}, Start::closed_pipe},
    {"cv_html_cannot_be_written_version_unseen", {"--version"}, {{"cv.html", kDirectory}}, "", kBanner + kCantWriteCv, 1,
     {{"cv.html", kUnchanged}}},
    {"unknown_option_is_a_mistake", {"--verbose"}, {}, kBanner + kUsage, "", 2, {}},
    {"option_beside_a_path_is_a_path", {"--version", "out.txt"}, {}, kBanner, cant_read("--version"), 1, {}},
    // "--" and two names: names that start with "-"
    {"dash_dash_before_names", {"--", "-in.wbmp", "-out.txt"}, {{"-in.wbmp", two_by_two}}, kBanner, "", 0,
     {{"-out.txt", text(".#\n#.\n")}}},
    {"option_given_a_value_is_a_mistake", {"--help=all"}, {}, kBanner + kUsage, "", 2, {}},
  };
}
// clang-format on

const e2e::Program& pixquill() {
  static const e2e::Program program{
      "PIXQUILL_EXE", PIXQUILL_DEFAULT_EXE, {{"cv.html", text(read_file(PIXQUILL_CV_HTML))}}};
  return program;
}

E2E_TABLE(EndToEnd, pixquill, cases);

}  // namespace
