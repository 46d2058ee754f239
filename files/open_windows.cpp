// A file of the process's own (the page) opened where the platform is Windows, as the C library
// opens it, unless it is the file the run is about to read.
#include <windows.h>

#include "files/files.h"

namespace pixquill::files {

namespace {

// Whether `a` and `b` name the same file: the same volume and file index.
bool same_file(const char* a, const char* b) {
  BY_HANDLE_FILE_INFORMATION info[2]{};
  const char* paths[2] = {a, b};
  for (int i = 0; i < 2; ++i) {
    const HANDLE file =
        CreateFileA(paths[i], 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const BOOL known = GetFileInformationByHandle(file, &info[i]);
    CloseHandle(file);
    if (known == 0) return false;
  }
  return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
         info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
         info[0].nFileIndexLow == info[1].nFileIndexLow;
}

}  // namespace

std::FILE* open_own_regular_file(const char* name, const char* spared) {
  if (spared != nullptr && same_file(name, spared)) return nullptr;
  return std::fopen(name, "w");
}

}  // namespace pixquill::files
