// File replacement where the platform is Windows.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "app/replace.h"

namespace {

// The hidden file being written, for the console control handler; null when
// none.
const char* volatile pending_temp = nullptr;

// Ctrl-C, Ctrl-Break, a closed console: removes the hidden file, then lets
// the next handler (in the end the default one) end the process. The file is
// open for deletion while written, so it goes when the process's handle does.
BOOL WINAPI remove_pending(DWORD) {
  const char* temp = pending_temp;
  if (temp != nullptr) DeleteFileA(temp);
  return FALSE;
}

enum class Kind { missing, regular, other };

struct Target {
  std::string path;  // the file a write to the destination lands in
  Kind kind = Kind::other;
};

// The file a write to `path` lands in, links and junctions followed; a
// device (CON, NUL) or anything else not on a disk answers Kind::other.
Target final_target(const char* path) {
  Target target{path};
  const HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    target.kind = error == ERROR_FILE_NOT_FOUND ? Kind::missing : Kind::other;
    return target;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) != 0 &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    target.kind = Kind::regular;
    char final_path[MAX_PATH * 4];
    const DWORD length = GetFinalPathNameByHandleA(file, final_path, sizeof final_path,
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length > 0 && length < sizeof final_path) target.path.assign(final_path, length);
  }
  CloseHandle(file);
  return target;
}

// Creates a new hidden file beside `target`, "." + its name + "." + the
// process id (and a count when that is taken), exclusively, open for
// deletion by the control handler. Answers the handle, or
// INVALID_HANDLE_VALUE with the name cleared and the last error set.
HANDLE create_beside(const Target& target, std::string& temp) {
  const std::size_t slash = target.path.find_last_of("/\\");
  const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  constexpr std::size_t kNameKept = 200;  // within the 255 a name may have
  const std::string stem = target.path.substr(0, name_at) + "." +
                           target.path.substr(name_at, kNameKept) + "." +
                           std::to_string(GetCurrentProcessId());
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = attempt == 0 ? stem : stem + "-" + std::to_string(attempt);
    const HANDLE file =
        CreateFileA(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  temp.clear();
  return INVALID_HANDLE_VALUE;
}

// The handle as a C stream opened with `mode`; closes the handle on failure.
std::FILE* stream_of(HANDLE file, const char* mode) {
  const bool binary = std::string_view(mode).find('b') != std::string_view::npos;
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file),
                                 _O_WRONLY | (binary ? _O_BINARY : _O_TEXT));
  if (fd < 0) {
    CloseHandle(file);
    return nullptr;
  }
  std::FILE* stream = _fdopen(fd, mode);
  if (stream == nullptr) _close(fd);
  return stream;
}

}  // namespace

bool file_replace(const char* path, const char* mode, ContentWriteFn write, const void* context) {
  const Target target = final_target(path);
  if (target.kind == Kind::other) return file_write_in_place(path, mode, write, context);

  std::string temp;
  SetConsoleCtrlHandler(remove_pending, TRUE);
  const HANDLE file = create_beside(target, temp);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    SetConsoleCtrlHandler(remove_pending, FALSE);
    // A directory where the process may not make a file still takes the
    // write in place; any other failure (a full disk) would most likely
    // break that too, after emptying the destination, and is reported.
    const bool not_allowed = error == ERROR_ACCESS_DENIED || error == ERROR_FILENAME_EXCED_RANGE;
    return not_allowed && file_write_in_place(path, mode, write, context);
  }
  pending_temp = temp.c_str();

  std::FILE* stream = stream_of(file, mode);
  bool replaced = stream != nullptr && stream_write_and_close(stream, write, context) &&
                  MoveFileExA(temp.c_str(), target.path.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!replaced) DeleteFileA(temp.c_str());
  pending_temp = nullptr;
  SetConsoleCtrlHandler(remove_pending, FALSE);
  return replaced;
}

void write_signals_ignore() {}
