// Starting netpbm's programs from the cross-checks (POSIX builds only: on
// the machines that build for Windows they are Linux programs).
#ifndef PIXQUILL_TESTS_NETPBM_SUPPORT_H
#define PIXQUILL_TESTS_NETPBM_SUPPORT_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Whether `program` is an executable file in one of PATH's directories.
inline bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string dirs = path;
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::filesystem::path candidate =
        std::filesystem::path(dirs.substr(start, end - start)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Runs `program < in > out`; answers its exit status.
inline int filter(const char* program, const std::filesystem::path& in,
                  const std::filesystem::path& out) {
  const std::string command =
      std::string(program) + " < '" + in.string() + "' > '" + out.string() + "'";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif  // PIXQUILL_TESTS_NETPBM_SUPPORT_H
