// Runs a command of the family in-process, in a scratch directory of its
// own, with its standard output and standard error caught in files.
#ifndef PIXQUILL_TESTS_RUN_SUPPORT_H
#define PIXQUILL_TESTS_RUN_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
inline int descriptor_of(std::FILE* stream) { return _fileno(stream); }
inline int descriptor_copy(int fd) { return _dup(fd); }
inline void descriptor_move(int from, int to) { _dup2(from, to); }
inline void descriptor_close(int fd) { _close(fd); }
#else
#include <unistd.h>
inline int descriptor_of(std::FILE* stream) { return fileno(stream); }
inline int descriptor_copy(int fd) { return dup(fd); }
inline void descriptor_move(int from, int to) { dup2(from, to); }
inline void descriptor_close(int fd) { close(fd); }
#endif

inline std::string read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_whole_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Captured {
  int status;
  std::string out, err;
};

// A scratch directory, made the current one for the fixture's life:
// work() is where the command runs and writes cv.html; its standard
// output and error go beside it.
class InProcessRun : public testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("pixquill-run-" + std::to_string(testing::UnitTest::GetInstance()->random_seed()) +
             "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(work());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(work());
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(root_);
  }

  std::filesystem::path work() const { return root_ / "work"; }

  // Runs `run` on `args` (its own name first) with the two streams caught.
  Captured run(int (*command)(int, const char* const[]), std::vector<const char*> args) {
    // Removed rather than truncated: ext4 flushes a file that is truncated
    // and written again at close, which made a sweep eight times slower.
    const std::filesystem::path out_path = root_ / "stdout";
    const std::filesystem::path err_path = root_ / "stderr";
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved_out = descriptor_copy(descriptor_of(stdout));
    const int saved_err = descriptor_copy(descriptor_of(stderr));
    std::FILE* out = std::fopen(out_path.string().c_str(), "wb");
    std::FILE* err = std::fopen(err_path.string().c_str(), "wb");
    EXPECT_TRUE(saved_out >= 0 && saved_err >= 0 && out != nullptr && err != nullptr);
    if (out == nullptr || err == nullptr) return {-1, "", ""};
    descriptor_move(descriptor_of(out), descriptor_of(stdout));
    descriptor_move(descriptor_of(err), descriptor_of(stderr));
    std::fclose(out);
    std::fclose(err);
    args.push_back(nullptr);
    const int status = command(static_cast<int>(args.size() - 1), args.data());
    std::fflush(stdout);
    std::fflush(stderr);
    descriptor_move(saved_out, descriptor_of(stdout));
    descriptor_move(saved_err, descriptor_of(stderr));
    descriptor_close(saved_out);
    descriptor_close(saved_err);
    return {status, read_whole_file(out_path), read_whole_file(err_path)};
  }

 private:
  std::filesystem::path root_;
  std::filesystem::path previous_;
};

#endif  // PIXQUILL_TESTS_RUN_SUPPORT_H
