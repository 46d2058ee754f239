// The page opened where the platform is POSIX: no link followed, no FIFO
// waited on, nothing emptied before it is known to be the user's own file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "notice/page_open.h"

std::FILE* page_open(const char* name) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat status {};
  const bool own_file = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1;
  const int flags = own_file ? fcntl(fd, F_GETFL) : -1;
  if (flags < 0 || ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  std::FILE* stream = fdopen(fd, "w");
  if (stream == nullptr) close(fd);
  return stream;
}
