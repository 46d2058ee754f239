// End to end: runs a built program in a fresh directory per case and
// compares standard output, standard error, the exit status and every file
// left in the directory, byte for byte. A table of cases per program, each
// in a file of its own, goes through expect_run.
//
// The program under test is named by the table (an environment variable
// and the build's default), and started through PIXQUILL_EMULATOR when that
// is set. With PIXQUILL_CRLF=1 the program's text-mode streams store CR LF
// line ends, as they do on Windows.
#ifndef PIXQUILL_TESTS_E2E_HARNESS_H
#define PIXQUILL_TESTS_E2E_HARNESS_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A text as a text-mode stream of the program under test stores it.
inline std::string text(const std::string& lf) {
  return with_line_ends(lf, env_or("PIXQUILL_CRLF", "0") == "1");
}

inline std::string bytes(std::initializer_list<std::uint8_t> list) {
  return {list.begin(), list.end()};
}

// Marks an entry of the directory that is a directory, not a file.
inline const std::string kDirectory = "<directory>";
// Marks an output a run leaves as it was before.
inline const std::string kUnchanged = "<unchanged>";

using Files = std::map<std::string, std::string>;  // name -> bytes, or kDirectory

struct Case {
  const char* name;
  std::vector<std::string> args;
  Files before;  // laid out before the run
  std::string out, err;
  int status;
  Files written;  // what the run adds or replaces; every other entry stays as before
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

// Runs `exe` (through the emulator, if any) with `args` in `dir`, standard
// input empty and the standard streams in files beside `dir`.
inline Outcome run_in(const fs::path& dir, const std::string& exe,
                      const std::vector<std::string>& args) {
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
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  Outcome run;
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    run.files[entry.path().filename().string()] =
        entry.is_directory() ? kDirectory : read_file(entry.path());
  }
  return run;
}

// Lays out the case's files in a scratch directory, runs the program there
// and checks the outcome: the files after the run are the files before it,
// with the program's and the case's outputs written over them.
inline void expect_run(const Program& program, const Case& c) {
  const ScratchDir scratch;
  for (const auto& [name, content] : c.before) {
    if (content == kDirectory) {
      fs::create_directory(scratch.dir / name);
    } else {
      write_file(scratch.dir / name, content);
    }
  }

  const Outcome run =
      run_in(scratch.dir, env_or(program.exe_variable, program.default_exe.c_str()), c.args);

  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.status, c.status);
  Files expected = c.before;
  Files written = c.written;
  written.insert(program.always_written.begin(), program.always_written.end());
  for (const auto& [name, content] : written) {
    if (content != kUnchanged) expected[name] = content;
  }
  EXPECT_EQ(run.files, expected);
}

}  // namespace e2e

#endif  // PIXQUILL_TESTS_E2E_HARNESS_H
