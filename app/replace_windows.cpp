// File replacement where the platform is Windows.
//
// Paths live in fixed buffers and are put together with snprintf: std::string,
// whose errors throw, would link the C++ runtime's string code, exception
// support and unwinder into the static program (the README has the figures).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "app/replace.h"

namespace {

// Room for the longest path Windows takes (32,767 UTF-16 units), in UTF-8
// for nearly any name; a longer one cannot be replaced and is written in place.
constexpr std::size_t kPathBytes = 32768;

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
  const char* path = nullptr;  // the file a write to the destination lands in
  Kind kind = Kind::other;
  char final_path[kPathBytes];  // where `path` points once links are followed
};

// Fills `target` with the file a write to `path` lands in, links and
// junctions followed; a device (CON, NUL) or anything else not on a disk
// answers Kind::other. `target.path` is `path` itself or `target.final_path`.
void find_target(const char* path, Target& target) {
  target.path = path;
  target.kind = Kind::other;
  const HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) target.kind = Kind::missing;
    return;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) != 0 &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    target.kind = Kind::regular;
    const DWORD length = GetFinalPathNameByHandleA(
        file, target.final_path, sizeof target.final_path, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length > 0 && length < sizeof target.final_path) target.path = target.final_path;
  }
  CloseHandle(file);
}

// Creates a new hidden file beside `target`, "." + its name + "." + the
// process id (and a count when that is taken), exclusively, open for
// deletion by the control handler; its path goes to `temp`. Answers the
// handle, or INVALID_HANDLE_VALUE with the last error set.
HANDLE create_beside(const Target& target, char (&temp)[kPathBytes]) {
  const char* path = target.path;
  const char* slash = nullptr;
  for (const char* at = path; *at != '\0'; ++at) {
    if (*at == '/' || *at == '\\') slash = at;
  }
  const int name_at = slash == nullptr ? 0 : static_cast<int>(slash - path) + 1;
  // Keeps the hidden name within the 255 UTF-16 units a name may have.
  const int name_kept = static_cast<int>(name_prefix_length(path + name_at, 200));
  const unsigned long process = GetCurrentProcessId();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int length = attempt == 0
                           ? std::snprintf(temp, sizeof temp, "%.*s.%.*s.%lu", name_at, path,
                                           name_kept, path + name_at, process)
                           : std::snprintf(temp, sizeof temp, "%.*s.%.*s.%lu-%d", name_at, path,
                                           name_kept, path + name_at, process, attempt);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof temp) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      break;
    }
    const HANDLE file =
        CreateFileA(temp, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

// The handle as a C stream opened with `mode`; closes the handle on failure.
std::FILE* stream_of(HANDLE file, const char* mode) {
  const bool binary = std::strchr(mode, 'b') != nullptr;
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
  Target target;
  find_target(path, target);
  if (target.kind == Kind::other) return file_write_in_place(path, mode, write, context);

  char temp[kPathBytes];
  SetConsoleCtrlHandler(remove_pending, TRUE);
  const HANDLE file = create_beside(target, temp);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    SetConsoleCtrlHandler(remove_pending, FALSE);
    // A directory where the process may not make a file, or a name too long
    // for one beside the destination, still takes the write in place; any
    // other failure (a full disk) would most likely break that too, after
    // emptying the destination, and is reported.
    const bool not_allowed = error == ERROR_ACCESS_DENIED || error == ERROR_FILENAME_EXCED_RANGE;
    return not_allowed && file_write_in_place(path, mode, write, context);
  }
  pending_temp = temp;

  std::FILE* stream = stream_of(file, mode);
  bool replaced =
      stream != nullptr && stream_write_and_close(stream, write, context) &&
      MoveFileExA(temp, target.path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!replaced) DeleteFileA(temp);
  pending_temp = nullptr;
  SetConsoleCtrlHandler(remove_pending, FALSE);
  return replaced;
}

void write_signals_ignore() {}
