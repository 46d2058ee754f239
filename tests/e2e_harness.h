// End to end: runs a built program in a fresh directory per case and
// compares standard output, standard error, the exit status and every file
// left in the directory, byte for byte. Each program has a table of its own
// (tests/e2e_test.cpp for pixquill, tests/quillpix_e2e_test.cpp): rows of
// e2e::Case, the program as an e2e::Program, and E2E_TABLE (at the end),
// which runs e2e::expect_run per row; e2e_table() in tests/e2e.cmake builds
// it.
//
// Standard input is empty unless a case lays out kStandardInput, whose bytes
// then reach the program through a pipe, as from `cat file |`, or, given as
// redirected_from(name), the file of that name in the case's directory, as
// from `< name`.
//
// The program under test is named by the table (an environment variable
// and the build's default), and started through PIXQUILL_EMULATOR when that
// is set. With PIXQUILL_CRLF=1 the program's text-mode streams store CR LF
// line ends, as they do on Windows, and the program is taken for a Windows
// one.
#ifndef PIXQUILL_TESTS_E2E_HARNESS_H
#define PIXQUILL_TESTS_E2E_HARNESS_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace e2e {

inline std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

inline bool windows_program() { return env_or("PIXQUILL_CRLF", "0") == "1"; }

// A text as a text-mode stream of the program under test stores it.
inline std::string text(const std::string& lf) { return with_line_ends(lf, windows_program()); }

inline std::string bytes(std::initializer_list<std::uint8_t> list) {
  return {list.begin(), list.end()};
}

// Mark entries of the directory that are no regular file.
inline const std::string kDirectory = "<directory>";
inline const std::string kFifo = "<fifo>";
inline std::string link(const std::string& target) { return "<link>" + target; }
// Marks an output a run leaves as it was before.
inline const std::string kUnchanged = "<unchanged>";
// Not a file: the entry of a case's files that standard input carries.
inline const std::string kStandardInput = "<stdin>";
inline std::string redirected_from(const std::string& name) { return "<file>" + name; }

using Files = std::map<std::string, std::string>;  // name -> bytes, or a mark

// How a case starts the program, beyond its arguments and directory.
enum class Start {
  plain,           // standard output and standard error in files of their own
  size_limit,      // files may grow to 64 KiB only (RLIMIT_FSIZE), as on a full disk
  joined_streams,  // standard output and standard error in one file
  closed_pipe,     // standard output a pipe nobody reads, as in `| true`
  output_pipe,     // standard output a pipe the harness reads to its end, as in `| cat`
};
inline constexpr rlim_t kSizeLimit = 64 * 1024;
// A run that takes longer has hung; it is killed and fails its case. Far
// beyond what a loaded machine needs even under valgrind or Wine (a run
// takes well under a second on a quiet one).
inline constexpr auto kRunTimeLimit = std::chrono::minutes(10);

struct Case {
  const char* name;
  std::vector<std::string> args;
  Files before;  // laid out before the run (kStandardInput: what standard input carries)
  std::string out, err;
  int status;
  Files written;  // what the run adds or replaces; every other entry stays as before
  Start start = Start::plain;
  bool posix_only = false;  // what it checks the Windows program does not do
};

// Names the case in ctest's listing instead of dumping its bytes.
inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct Program {
  const char* exe_variable;  // the environment variable that may name another build's program
  std::string default_exe;
  Files always_written;  // outputs of every run, unless a case names them
};

struct Outcome {
  std::string out, err;
  int status = -1;
  Files files;
};

// The harness's ends of the pipes to the program's standard streams, -1
// where a stream is no pipe to the harness. Created close-on-exec, so that
// the program holds no end but its own: its standard input then ends when
// the harness closes the writing end.
struct Pipes {
  int in_read = -1, in_write = -1;    // to the program's standard input
  int out_read = -1, out_write = -1;  // from its standard output
};

// Sets up the child's standard streams and limits for `start`; answers false
// when it cannot.
inline bool prepare_child(Start start, const fs::path& out_path, const fs::path& err_path,
                          const Pipes& pipes) {
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int in = pipes.in_read >= 0 ? pipes.in_read : open("/dev/null", O_RDONLY);
  if (out < 0 || err < 0 || in < 0) return false;
  dup2(in, 0);
  dup2(pipes.out_write >= 0 ? pipes.out_write : out, 1);
  dup2(start == Start::joined_streams ? out : err, 2);
  // The harness ignores it to survive a program that leaves its input unread.
  std::signal(SIGPIPE, SIG_DFL);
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
inline std::string entry_text(const fs::directory_entry& entry) {
  if (entry.is_symlink()) return link(fs::read_symlink(entry.path()).string());
  if (entry.is_directory()) return kDirectory;
  if (entry.is_fifo()) return kFifo;
  return read_file(entry.path());
}

inline void close_end(int* end) {
  if (*end >= 0) close(*end);
  *end = -1;
}

// Moves what `end`, non-blocking, holds now into `into`.
inline void drain(int end, std::string* into) {
  char block[65536];
  ssize_t got = 0;
  while (end >= 0 && (got = read(end, block, sizeof block)) > 0) {
    into->append(block, static_cast<std::size_t>(got));
  }
}

// Runs `exe` (through the emulator, if any) with `args` in `dir`, standard
// input `input` (through a pipe, or the file it redirects from) or empty, and the standard streams
// in files beside `dir` or a pipe, as `start` says.
inline Outcome run_in(const fs::path& dir, const std::string& exe,
                      const std::vector<std::string>& args, Start start, const std::string* input) {
  std::vector<std::string> argv_strings;
  const std::string emulator = env_or("PIXQUILL_EMULATOR", "");
  if (!emulator.empty()) argv_strings.push_back(emulator);
  argv_strings.push_back(exe);
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  const fs::path out_path = dir.parent_path() / "stdout";
  const fs::path err_path = dir.parent_path() / "stderr";
  Pipes pipes;
  int ends[2];
  if (input != nullptr && input->starts_with("<file>")) {
    pipes.in_read = open((dir / input->substr(6)).c_str(), O_RDONLY | O_CLOEXEC);
  } else if (input != nullptr && pipe2(ends, O_CLOEXEC) == 0) {
    pipes.in_read = ends[0];
    pipes.in_write = ends[1];
  }
  if (start == Start::output_pipe && pipe2(ends, O_CLOEXEC) == 0) {
    pipes.out_read = ends[0];
    pipes.out_write = ends[1];
  }
  // A program that ends with its input unread must not end the harness.
  std::signal(SIGPIPE, SIG_IGN);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!prepare_child(start, out_path, err_path, pipes) || chdir(dir.c_str()) != 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close_end(&pipes.in_read);
  close_end(&pipes.out_write);
  // Fed and drained while the program runs, so that neither side waits on a
  // full pipe.
  if (pipes.in_write >= 0) fcntl(pipes.in_write, F_SETFL, O_NONBLOCK);
  if (pipes.out_read >= 0) fcntl(pipes.out_read, F_SETFL, O_NONBLOCK);
  std::size_t fed = 0;
  std::string piped_out;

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
    if (pipes.in_write >= 0) {
      const ssize_t put = write(pipes.in_write, input->data() + fed, input->size() - fed);
      if (put > 0) fed += static_cast<std::size_t>(put);
      if (fed == input->size() || (put < 0 && errno != EAGAIN)) close_end(&pipes.in_write);
    }
    drain(pipes.out_read, &piped_out);
    pollfd waits[2] = {{pipes.in_write, POLLOUT, 0}, {pipes.out_read, POLLIN, 0}};
    poll(waits, 2, 1);  // negative descriptors are skipped: then a pause of 1 ms
  }
  // What the program wrote is in the pipe by now. Read without waiting for
  // its end, which a process the program started (Wine's server) may hold.
  drain(pipes.out_read, &piped_out);
  close_end(&pipes.in_write);
  close_end(&pipes.out_read);
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  run.out = start == Start::output_pipe ? piped_out : read_file(out_path);
  run.err = read_file(err_path);
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    run.files[entry.path().filename().string()] = entry_text(entry);
  }
  return run;
}

// Lays out the case's files in a scratch directory, runs the program there
// and checks the outcome: the files after the run are the files before it,
// with the program's and the case's outputs written over them.
inline void expect_run(const Program& program, const Case& c) {
  if (c.posix_only && windows_program()) {
    GTEST_SKIP() << "the case checks what the Windows program does not do";
  }
  const ScratchDir scratch;
  for (const auto& [name, content] : c.before) {
    if (name == kStandardInput) {
      continue;
    } else if (content == kDirectory) {
      fs::create_directory(scratch.dir / name);
    } else if (content == kFifo) {
      ASSERT_EQ(mkfifo((scratch.dir / name).c_str(), 0644), 0);
    } else if (content.starts_with("<link>")) {
      fs::create_symlink(content.substr(6), scratch.dir / name);
    } else {
      write_file(scratch.dir / name, content);
    }
  }

  const auto input = c.before.find(kStandardInput);
  const Outcome run = run_in(scratch.dir, env_or(program.exe_variable, program.default_exe.c_str()),
                             c.args, c.start, input == c.before.end() ? nullptr : &input->second);

  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.status, c.status);
  Files expected = c.before;
  expected.erase(kStandardInput);
  Files written = c.written;
  written.insert(program.always_written.begin(), program.always_written.end());
  for (const auto& [name, content] : written) {
    if (content != kUnchanged) expected[name] = content;
  }
  EXPECT_EQ(run.files, expected);
}

}  // namespace e2e

// Lists each row of `cases()` in ctest as a test of `suite`, run against
// the e2e::Program that `program()` answers.
#define E2E_TABLE(suite, program, cases)                                             \
  class suite : public testing::TestWithParam<e2e::Case> {};                         \
  TEST_P(suite, OutputsStatusAndFiles) { e2e::expect_run(program(), GetParam()); }   \
  INSTANTIATE_TEST_SUITE_P(Cases, suite, testing::ValuesIn(cases()),                 \
                           [](const testing::TestParamInfo<e2e::Case>& param_info) { \
                             return std::string(param_info.param.name);              \
                           })

#endif  // PIXQUILL_TESTS_E2E_HARNESS_H
