#include "tool/platform.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

// windows.h names its own ReplaceFile, as a macro.
#undef ReplaceFile

#include <cerrno>
#include <cstring>
#include <limits>
#include <random>

// Paths reach this file as UTF-8 (see main_windows.cpp) and are opened
// through the wide-character calls, so that names in any language work.

namespace {

constexpr std::int64_t MAX_STREAM_BYTES = std::numeric_limits<std::int32_t>::max();
constexpr int NAME_ATTEMPTS = 100;
constexpr UINT SHIFT_JIS_CODE_PAGE = 932;

std::wstring Wide(const char* utf8) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (size <= 0) return std::wstring();
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), size);
  out.resize(static_cast<std::size_t>(size - 1));
  return out;
}

// The errno value that says the same as a Windows error, so that messages
// read as they do on other systems.
int ErrnoFrom(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    default:
      return EIO;
  }
}

int LastError() { return ErrnoFrom(GetLastError()); }

// The temporary file in flight, for the console event handler; empty when
// none.
CRITICAL_SECTION inFlightLock;
wchar_t inFlight[64];

void SetInFlight(const std::wstring& path) {
  EnterCriticalSection(&inFlightLock);
  wcsncpy(inFlight, path.c_str(), sizeof(inFlight) / sizeof(inFlight[0]) - 1);
  LeaveCriticalSection(&inFlightLock);
}

void ClearInFlight() {
  EnterCriticalSection(&inFlightLock);
  inFlight[0] = L'\0';
  LeaveCriticalSection(&inFlightLock);
}

// Runs on a thread of its own on Ctrl-C, Ctrl-Break or a closing console;
// the temporary was opened to allow this, and goes when its handle does.
BOOL WINAPI RemoveInFlight(DWORD) {
  EnterCriticalSection(&inFlightLock);
  if (inFlight[0] != L'\0') DeleteFileW(inFlight);
  LeaveCriticalSection(&inFlightLock);
  return FALSE;  // the default handler ends the process
}

bool IsConsole(std::FILE* stream) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

std::wstring FromShiftJis(const char* bytes, int size) {
  const int length = MultiByteToWideChar(SHIFT_JIS_CODE_PAGE, 0, bytes, size, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(SHIFT_JIS_CODE_PAGE, 0, bytes, size, out.data(), length);
  return out;
}

bool IsPrintableAscii(std::uint8_t byte) { return byte >= 0x20 && byte < 0x7F; }

void AppendEscaped(std::string& out, std::uint8_t byte) {
  char escaped[5];
  std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
  out += escaped;
}

bool IsLeadByte(std::uint8_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

// One Shift_JIS character at bytes[i] (one or two bytes) as UTF-16; empty
// when the bytes there start no character.
std::wstring ShiftJisCharacter(const std::uint8_t* bytes, std::size_t size, std::size_t i, std::size_t* length) {
  *length = IsLeadByte(bytes[i]) && i + 1 < size ? 2 : 1;
  wchar_t wide[4];
  const int got = MultiByteToWideChar(SHIFT_JIS_CODE_PAGE, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(bytes + i),
                                      static_cast<int>(*length), wide, 4);
  return got > 0 ? std::wstring(wide, static_cast<std::size_t>(got)) : std::wstring();
}

std::FILE* StreamFromHandle(HANDLE handle) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* stream = _fdopen(fd, "rb");
  if (stream == nullptr) _close(fd);
  return stream;
}

std::wstring RandomSuffix() {
  static std::random_device noise;
  static const wchar_t ALPHABET[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::wstring suffix;
  for (int i = 0; i < 8; ++i) suffix += ALPHABET[noise() % (sizeof(ALPHABET) / sizeof(ALPHABET[0]) - 1)];
  return suffix;
}

// Reads the rest of the pipe into a temporary file that removes itself when
// closed, however the run ends, and returns a stream on it.
std::FILE* Spool(HANDLE pipe, std::string& reason) {
  wchar_t folder[MAX_PATH + 1];
  const DWORD folderLength = GetTempPathW(MAX_PATH + 1, folder);
  HANDLE copy = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < NAME_ATTEMPTS && copy == INVALID_HANDLE_VALUE && folderLength > 0; ++attempt) {
    const std::wstring path = std::wstring(folder) + L"d88extract-" + RandomSuffix() + L".tmp";
    copy = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                       CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (copy == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (copy == INVALID_HANDLE_VALUE) {
    reason = std::string("cannot keep a copy of the stream: ") + std::strerror(LastError());
    return nullptr;
  }
  static char chunk[64 * 1024];
  std::int64_t total = 0;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(pipe, chunk, sizeof(chunk), &got, nullptr)) {
      // The writer closing its end is the end of the stream.
      if (GetLastError() != ERROR_BROKEN_PIPE) reason = std::strerror(LastError());
      break;
    }
    if (got == 0) break;
    total += got;
    if (total > MAX_STREAM_BYTES) {
      reason = "stream longer than 2147483647 bytes; not read";
      break;
    }
    DWORD wrote = 0;
    if (!WriteFile(copy, chunk, got, &wrote, nullptr) || wrote != got) {
      reason = std::string("cannot keep a copy of the stream: ") + std::strerror(LastError());
      break;
    }
  }
  if (!reason.empty()) {
    CloseHandle(copy);
    return nullptr;
  }
  std::FILE* stream = StreamFromHandle(copy);
  if (stream == nullptr) reason = std::strerror(EIO);
  return stream;
}

bool IsDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int WriteAll(HANDLE file, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD wrote = 0;
    if (!WriteFile(file, bytes, piece, &wrote, nullptr)) return LastError();
    if (wrote == 0) return EIO;
    bytes += wrote;
    size -= wrote;
  }
  return 0;
}

}  // namespace

void StartPlatform() {
  // A closed standard stream would hand its descriptor to the next file
  // opened; hold each one with NUL.
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) == -1) {
      const int held = _open("NUL", _O_RDONLY);
      if (held >= 0 && held != fd) _close(held);
    }
  }
  static bool installed = false;
  if (installed) return;
  installed = true;
  InitializeCriticalSection(&inFlightLock);
  SetConsoleCtrlHandler(RemoveInFlight, TRUE);
}

OpenedImage OpenImageFile(const char* path) {
  OpenedImage opened;
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (std::strcmp(path, "-") == 0) {
    // A handle of our own, so that closing the image leaves standard input be.
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), input, GetCurrentProcess(), &handle, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      opened.reason = std::strerror(EBADF);
      return opened;
    }
  } else {
    const std::wstring wide = Wide(path);
    if (IsDirectory(wide)) {
      opened.reason = std::strerror(EISDIR);
      return opened;
    }
    handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      opened.reason = std::strerror(LastError());
      return opened;
    }
  }
  const DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_CHAR) {
    opened.reason = "not a disk image file (character device)";
    CloseHandle(handle);
    return opened;
  }
  if (type == FILE_TYPE_PIPE) {
    opened.stream = Spool(handle, opened.reason);
    CloseHandle(handle);
    return opened;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info)) {
    opened.identity.known = true;
    opened.identity.volume = info.dwVolumeSerialNumber;
    opened.identity.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }
  opened.stream = StreamFromHandle(handle);
  if (opened.stream == nullptr) opened.reason = std::strerror(EIO);
  return opened;
}

bool IsSameFile(const char* name, const FileIdentity& identity) {
  if (!identity.known) return false;
  // The entry itself, not what a link there points at.
  const HANDLE handle =
      CreateFileW(Wide(name).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool same = GetFileInformationByHandle(handle, &info) && info.dwVolumeSerialNumber == identity.volume &&
                    ((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow) == identity.file;
  CloseHandle(handle);
  return same;
}

int ReplaceFile(const char* name, const void* data, std::size_t size) {
  const std::wstring target = Wide(name);
  // A rename onto a folder fails with no word of why; say it as elsewhere.
  // A read-only file is kept, as Windows keeps it from being replaced (the
  // check makes that so on every file system that carries the attribute).
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;
  std::wstring temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < NAME_ATTEMPTS && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = L"." + target + L"." + RandomSuffix();
    // CREATE_NEW fails rather than reuse anything already at the name; the
    // console event handler may delete the file while it is open.
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return LastError();
    if (file != INVALID_HANDLE_VALUE) SetInFlight(temporary);
  }
  if (file == INVALID_HANDLE_VALUE) return EEXIST;
  int error = WriteAll(file, data, size);
  if (!CloseHandle(file) && error == 0) error = LastError();
  // A rename on Windows will not replace an existing file; MoveFileExW will.
  if (error == 0 && !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    error = LastError();
  }
  if (error != 0) DeleteFileW(temporary.c_str());
  ClearInFlight();
  return error;
}

int ChangeDirectory(const char* dir) { return SetCurrentDirectoryW(Wide(dir).c_str()) ? 0 : LastError(); }

void WriteShiftJisLine(std::FILE* stream, const char* line) {
  if (IsConsole(stream)) {
    // The console shows text, whatever its code page: hand it UTF-16.
    std::fflush(stream);
    const std::wstring text = FromShiftJis(line, static_cast<int>(std::strlen(line)));
    DWORD wrote = 0;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (WriteConsoleW(handle, text.c_str(), static_cast<DWORD>(text.size()), &wrote, nullptr)) return;
  }
  std::fputs(line, stream);
}

// On a console set to UTF-8 the name is given in UTF-8; on one set to
// Shift_JIS, the characters stand as they are; anywhere else, printable
// ASCII and escapes.
std::string DiskNameText(const std::uint8_t* bytes, std::size_t size) {
  const UINT codePage = IsConsole(stdout) ? GetConsoleOutputCP() : 0;
  std::string out;
  for (std::size_t i = 0; i < size;) {
    if (bytes[i] < 0x80) {
      if (IsPrintableAscii(bytes[i])) {
        out += static_cast<char>(bytes[i]);
      } else {
        AppendEscaped(out, bytes[i]);
      }
      ++i;
      continue;
    }
    std::size_t length = 1;
    const std::wstring character =
        codePage == CP_UTF8 || codePage == SHIFT_JIS_CODE_PAGE ? ShiftJisCharacter(bytes, size, i, &length)
                                                               : std::wstring();
    if (character.empty()) {
      AppendEscaped(out, bytes[i]);
      ++i;
    } else if (codePage == SHIFT_JIS_CODE_PAGE) {
      out.append(reinterpret_cast<const char*>(bytes + i), length);
      i += length;
    } else {
      char utf8[16];
      const int got = WideCharToMultiByte(CP_UTF8, 0, character.c_str(), static_cast<int>(character.size()), utf8,
                                          sizeof(utf8), nullptr, nullptr);
      out.append(utf8, got > 0 ? static_cast<std::size_t>(got) : 0);
      i += length;
    }
  }
  return out;
}
