// file_replace: what the destination holds after a write that fails or is
// interrupted, and what a replaced file keeps.
#include "app/replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif
#include <unistd.h>

#include <csignal>
#include <cstring>
#endif

#include <iterator>
#include <map>
#include <string>

#include "tests/test_support.h"

namespace {

// name -> bytes of every entry in the current directory.
std::map<std::string, std::string> entries() {
  std::map<std::string, std::string> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
    found[entry.path().filename().string()] = read_file(entry.path());
  }
  return found;
}

// Content writers: `context` is the text to write.
bool write_text(std::FILE* stream, const void* context) {
  std::fputs(static_cast<const char*>(context), stream);
  return true;
}
bool write_then_refuse(std::FILE* stream, const void* context) {
  write_text(stream, context);
  return false;
}

// Each test runs in a fresh directory of its own.
using FileReplace = InScratchDir;

TEST_F(FileReplace, WritesANewFileAndReplacesAnOldOne) {
  EXPECT_TRUE(file_replace("out.txt", "wb", write_text, "first\n"));
  EXPECT_TRUE(file_replace("out.txt", "wb", write_text, "second\n"));
  // Binary mode: no line-end translation on any platform.
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"out.txt", "second\n"}}));
}

TEST_F(FileReplace, RefusedContentLeavesTheDestinationAndNoHiddenFile) {
  write_file("out.txt", "old");
  EXPECT_FALSE(file_replace("out.txt", "wb", write_then_refuse, "partial"));
  EXPECT_FALSE(file_replace("new.txt", "wb", write_then_refuse, "partial"));
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"out.txt", "old"}}));
}

TEST(NamePrefixLength, CutsAtACharacterBoundary) {
  struct Case {
    const char* name;
    std::size_t limit;
    std::size_t expected;
  };
  const Case cases[] = {
      {"short", 200, 5},                   // shorter than the limit: all of it
      {"abcdef", 3, 3},                    // ASCII: cut at the limit
      {"ab\xC3\xA9", 3, 2},                // before the second byte of a 2-byte character
      {"ab\xC3\xA9", 4, 4},                // the character ends at the limit
      {"a\xE2\x82\xAC", 3, 1},             // inside a 3-byte character
      {"a\xF0\x9F\x96\x8B", 4, 1},         // before its last byte of four
      {"a\xF0\x9F\x96\x8B!", 5, 5},        // after it
      {"\x80\x80\x80\x80\x80\x80", 5, 2},  // no UTF-8: at most three bytes short
  };
  for (const Case& c : cases) {
    EXPECT_EQ(name_prefix_length(c.name, c.limit), c.expected) << c.name << " " << c.limit;
  }
}

#ifndef _WIN32

// A writer that records the names in the directory while it writes.
bool write_and_list(std::FILE* stream, const void* context) {
  *static_cast<std::map<std::string, std::string>*>(const_cast<void*>(context)) = entries();
  std::fputs("x", stream);
  return true;
}

// Names compared byte by byte: under Wine the ANSI code page stays the
// user's (the manifest's UTF-8 is not taken), so a UTF-8 name would not
// come back as it went in.
TEST_F(FileReplace, HiddenNameOfALongDestinationEndsWithAWholeCharacter) {
  std::string name = "a";
  for (int i = 0; i < 100; ++i) name += "\xC3\xA9";  // bytes 199 and 200 are one character
  name += ".txt";
  write_file(name, "old");
  std::map<std::string, std::string> during;
  ASSERT_TRUE(file_replace(name.c_str(), "wb", write_and_list, &during));
  ASSERT_EQ(during.size(), 2U);
  const std::string hidden = std::next(during.begin())->first == name
                                 ? during.begin()->first
                                 : std::next(during.begin())->first;
  const std::string stem = "." + name.substr(0, 199) + ".";
  ASSERT_EQ(hidden.substr(0, stem.size()), stem);
  // Then the process id.
  EXPECT_GT(hidden.size(), stem.size());
  EXPECT_EQ(hidden.find_first_not_of("0123456789", stem.size()), std::string::npos);
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{name, "x"}}));
}

TEST_F(FileReplace, KeepsThePermissionBits) {
  const struct {
    mode_t before;
    mode_t after;
  } cases[] = {
      {0640, 0640},    // read and write bits as they were
      {06755, 0755},   // set-ID bits dropped: they went with the old content
      {01644, 01644},  // the sticky bit stays
  };
  for (const auto& c : cases) {
    write_file("out.txt", "old");
    ASSERT_EQ(chmod("out.txt", c.before), 0);
    EXPECT_TRUE(file_replace("out.txt", "w", write_text, "new"));
    struct stat status {};
    ASSERT_EQ(stat("out.txt", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.after) << std::oct << c.before;
  }
}

TEST_F(FileReplace, NewFileTakesTheUsualModeForTheUmask) {
  const mode_t mask = umask(022);
  EXPECT_TRUE(file_replace("out.txt", "w", write_text, "new"));
  umask(mask);
  struct stat status {};
  ASSERT_EQ(stat("out.txt", &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644U);
}

// Sends the signal of `context` to the writing process midway.
bool write_then_get_signal(std::FILE* stream, const void* context) {
  std::fputs("partial", stream);
  std::fflush(stream);
  raise(*static_cast<const int*>(context));
  return true;
}

TEST_F(FileReplace, SignalDuringTheWriteRemovesTheHiddenFileAndEndsTheProcess) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    write_file("out.txt", "old");
    const pid_t pid = fork();
    if (pid == 0) {
      file_replace("out.txt", "w", write_then_get_signal, &signal_number);
      _exit(0);  // not reached when the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"out.txt", "old"}}));
  }
}

TEST_F(FileReplace, SignalIgnoredAtStartStaysIgnored) {
  // nohup's SIGHUP: the write goes on and replaces the file.
  write_file("out.txt", "old");
  const pid_t pid = fork();
  if (pid == 0) {
    std::signal(SIGHUP, SIG_IGN);
    const int signal_number = SIGHUP;
    _exit(file_replace("out.txt", "w", write_then_get_signal, &signal_number) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"out.txt", "partial"}}));
}

// Runs `action` in a child process, as nobody when the tests run as root
// (who may write anything); answers 0 when it answered true, 1 when false,
// and anything else when the child failed otherwise.
int as_nobody(bool (*action)()) {
  const pid_t pid = fork();
  if (pid == 0) {
    constexpr uid_t kNobody = 65534;
    if (geteuid() == 0 && setuid(kNobody) != 0) _exit(2);
    _exit(action() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Replaces out.txt with "new", as as_nobody answers.
int replace_as_nobody() {
  return as_nobody([] { return file_replace("out.txt", "w", write_text, "new"); });
}

TEST_F(FileReplace, DirectoryWithoutRoomForAHiddenFileTakesTheWriteInPlace) {
  // A writable file in a directory the writer may not add to.
  write_file("out.txt", "old");
  fs::permissions("out.txt", fs::perms::all, fs::perm_options::add);
  fs::permissions(".", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const int status = replace_as_nobody();
  fs::permissions(".", fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"out.txt", "new"}}));
}

TEST_F(FileReplace, FileTheWriterMayNotWriteStaysAsItWas) {
  // A read-only file in a directory anybody may add to.
  write_file("out.txt", "old");
  fs::permissions("out.txt",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(".", fs::perms::all);
  EXPECT_EQ(replace_as_nobody(), 1);
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"out.txt", "old"}}));
}

TEST_F(FileReplace, WritableFileOfAnotherUserInAStickyDirectoryTakesTheWriteInPlace) {
  // As in /tmp: anybody may add a file, only its owner may replace it.
  write_file("out.txt", "old");
  fs::permissions("out.txt", fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read | fs::perms::group_write |
                                 fs::perms::others_read | fs::perms::others_write);
  fs::permissions(".", fs::perms::all | fs::perms::sticky_bit);
  // Where the kernel forbids opening such a file too (fs.protected_regular),
  // the write fails as opening would.
  const bool opens = as_nobody([] {
                       const int fd = open("out.txt", O_WRONLY | O_CREAT, 0666);
                       return fd >= 0 && close(fd) == 0;
                     }) == 0;
  EXPECT_EQ(replace_as_nobody(), opens ? 0 : 1);
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"out.txt", opens ? "new" : "old"}}));
}

#ifdef __linux__
TEST_F(FileReplace, BindMountedFileTakesTheWriteInPlace) {
  // As a file a container gets from its host: no rename replaces a mount.
  write_file("out.txt", "old");
  write_file("host.txt", "old");
  const pid_t pid = fork();
  if (pid == 0) {
    // In a mount namespace of the child's own, the mount ends with it.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("host.txt", "out.txt", nullptr, MS_BIND, nullptr) != 0) {
      _exit(3);
    }
    _exit(file_replace("out.txt", "w", write_text, "new") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no bind mount possible here (it needs root)";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(entries(),
            (std::map<std::string, std::string>{{"host.txt", "new"}, {"out.txt", "old"}}));
}
#endif

TEST_F(FileReplace, ChainOfRelativeLinksReplacesTheFileItNames) {
  // out.txt -> sub/middle -> real.txt, each link read from its own directory.
  fs::create_directory("sub");
  write_file("sub/real.txt", "old");
  fs::create_symlink("real.txt", "sub/middle");
  fs::create_symlink("sub/middle", "out.txt");
  EXPECT_TRUE(file_replace("out.txt", "w", write_text, "new"));
  EXPECT_EQ(fs::read_symlink("out.txt"), "sub/middle");
  EXPECT_EQ(fs::read_symlink("sub/middle"), "real.txt");
  EXPECT_EQ(read_file("sub/real.txt"), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator("sub"), fs::directory_iterator()), 2);
}

TEST_F(FileReplace, ProcLinkToAnOpenFileWritesThatFile) {
  // /dev/stdout is /proc/self/fd/1: the text of such a link, "pipe:[1234]"
  // or "/path/gone.txt (deleted)", names no file that could be replaced.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string pipe_path = "/proc/self/fd/" + std::to_string(ends[1]);
  EXPECT_TRUE(file_replace(pipe_path.c_str(), "w", write_text, "new"));
  close(ends[1]);
  char got[8] = {};
  EXPECT_EQ(read(ends[0], got, sizeof got), 3);
  EXPECT_STREQ(got, "new");
  close(ends[0]);

  write_file("gone.txt", "old");
  const int deleted = open("gone.txt", O_RDONLY);
  ASSERT_GE(deleted, 0);
  ASSERT_EQ(unlink("gone.txt"), 0);
  const std::string deleted_path = "/proc/self/fd/" + std::to_string(deleted);
  EXPECT_TRUE(file_replace(deleted_path.c_str(), "w", write_text, "new"));
  std::memset(got, 0, sizeof got);
  EXPECT_EQ(pread(deleted, got, sizeof got, 0), 3);
  EXPECT_STREQ(got, "new");
  close(deleted);
  // Nothing made under the deleted file's former name.
  EXPECT_TRUE(entries().empty());
}

#endif  // _WIN32

}  // namespace
