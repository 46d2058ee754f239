// The facts and the acts where the platform is Windows: the same loop and
// decision, on the facts Windows reports. Paths live in fixed buffers
// (std::wstring, whose errors throw, would link the C++ runtime's exception
// support into the static program); the wide calls name the file converted
// once from the code page the C library's fopen reads it in (UTF-8 under
// the program's manifest), so that they and a write in place name one file.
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
#include <new>

#include "files/internal.h"

namespace pixquill::files {

namespace {

// The longest path Windows takes, in UTF-16 units.
constexpr int kPathUnits = 32768;

// The names the console control handler removes, which runs on a thread of
// its own: the hidden file while it exists, and the file the run made while
// its name holds it. Changed only under `held`, which the handler takes too.
SRWLOCK held = SRWLOCK_INIT;
wchar_t hidden[kPathUnits];
wchar_t made[kPathUnits];
Identity made_identity;

// The identity of an open file.
Identity identity_of(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(file, &info) == 0) return {};
  return {true, info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

HANDLE open_wide(const wchar_t* path, DWORD access, DWORD how, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     how, flags, nullptr);
}

// Whether `path` opens with `access`: the system's own access check.
bool opens(const wchar_t* path, DWORD access, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  const HANDLE file = open_wide(path, access, OPEN_EXISTING, flags);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return file != INVALID_HANDLE_VALUE;
}

// The error Windows gave, as the errno refusal() reads.
int errno_of(DWORD error) {
  switch (error) {
    case 0: return 0;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_UNABLE_TO_REMOVE_REPLACED: return EBUSY;   // the old file cannot go
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT: return ENOENT;  // the old file gone: look again
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_WRITE_PROTECT: return EROFS;
    default: return EIO;
  }
}

int last_errno() { return errno_of(GetLastError()); }

// Removes `path` while it is the file `identity` names. Under `held`.
void remove_if(const wchar_t* path, const Identity& identity) {
  const HANDLE file = open_wide(path, DELETE, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
  if (file == INVALID_HANDLE_VALUE) return;
  FILE_DISPOSITION_INFO gone{TRUE};
  if (same_identity(identity_of(file), identity)) {
    SetFileInformationByHandle(file, FileDispositionInfo, &gone, sizeof gone);
  }
  CloseHandle(file);
}

// Ctrl-C, Ctrl-Break, a closed console: removes the held names, then lets
// the next handler (in the end the default one) end the process.
BOOL WINAPI remove_held(DWORD) {
  AcquireSRWLockExclusive(&held);
  if (hidden[0] != L'\0') DeleteFileW(hidden);
  if (made[0] != L'\0') remove_if(made, made_identity);
  ReleaseSRWLockExclusive(&held);
  return FALSE;
}

// Six letters or digits nobody can foresee (rand_s draws from the system's
// generator).
void random_letters(wchar_t (&letters)[7]) {
  static constexpr wchar_t kAlphabet[] =
      L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned int value[2] = {};
  for (unsigned int& part : value) {
    if (rand_s(&part) != 0) part = GetTickCount() ^ (GetCurrentProcessId() * 2654435761U);
  }
  for (int i = 0; i < 6; ++i) letters[i] = kAlphabet[(value[i / 3] >> (10 * (i % 3))) % 62];
  letters[6] = L'\0';
}

// The handle as a C stream opened with `mode`; closes the handle on failure.
std::FILE* stream_of(HANDLE file, const char* mode) {
  const bool binary = std::strchr(mode, 'b') != nullptr;
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file),
                                 _O_WRONLY | (binary ? _O_BINARY : _O_TEXT));
  if (fd < 0) CloseHandle(file);
  std::FILE* stream = fd < 0 ? nullptr : _fdopen(fd, mode);
  if (fd >= 0 && stream == nullptr) _close(fd);
  return stream;
}

// Written, flushed and closed (`durable`: on the disk before the close).
Answer written(std::FILE* stream, const Content& content, bool durable) {
  if (stream == nullptr) return {Act::write, ENOMEM};
  int error = stream_write(stream, content, durable);
  if (std::fclose(stream) != 0 && error == 0) error = EIO;
  return {Act::write, error};
}

}  // namespace

// Where a write lands, in the run's look on the heap rather than on the
// stack, which the buffers would take a good part of.
struct Place {
  wchar_t given[kPathUnits];   // the destination as the user named it
  wchar_t target[kPathUnits];  // the file it finally lands in, links followed
  wchar_t directory[kPathUnits];
  bool handled = false;  // remove_held is one of the console's handlers
};

Facts gather(const char* path, Place& place) {
  Facts facts;
  facts.unnamed_refused = true;  // Windows has no unnamed files
  facts.owner_kept = true;       // ReplaceFileW keeps the owner, ACL, attributes and streams
  // A name the code page cannot convert is written as the C library opens it (rule 5).
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, place.given, kPathUnits) == 0) {
    facts.kind = Kind::other;
    return facts;
  }
  std::wcscpy(place.target, place.given);
  const HANDLE file = open_wide(place.given, 0, OPEN_EXISTING);
  BY_HANDLE_FILE_INFORMATION info{};
  if (file == INVALID_HANDLE_VALUE) {
    facts.kind = GetLastError() == ERROR_FILE_NOT_FOUND ? Kind::missing : Kind::other;
  } else if (GetFileType(file) != FILE_TYPE_DISK || GetFileInformationByHandle(file, &info) == 0 ||
             (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    facts.kind = Kind::other;  // a device (CON, NUL), a directory
  } else {
    facts.kind = Kind::regular;
    facts.identity = identity_of(file);
    // Links and junctions followed: the file itself is replaced.
    const DWORD length = GetFinalPathNameByHandleW(file, place.target, kPathUnits,
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= kPathUnits) std::wcscpy(place.target, place.given);
    facts.file_writable = opens(place.target, GENERIC_WRITE);
  }
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (facts.kind == Kind::other) return facts;
  // The directory: whether the system lets the process add a file to it,
  // and whether its volume is read-only.
  std::wcscpy(place.directory, place.target);
  wchar_t* slash = std::wcsrchr(place.directory, L'\\');
  wchar_t* other = std::wcsrchr(place.directory, L'/');
  if (other != nullptr && (slash == nullptr || other > slash)) slash = other;
  if (slash == nullptr) std::wcscpy(place.directory, L".");
  if (slash != nullptr) slash[1] = L'\0';
  const HANDLE directory = open_wide(place.directory, FILE_ADD_FILE, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS);
  DWORD volume = 0;
  facts.directory_writable = directory != INVALID_HANDLE_VALUE;
  facts.directory_read_only =
      directory != INVALID_HANDLE_VALUE &&
      GetVolumeInformationByHandleW(directory, nullptr, 0, nullptr, nullptr, &volume, nullptr, 0) != 0 &&
      (volume & FILE_READ_ONLY_VOLUME) != 0;
  if (directory != INVALID_HANDLE_VALUE) CloseHandle(directory);
  return facts;
}

namespace {

// Takes `held`, the console handler installed first.
void hold(Place& place) {
  if (!place.handled) place.handled = SetConsoleCtrlHandler(remove_held, TRUE) != 0;
  AcquireSRWLockExclusive(&held);
}

// Opens the target as `how` says; a file made exclusively is the run's,
// held for the console handler from the moment it exists.
HANDLE open_as(Open how, Place& place, Facts& facts) {
  hold(place);
  const HANDLE file = open_wide(place.target, GENERIC_WRITE,
                                how == Open::exclusive ? CREATE_NEW : OPEN_ALWAYS);
  const DWORD error = GetLastError();
  if (how == Open::exclusive && file != INVALID_HANDLE_VALUE) {
    facts.made = made_identity = identity_of(file);
    std::wcscpy(made, place.target);
  }
  ReleaseSRWLockExclusive(&held);
  SetLastError(error);
  return file;
}

// Creates a new hidden file beside the target, "." + its name + "." + six
// random letters, exclusively, held for the console handler.
HANDLE create_hidden(Place& place) {
  const wchar_t* name = place.target + std::wcslen(place.directory);
  if (std::wcscmp(place.directory, L".") == 0) name = place.target;
  // Within the 255 UTF-16 units a name may have, no surrogate pair split.
  int kept = static_cast<int>(std::wcslen(name));
  if (kept > 200) kept = name[200] >= 0xDC00 && name[200] <= 0xDFFF ? 199 : 200;
  const int at = static_cast<int>(name - place.target);
  HANDLE file = INVALID_HANDLE_VALUE;
  hold(place);
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    wchar_t letters[7];
    random_letters(letters);
    if (std::swprintf(hidden, kPathUnits, L"%.*ls.%.*ls.%ls", at, place.target, kept, name, letters) < 0) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      break;
    }
    file = open_wide(hidden, GENERIC_WRITE, CREATE_NEW);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  const DWORD error = GetLastError();
  if (file == INVALID_HANDLE_VALUE) hidden[0] = L'\0';
  ReleaseSRWLockExclusive(&held);
  SetLastError(error);
  return file;
}

// A device or a name the wide calls cannot reach: as the C library opens
// it. Otherwise a file looked at is checked to be that file and emptied
// only then; a new one is made exclusively.
Answer write_in_place(Open how, const char* path, Place& place, Facts& facts, const Content& content) {
  if (how == Open::emptied) {
    std::FILE* stream = std::fopen(path, content.mode);
    return stream == nullptr ? Answer{Act::open, errno} : written(stream, content, false);
  }
  const HANDLE file = open_as(how, place, facts);
  if (file == INVALID_HANDLE_VALUE) return {Act::open, last_errno()};
  if (how == Open::checked && !same_identity(identity_of(file), facts.identity)) {
    CloseHandle(file);
    return {Act::identity, kAnother};
  }
  if (SetEndOfFile(file) == 0) {
    const int error = last_errno();
    CloseHandle(file);
    return {Act::write, error};
  }
  return written(stream_of(file, content.mode), content, false);
}

// A new hidden file, written and on the disk, then put in the target's
// place: over an existing file with ReplaceFileW, which gives it the old
// one's owner, ACL, attributes and streams; to a new name with MoveFileExW,
// which never replaces.
Answer replace(const Decision& decision, Place& place, const Content& content) {
  const HANDLE file = create_hidden(place);
  if (file == INVALID_HANDLE_VALUE) return {Act::create, last_errno()};
  Answer answer = written(stream_of(file, content.mode), content, true);
  if (answer.error == 0) {
    const BOOL put = decision.over ? ReplaceFileW(place.target, hidden, nullptr,
                                                  REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                                   : MoveFileExW(hidden, place.target, MOVEFILE_WRITE_THROUGH);
    answer = {decision.over ? Act::rename : Act::link, put != 0 ? 0 : last_errno()};
  }
  AcquireSRWLockExclusive(&held);
  if (answer.error != 0) DeleteFileW(hidden);
  hidden[0] = L'\0';
  ReleaseSRWLockExclusive(&held);
  return answer;
}

}  // namespace

Answer act(const Decision& decision, const char* path, Place& place, Facts& facts,
           const Content& content) {
  switch (decision.action) {
    case Action::write_through:
      return write_through(decision.descriptor, content);
    case Action::probe:
      // What a replacement needs of the old file: that it may go.
      return {Act::probe, opens(place.target, DELETE) ? 0 : last_errno()};
    case Action::create: {
      const HANDLE file = open_as(decision.open, place, facts);
      if (file == INVALID_HANDLE_VALUE) return {Act::open, last_errno()};
      CloseHandle(file);
      return {Act::made, 0};
    }
    case Action::write_in_place:
      return write_in_place(decision.open, path, place, facts, content);
    case Action::replace:
      return replace(decision, place, content);
    case Action::refuse:
      break;
  }
  return {Act::write, EINVAL};
}

void made_remove(Place&) {
  AcquireSRWLockExclusive(&held);
  if (made[0] != L'\0') remove_if(made, made_identity);
  made[0] = L'\0';
  ReleaseSRWLockExclusive(&held);
}

Place* place_new() { return heap_new<Place>(); }
void place_delete(Place* place) { heap_delete(place); }

bool Destination::standard_output() const {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  const Identity output_identity =
      output != nullptr && output != INVALID_HANDLE_VALUE && GetFileType(output) == FILE_TYPE_DISK
          ? identity_of(output)
          : Identity{};
  return banner_to_error(path_ != nullptr && std::strcmp(path_, "-") == 0,
                         look_ != nullptr ? look_->facts.identity : Identity{}, output_identity);
}

void run_end(Place& place) {
  AcquireSRWLockExclusive(&held);
  made[0] = L'\0';  // the run's file is the destination now
  ReleaseSRWLockExclusive(&held);
  if (place.handled) SetConsoleCtrlHandler(remove_held, FALSE);
  place.handled = false;
}

void write_signals_ignore() {}

void stream_binary(std::FILE* stream) {
  const int descriptor = _fileno(stream);
  if (descriptor >= 0) _setmode(descriptor, _O_BINARY);
}

}  // namespace pixquill::files
