// A file of the process's own (the page) opened where the platform is POSIX: no link followed, no
// FIFO waited on, nothing emptied before it is known to be the user's own file and not the one the
// run is about to read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/files.h"

namespace pixquill::files {

std::FILE* open_own_regular_file(const char* name, const char* spared) {
  // Looked at before the page is created: a source that names nothing yet
  // cannot become the new, empty page.
  struct stat kept {};
  const bool keep = spared != nullptr && stat(spared, &kept) == 0;
  const int fd = open(name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat status {};
  const bool own_file = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                        status.st_nlink == 1 &&
                        !(keep && status.st_dev == kept.st_dev && status.st_ino == kept.st_ino);
  const int flags = own_file ? fcntl(fd, F_GETFL) : -1;
  if (flags < 0 || ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  std::FILE* stream = fdopen(fd, "w");
  if (stream == nullptr) close(fd);
  return stream;
}

}  // namespace pixquill::files
