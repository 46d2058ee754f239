// The facts and the acts on Windows, for the same loop and decision: the
// wide calls on the name converted once from the code page the C library's
// fopen reads it in (UTF-8 under the manifest). Paths live in fixed buffers
// (std::wstring's errors throw, which would link the C++ runtime's
// exception support into the static program).
#define _CRT_RAND_S
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "files/internal.h"

namespace pixquill::files {

constexpr int kPathUnits = 32768;  // the longest path Windows takes

// Where a write lands: the file the name reaches (links followed), that
// file's directory.
struct Place {
  wchar_t target[kPathUnits];
  wchar_t directory[kPathUnits];
  bool handled = false;  // remove_held is one of the console's handlers
};

namespace {

// What the console control handler removes, on a thread of its own: the
// hidden file while it exists, the file the run made while its name holds
// it. Changed only under `held`, which the handler takes too.
SRWLOCK held = SRWLOCK_INIT;
wchar_t hidden[kPathUnits];
wchar_t made[kPathUnits];
Identity made_identity;

Identity identity_of(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(file, &info) == 0) return {};
  return {true, info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

HANDLE open_wide(const wchar_t* path, DWORD access, DWORD how, DWORD flags = 0) {
  return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     how, flags | FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Whether `path` opens with `access`: the system's own access check.
bool opens(const wchar_t* path, DWORD access, DWORD flags = 0) {
  const HANDLE file = open_wide(path, access, OPEN_EXISTING, flags);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return file != INVALID_HANDLE_VALUE;
}

// The last error as the errno refusal() reads. ReplaceFileW: an old file
// that cannot go is busy; one gone (it moved it away) means look again.
int last_errno() {
  static constexpr struct {
    DWORD error;
    int number;
  } kErrors[] = {{ERROR_ACCESS_DENIED, EACCES},
                 {ERROR_SHARING_VIOLATION, EBUSY},
                 {ERROR_FILE_EXISTS, EEXIST},
                 {ERROR_ALREADY_EXISTS, EEXIST},
                 {ERROR_FILE_NOT_FOUND, ENOENT},
                 {ERROR_PATH_NOT_FOUND, ENOENT},
                 {ERROR_DISK_FULL, ENOSPC},
                 {ERROR_HANDLE_DISK_FULL, ENOSPC},
                 {ERROR_NOT_SAME_DEVICE, EXDEV},
                 {ERROR_WRITE_PROTECT, EROFS},
                 {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
                 {ERROR_UNABLE_TO_REMOVE_REPLACED, EBUSY},
                 {ERROR_UNABLE_TO_MOVE_REPLACEMENT, ENOENT}};
  const DWORD error = GetLastError();
  for (const auto& known : kErrors) {
    if (known.error == error) return known.number;
  }
  return EIO;
}

// Ctrl-C, Ctrl-Break, a closed console: removes the held names (the made
// file through a handle, while it is the file made), then lets the next
// handler (in the end the default one) end the process.
BOOL WINAPI remove_held(DWORD) {
  AcquireSRWLockExclusive(&held);
  if (hidden[0] != L'\0') DeleteFileW(hidden);
  const HANDLE file = made[0] == L'\0'
                          ? INVALID_HANDLE_VALUE
                          : open_wide(made, DELETE, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
  FILE_DISPOSITION_INFO gone{TRUE};
  if (file != INVALID_HANDLE_VALUE && same_identity(identity_of(file), made_identity)) {
    SetFileInformationByHandle(file, FileDispositionInfo, &gone, sizeof gone);
  }
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  ReleaseSRWLockExclusive(&held);
  return FALSE;
}

Answer written(HANDLE file, const Content& content, bool durable) {
  const bool binary = std::strchr(content.mode, 'b') != nullptr;
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file),
                                 _O_WRONLY | (binary ? _O_BINARY : _O_TEXT));
  if (fd < 0) CloseHandle(file);
  std::FILE* stream = fd < 0 ? nullptr : _fdopen(fd, content.mode);
  if (fd >= 0 && stream == nullptr) _close(fd);
  return files::written(stream, content, durable);
}

void hold(Place& place) {
  if (!place.handled) place.handled = SetConsoleCtrlHandler(remove_held, TRUE) != 0;
  AcquireSRWLockExclusive(&held);
}

// A new hidden file beside the target, "." + at most 200 units of its name
// (no surrogate pair split) + "." + six letters from the system's
// generator (rand_s), made exclusively and held.
HANDLE create_hidden(Place& place) {
  static constexpr wchar_t kAlphabet[] =
      L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const wchar_t* name = place.target + std::wcslen(place.directory);
  if (std::wcscmp(place.directory, L".\\") == 0) name = place.target;
  int kept = static_cast<int>(std::wcslen(name));
  if (kept > 200) kept = name[200] >= 0xDC00 && name[200] <= 0xDFFF ? 199 : 200;
  HANDLE file = INVALID_HANDLE_VALUE;
  hold(place);
  SetLastError(ERROR_FILE_EXISTS);
  for (int attempt = 0; attempt < 100 && GetLastError() == ERROR_FILE_EXISTS; ++attempt) {
    unsigned int value[2] = {};
    wchar_t letters[7] = {};
    for (unsigned int& part : value) {
      if (rand_s(&part) != 0) part = GetTickCount() ^ (GetCurrentProcessId() * 2654435761U);
    }
    for (int i = 0; i < 6; ++i) letters[i] = kAlphabet[(value[i / 3] >> (10 * (i % 3))) % 62];
    if (std::swprintf(hidden, kPathUnits, L"%.*ls.%.*ls.%ls", static_cast<int>(name - place.target),
                      place.target, kept, name, letters) < 0) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      break;
    }
    file = open_wide(hidden, GENERIC_WRITE, CREATE_NEW);
  }
  const DWORD error = GetLastError();
  if (file == INVALID_HANDLE_VALUE) hidden[0] = L'\0';
  ReleaseSRWLockExclusive(&held);
  SetLastError(error);
  return file;
}

}  // namespace

Place* place_new() { return heap_new<Place>(); }
void place_delete(Place* place) { heap_delete(place); }

// No unnamed files; ReplaceFileW keeps owner, ACL, attributes and streams.
Facts gather(const char* path, Place& place) {
  Facts facts;
  facts.unnamed_refused = true;
  facts.owner_kept = true;
  // A name the code page cannot convert is opened as the C library opens it (rule 5).
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, place.target, kPathUnits) == 0) {
    facts.kind = Kind::other;
    return facts;
  }
  const HANDLE file = open_wide(place.target, 0, OPEN_EXISTING);
  BY_HANDLE_FILE_INFORMATION info{};
  facts.kind = file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND
                   ? Kind::missing
                   : Kind::other;
  if (file != INVALID_HANDLE_VALUE && GetFileType(file) == FILE_TYPE_DISK &&
      GetFileInformationByHandle(file, &info) != 0 &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    facts.kind = Kind::regular;
    facts.identity = identity_of(file);
    const DWORD length = GetFinalPathNameByHandleW(file, place.directory, kPathUnits,
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length > 0 && length < kPathUnits) std::wcscpy(place.target, place.directory);
    facts.file_writable = opens(place.target, GENERIC_WRITE);
  }
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  std::wcscpy(place.directory, place.target);
  wchar_t* end = place.directory + std::wcslen(place.directory);
  while (end > place.directory && end[-1] != L'\\' && end[-1] != L'/') --end;
  std::wcscpy(end, end == place.directory ? L".\\" : L"");
  facts.directory_writable = opens(place.directory, FILE_ADD_FILE, FILE_FLAG_BACKUP_SEMANTICS);
  return facts;
}

// A name the wide calls cannot reach (a device, no conversion) as the C
// library opens it; otherwise a file looked at must be that file, and is
// emptied only then; a new one is made exclusively, the run's, held for the
// console handler from the moment it exists.
Answer act_in_place(const Decision& decision, const char* path, Place& place, Facts& facts,
                    const Content& content) {
  const Open how = decision.open;
  if (how == Open::emptied) {
    std::FILE* stream = std::fopen(path, content.mode);
    return stream == nullptr ? Answer{Act::open, errno} : files::written(stream, content, false);
  }
  hold(place);
  const HANDLE file =
      open_wide(place.target, GENERIC_WRITE, how == Open::exclusive ? CREATE_NEW : OPEN_ALWAYS);
  const int error = last_errno();
  if (how == Open::exclusive && file != INVALID_HANDLE_VALUE) {
    facts.made = made_identity = identity_of(file);
    std::wcscpy(made, place.target);
  }
  ReleaseSRWLockExclusive(&held);
  const Answer answer = file == INVALID_HANDLE_VALUE        ? Answer{Act::open, error}
                        : decision.action == Action::create ? Answer{Act::made, 0}
                        : how == Open::checked && !same_identity(identity_of(file), facts.identity)
                            ? Answer{Act::identity, kAnother}
                        : SetEndOfFile(file) == 0 ? Answer{Act::write, last_errno()}
                                                  : Answer{};
  const bool stop = answer.error != 0 || answer.act == Act::made;
  if (stop && file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return stop ? answer : written(file, content, false);
}

// A new hidden file, written and on the disk, then put over the old file
// with ReplaceFileW (a new name is made first: rule 6).
Answer act_replace(const Decision&, const char*, Place& place, Facts&, const Content& content) {
  const HANDLE file = create_hidden(place);
  if (file == INVALID_HANDLE_VALUE) return {Act::create, last_errno()};
  Answer answer = written(file, content, true);
  if (answer.error == 0 && ReplaceFileW(place.target, hidden, nullptr,
                                        REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) == 0) {
    answer = {Act::rename, last_errno()};
  }
  AcquireSRWLockExclusive(&held);
  if (answer.error != 0) DeleteFileW(hidden);
  hidden[0] = L'\0';
  ReleaseSRWLockExclusive(&held);
  return answer;
}

// What a replacement needs of the old file: that it may go.
Answer act_probe(const Decision&, const char*, Place& place, Facts&, const Content&) {
  return {Act::probe, opens(place.target, DELETE) ? 0 : last_errno()};
}

void run_end(Place& place, bool failed) {
  if (failed) remove_held(0);
  AcquireSRWLockExclusive(&held);
  made[0] = L'\0';  // the run's file is the destination now
  ReleaseSRWLockExclusive(&held);
  if (place.handled) SetConsoleCtrlHandler(remove_held, FALSE);
  place.handled = false;
}

Identity output_identity() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  return output != nullptr && output != INVALID_HANDLE_VALUE &&
                 GetFileType(output) == FILE_TYPE_DISK
             ? identity_of(output)
             : Identity{};
}

void write_signals_ignore() {}

void stream_binary(std::FILE* stream) {
  const int descriptor = _fileno(stream);
  if (descriptor >= 0) _setmode(descriptor, _O_BINARY);
}

// The page is opened as the C library opens it, unless it is the file the
// run is about to read (the same volume and file index).
std::FILE* open_own_regular_file(const char* name, const char* spared) {
  Identity identities[2];
  const char* paths[2] = {name, spared};
  for (int i = 0; i < 2 && spared != nullptr; ++i) {
    const HANDLE file =
        CreateFileA(paths[i], 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) identities[i] = identity_of(file);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  return same_identity(identities[0], identities[1]) ? nullptr : std::fopen(name, "w");
}

}  // namespace pixquill::files
