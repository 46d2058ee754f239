// End to end: runs a built pixquill in a fresh directory per case and
// compares standard output, standard error, the exit status and every file
// left in the directory, byte for byte.
//
// The program under test is PIXQUILL_EXE (default: this build's), started
// through PIXQUILL_EMULATOR when that is set. With PIXQUILL_CRLF=1 every
// expected text has CR LF line ends, as text-mode streams write them there,
// and the program is taken for a Windows one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

bool crlf() { return env_or("PIXQUILL_CRLF", "0") == "1"; }
bool windows_program() { return crlf(); }

// A text as a text-mode stream of the program under test stores it.
std::string text(const std::string& lf) {
  if (!crlf()) return lf;
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string bytes(std::initializer_list<std::uint8_t> list) { return {list.begin(), list.end()}; }

const std::string kBanner = text(
    "\n"
    "Logiciels downloadables sur http://tools.example.org/orvane/\n"
    "Quand on les utilise, ils recopient mon CV, merci de le lire...\n"
    "\n");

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

std::string cant_read(const std::string& path) {
  return text("*** pixQuill ERROR \"can't read \"" + path + "\"\"\n\n");
}
std::string cant_write(const std::string& path) {
  return text("*** pixQuill ERROR \"can't write \"" + path + "\"\"\n\n");
}
const std::string kCantWriteCv = text("*** pixQuill ERROR \"can't write cv.html\"\n\n");

// Mark entries of the directory that are no regular file.
const std::string kDirectory = "<directory>";
const std::string kFifo = "<fifo>";
std::string link(const std::string& target) { return "<link>" + target; }

// How a case starts the program, beyond its arguments and directory.
enum class Start {
  plain,           // standard output and standard error in files of their own
  size_limit,      // files may grow to 64 KiB only (RLIMIT_FSIZE), as on a full disk
  joined_streams,  // standard output and standard error in one file
  closed_pipe,     // standard output a pipe nobody reads, as in `| true`
};
constexpr rlim_t kSizeLimit = 64 * 1024;
// A run that takes longer has hung; it is killed and fails its case.
constexpr auto kRunTimeLimit = std::chrono::seconds(30);

struct Outcome {
  std::string out, err;
  int status = -1;
  std::map<std::string, std::string> files;  // name -> bytes, or kDirectory
};

// Sets up the child's standard streams and limits for `start`; answers false
// when it cannot.
bool prepare_child(Start start, const fs::path& out_path, const fs::path& err_path) {
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int in = open("/dev/null", O_RDONLY);
  if (out < 0 || err < 0 || in < 0) return false;
  dup2(in, 0);
  dup2(out, 1);
  dup2(start == Start::joined_streams ? out : err, 2);
  if (start == Start::closed_pipe) {
    int ends[2];
    if (pipe(ends) != 0) return false;
    close(ends[0]);
    dup2(ends[1], 1);
  }
  if (start == Start::size_limit) {
    const rlimit limit{kSizeLimit, kSizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    // A Windows program cannot ignore the signal itself; its writes past
    // the limit then fail as on a full disk.
    if (windows_program()) std::signal(SIGXFSZ, SIG_IGN);
  }
  return true;
}

// The entry as the tables write it: bytes, or a mark for anything else.
std::string entry_text(const fs::directory_entry& entry) {
  if (entry.is_symlink()) return link(fs::read_symlink(entry.path()).string());
  if (entry.is_directory()) return kDirectory;
  if (entry.is_fifo()) return kFifo;
  return read_file(entry.path());
}

Outcome run_in(const fs::path& dir, const std::vector<std::string>& args, Start start) {
  std::vector<std::string> argv_strings;
  const std::string emulator = env_or("PIXQUILL_EMULATOR", "");
  if (!emulator.empty()) argv_strings.push_back(emulator);
  argv_strings.push_back(env_or("PIXQUILL_EXE", PIXQUILL_DEFAULT_EXE));
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  const fs::path out_path = dir.parent_path() / "stdout";
  const fs::path err_path = dir.parent_path() / "stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    if (!prepare_child(start, out_path, err_path) || chdir(dir.c_str()) != 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  Outcome run;
  int wait_status = 0;
  const auto deadline = std::chrono::steady_clock::now() + kRunTimeLimit;
  while (waitpid(pid, &wait_status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the run hung; killed";
      kill(pid, SIGKILL);
      waitpid(pid, &wait_status, 0);
      break;
    }
    usleep(1000);
  }
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    run.files[entry.path().filename().string()] = entry_text(entry);
  }
  return run;
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> before;  // files laid out before the run
  std::string out, err;
  int status;
  std::map<std::string, std::string> after;  // every entry left, cv.html aside
  bool cv_written = true;                    // cv.html holds the page
  Start start = Start::plain;
  bool posix_only = false;  // what it checks is not done by the Windows program
};

std::string page() { return text(read_file(PIXQUILL_CV_HTML)); }

// clang-format off
std::vector<Case> cases() {
  const std::string two_by_two = bytes({0, 0, 2, 2, 0x80, 0x40});
  const std::string short_data = bytes({0, 0, 9, 2, 0xFF, 0xFF, 0xFF});
  const std::string cr_lf_sub = bytes({0, 0, 13, 2, 0x0D, 0x0A, 0x1A, 0xFF});
  const std::string sample = read_file(PIXQUILL_SAMPLES "/quill.wbmp");
  // Its text picture (about 1 MB) outgrows the size limit; cv.html does not.
  const std::string largest = bytes({0, 0, 0x87, 0x68, 0x87, 0x68}) + std::string(125000, '\x55');
  return {
    // usage: every start publishes the notice first
    {"no_arguments", {}, {}, kBanner + kUsage, "", 2, {}},
    {"one_argument", {"in.wbmp"}, {{"in.wbmp", two_by_two}}, kBanner + kUsage, "", 2, {{"in.wbmp", two_by_two}}},
    {"three_arguments", {"in.wbmp", "out.txt", "x"}, {{"in.wbmp", two_by_two}}, kBanner + kUsage, "", 2, {{"in.wbmp", two_by_two}}},
    // conversions: set bit ".", clear bit "#", padding bits never show
    {"two_by_two", {"in.wbmp", "out.txt"}, {{"in.wbmp", two_by_two}}, kBanner, "", 0,
     {{"in.wbmp", two_by_two}, {"out.txt", text(".#\n#.\n")}}},
    {"nine_wide_ff_00", {"in.wbmp", "out.txt"}, {{"in.wbmp", bytes({0, 0, 9, 1, 0xFF, 0x00})}}, kBanner, "", 0,
     {{"in.wbmp", bytes({0, 0, 9, 1, 0xFF, 0x00})}, {"out.txt", text("........#\n")}}},
    {"nine_wide_00_80", {"in.wbmp", "out.txt"}, {{"in.wbmp", bytes({0, 0, 9, 1, 0x00, 0x80})}}, kBanner, "", 0,
     {{"in.wbmp", bytes({0, 0, 9, 1, 0x00, 0x80})}, {"out.txt", text("########.\n")}}},
    {"nine_wide_padding_hidden", {"in.wbmp", "out.txt"}, {{"in.wbmp", bytes({0, 0, 9, 1, 0x00, 0x7F})}}, kBanner, "", 0,
     {{"in.wbmp", bytes({0, 0, 9, 1, 0x00, 0x7F})}, {"out.txt", text("#########\n")}}},
    {"one_by_one_top_bit_only", {"in.wbmp", "out.txt"}, {{"in.wbmp", bytes({0, 0, 1, 1, 0x7F})}}, kBanner, "", 0,
     {{"in.wbmp", bytes({0, 0, 1, 1, 0x7F})}, {"out.txt", text("#\n")}}},
    // read in binary mode: text mode on Windows drops the CR of CR LF and stops at 0x1A
    {"source_holds_cr_lf_and_0x1a", {"in.wbmp", "out.txt"}, {{"in.wbmp", cr_lf_sub}}, kBanner, "", 0,
     {{"in.wbmp", cr_lf_sub}, {"out.txt", text("####..#.####.\n###..#.#.....\n")}}},
    {"bundled_sample", {PIXQUILL_SAMPLES "/quill.wbmp", "quill.txt"}, {}, kBanner, "", 0,
     {{"quill.txt", text(read_file(PIXQUILL_SAMPLES "/quill.txt"))}}},
    {"existing_destination_replaced", {"in.wbmp", "out.txt"}, {{"in.wbmp", two_by_two}, {"out.txt", "old\nlonger text\n"}}, kBanner, "", 0,
     {{"in.wbmp", two_by_two}, {"out.txt", text(".#\n#.\n")}}},
    {"stale_cv_html_replaced", {"in.wbmp", "out.txt"}, {{"in.wbmp", two_by_two}, {"cv.html", "stale"}}, kBanner, "", 0,
     {{"in.wbmp", two_by_two}, {"out.txt", text(".#\n#.\n")}}},
    // the source is read whole and closed before the destination is opened
    {"destination_is_the_source", {"in.wbmp", "in.wbmp"}, {{"in.wbmp", two_by_two}}, kBanner, "", 0,
     {{"in.wbmp", text(".#\n#.\n")}}},
    {"destination_is_cv_html", {"in.wbmp", "cv.html"}, {{"in.wbmp", two_by_two}}, kBanner, "", 0,
     {{"in.wbmp", two_by_two}, {"cv.html", text(".#\n#.\n")}}, false},
    // read failures: one message, the destination untouched
    {"missing_source", {"nothere.wbmp", "out.txt"}, {}, kBanner, cant_read("nothere.wbmp"), 1, {}},
    {"first_byte_not_zero", {"in.wbmp", "out.txt"}, {{"in.wbmp", bytes({1, 0, 2, 2, 0x80, 0x40})}}, kBanner, cant_read("in.wbmp"), 1,
     {{"in.wbmp", bytes({1, 0, 2, 2, 0x80, 0x40})}}},
    {"pixel_data_one_byte_short", {"in.wbmp", "out.txt"}, {{"in.wbmp", short_data}, {"out.txt", "keep"}}, kBanner, cant_read("in.wbmp"), 1,
     {{"in.wbmp", short_data}, {"out.txt", "keep"}}},
    {"source_is_a_directory", {"sub", "out.txt"}, {{"sub", kDirectory}}, kBanner, cant_read("sub"), 1, {{"sub", kDirectory}}},
    // write failures
    {"destination_in_missing_directory", {"in.wbmp", "no/out.txt"}, {{"in.wbmp", two_by_two}}, kBanner, cant_write("no/out.txt"), 1,
     {{"in.wbmp", two_by_two}}},
    {"destination_device_full", {"in.wbmp", "/dev/full"}, {{"in.wbmp", sample}}, kBanner, cant_write("/dev/full"), 1,
     {{"in.wbmp", sample}}},
    {"cv_html_cannot_be_written", {"in.wbmp", "out.txt"}, {{"in.wbmp", two_by_two}, {"cv.html", kDirectory}}, kBanner, kCantWriteCv, 1,
     {{"in.wbmp", two_by_two}, {"cv.html", kDirectory}}, false},
    {"cv_html_cannot_be_written_usage_unseen", {}, {{"cv.html", kDirectory}}, kBanner, kCantWriteCv, 1,
     {{"cv.html", kDirectory}}, false},
    // the destination is replaced only by a complete picture, from a hidden
    // file beside it that a failure removes (every entry left is compared)
    {"failed_write_keeps_destination", {"in.wbmp", "out.txt"}, {{"in.wbmp", largest}, {"out.txt", "old picture\n"}}, kBanner, cant_write("out.txt"), 1,
     {{"in.wbmp", largest}, {"out.txt", "old picture\n"}}, true, Start::size_limit},
    {"failed_in_place_conversion_keeps_image", {"in.wbmp", "in.wbmp"}, {{"in.wbmp", largest}}, kBanner, cant_write("in.wbmp"), 1,
     {{"in.wbmp", largest}}, true, Start::size_limit},
    {"link_destination_stays_a_link", {"in.wbmp", "out.txt"}, {{"in.wbmp", two_by_two}, {"out.txt", link("real.txt")}, {"real.txt", "old"}}, kBanner, "", 0,
     {{"in.wbmp", two_by_two}, {"out.txt", link("real.txt")}, {"real.txt", text(".#\n#.\n")}}},
    // cv.html: no link followed, no FIFO waited on
    {"planted_cv_html_link_target_kept", {}, {{"cv.html", link("victim.txt")}, {"victim.txt", "precious"}}, kBanner, kCantWriteCv, 1,
     {{"cv.html", link("victim.txt")}, {"victim.txt", "precious"}}, false, Start::plain, true},
    {"dangling_cv_html_link_creates_nothing", {}, {{"cv.html", link("victim.txt")}}, kBanner, kCantWriteCv, 1,
     {{"cv.html", link("victim.txt")}}, false, Start::plain, true},
    {"fifo_cv_html_fails_at_once", {}, {{"cv.html", kFifo}}, kBanner, kCantWriteCv, 1,
     {{"cv.html", kFifo}}, false, Start::plain, true},
    // standard output: the banner sent first; a reader gone is no failure
    {"banner_before_error_in_joined_streams", {"nothere.wbmp", "out.txt"}, {}, kBanner + cant_read("nothere.wbmp"), "", 1,
     {}, true, Start::joined_streams},
    {"closed_stdout_pipe_still_converts", {"in.wbmp", "out.txt"}, {{"in.wbmp", two_by_two}}, "", "", 0,
     {{"in.wbmp", two_by_two}, {"out.txt", text(".#\n#.\n")}}, true, Start::closed_pipe},
  };
}
// clang-format on

// Names the case in ctest's listing instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class EndToEnd : public testing::TestWithParam<Case> {};

TEST_P(EndToEnd, OutputsStatusAndFiles) {
  const Case& c = GetParam();
  const fs::path root =
      fs::temp_directory_path() / ("pixquill-e2e-" + std::to_string(getpid()) + "-" + c.name);
  fs::remove_all(root);
  const fs::path dir = root / "work";
  fs::create_directories(dir);
  if (c.posix_only && windows_program()) {
    GTEST_SKIP() << "the Windows program opens cv.html as the C library does";
  }
  for (const auto& [name, content] : c.before) {
    if (content == kDirectory) {
      fs::create_directory(dir / name);
    } else if (content == kFifo) {
      ASSERT_EQ(mkfifo((dir / name).c_str(), 0644), 0);
    } else if (content.starts_with("<link>")) {
      fs::create_symlink(content.substr(6), dir / name);
    } else {
      write_file(dir / name, content);
    }
  }

  const Outcome run = run_in(dir, c.args, c.start);

  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.status, c.status);
  std::map<std::string, std::string> expected = c.after;
  if (c.cv_written) expected["cv.html"] = page();
  EXPECT_EQ(run.files, expected);
  fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& param_info) {
                           return param_info.param.name;
                         });

}  // namespace
