// files::replace: what the destination holds after a write that fails or is
// interrupted, and what a replaced file keeps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "files/internal.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#ifdef __linux__
#include <grp.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cstddef>
#endif
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <vector>
#endif

#include <iterator>
#include <map>
#include <string>

#include "tests/test_support.h"

namespace {

namespace files = pixquill::files;
using pixquill::files::name_prefix_length;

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
  EXPECT_TRUE(files::replace("out.txt", "wb", write_text, "first\n"));
  EXPECT_TRUE(files::replace("out.txt", "wb", write_text, "second\n"));
  // Binary mode: no line-end translation on any platform.
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"out.txt", "second\n"}}));
}

TEST_F(FileReplace, RefusedContentLeavesTheDestinationAndNoHiddenFile) {
  write_file("out.txt", "old");
  EXPECT_FALSE(files::replace("out.txt", "wb", write_then_refuse, "partial"));
  EXPECT_FALSE(files::replace("new.txt", "wb", write_then_refuse, "partial"));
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

#ifdef _WIN32
TEST_F(FileReplace, FileAnotherProgramHoldsOpenIsWrittenInPlace) {
  // Another program has out.txt open without sharing its deletion (a
  // viewer, an editor): no new file can take the name, so it is written
  // in place, as on Linux where the directory lets no name go, not
  // refused.
  write_file("out.txt", "old");
  const HANDLE other = CreateFileW(L"out.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(files::replace("out.txt", "wb", write_text, "new"));
  CloseHandle(other);
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"out.txt", "new"}}));
}
#endif

#ifndef _WIN32

// A writer that records the names in the directory while it writes.
bool write_and_list(std::FILE* stream, const void* context) {
  *static_cast<std::map<std::string, std::string>*>(const_cast<void*>(context)) = entries();
  std::fputs("x", stream);
  return true;
}

// The replacement with a random hidden name while writing, as where the
// file system takes no unnamed file (and always on Windows).
bool replace_hidden(const char* path, const char* mode, files::ContentWriteFn write,
                    const void* context) {
  files::Options options;
  options.unnamed_allowed = false;
  return files::replace_with(path, mode, write, context, options);
}

// Whether `tail` is what ends a hidden name: six letters or digits.
bool random_tail(const std::string& tail) {
  return tail.size() == 6 && tail.find_first_not_of(
                                 "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                 "abcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos;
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
  ASSERT_TRUE(replace_hidden(name.c_str(), "wb", write_and_list, &during));
  ASSERT_EQ(during.size(), 2U);
  const std::string hidden = std::next(during.begin())->first == name
                                 ? during.begin()->first
                                 : std::next(during.begin())->first;
  const std::string stem = "." + name.substr(0, 199) + ".";
  ASSERT_EQ(hidden.substr(0, stem.size()), stem);
  EXPECT_TRUE(random_tail(hidden.substr(stem.size()))) << hidden.substr(stem.size());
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
    EXPECT_TRUE(files::replace("out.txt", "w", write_text, "new"));
    struct stat status {};
    ASSERT_EQ(stat("out.txt", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.after) << std::oct << c.before;
  }
}

TEST_F(FileReplace, NewFileTakesTheUsualModeForTheUmask) {
  const mode_t mask = umask(022);
  EXPECT_TRUE(files::replace("out.txt", "w", write_text, "new"));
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

TEST(EndingSignals, EverySignalWhoseDefaultEndsTheProcess) {
  // Built from the numbers: those not listed here end the process.
  for (const int kept :
       {SIGKILL, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGCONT, SIGURG, SIGWINCH}) {
    EXPECT_FALSE(files::ends_process(kept)) << strsignal(kept);
  }
  for (const int ending :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPROF, SIGVTALRM, SIGXCPU,
        SIGIO, SIGPWR, SIGSYS, SIGSTKFLT, SIGABRT, SIGRTMIN, SIGRTMIN + 1, SIGRTMAX}) {
    EXPECT_TRUE(files::ends_process(ending)) << strsignal(ending);
  }
}

// Runs `body` in a child process without core dumps (they would land in the
// directory compared) and answers its wait status.
template <class Body>
int child_status(Body body) {
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    body();
    _exit(0);  // not reached when a signal ends the process
  }
  int status = 0;
  return waitpid(pid, &status, 0) == pid ? status : -1;
}

TEST_F(FileReplace, SignalDuringTheWriteRemovesTheHiddenFileAndEndsTheProcess) {
  // Every signal that ends a process by default, the real-time ones too;
  // the hidden name of a file system without unnamed files.
  for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number) {
    if (!files::ends_process(signal_number) || signal_number == SIGPIPE ||
        signal_number == SIGXFSZ || (signal_number > SIGSYS && signal_number < SIGRTMIN)) {
      continue;  // SIGPIPE and SIGXFSZ are write errors here; the C library keeps 32 and 33
    }
    SCOPED_TRACE(strsignal(signal_number));
    // qemu's user-mode emulation keeps the last real-time signals for
    // itself: a signal that does not end a process without handlers cannot
    // be tried here.
    const int unhandled = child_status([&] { raise(signal_number); });
    if (!WIFSIGNALED(unhandled) || WTERMSIG(unhandled) != signal_number) continue;
    write_file("out.txt", "old");
    // A new destination too: the empty file made first goes as well.
    for (const char* destination : {"out.txt", "new.txt"}) {
      const int status = child_status(
          [&] { replace_hidden(destination, "w", write_then_get_signal, &signal_number); });
      EXPECT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), signal_number);
      EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"out.txt", "old"}})) << destination;
    }
  }
}

TEST_F(FileReplace, NoNameWhileWritingSoEvenSigkillLeavesNothing) {
  // An unnamed file (O_TMPFILE) holds the content until it is complete.
  write_file("out.txt", "old");
  std::map<std::string, std::string> during;
  ASSERT_TRUE(files::replace("out.txt", "w", write_and_list, &during));
  if (during.size() != 1) GTEST_SKIP() << "this file system takes no unnamed file (O_TMPFILE)";
  EXPECT_EQ(during, (std::map<std::string, std::string>{{"out.txt", "old"}}));
  const int kill_signal = SIGKILL;
  for (const char* destination : {"out.txt", "new.txt"}) {
    SCOPED_TRACE(destination);
    const int status = child_status(
        [&] { files::replace(destination, "w", write_then_get_signal, &kill_signal); });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"out.txt", "x"}}));
  }
  // A new file is linked straight to its name, an old one replaced.
  EXPECT_TRUE(files::replace("new.txt", "w", write_text, "new"));
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"new.txt", "new"}, {"out.txt", "x"}}));
}

TEST_F(FileReplace, NewNameTakenWhileWritingMeansLookAgain) {
  // Another run made the same new file meanwhile: the name is looked at
  // again, and the other run's file replaced by a complete one, never
  // written into. The writer runs again; only its first run makes the file.
  int runs = 0;
  const files::ContentWriteFn write_while_another_run_creates = [](std::FILE* stream,
                                                                   const void* context) {
    if ((*static_cast<int*>(const_cast<void*>(context)))++ == 0) {
      write_file("new.txt", "the other run's");
    }
    std::fputs("new", stream);
    return true;
  };
  EXPECT_TRUE(files::replace("new.txt", "w", write_while_another_run_creates, &runs));
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"new.txt", "new"}}));
}

// replace() with `meanwhile` run between each look and its act.
bool replace_meanwhile(const char* path, void (*meanwhile)(files::Stage, void*), void* context,
                       bool unnamed_allowed = true) {
  files::Options options;
  options.unnamed_allowed = unnamed_allowed;
  options.meanwhile = meanwhile;
  options.meanwhile_context = context;
  return files::replace_with(path, "w", write_text, "new", options);
}

// Another run that wins every race: after each look, a complete file of
// its own takes the name (a new inode each time).
void another_run_wins(files::Stage stage, void* context) {
  if (stage != files::Stage::looked) return;
  const char* name = static_cast<const char*>(context);
  write_file("other.tmp", "the other run's complete picture");
  ASSERT_EQ(std::rename("other.tmp", name), 0);
}

TEST_F(FileReplace, NameThatChangesAtEveryLookIsNotWrittenAtAll) {
  // Two runs writing the same name: the one that loses every race answers
  // "can't write" and leaves the winner's file whole; nothing is ever
  // written in place (that mixed two pictures into one file).
  write_file("out.txt", "old");
  for (const bool unnamed : {true, false}) {
    for (const char* name : {"out.txt", "new.txt"}) {
      SCOPED_TRACE(std::string(name) + (unnamed ? "" : ", hidden name"));
      fs::remove("new.txt");
      EXPECT_FALSE(replace_meanwhile(name, another_run_wins, const_cast<char*>(name), unnamed));
      EXPECT_EQ(read_file(name), "the other run's complete picture");
    }
  }
  EXPECT_EQ(entries().size(), 2U);  // no hidden name left
  // A name that changed once is looked at again and replaced whole.
  int runs = 0;
  EXPECT_TRUE(replace_meanwhile(
      "out.txt",
      [](files::Stage stage, void* context) {
        if ((*static_cast<int*>(context))++ == 0) another_run_wins(stage, const_cast<char*>("out.txt"));
      },
      &runs));
  EXPECT_EQ(read_file("out.txt"), "new");
}

TEST_F(FileReplace, WriteStartsFromTheRunsOneLook) {
  // The run looks once, when it starts (the banner's answer comes from that
  // look); a name changed after it, while the source is read, is found at
  // the write and looked at again then: two looks, the file replaced whole.
  write_file("out.txt", "old");
  files::Destination destination("out.txt");
  another_run_wins(files::Stage::looked, const_cast<char*>("out.txt"));
  int looks = 0;
  files::Options options;
  options.meanwhile = [](files::Stage stage, void* context) {
    if (stage == files::Stage::looked) ++*static_cast<int*>(context);
  };
  options.meanwhile_context = &looks;
  EXPECT_TRUE(destination.replace("w", write_text, "new", &options));
  EXPECT_EQ(looks, 2);
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"out.txt", "new"}}));
}

// Whether the file system here keeps birth times (statx).
bool births_kept() {
  struct statx status {};
  return statx(AT_FDCWD, ".", 0, STATX_BTIME, &status) == 0 && (status.stx_mask & STATX_BTIME) != 0;
}

TEST_F(FileReplace, FileTheRunMadeGoesAgainWhenTheWriteFails) {
  // A complete file or none: the empty file made first, through a link to
  // nothing or where the file system has no unnamed file, is removed when
  // the write then fails. The link stays.
  fs::create_symlink("made.txt", "link.txt");
  EXPECT_FALSE(replace_hidden("new.txt", "w", write_then_refuse, "partial"));
  EXPECT_FALSE(fs::exists(fs::symlink_status("new.txt")));
  if (!births_kept()) GTEST_SKIP() << "no birth times here: a file made through a link stays";
  EXPECT_FALSE(files::replace("link.txt", "w", write_then_refuse, "partial"));
  EXPECT_FALSE(fs::exists(fs::symlink_status("made.txt")));
  EXPECT_EQ(fs::read_symlink("link.txt"), "made.txt");
  // One put there meanwhile by somebody else is theirs, and stays.
  EXPECT_FALSE(files::replace("link.txt", "w", [](std::FILE*, const void*) {
    write_file("theirs.tmp", "theirs");
    return std::rename("theirs.tmp", "made.txt") == 0 && false;
  }, nullptr));
  EXPECT_EQ(read_file("made.txt"), "theirs");
}

TEST_F(FileReplace, FileMadeAgainUnderTheSameInodeNumberIsAnotherFile) {
  // Removed and made again after the look: an inode number the file system
  // gives the new file again (ext4 often does) is no proof of the same
  // file; the birth time tells them apart.
  write_file("out.txt", "old");
  EXPECT_FALSE(replace_meanwhile("out.txt", [](files::Stage stage, void*) {
    if (stage != files::Stage::looked) return;
    ASSERT_EQ(unlink("out.txt"), 0);
    write_file("out.txt", "made again");
  }, nullptr));
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"out.txt", "made again"}}));
}

TEST_F(FileReplace, OwnersChmodWhileTheRunWritesSurvives) {
  // The old mode is taken when the content is complete, not at the look.
  write_file("out.txt", "old");
  ASSERT_EQ(chmod("out.txt", 0644), 0);
  const files::ContentWriteFn write_while_owner_restricts = [](std::FILE* stream, const void*) {
    chmod("out.txt", 0600);
    return std::fputs("new", stream) >= 0;
  };
  EXPECT_TRUE(files::replace("out.txt", "w", write_while_owner_restricts, nullptr));
  struct stat status {};
  ASSERT_EQ(stat("out.txt", &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600U);
  EXPECT_EQ(read_file("out.txt"), "new");
}

TEST_F(FileReplace, SigkillBetweenLinkAndRenameLeavesOneCompleteHiddenFile) {
  // What the man page promises: SIGKILL cannot be caught, and between the
  // link of the complete unnamed file and its rename (two system calls) it
  // leaves that file under its hidden name, whole; the destination as it was.
  write_file("out.txt", "old");
  std::map<std::string, std::string> during;
  ASSERT_TRUE(files::replace("probe.txt", "w", write_and_list, &during));
  if (during.count("probe.txt") != 0 || during.size() != 1) {
    GTEST_SKIP() << "this file system takes no unnamed file (O_TMPFILE)";
  }
  fs::remove("probe.txt");
  const int status = child_status([] {
    replace_meanwhile("out.txt", [](files::Stage stage, void*) {
      if (stage == files::Stage::named) raise(SIGKILL);
    }, nullptr);
  });
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  const std::map<std::string, std::string> left = entries();
  ASSERT_EQ(left.size(), 2U);
  EXPECT_EQ(left.at("out.txt"), "old");
  EXPECT_EQ(left.begin()->first.substr(0, 9), ".out.txt.");
  EXPECT_EQ(left.begin()->second, "new");
}

TEST_F(FileReplace, SignalIgnoredAtStartStaysIgnored) {
  // nohup's SIGHUP: the write goes on and replaces the file.
  write_file("out.txt", "old");
  const pid_t pid = fork();
  if (pid == 0) {
    std::signal(SIGHUP, SIG_IGN);
    const int signal_number = SIGHUP;
    _exit(replace_hidden("out.txt", "w", write_then_get_signal, &signal_number) ? 0 : 1);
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
  return as_nobody([] { return files::replace("out.txt", "w", write_text, "new"); });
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

TEST_F(FileReplace, FileTheRunMadeIsItsOwnWhateverTheUmask) {
  // Where the file system has no unnamed files, a new destination is made
  // first (rule 6): under a umask that takes the write bits away, it is
  // the run's own all the same, and gets the picture with the mode the
  // shell's `>` would give it, as an ordinary user too.
  fs::permissions(".", fs::perms::all);
  const struct {
    mode_t mask;
    mode_t mode;
  } rows[] = {
      {0222, 0444},  // nobody may write it, not even its owner
      {0777, 0000},  // nobody may do anything with it
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.mask));
    static mode_t mask;
    mask = row.mask;
    EXPECT_EQ(as_nobody([] {
                umask(mask);
                return replace_hidden("new.txt", "w", write_text, "new");
              }),
              0);
    struct stat status {};
    ASSERT_EQ(stat("new.txt", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, row.mode);
    EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"new.txt", "new"}}));
    fs::remove("new.txt");
  }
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
// What in_own_mounts answers when the child could not set up its mounts.
constexpr int kNoMounts = 3;

// Runs `setup`, then `action`, in a child process with a mount namespace of
// its own, so that its mounts end with it; answers 0 when `action` answered
// true, 1 when false, kNoMounts when the namespace or `setup` failed (it
// needs root), and anything else when the child failed otherwise.
int in_own_mounts(bool (*setup)(), bool (*action)()) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || !setup()) {
      _exit(kNoMounts);
    }
    _exit(action() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(FileReplace, BindMountedFileTakesTheWriteInPlace) {
  // As a file a container gets from its host: no rename replaces a mount.
  write_file("out.txt", "old");
  write_file("host.txt", "old");
  const int status =
      in_own_mounts([] { return mount("host.txt", "out.txt", nullptr, MS_BIND, nullptr) == 0; },
                    [] { return files::replace("out.txt", "w", write_text, "new"); });
  if (status == kNoMounts) GTEST_SKIP() << "no bind mount possible here (it needs root)";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(entries(),
            (std::map<std::string, std::string>{{"host.txt", "new"}, {"out.txt", "old"}}));
}

TEST_F(FileReplace, WritableFileMountedInAReadOnlyDirectoryTakesTheWriteInPlace) {
  // A container with a read-only root and a file volume: making the hidden
  // file answers EROFS, while the file itself may be written.
  fs::create_directory("ro");
  write_file("ro/out.txt", "old");
  write_file("host.txt", "old");
  const int status = in_own_mounts(
      [] {
        return mount("ro", "ro", nullptr, MS_BIND, nullptr) == 0 &&
               mount(nullptr, "ro", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0 &&
               mount("host.txt", "ro/out.txt", nullptr, MS_BIND, nullptr) == 0;
      },
      [] { return files::replace("ro/out.txt", "w", write_text, "new"); });
  if (status == kNoMounts) GTEST_SKIP() << "no read-only mount possible here (it needs root)";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file("host.txt"), "new");
  EXPECT_EQ(read_file("ro/out.txt"), "old");
}

TEST_F(FileReplace, NoInodeLeftForTheHiddenFileIsReportedAndWritesNothing) {
  // A file system out of inodes still has room in out.txt: writing it in
  // place would succeed there, but on a full disk it would empty the file
  // and then fail, so no room for the hidden file is reported instead.
  fs::create_directory("full");
  const int status = in_own_mounts(
      [] {
        if (mount("tmpfs", "full", "tmpfs", 0, "nr_inodes=8,size=64k") != 0) return false;
        std::FILE* old = std::fopen("full/out.txt", "w");
        if (old == nullptr || std::fputs("old", old) < 0 || std::fclose(old) != 0) return false;
        for (int i = 0; i < 100; ++i) {
          const int fd = open(std::string("full/filler").append(std::to_string(i)).c_str(),
                              O_WRONLY | O_CREAT, 0644);
          if (fd < 0) return errno == ENOSPC;
          close(fd);
        }
        return false;
      },
      [] {
        char kept[8] = {};
        const int fd = open("full/out.txt", O_RDONLY);
        const bool replaced = files::replace("full/out.txt", "w", write_text, "new");
        // The mount goes with the child: what it holds is answered here.
        return !replaced && fd >= 0 && read(fd, kept, sizeof kept) == 3 &&
               std::strcmp(kept, "old") == 0;
      });
  if (status == kNoMounts) GTEST_SKIP() << "no tmpfs mount possible here (it needs root)";
  EXPECT_EQ(status, 0);
}

TEST_F(FileReplace, FileInADirectoryThatTakesNoNewFileIsWrittenInPlace) {
  // /proc makes no file on request (ENOENT); its own files may be written.
  const pid_t pid = fork();
  if (pid == 0) {
    const bool written = files::replace("/proc/self/comm", "w", write_text, "pixtest");
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    _exit(written && name == "pixtest" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Installs the seccomp filter `filter` of `count` instructions; answers
// false where none can be installed (under qemu-user, say).
bool filter_installed(sock_filter* filter, std::size_t count) {
  const sock_fprog program{static_cast<unsigned short>(count), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Makes every link of an unnamed file answer ENOENT, as a kernel before 6.10
// answers a process that may not read every file where /proc is not
// mounted (a chroot): through /proc/self/fd/N, and through the descriptor
// itself (AT_EMPTY_PATH). Answers false where no filter can be installed
// (under qemu-user, say).
bool unnamed_links_refused() {
  // The flags argument's low 32 bits, wherever the byte order puts them.
  constexpr unsigned kFlagsAt =
      offsetof(seccomp_data, args[4]) + (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0);
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlagsAt),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, AT_SYMLINK_FOLLOW | AT_EMPTY_PATH, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOENT),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  return filter_installed(filter, std::size(filter));
}

// Makes the system call `number` answer `error`, as an emulator or an older
// kernel or file system answers a call it lacks. Answers false where no
// filter can be installed (under qemu-user, say).
bool call_answers(long number, int error) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(error)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  return filter_installed(filter, std::size(filter));
}

TEST_F(FileReplace, CallsTheKernelRefusesOrLacksStillReplaceWhole) {
  // The file is still replaced by a complete one, never written in place,
  // and no hidden name is left.
  const struct {
    const char* comment;
    bool (*refuse)();
  } rows[] = {
      // The content is written again through a hidden name, which goes.
      {"no link of an unnamed file", unnamed_links_refused},
      // Before Linux 4.11: the C library makes it from fstatat, without
      // birth times.
      {"statx: ENOSYS", [] { return call_answers(__NR_statx, ENOSYS); }},
      // An older container profile: fstat gives the facts, without birth times.
      {"statx: EPERM", [] { return call_answers(__NR_statx, EPERM); }},
      {"renameat2: ENOSYS", [] { return call_answers(__NR_renameat2, ENOSYS); }},
      // No RENAME_EXCHANGE on the file system.
      {"renameat2: EINVAL", [] { return call_answers(__NR_renameat2, EINVAL); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.comment);
    write_file("out.txt", "old");
    struct stat before {};
    ASSERT_EQ(stat("out.txt", &before), 0);
    const int status = child_status([&] {
      if (!row.refuse()) _exit(kNoMounts);
      _exit(files::replace("out.txt", "w", write_text, "new") &&
                    files::replace("new.txt", "w", write_text, "created")
                ? 0
                : 1);
    });
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoMounts) {
      GTEST_SKIP() << "no seccomp filter possible here";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    struct stat after {};
    ASSERT_EQ(stat("out.txt", &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(entries(),
              (std::map<std::string, std::string>{{"new.txt", "created"}, {"out.txt", "new"}}));
    fs::remove("new.txt");
  }
}

#ifdef PIXQUILL_FILES_RUN
// What one run of files_run under strace came to: its wait status, its
// standard error, and the system calls it made (strace's lines).
struct Traced {
  int status = -1;
  std::string error;
  std::vector<std::string> calls;
};

// Runs files_run `mode` on d/out.txt writing "new\n", under strace with
// `inject` (an "-e inject=" expression, or none), from the scratch
// directory; the trace and standard error stay beside d.
Traced traced(const char* mode, const std::string& inject) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int error = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (error < 0 || dup2(error, 2) != 2) _exit(125);
    // In the sanitizers' build: LeakSanitizer does not run under ptrace.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    const std::string expression = "inject=" + inject;
    if (inject.empty()) {
      execlp("strace", "strace", "-qq", "-o", "trace.txt", PIXQUILL_FILES_RUN, mode, "d", "out.txt",
             "new\n", nullptr);
    }
    execlp("strace", "strace", "-qq", "-o", "trace.txt", "-e", expression.c_str(),
           PIXQUILL_FILES_RUN, mode, "d", "out.txt", "new\n", nullptr);
    _exit(126);
  }
  Traced run;
  waitpid(pid, &run.status, 0);
  run.error = read_file("stderr.txt");
  std::istringstream trace(read_file("trace.txt"));
  for (std::string line; std::getline(trace, line);) run.calls.push_back(line);
  return run;
}

// name -> bytes (a link: "-> its text") of every entry of d.
std::map<std::string, std::string> entries_of_d() {
  std::map<std::string, std::string> found;
  for (const fs::directory_entry& entry : fs::directory_iterator("d")) {
    found[entry.path().filename().string()] =
        entry.is_symlink() ? "-> " + fs::read_symlink(entry.path()).string() : read_file(entry.path());
  }
  return found;
}

// Each call of the replacement, as strace counts it for injection:
// "name:when=N", N its rank among the process's calls of that name.
std::vector<std::string> replacement_calls(const std::vector<std::string>& calls) {
  std::vector<std::string> found;
  std::map<std::string, int> seen;
  int markers = 0;
  for (const std::string& line : calls) {
    const std::string name = line.substr(0, line.find('('));
    const int rank = ++seen[name];
    if (name == "getppid") ++markers;
    // Not the signal mask itself: its calls cannot fail with valid arguments;
    // nor memory, whose refusal the sanitizers' allocator dies of (no memory
    // at the look is refused, rule 1).
    if (markers != 1 || name == "getppid" || name == "rt_sigprocmask" || name == "rt_sigaction" ||
        name == "mmap" || name == "munmap" || name == "brk") {
      continue;
    }
    found.push_back(name + ":when=" + std::to_string(rank));
  }
  return found;
}

TEST_F(FileReplace, SignalOrErrorAtAnyCallLeavesNothingMadeAndTheStatusTellsTheTruth) {
  // One injection per run, at each system call of the replacement in
  // turn: a signal that ends the run leaves nothing the run made, and the
  // destination as it was or complete; status 1 means as it was, status 0
  // the complete new file, with a warning only when a step after the new
  // file took the name failed.
  if (std::system("strace -V > /dev/null 2>&1") != 0 || !traced("unnamed", "").calls.size()) {
    GTEST_SKIP() << "no strace here, or it may not trace (ptrace refused)";
  }
  enum class Before { missing, old, link_to_nothing };
  struct Row {
    const char* finding;
    Before before;
    const char* mode;
    const char* injection;
    bool warned;  // some run answers 0 with the warning
  };
  const Row rows[] = {
      // The file a link to nothing names was left empty by a signal between
      // its create and the moment the handler knew of it.
      {"a link to nothing, SIGTERM", Before::link_to_nothing, "unnamed", "signal=SIGTERM", false},
      // Without unnamed files, the new destination made first was left empty.
      {"new, no unnamed files, SIGINT", Before::missing, "hidden", "signal=SIGINT", false},
      {"existing, no unnamed files, SIGINT", Before::old, "hidden", "signal=SIGINT", false},
      // A close (or directory sync) that failed after the new file took the
      // name answered "can't write" with the new file in place.
      {"new, EIO", Before::missing, "unnamed", "error=EIO", true},
      {"existing, EIO", Before::old, "unnamed", "error=EIO", true},
      {"existing, no unnamed files, EIO", Before::old, "hidden", "error=EIO", true},
      // A look again that failed (a directory that would not open, a link
      // that would not read) left the file made first.
      {"new, no unnamed files, EIO", Before::missing, "hidden", "error=EIO", true},
      {"a link to nothing, EACCES", Before::link_to_nothing, "unnamed", "error=EACCES", true},
      {"a link to nothing, no unnamed files, EIO", Before::link_to_nothing, "hidden", "error=EIO",
       true},
  };
  const std::string warning =
      "warning: \"out.txt\" holds the complete new file; a step after it failed: "
      "Input/output error\n";
  for (const Row& row : rows) {
    const auto start = [&] {
      fs::remove_all("d");
      fs::create_directory("d");
      if (row.before == Before::old) write_file("d/out.txt", "old");
      if (row.before == Before::link_to_nothing) fs::create_symlink("target.txt", "d/out.txt");
    };
    start();
    const std::map<std::string, std::string> before = entries_of_d();
    std::map<std::string, std::string> after = before;
    after[row.before == Before::link_to_nothing ? "target.txt" : "out.txt"] = "new\n";
    const std::vector<std::string> calls = replacement_calls(traced(row.mode, "").calls);
    ASSERT_FALSE(calls.empty()) << row.finding;
    ASSERT_EQ(entries_of_d(), after) << row.finding;
    start();
    bool warned = false;
    for (const std::string& call : calls) {
      SCOPED_TRACE(std::string(row.finding) + " at " + call);
      const Traced run = traced(row.mode, call + ":" + row.injection);
      const std::map<std::string, std::string> found = entries_of_d();
      if (WIFSIGNALED(run.status)) {
        // Held while the new file takes the name, a signal ends the run
        // once it has: the file is then complete.
        EXPECT_TRUE(found == before || found == after) << ::testing::PrintToString(found);
      } else if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) {
        EXPECT_EQ(found, before);
        EXPECT_EQ(run.error, "");
      } else {
        ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
        EXPECT_EQ(found, after);
        if (!run.error.empty() && std::string(row.injection) == "error=EIO") {
          EXPECT_EQ(run.error, warning);
        }
        warned = warned || !run.error.empty();
      }
      start();
    }
    EXPECT_EQ(warned, row.warned) << row.finding;
  }
}
#endif

// Confines the calling process with Landlock: `handled` filesystem accesses
// are refused everywhere. Answers false where the kernel has no Landlock.
bool landlock_refuses(std::uint64_t handled) {
  landlock_ruleset_attr attributes{};
  attributes.handled_access_fs = handled;
  const long ruleset =
      syscall(__NR_landlock_create_ruleset, &attributes, sizeof attributes, 0U);
  return ruleset >= 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(__NR_landlock_restrict_self, static_cast<int>(ruleset), 0U) == 0;
}

TEST_F(FileReplace, SandboxThatLetsNoNameGoGetsTheWriteInPlaceAndNoHiddenName) {
  // Landlock without REMOVE_FILE: no rename over the destination, no hidden
  // name removed. Run after run, the file is written in place, and no
  // hidden name is made, let alone left to pile up.
  write_file("out.txt", "old");
  const int status = child_status([] {
    if (!landlock_refuses(LANDLOCK_ACCESS_FS_REMOVE_FILE)) _exit(kNoMounts);
    for (int run = 0; run < 3; ++run) {
      if (!files::replace("out.txt", "w", write_text, "new") ||
          !replace_hidden("out.txt", "w", write_text, "new")) {
        _exit(1);
      }
    }
    // A new file is still linked straight to its name; where the file
    // system has no unnamed file, it is made first, then written in place,
    // and no hidden name is made beside it either.
    for (int run = 0; run < 3; ++run) {
      if (!replace_hidden("other.txt", "w", write_text, "made")) _exit(1);
    }
    _exit(files::replace("new.txt", "w", write_text, "created") ? 0 : 1);
  });
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoMounts) {
    GTEST_SKIP() << "no Landlock here (the kernel or an emulator lacks it)";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{
                           {"new.txt", "created"}, {"other.txt", "made"}, {"out.txt", "new"}}));
}

TEST_F(FileReplace, SandboxThatMakesNoNameGetsTheWriteInPlaceItAllows) {
  // Landlock without MAKE_REG: writing the file in place is allowed, and
  // done; a new file cannot be made at all.
  write_file("out.txt", "old");
  const int status = child_status([] {
    if (!landlock_refuses(LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_REMOVE_FILE)) {
      _exit(kNoMounts);
    }
    _exit(files::replace("out.txt", "w", write_text, "new") &&
                  !files::replace("new.txt", "w", write_text, "created")
              ? 0
              : 1);
  });
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoMounts) {
    GTEST_SKIP() << "no Landlock here (the kernel or an emulator lacks it)";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"out.txt", "new"}}));
}

TEST_F(FileReplace, OwnDescriptorsAreKnownInAPidNamespaceThatSeesTheParentsProc) {
  // unshare -pf without --mount-proc: getpid() is 1, /proc/self is the
  // parent namespace's number. `>> log.txt` is appended to, not emptied;
  // `/dev/stdin < src.txt` is refused, not overwritten.
  write_file("log.txt", "LOG\n");
  write_file("src.txt", "source");
  const int status = child_status([] {
    if (unshare(CLONE_NEWPID) != 0) _exit(kNoMounts);
    const pid_t inner = fork();
    if (inner == 0) {
      const int log = open("log.txt", O_WRONLY | O_APPEND);
      const int source = open("src.txt", O_RDONLY);
      if (getpid() != 1 || log < 0 || source < 0 || dup2(log, 1) != 1 || dup2(source, 0) != 0) {
        _exit(2);
      }
      _exit(files::replace("/dev/stdout", "w", write_text, "picture\n") &&
                    files::Destination("/dev/stdout").standard_output() &&
                    !files::replace("/dev/stdin", "w", write_text, "new")
                ? 0
                : 1);
    }
    int inner_status = 0;
    _exit(waitpid(inner, &inner_status, 0) == inner && WIFEXITED(inner_status)
              ? WEXITSTATUS(inner_status)
              : 3);
  });
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoMounts) {
    GTEST_SKIP() << "no pid namespace possible here (it needs root)";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"log.txt", "LOG\npicture\n"},
                                                            {"src.txt", "source"}}));
}

TEST_F(FileReplace, LinkWithoutProcIsReplacedAtItsFarEnd) {
  // Without /proc (a chroot, a container that mounts none) the file a link
  // reaches is replaced in its own directory all the same, the link kept:
  // it is not in place by nature, and was once written in place.
  fs::create_directory("sub");
  write_file("sub/real.txt", "old");
  fs::create_symlink("sub/real.txt", "out.txt");
  struct stat before {};
  ASSERT_EQ(stat("sub/real.txt", &before), 0);
  const int status =
      in_own_mounts([] { return mount("none", "/proc", "tmpfs", 0, nullptr) == 0; },
                    [] { return files::replace("out.txt", "w", write_text, "new"); });
  if (status == kNoMounts) GTEST_SKIP() << "no mount over /proc possible here (it needs root)";
  EXPECT_EQ(status, 0);
  struct stat after {};
  ASSERT_EQ(stat("sub/real.txt", &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(fs::read_symlink("out.txt"), "sub/real.txt");
  EXPECT_EQ(read_file("sub/real.txt"), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator("sub"), fs::directory_iterator()), 1);
}

TEST_F(FileReplace, FilePlantedInAStickyDirectoryIsNotTakenOverByRoot) {
  // Another user's file in a sticky world-writable directory: root opens
  // it as the kernel lets root open it there (refused under
  // fs.protected_regular), and never replaces it by a file of that owner
  // the planter could then rewrite.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's file";
  constexpr uid_t kNobody = 65534;
  fs::permissions(".", fs::perms::all | fs::perms::sticky_bit);
  write_file("out.txt", "planted");
  ASSERT_EQ(chown("out.txt", kNobody, kNobody), 0);
  ASSERT_EQ(chmod("out.txt", 0666), 0);
  const int probe = open("out.txt", O_WRONLY | O_CREAT, 0666);
  const bool kernel_opens = probe >= 0;
  if (probe >= 0) close(probe);
  struct stat before {};
  ASSERT_EQ(stat("out.txt", &before), 0);
  EXPECT_EQ(files::replace("out.txt", "w", write_text, "new"), kernel_opens);
  struct stat after {};
  ASSERT_EQ(stat("out.txt", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, kNobody);
  EXPECT_EQ(entries(),
            (std::map<std::string, std::string>{{"out.txt", kernel_opens ? "new" : "planted"}}));
}
#endif

TEST_F(FileReplace, ProtectedLinkPlantedBetweenLookAndActIsNotFollowed) {
  // Root writes a new out.txt in a sticky directory; after the look,
  // another user plants out.txt as a link to a file root would create.
  // The kernel resolves it (fs.protected_symlinks), never the link's text.
  std::ifstream setting("/proc/sys/fs/protected_symlinks");
  int protected_symlinks = 0;
  setting >> protected_symlinks;
  if (geteuid() != 0 || protected_symlinks != 1) {
    GTEST_SKIP() << "needs root and fs.protected_symlinks = 1";
  }
  fs::permissions(".", fs::perms::all | fs::perms::sticky_bit);
  fs::create_directory("victim");
  int looks = 0;
  EXPECT_FALSE(replace_meanwhile("out.txt", [](files::Stage stage, void* context) {
    if (stage != files::Stage::looked || (*static_cast<int*>(context))++ != 0) return;
    constexpr uid_t kNobody = 65534;
    fs::create_symlink("victim/made.txt", "out.txt");
    ASSERT_EQ(lchown("out.txt", kNobody, kNobody), 0);
  }, &looks));
  EXPECT_FALSE(fs::exists(fs::symlink_status("victim/made.txt")));
}

TEST_F(FileReplace, LinkChainTheKernelRefusesIsNotFollowed) {
  // Every hop passes through the link d as well: 42 links in all, over the
  // kernel's 40, while each text read alone leads on to real.txt.
  write_file("real.txt", "old");
  fs::create_directory_symlink(".", "d");
  fs::create_symlink("d/l1", "out.txt");
  for (int i = 1; i <= 20; ++i) {
    fs::create_symlink(i == 20 ? "d/real.txt" : std::string("d/l").append(std::to_string(i + 1)),
                       std::string("l").append(std::to_string(i)));
  }
  EXPECT_FALSE(files::replace("out.txt", "w", write_text, "new"));
  EXPECT_EQ(read_file("real.txt"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 23);
}

TEST_F(FileReplace, ProtectedLinkOfAnotherUserIsNotFollowed) {
  // fs.protected_symlinks: in a sticky directory anybody may add to, root
  // follows no link of another user. A link to root's file, and a dangling
  // one that names a file root would create.
  std::ifstream setting("/proc/sys/fs/protected_symlinks");
  int protected_symlinks = 0;
  setting >> protected_symlinks;
  if (geteuid() != 0 || protected_symlinks != 1) {
    GTEST_SKIP() << "needs root and fs.protected_symlinks = 1";
  }
  constexpr uid_t kNobody = 65534;
  fs::permissions(".", fs::perms::all | fs::perms::sticky_bit);
  write_file("victim.txt", "old");
  fs::create_symlink("victim.txt", "out.txt");
  fs::create_symlink("made.txt", "dangling.txt");
  ASSERT_EQ(lchown("out.txt", kNobody, kNobody), 0);
  ASSERT_EQ(lchown("dangling.txt", kNobody, kNobody), 0);
  EXPECT_FALSE(files::replace("out.txt", "w", write_text, "new"));
  EXPECT_FALSE(files::replace("dangling.txt", "w", write_text, "new"));
  EXPECT_EQ(read_file("victim.txt"), "old");
  EXPECT_FALSE(fs::exists(fs::symlink_status("made.txt")));
}

TEST_F(FileReplace, DestinationNearPathMaxIsStillReplacedWhole) {
  // 4,095 bytes, the longest path the kernel takes: "./" repeated, then
  // out.txt. A hidden file beside it named by its whole path would be too
  // long; made in its directory, it is not, and a write that fails (here
  // at a file-size limit) leaves the destination whole.
  std::string path;
  for (int i = 0; i < 2044; ++i) path += "./";
  path += "out.txt";
  ASSERT_EQ(path.size(), 4095U);
  write_file("out.txt", "old");
  const pid_t pid = fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(files::replace(path.c_str(), "w", write_text, "more than the sixteen bytes allowed") ? 0
                                                                                               : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"out.txt", "old"}}));
}

TEST_F(FileReplace, HiddenNamesCannotBeForeseen) {
  // Names planted for this process (its id, then -1 to -99) block nothing,
  // and no two replacements use the same hidden name.
  std::map<std::string, std::string> planted;
  const std::string pid = std::to_string(getpid());
  for (int i = 0; i < 100; ++i) {
    std::string name = ".out.txt." + pid;
    if (i > 0) name.append("-").append(std::to_string(i));
    write_file(name, "planted");
    planted[name] = "planted";
  }
  std::map<std::string, std::string> first;
  std::map<std::string, std::string> second;
  ASSERT_TRUE(replace_hidden("out.txt", "w", write_and_list, &first));
  ASSERT_TRUE(replace_hidden("out.txt", "w", write_and_list, &second));
  std::string hidden[2];
  for (int run = 0; run < 2; ++run) {
    for (const auto& [name, bytes] : run == 0 ? first : second) {
      if (name != "out.txt" && !planted.contains(name)) hidden[run] = name;
    }
    ASSERT_EQ(hidden[run].substr(0, 9), ".out.txt.");
    EXPECT_TRUE(random_tail(hidden[run].substr(9))) << hidden[run];
  }
  EXPECT_NE(hidden[0], hidden[1]);
  planted["out.txt"] = "x";
  EXPECT_EQ(entries(), planted);
}

TEST_F(FileReplace, OwnDescriptorIsWrittenAsItStands) {
  // As the shell leaves them: `>> log` appends; `{ echo HEADER; ...; } > f`
  // writes at the offset, nothing emptied, nothing renamed.
  struct Case {
    const char* comment;
    int flags;
    off_t offset;
    const char* after;
  };
  const Case cases[] = {
      {"append mode kept", O_WRONLY | O_APPEND, 0, "HEADER\nTAIL\nnew"},
      {"written at the offset", O_WRONLY, 7, "HEADER\nnewL\n"},
  };
  for (const char* directory : {"/dev/fd/", "/proc/self/fd/"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(directory) + ": " + c.comment);
      write_file("out.txt", "HEADER\nTAIL\n");
      struct stat before {};
      ASSERT_EQ(stat("out.txt", &before), 0);
      const int fd = open("out.txt", c.flags);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(lseek(fd, c.offset, SEEK_SET), c.offset);
      const std::string path = directory + std::to_string(fd);
      EXPECT_TRUE(files::replace(path.c_str(), "w", write_text, "new"));
      close(fd);
      struct stat after {};
      ASSERT_EQ(stat("out.txt", &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"out.txt", c.after}}));
    }
  }
}

#ifdef __linux__
// name -> value of every extended attribute of `path`, ACLs among them.
std::map<std::string, std::string> attributes(const char* path) {
  std::map<std::string, std::string> found;
  char names[4096];
  const ssize_t size = llistxattr(path, names, sizeof names);
  for (const char* name = names; size > 0 && name < names + size; name += std::strlen(name) + 1) {
    char value[4096];
    const ssize_t length = lgetxattr(path, name, value, sizeof value);
    found[name] =
        length < 0 ? "<unreadable>" : std::string(value, static_cast<std::size_t>(length));
  }
  return found;
}

// A POSIX access ACL as the kernel stores it (version 2, then tag,
// permissions and id per entry): owner rw-, the user nobody rw-, the group
// r--, mask rw-, others ---.
std::string acl_with_nobody() {
  const std::uint16_t entries_[][2] = {{0x01, 6}, {0x02, 6}, {0x04, 4}, {0x10, 6}, {0x20, 0}};
  const std::uint32_t ids[] = {0xFFFFFFFF, 65534, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  std::string bytes;
  const std::uint32_t version = 2;
  bytes.append(reinterpret_cast<const char*>(&version), 4);
  for (int i = 0; i < 5; ++i) {
    bytes.append(reinterpret_cast<const char*>(entries_[i]), 4);
    bytes.append(reinterpret_cast<const char*>(&ids[i]), 4);
  }
  return bytes;
}

bool set_attribute(const char* path, const char* name, const std::string& value) {
  return setxattr(path, name, value.data(), value.size(), 0) == 0;
}

TEST_F(FileReplace, KeepsTheAclAndEveryAttribute) {
  // user:nobody:rw-, group::r--, mask::rw- shows as rw-rw----: without the
  // ACL the group could write and nobody could not.
  write_file("out.txt", "old");
  ASSERT_EQ(chmod("out.txt", 0600), 0);
  if (!set_attribute("out.txt", "system.posix_acl_access", acl_with_nobody()) ||
      !set_attribute("out.txt", "user.note", "kept")) {
    GTEST_SKIP() << "no ACL or user attribute on this file system";
  }
  if (geteuid() == 0) {
    ASSERT_TRUE(set_attribute("out.txt", "security.pixquill", "kept"));
    // Only root sees trusted.* attributes, and so only root keeps them.
    ASSERT_TRUE(set_attribute("out.txt", "trusted.pixquill", "kept"));
  }
  const std::map<std::string, std::string> before = attributes("out.txt");
  struct stat old_status {};
  ASSERT_EQ(stat("out.txt", &old_status), 0);
  ASSERT_EQ(old_status.st_mode & 07777, 0660U);

  EXPECT_TRUE(files::replace("out.txt", "w", write_text, "new"));
  struct stat status {};
  ASSERT_EQ(stat("out.txt", &status), 0);
  EXPECT_NE(status.st_ino, old_status.st_ino);  // replaced, not written in place
  EXPECT_EQ(status.st_mode & 07777, 0660U);
  EXPECT_EQ(attributes("out.txt"), before);
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"out.txt", "new"}}));
}

TEST_F(FileReplace, NewFileGainsNoAclFromItsDirectory) {
  // A default ACL set on the directory after out.txt was made: the new file
  // would inherit an entry for nobody that the old file never had.
  write_file("out.txt", "old");
  ASSERT_EQ(chmod("out.txt", 0640), 0);
  if (!set_attribute(".", "system.posix_acl_default", acl_with_nobody())) {
    GTEST_SKIP() << "no ACL on this file system";
  }
  EXPECT_TRUE(files::replace("out.txt", "w", write_text, "new"));
  EXPECT_EQ(attributes("out.txt"), (std::map<std::string, std::string>{}));
  struct stat status {};
  ASSERT_EQ(stat("out.txt", &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640U);
}

TEST_F(FileReplace, AttributeTheWriterMayNotCopyKeepsTheFileInPlace) {
  // Only root may set a security.* attribute: replaced by nobody, the file
  // would lose it, so the write goes into the file itself.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set a security attribute";
  write_file("out.txt", "old");
  ASSERT_EQ(chmod("out.txt", 0666), 0);
  fs::permissions(".", fs::perms::all);
  if (!set_attribute("out.txt", "security.pixquill", "kept")) {
    GTEST_SKIP() << "no security attribute on this file system";
  }
  struct stat before {};
  ASSERT_EQ(stat("out.txt", &before), 0);
  EXPECT_EQ(replace_as_nobody(), 0);
  struct stat after {};
  ASSERT_EQ(stat("out.txt", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(attributes("out.txt"),
            (std::map<std::string, std::string>{{"security.pixquill", "kept"}}));
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"out.txt", "new"}}));
}
// Own descriptors in every spelling the kernel resolves through /proc.
TEST_F(FileReplace, EverySpellingOfAnOwnDescriptorIsWrittenThroughIt) {
  write_file("log.txt", "LOG\n");
  struct stat before {};
  ASSERT_EQ(stat("log.txt", &before), 0);
  const int fd = open("log.txt", O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  const std::string n = std::to_string(fd);
  fs::create_directory_symlink("/proc/self/fd", "fds");
  std::string expected = "LOG\n";
  for (const std::string& path :
       {"/proc/thread-self/fd/" + n, "/dev/fd/./" + n, "/proc/./self/fd/" + n,
        "/proc/" + std::to_string(getpid()) + "/fd/" + n, "/dev//fd/" + n, "fds/" + n}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(files::replace(path.c_str(), "w", write_text, "picture\n"));
    expected += "picture\n";
  }
  close(fd);
  struct stat after {};
  ASSERT_EQ(stat("log.txt", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(read_file("log.txt"), expected);
}

TEST_F(FileReplace, StandardOutputInEverySpellingIsWrittenThroughIt) {
  // `pixquill q.wbmp /dev/./stdout >> log.txt` appends to the log.
  write_file("log.txt", "LOG 1\nLOG 2\n");
  struct stat before {};
  ASSERT_EQ(stat("log.txt", &before), 0);
  const char* spellings[] = {"/dev/stdout", "/dev//stdout",           "/dev/./stdout",
                             "/dev/fd/./1", "/proc/thread-self/fd/1", "/proc/self/fd/1"};
  const int status = child_status([&] {
    const int fd = open("log.txt", O_WRONLY | O_APPEND);
    if (fd < 0 || dup2(fd, 1) != 1) _exit(2);
    for (const char* path : spellings) {
      if (!files::replace(path, "w", write_text, "picture\n")) _exit(3);
    }
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  struct stat after {};
  ASSERT_EQ(stat("log.txt", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  std::string expected = "LOG 1\nLOG 2\n";
  for (std::size_t i = 0; i < std::size(spellings); ++i) expected += "picture\n";
  EXPECT_EQ(read_file("log.txt"), expected);
}

TEST_F(FileReplace, DescriptorNumberTheKernelDoesNotResolveIsNoDescriptor) {
  // /dev/fd/01 names nothing (the kernel takes no leading zero): it is not
  // standard output, and neither the picture nor the banner goes there.
  write_file("log.txt", "LOG\n");
  const int status = child_status([] {
    const int fd = open("log.txt", O_WRONLY | O_APPEND);
    if (fd < 0 || dup2(fd, 1) != 1) _exit(2);
    for (const char* path : {"/dev/fd/01", "/proc/self/fd/001", "/proc/thread-self/fd/00"}) {
      if (files::Destination(path).standard_output() || files::replace(path, "w", write_text, "new")) {
        _exit(3);
      }
    }
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"log.txt", "LOG\n"}}));
}

TEST_F(FileReplace, ReadOnlyOrClosedOwnDescriptorCannotBeWrittenInAnySpelling) {
  // `pixquill q.wbmp /proc/thread-self/fd/3 3<file`: the file stays as it was.
  write_file("file", "kept");
  const int fd = open("file", O_RDONLY);
  ASSERT_GE(fd, 0);
  const int closed = dup(fd);
  ASSERT_GE(closed, 0);
  close(closed);
  for (const int number : {fd, closed}) {
    const std::string n = std::to_string(number);
    for (const std::string& path :
         {"/proc/thread-self/fd/" + n, "/dev/fd/" + n, "/proc/self/fd/" + n, "/dev/fd/./" + n}) {
      SCOPED_TRACE(path);
      EXPECT_FALSE(files::replace(path.c_str(), "w", write_text, "new"));
    }
  }
  close(fd);
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"file", "kept"}}));
}

TEST_F(FileReplace, AnotherProcessesDescriptorIsWrittenInPlaceNotRenamedAway) {
  // A daemon's log named through /proc/PID/fd/N keeps its inode, so the
  // daemon's later lines still land in it.
  write_file("daemon.log", "old");
  struct stat before {};
  ASSERT_EQ(stat("daemon.log", &before), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t daemon = fork();
  if (daemon == 0) {
    const int log = open("daemon.log", O_WRONLY | O_APPEND);
    char number[16];
    const int length = std::snprintf(number, sizeof number, "%d", log);
    if (write(ready[1], number, static_cast<std::size_t>(length)) != length) _exit(2);
    close(ready[1]);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char number[16] = {};
  ASSERT_GT(read(ready[0], number, sizeof number - 1), 0);
  close(ready[0]);
  const std::string path = "/proc/" + std::to_string(daemon) + "/fd/" + number;
  EXPECT_TRUE(files::replace(path.c_str(), "w", write_text, "new"));
  kill(daemon, SIGKILL);
  waitpid(daemon, nullptr, 0);
  struct stat after {};
  ASSERT_EQ(stat("daemon.log", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"daemon.log", "new"}}));
}

TEST_F(FileReplace, StandardOutputIsTheDestinationInEverySpelling) {
  // The banner's stream: standard error whenever standard output is the
  // destination or carries the image.
  write_file("out.txt", "");
  write_file("other.txt", "");
  fs::create_symlink("out.txt", "link.txt");
  struct Row {
    const char* path;
    bool is_output;
  };
  const Row rows[] = {
      {"-", true},  // carries the image
      {"/dev/stdout", true}, {"/dev//stdout", true}, {"/proc/thread-self/fd/1", true},
      {"/dev/fd/./1", true}, {"out.txt", true},  // a path to the file standard output has open
      {"link.txt", true},                        // and a link to it
      {"other.txt", false},  {"new.txt", false},     {"/dev/stderr", false},  // another file
  };
  for (const Row& row : rows) {
    const int status = child_status([&] {
      const int fd = open("out.txt", O_WRONLY);
      if (fd < 0 || dup2(fd, 1) != 1) _exit(2);
      _exit(files::Destination(row.path).standard_output() ? 10 : 11);
    });
    EXPECT_EQ(WEXITSTATUS(status), row.is_output ? 10 : 11) << row.path;
  }
}

// Runs `action` in a child process as the user `uid` with the groups
// `groups` (the first the effective one); answers 0 when it answered true,
// 1 when false, anything else when the child failed otherwise.
int as_user(uid_t uid, std::initializer_list<gid_t> groups, bool (*action)()) {
  const int status = child_status([&] {
    const std::vector<gid_t> list(groups);
    if (setgroups(list.size(), list.data()) != 0 || setgid(list.front()) != 0 || setuid(uid) != 0) {
      _exit(2);
    }
    _exit(action() ? 0 : 1);
  });
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FileReplace, WriterWhoCannotKeepOwnerAndGroupWritesInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
  constexpr uid_t kAlice = 4001;
  constexpr uid_t kBob = 4002;
  constexpr uid_t kCarol = 4003;
  constexpr gid_t kStaff = 4100;
  constexpr gid_t kBobs = 4102;
  fs::permissions(".", fs::perms::all | fs::perms::sticky_bit);
  struct Row {
    const char* comment;
    mode_t mode;
    bool acl_for_bob;
    uid_t writer;
    gid_t writer_group;
    gid_t supplementary;
  };
  const Row rows[] = {
      {"alice's 0640 file with an ACL entry user:bob:rw-, written by bob", 0640, true, kBob, kBobs,
       kBobs},
      {"alice's group-writable 0660 file, written by carol of staff", 0660, false, kCarol, kCarol,
       kStaff},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    fs::remove("notes.txt");
    write_file("notes.txt", "alice's");
    ASSERT_EQ(chown("notes.txt", kAlice, kStaff), 0);
    ASSERT_EQ(chmod("notes.txt", row.mode), 0);
    if (row.acl_for_bob) {
      std::string acl = acl_with_nobody();
      const std::uint32_t bob = kBob;
      std::memcpy(&acl[4 + 8 + 4], &bob, 4);  // the named user entry
      if (!set_attribute("notes.txt", "system.posix_acl_access", acl)) {
        GTEST_SKIP() << "no ACL on this file system";
      }
    }
    struct stat before {};
    ASSERT_EQ(stat("notes.txt", &before), 0);
    const std::map<std::string, std::string> before_attributes = attributes("notes.txt");
    // Where the kernel protects files planted in sticky directories
    // (fs.protected_regular), it refuses the writer's creating open of
    // alice's file, as it refuses a shell's `> notes.txt`: the file stays.
    const bool kernel_opens = as_user(row.writer, {row.writer_group, row.supplementary}, [] {
      const int probe = open("notes.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
      if (probe >= 0) close(probe);
      return probe >= 0;
    }) == 0;
    EXPECT_EQ(as_user(row.writer, {row.writer_group, row.supplementary},
                      [] { return files::replace("notes.txt", "w", write_text, "new"); }),
              kernel_opens ? 0 : 1);
    struct stat after {};
    ASSERT_EQ(stat("notes.txt", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, kAlice);
    EXPECT_EQ(after.st_gid, kStaff);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(attributes("notes.txt"), before_attributes);
    EXPECT_EQ(entries(),
              (std::map<std::string, std::string>{{"notes.txt", kernel_opens ? "new" : "alice's"}}));
  }
}

TEST_F(FileReplace, OldFileFullOfUserAttributesInADirectoryWithADefaultAcl) {
  // The ACL the new file inherits goes before the old file's attributes
  // come: they need all the room, and the old file had no ACL.
  write_file("out.txt", "old");
  ASSERT_EQ(chmod("out.txt", 0640), 0);
  if (!set_attribute("out.txt", "user.note", "kept")) {
    GTEST_SKIP() << "no user attribute on this file system";
  }
  // Fills the room the file system gives one file's attributes, in the
  // inode and beyond it: each filler as large as still fits.
  for (int i = 0; i < 8; ++i) {
    std::string filler(4096, 'f');
    const std::string name = "user.filler" + std::to_string(i);
    while (!filler.empty() && !set_attribute("out.txt", name.c_str(), filler)) filler.pop_back();
    if (filler.empty()) break;
  }
  if (!set_attribute(".", "system.posix_acl_default", acl_with_nobody())) {
    GTEST_SKIP() << "no ACL on this file system";
  }
  const std::map<std::string, std::string> before = attributes("out.txt");
  EXPECT_TRUE(files::replace("out.txt", "w", write_text, "new"));
  EXPECT_EQ(attributes("out.txt"), before);
  struct stat status {};
  ASSERT_EQ(stat("out.txt", &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640U);
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"out.txt", "new"}}));
}

// The inode flags of `path`, or -1 where the file system has none.
int inode_flags(const char* path) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK);
  int flags = -1;
  if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = -1;
  if (fd >= 0) close(fd);
  return flags;
}

bool set_inode_flags(const char* path, int flags) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK);
  const bool set = fd >= 0 && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  if (fd >= 0) close(fd);
  return set;
}

TEST_F(FileReplace, KeepsTheInodeFlagsAnOwnerMaySet) {
  // chattr +dA (nodump, noatime), as cp keeps them.
  write_file("out.txt", "old");
  const int flags = inode_flags("out.txt");
  if (flags < 0 || !set_inode_flags("out.txt", flags | FS_NODUMP_FL | FS_NOATIME_FL)) {
    GTEST_SKIP() << "no inode flags on this file system (ext4, xfs or btrfs have them)";
  }
  struct stat before {};
  ASSERT_EQ(stat("out.txt", &before), 0);
  EXPECT_TRUE(files::replace("out.txt", "w", write_text, "new"));
  struct stat after {};
  ASSERT_EQ(stat("out.txt", &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(inode_flags("out.txt") & (FS_NODUMP_FL | FS_NOATIME_FL), FS_NODUMP_FL | FS_NOATIME_FL);
  EXPECT_EQ(read_file("out.txt"), "new");
}

TEST_F(FileReplace, AppendOnlyDirectoryIsLeftWithoutHiddenFiles) {
  // chattr +a: names may be added, never removed or renamed over.
  write_file("out.txt", "old");
  const int flags = inode_flags(".");
  if (geteuid() != 0 || flags < 0 || !set_inode_flags(".", flags | FS_APPEND_FL)) {
    GTEST_SKIP() << "needs root and a file system with inode flags (ext4) for chattr +a";
  }
  const bool replaced = files::replace("out.txt", "w", write_text, "new");
  const bool created = files::replace("new.txt", "w", write_text, "created");
  const bool hidden = replace_hidden("other.txt", "w", write_text, "created");
  const std::map<std::string, std::string> found = entries();
  ASSERT_TRUE(set_inode_flags(".", flags));
  EXPECT_TRUE(replaced);
  EXPECT_TRUE(created);
  EXPECT_TRUE(hidden);  // written in place where no unnamed file is made
  EXPECT_EQ(found, (std::map<std::string, std::string>{
                       {"new.txt", "created"}, {"other.txt", "created"}, {"out.txt", "new"}}));
}

TEST_F(FileReplace, AppendOnlyDirectoryTheWriterMayNotReadIsLeftWithoutHiddenFiles) {
  // A drop box (mode 0733, chattr +a): the writer may add names but not
  // list them, nor read the directory's inode flags through an ioctl. Its
  // own file there is written in place all the same.
  write_file("out.txt", "old");
  constexpr uid_t kNobody = 65534;
  const int flags = inode_flags(".");
  if (geteuid() != 0 || flags < 0) {
    GTEST_SKIP() << "needs root and a file system with inode flags (ext4) for chattr +a";
  }
  ASSERT_EQ(chown("out.txt", kNobody, getegid()), 0);
  ASSERT_EQ(chmod(".", 0733), 0);
  ASSERT_TRUE(set_inode_flags(".", flags | FS_APPEND_FL));
  const int status = replace_as_nobody();
  ASSERT_TRUE(set_inode_flags(".", flags));
  ASSERT_EQ(chmod(".", 0755), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"out.txt", "new"}}));
}

TEST_F(FileReplace, FifoWithoutAReaderCannotBeWrittenAndDoesNotWait) {
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  const int status = child_status([] {
    alarm(600);  // a hang fails the test instead of the run
    _exit(files::replace("pipe", "w", write_text, "new") ? 10 : 11);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 11) << status;
  // With a reader, it gets the picture.
  const int reader = open("pipe", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(files::replace("pipe", "w", write_text, "new"));
  char got[8] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 3);
  EXPECT_STREQ(got, "new");
  close(reader);
}

#endif

TEST_F(FileReplace, ChainOfRelativeLinksReplacesTheFileItNames) {
  // out.txt -> sub/middle -> real.txt, each link read from its own directory.
  fs::create_directory("sub");
  write_file("sub/real.txt", "old");
  fs::create_symlink("real.txt", "sub/middle");
  fs::create_symlink("sub/middle", "out.txt");
  EXPECT_TRUE(files::replace("out.txt", "w", write_text, "new"));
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
  EXPECT_TRUE(files::replace(pipe_path.c_str(), "w", write_text, "new"));
  close(ends[1]);
  char got[8] = {};
  EXPECT_EQ(read(ends[0], got, sizeof got), 3);
  EXPECT_STREQ(got, "new");
  close(ends[0]);

  write_file("gone.txt", "old");
  const int deleted = open("gone.txt", O_RDWR);
  ASSERT_GE(deleted, 0);
  ASSERT_EQ(unlink("gone.txt"), 0);
  const std::string deleted_path = "/proc/self/fd/" + std::to_string(deleted);
  EXPECT_TRUE(files::replace(deleted_path.c_str(), "w", write_text, "new"));
  std::memset(got, 0, sizeof got);
  EXPECT_EQ(pread(deleted, got, sizeof got, 0), 3);
  EXPECT_STREQ(got, "new");
  close(deleted);
  // Nothing made under the deleted file's former name.
  EXPECT_TRUE(entries().empty());
}

#endif  // _WIN32

}  // namespace
