// One replacement alone, for the tests that inject signals and errors into
// its system calls (strace): files_run unnamed|hidden DIRECTORY NAME TEXT
// writes TEXT to NAME in DIRECTORY, with unnamed files or as where the file
// system has none. getppid() marks where the replacement starts and ends;
// the status is 0 when it answered true, 1 when false.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "files/internal.h"

int main(int argc, char** argv) {
  if (argc != 5 || chdir(argv[2]) != 0) return 2;
  pixquill::files::Options options;
  options.unnamed_allowed = std::strcmp(argv[1], "hidden") != 0;
  const pixquill::files::ContentWriteFn write = [](std::FILE* stream, const void* text) {
    return std::fputs(static_cast<const char*>(text), stream) >= 0;
  };
  getppid();
  const bool written = pixquill::files::replace_with(argv[3], "w", write, argv[4], options);
  getppid();
  return written ? 0 : 1;
}
