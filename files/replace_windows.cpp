// The facts and the acts where the platform is Windows: the same loop and
// decision, from the facts Windows reports.
//
// Paths live in fixed buffers: std::wstring, whose errors throw, would link
// the C++ runtime's string code, exception support and unwinder into the
// static program (doc/performance.md has the figures). The replacement
// uses the wide calls throughout, on the name converted once from the code
// page the C library's fopen reads it in (UTF-8 under the program's
// manifest), so that the replacement and a write in place name the same
// file.
#define _CRT_RAND_S
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "files/internal.h"

namespace pixquill::files {

namespace {

// The longest path Windows takes, in UTF-16 units; a longer one cannot be
// replaced and is written in place.
constexpr int kPathUnits = 32768;

// The buffers of the one replacement a run makes, in static storage rather
// than on the stack, which they would take a good part of.
struct Paths {
  wchar_t given[kPathUnits];   // the destination as the user named it
  wchar_t target[kPathUnits];  // the file it finally lands in, links followed
  wchar_t hidden[kPathUnits];  // the new hidden file beside it
};
Paths paths;

// Whether the hidden file exists, for the console control handler.
volatile bool pending = false;

// Ctrl-C, Ctrl-Break, a closed console: removes the hidden file, then lets
// the next handler (in the end the default one) end the process.
BOOL WINAPI remove_pending(DWORD) {
  if (pending) DeleteFileW(paths.hidden);
  return FALSE;
}

// The identity of an open file.
Identity identity_of(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(file, &info) == 0) return {};
  return {true, info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Finds the file a write to `paths.given` lands in, links and junctions
// followed, into `paths.target`; a device (CON, NUL) or anything else not
// on a disk answers Kind::other.
Kind find_target() {
  std::wcscpy(paths.target, paths.given);
  const HANDLE file =
      CreateFileW(paths.given, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_FILE_NOT_FOUND ? Kind::missing : Kind::other;
  }
  Kind kind = Kind::other;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) != 0 &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    kind = Kind::regular;
    const DWORD length = GetFinalPathNameByHandleW(file, paths.target, kPathUnits,
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= kPathUnits) std::wcscpy(paths.target, paths.given);
  }
  CloseHandle(file);
  return kind;
}

// Six letters or digits nobody can foresee (rand_s draws from the system's
// generator).
void random_letters(wchar_t (&letters)[7]) {
  static constexpr wchar_t kAlphabet[] =
      L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned int value = 0;
  if (rand_s(&value) != 0) value = GetTickCount() ^ GetCurrentProcessId();
  unsigned int more = 0;
  if (rand_s(&more) != 0) more = value * 2654435761U;
  for (int i = 0; i < 6; ++i) {
    const unsigned int source = i < 3 ? value : more;
    letters[i] = kAlphabet[(source >> (10 * (i % 3))) % 62];
  }
  letters[6] = L'\0';
}

// Creates a new hidden file beside `paths.target`, "." + its name + "." +
// six random letters, exclusively; its path goes to `paths.hidden`. Answers
// the handle, or INVALID_HANDLE_VALUE with the last error set.
HANDLE create_beside() {
  const wchar_t* path = paths.target;
  const wchar_t* slash = nullptr;
  for (const wchar_t* at = path; *at != L'\0'; ++at) {
    if (*at == L'/' || *at == L'\\') slash = at;
  }
  const int name_at = slash == nullptr ? 0 : static_cast<int>(slash - path) + 1;
  // Keeps the hidden name within the 255 UTF-16 units a name may have,
  // without splitting a surrogate pair.
  int name_kept = static_cast<int>(std::wcslen(path + name_at));
  if (name_kept > 200) {
    name_kept = 200;
    if (path[name_at + name_kept] >= 0xDC00 && path[name_at + name_kept] <= 0xDFFF) --name_kept;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t letters[7];
    random_letters(letters);
    const int length = std::swprintf(paths.hidden, kPathUnits, L"%.*ls.%.*ls.%ls", name_at, path,
                                     name_kept, path + name_at, letters);
    if (length < 0) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      break;
    }
    const HANDLE file = CreateFileW(paths.hidden, GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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

// Puts the written hidden file in the place of `paths.target`. An existing
// file is replaced with ReplaceFileW, which gives the new file the old
// one's ACL, attributes and streams; a new one is moved into place.
bool put_in_place(Kind kind) {
  if (kind == Kind::regular) {
    return ReplaceFileW(paths.target, paths.hidden, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                        nullptr, nullptr) != 0;
  }
  return MoveFileExW(paths.hidden, paths.target,
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// The error Windows gave, as the errno the decision reads.
int errno_of(DWORD error) {
  return error == ERROR_ACCESS_DENIED          ? EACCES
         : error == ERROR_FILENAME_EXCED_RANGE ? ENAMETOOLONG
                                               : EIO;
}

struct Windows {
  struct Place {};

  // The facts Windows reports: no /proc, and no owner rule (ReplaceFileW
  // carries the old file's security descriptor over). A name the code page
  // cannot convert is written as the C library opens it (rule 5).
  static Facts gather(const char* path, Place&) {
    Facts facts;
    facts.kind = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, paths.given,
                                     kPathUnits) == 0
                     ? Kind::other
                     : find_target();
    facts.directory_writable = true;
    facts.file_writable = true;
    facts.privileged = true;
    return facts;
  }

  static bool write_through(int, const char*, ContentWriteFn, const void*) { return false; }

  static bool create_through_link(const char*) { return false; }

  static Refusal write_in_place(const char* path, const char* mode, ContentWriteFn write,
                                const void* context, const Facts&, Place&) {
    std::FILE* stream = std::fopen(path, mode);
    return stream != nullptr && stream_write_and_close(stream, write, context, false)
               ? Refusal::done
               : Refusal::failed;
  }

  // A new hidden file beside the destination, put in its place once complete.
  static Refusal replace(const Facts& facts, Place&, const char* mode, ContentWriteFn write,
                         const void* context, const Options&) {
    SetConsoleCtrlHandler(remove_pending, TRUE);
    const HANDLE file = create_beside();
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      SetConsoleCtrlHandler(remove_pending, FALSE);
      // A directory where the process may not make a file, or a path too
      // long for one beside the destination (the hidden name may cross
      // MAX_PATH where the destination's does not), still takes the write
      // in place; anything else (a full disk) is reported.
      return refusal(Act::create, errno_of(error));
    }
    pending = true;
    std::FILE* stream = stream_of(file, mode);
    const bool replaced = stream != nullptr &&
                          stream_write_and_close(stream, write, context, true) &&
                          put_in_place(facts.kind);
    if (!replaced) DeleteFileW(paths.hidden);
    pending = false;
    SetConsoleCtrlHandler(remove_pending, FALSE);
    return replaced ? Refusal::done : Refusal::failed;
  }
};

}  // namespace

bool replace_with(const char* path, const char* mode, ContentWriteFn write, const void* context,
                  const Options& options) {
  return look_decide_act<Windows>(path, mode, write, context, options);
}

bool standard_output_is(const char* path) {
  Identity destination;
  wchar_t* wide = paths.hidden;  // free until a replacement starts
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide, kPathUnits) != 0) {
    const HANDLE file = CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      if (GetFileType(file) == FILE_TYPE_DISK) destination = identity_of(file);
      CloseHandle(file);
    }
  }
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  const Identity output_identity =
      output != nullptr && output != INVALID_HANDLE_VALUE && GetFileType(output) == FILE_TYPE_DISK
          ? identity_of(output)
          : Identity{};
  return banner_to_error(std::strcmp(path, "-") == 0, destination, output_identity);
}

void write_signals_ignore() {}

void stream_binary(std::FILE* stream) {
  const int descriptor = _fileno(stream);
  if (descriptor >= 0) _setmode(descriptor, _O_BINARY);
}

}  // namespace pixquill::files
