// The system layer on Windows: ReadFile at 64-bit offsets on the image,
// temporaries marked for deletion from the moment they exist until the
// instant they are renamed over the output, consoles written in UTF-16, and
// code pages for text.
//
// Paths reach this file as UTF-8 (see main_windows.cpp) and are opened
// through the wide-character calls, so that names in any language work;
// those longer than MAX_PATH get the \\?\ prefix.

// rand_s, the system's own unpredictable numbers, is declared only on request.
#define _CRT_RAND_S
#include <stdlib.h>

#include <windows.h>
#include <winioctl.h>
#include <fcntl.h>
#include <io.h>

// windows.h names its own ReplaceFile, as a macro; Env has a member of that
// name.
#undef ReplaceFile

#include <cerrno>
#include <cstring>
#include <limits>

#include "system/env.h"
#include "system/libarchive.h"

namespace {

constexpr int NAME_ATTEMPTS = 100;
constexpr UINT SHIFT_JIS_CODE_PAGE = 932;
constexpr UINT EUC_JP_CODE_PAGE = 20932;
// How long a rename is retried while another program (a virus scanner, an
// indexer) holds the output or the temporary open for a moment.
constexpr ULONGLONG RENAME_PATIENCE_MS = 1000;
constexpr DWORD RENAME_PAUSE_MS = 20;

// Codes from here up stand for a Windows error that no errno value says;
// Describe gives the system's own words for them.
constexpr int SYSTEM_ERROR_BASE = 0x20000000;

std::wstring Wide(const char* utf8) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (size <= 0) return std::wstring();
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), size);
  out.resize(static_cast<std::size_t>(size - 1));
  return out;
}

std::string Narrow(const wchar_t* text, int length) {
  if (length <= 0) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

// The errno value that says the same as a Windows error, so that messages
// read as they do on other systems; 0 when none does.
int MappedErrno(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NETWORK_ACCESS_DENIED:
      return EACCES;
    case ERROR_PRIVILEGE_NOT_HELD:
      return EPERM;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return ENAMETOOLONG;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_UNIT:
      return ENXIO;
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_SEEK:
    case ERROR_IO_DEVICE:
      return EIO;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
      return EINVAL;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    default:
      return 0;
  }
}

// The system's own message for a Windows error, in UTF-8, without the line
// end it comes with.
std::string SystemMessage(DWORD error) {
  wchar_t text[512];
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                      text, sizeof(text) / sizeof(text[0]), nullptr);
  std::string message = length > 0 ? Narrow(text, static_cast<int>(length)) : std::string();
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' ')) {
    message.pop_back();
  }
  if (message.empty()) message = "Windows error " + std::to_string(error);
  return message;
}

// A Windows error as the code the Env returns.
int CodeFor(DWORD error) {
  const int mapped = MappedErrno(error);
  if (mapped != 0) return mapped;
  return SYSTEM_ERROR_BASE + static_cast<int>(error & 0xFFFF);
}

int LastCode() { return CodeFor(GetLastError()); }

std::string DescribeCode(int code) {
  if (code >= SYSTEM_ERROR_BASE) return SystemMessage(static_cast<DWORD>(code - SYSTEM_ERROR_BASE));
  return std::strerror(code);
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.compare(0, wcslen(prefix), prefix) == 0; }

bool IsRelative(const std::wstring& path) {
  if (path.empty()) return true;
  if (path[0] == L'\\' || path[0] == L'/') return false;
  return !(path.size() >= 2 && path[1] == L':');
}

// `path` as the file calls take it: unchanged when its full form fits in
// MAX_PATH, else that full form with the \\?\ (or \\?\UNC\) prefix, which
// lifts the limit whether or not the system was told to lift it for every
// program.
std::wstring SystemPath(const std::wstring& path) {
  if (StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\")) return path;
  const DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (need == 0) return path;
  std::wstring full(need, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), need, full.data(), nullptr);
  if (length == 0 || length >= need) return path;
  full.resize(length);
  if (full.size() < MAX_PATH) return path;
  if (StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\")) return full;
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

HANDLE HandleOf(std::FILE* stream) {
  const int fd = _fileno(stream);
  return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

// Held by the main thread while a temporary comes into being and is marked
// for deletion, and while the mark is taken off for its rename; the console
// event handler takes it and never gives it back, so that an interrupt ends
// the run only between those steps, when the disk holds nothing to clean.
CRITICAL_SECTION interruptLock;

BOOL WINAPI WaitForSteps(DWORD) {
  EnterCriticalSection(&interruptLock);
  return FALSE;  // the default handler ends the process
}

class InterruptsHeld {
 public:
  InterruptsHeld() { EnterCriticalSection(&interruptLock); }
  ~InterruptsHeld() { LeaveCriticalSection(&interruptLock); }
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;
};

// Sets or clears the deletion of the file when its last handle closes,
// which the system does however the process ends.
bool MarkForDeletion(HANDLE file, bool deleted) {
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = deleted ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof(disposition)) != 0;
}

// Renames the open file to `name` in its own directory, over whatever file
// stands there (`replace`), or failing when one does.
bool RenameInPlace(HANDLE file, const std::wstring& name, bool replace) {
  // FileName is a plain name: the rename stays in the directory, however
  // long its path.
  struct {
    FILE_RENAME_INFO info;
    wchar_t rest[64];
  } rename;
  if (name.size() >= sizeof(rename.rest) / sizeof(rename.rest[0])) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  std::memset(&rename, 0, sizeof(rename));
  rename.info.ReplaceIfExists = replace ? TRUE : FALSE;
  rename.info.RootDirectory = nullptr;
  rename.info.FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::memcpy(rename.info.FileName, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
  return SetFileInformationByHandle(file, FileRenameInfo, &rename, sizeof(rename)) != 0;
}

// What another program holding a file for a moment makes a rename fail with.
bool IsTransient(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

int WriteAll(HANDLE file, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD wrote = 0;
    if (!WriteFile(file, bytes, piece, &wrote, nullptr)) return LastCode();
    if (wrote == 0) return EIO;
    bytes += wrote;
    size -= wrote;
  }
  return 0;
}

// The image, or its spooled copy, read at offsets from `base` on.
class HandleSource : public Source {
 public:
  HandleSource(HANDLE handle, std::int64_t base, std::int64_t size) : handle_(handle), base_(base), size_(size) {}
  ~HandleSource() override { CloseHandle(handle_); }
  HandleSource(const HandleSource&) = delete;
  HandleSource& operator=(const HandleSource&) = delete;

  std::int32_t Read(std::int64_t offset, void* out, std::int32_t size) override {
    if (error_ != 0) return -1;
    auto* bytes = static_cast<std::uint8_t*>(out);
    std::int32_t done = 0;
    while (done < size) {
      const std::int64_t position = base_ + offset + done;
      OVERLAPPED at;
      std::memset(&at, 0, sizeof(at));
      at.Offset = static_cast<DWORD>(position & 0xFFFFFFFF);
      at.OffsetHigh = static_cast<DWORD>(position >> 32);
      DWORD got = 0;
      if (!ReadFile(handle_, bytes + done, static_cast<DWORD>(size - done), &got, &at)) {
        const DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF) break;
        error_ = CodeFor(error);
        return -1;
      }
      if (got == 0) break;
      done += static_cast<std::int32_t>(got);
    }
    return done;
  }
  std::int64_t Size() override { return size_; }
  int Error() const override { return error_; }

 private:
  HANDLE handle_;
  std::int64_t base_;
  std::int64_t size_;
  int error_ = 0;
};

// A pipe, read once from start to end.
class PipeStream : public Stream {
 public:
  explicit PipeStream(HANDLE handle) : handle_(handle) {}
  ~PipeStream() override { CloseHandle(handle_); }
  PipeStream(const PipeStream&) = delete;
  PipeStream& operator=(const PipeStream&) = delete;

  std::int64_t ReadSome(void* out, std::size_t size) override {
    DWORD got = 0;
    if (ReadFile(handle_, out, static_cast<DWORD>(size), &got, nullptr)) return got;
    // The writer closing its end is the end of the stream.
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
    error_ = LastCode();
    return -1;
  }
  int Error() const override { return error_; }

 private:
  HANDLE handle_;
  int error_ = 0;
};

// A delete-on-close temporary file, written once and then read. A sparse
// file keeps runs of zeros as holes; others fill them in, which is no gain.
class HandleSpool : public SpoolFile {
 public:
  explicit HandleSpool(HANDLE handle) : handle_(handle), reader_(handle, 0, -1) {
    DWORD ignored = 0;
    sparse_ = DeviceIoControl(handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr) != 0;
  }

  int Append(const void* data, std::size_t size) override {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    bool zeros = sparse_ && size >= 4096;
    for (std::size_t i = 0; zeros && i < size; ++i) zeros = bytes[i] == 0;
    LARGE_INTEGER end;
    end.QuadPart = size_ + static_cast<std::int64_t>(size);
    if (zeros) {
      if (!SetFilePointerEx(handle_, end, nullptr, FILE_BEGIN) || !SetEndOfFile(handle_)) return CodeFor(GetLastError());
    } else {
      OVERLAPPED at;
      std::memset(&at, 0, sizeof(at));
      at.Offset = static_cast<DWORD>(size_ & 0xFFFFFFFF);
      at.OffsetHigh = static_cast<DWORD>(size_ >> 32);
      DWORD wrote = 0;
      if (!WriteFile(handle_, bytes, static_cast<DWORD>(size), &wrote, &at)) return CodeFor(GetLastError());
      if (wrote != size) return ENOSPC;
    }
    size_ += static_cast<std::int64_t>(size);
    return 0;
  }

  // The reader owns the handle and closes it.
  std::int32_t Read(std::int64_t offset, void* out, std::int32_t size) override {
    return reader_.Read(offset, out, size);
  }
  std::int64_t Size() override { return size_; }
  int Error() const override { return reader_.Error(); }

 private:
  HANDLE handle_;
  HandleSource reader_;
  bool sparse_ = false;
  std::int64_t size_ = 0;
};

// The length of what is open at `handle` from `base` on; -1 when it cannot
// be told. A disk or partition opened as \\.\X: has no file size, but a
// length.
std::int64_t LengthFrom(HANDLE handle, std::int64_t base) {
  std::int64_t end = -1;
  LARGE_INTEGER size;
  GET_LENGTH_INFORMATION length;
  DWORD got = 0;
  if (GetFileSizeEx(handle, &size)) {
    end = size.QuadPart;
  } else if (DeviceIoControl(handle, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof(length), &got,
                             nullptr)) {
    end = length.Length.QuadPart;
  }
  if (end < 0) return -1;
  return end > base ? end - base : 0;
}

// `size` bytes of text in `codePage` as UTF-16 (not empty); false when they
// are no text of it.
bool ToWide(UINT codePage, const std::uint8_t* bytes, std::size_t size, std::wstring* wide) {
  if (size == 0 || size > static_cast<std::size_t>(std::numeric_limits<int>::max() / 4)) return false;
  const char* in = reinterpret_cast<const char*>(bytes);
  const int inSize = static_cast<int>(size);
  const int wideSize = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in, inSize, nullptr, 0);
  if (wideSize <= 0) return false;
  wide->assign(static_cast<std::size_t>(wideSize), L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in, inSize, wide->data(), wideSize);
  return true;
}

// UTF-8 into code page 932; a character it lacks fails the whole.
class ShiftJisFromUtf8 : public TextConverter {
 public:
  bool Convert(const std::uint8_t* bytes, std::size_t size, std::string* out) override {
    if (size == 0) return true;
    std::wstring wide;
    if (!ToWide(CP_UTF8, bytes, size, &wide)) return false;
    const int wideSize = static_cast<int>(wide.size());
    BOOL lacking = FALSE;
    const int length =
        WideCharToMultiByte(SHIFT_JIS_CODE_PAGE, WC_NO_BEST_FIT_CHARS, wide.data(), wideSize, nullptr, 0, nullptr, &lacking);
    if (length <= 0 || lacking) return false;
    std::string converted(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(SHIFT_JIS_CODE_PAGE, WC_NO_BEST_FIT_CHARS, wide.data(), wideSize, converted.data(), length,
                        nullptr, &lacking);
    if (lacking) return false;
    out->append(converted);
    return true;
  }
};

class CodePageConverter : public TextConverter {
 public:
  // `form`: 0 for the code page itself, 'L' or 'B' for UTF-16 in that
  // byte order, which no code page call writes, 'J' for ISO-2022-JP made from
  // EUC-JP by hand: the code pages for it (50220-50222) are not on every
  // system that runs Windows programs, and each treats half-width katakana
  // its own way.
  CodePageConverter(UINT codePage, char form) : codePage_(codePage), form_(form) {}

  bool Convert(const std::uint8_t* bytes, std::size_t size, std::string* out) override {
    if (size == 0) return true;
    std::wstring wide;
    if (!ToWide(SHIFT_JIS_CODE_PAGE, bytes, size, &wide)) return false;
    const int wideSize = static_cast<int>(wide.size());
    if (form_ == 'L' || form_ == 'B') {
      for (wchar_t unit : wide) {
        const auto high = static_cast<char>((unit >> 8) & 0xFF);
        const auto low = static_cast<char>(unit & 0xFF);
        out->push_back(form_ == 'L' ? low : high);
        out->push_back(form_ == 'L' ? high : low);
      }
      return true;
    }
    const DWORD flags = codePage_ == CP_UTF8 ? WC_ERR_INVALID_CHARS : 0;
    const int converted = WideCharToMultiByte(codePage_, flags, wide.c_str(), wideSize, nullptr, 0, nullptr, nullptr);
    if (converted <= 0) return false;
    std::string text(static_cast<std::size_t>(converted), '\0');
    WideCharToMultiByte(codePage_, flags, wide.c_str(), wideSize, text.data(), converted, nullptr, nullptr);
    // Not every code page can say which characters it replaced, nor takes
    // the flag that forbids close matches: what does not read back as the
    // same characters did not convert.
    if (form_ == 'J') {
      // Half-width katakana (0x8E) and JIS X 0212 (0x8F) have no place in
      // ISO-2022-JP.
      for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        if (byte == 0x8E || byte == 0x8F) return false;
        if (byte >= 0x80 && (++i >= text.size() || static_cast<std::uint8_t>(text[i]) < 0xA1)) return false;
      }
    }
    if (codePage_ != CP_UTF8) {
      const int back = MultiByteToWideChar(codePage_, 0, text.data(), converted, nullptr, 0);
      std::wstring again(back > 0 ? static_cast<std::size_t>(back) : 0, L'\0');
      if (back <= 0 || MultiByteToWideChar(codePage_, 0, text.data(), converted, again.data(), back) != back ||
          again != wide) {
        return false;
      }
    }
    out->append(form_ == 'J' ? IsoFromEuc(text) : text);
    return true;
  }

 private:
  // ISO-2022-JP from EUC-JP bytes that hold only ASCII and JIS X 0208
  // (which the caller has made sure of): the same characters, shifted in
  // and out by escape sequences, ending in ASCII.
  static std::string IsoFromEuc(const std::string& euc) {
    std::string iso;
    bool shifted = false;
    for (std::size_t i = 0; i < euc.size(); ++i) {
      const auto byte = static_cast<std::uint8_t>(euc[i]);
      if ((byte >= 0x80) != shifted) {
        iso += shifted ? "\x1B(B" : "\x1B$B";
        shifted = !shifted;
      }
      if (byte < 0x80) {
        iso += static_cast<char>(byte);
      } else {
        iso += static_cast<char>(byte & 0x7F);
        iso += static_cast<char>(static_cast<std::uint8_t>(euc[++i]) & 0x7F);
      }
    }
    if (shifted) iso += "\x1B(B";
    return iso;
  }

  UINT codePage_;
  char form_;
};

// The code page a character set name stands for; 0 when none is known.
// `form` is set for the character sets CodePageConverter makes by hand.
UINT CodePageNamed(const char* charset, char* form) {
  std::string key;
  for (const char* c = charset; *c != '\0'; ++c) {
    if (*c == '-' || *c == '_' || *c == ' ') continue;
    key += static_cast<char>(*c >= 'a' && *c <= 'z' ? *c - 'a' + 'A' : *c);
  }
  *form = 0;
  if (key == "UTF16LE") *form = 'L';
  if (key == "UTF16BE") *form = 'B';
  if (*form != 0) return 1200;
  if (key == "ISO2022JP") {
    *form = 'J';
    return EUC_JP_CODE_PAGE;
  }
  static const struct {
    const char* name;
    UINT codePage;
  } NAMED[] = {
      {"UTF8", CP_UTF8},       {"SHIFTJIS", 932}, {"SJIS", 932},       {"MS932", 932},     {"WINDOWS31J", 932},
      {"MSKANJI", 932},        {"EUCJP", EUC_JP_CODE_PAGE}, {"ASCII", 20127},  {"USASCII", 20127},
      {"LATIN1", 28591},       {"EUCKR", 51949},  {"GBK", 936},        {"GB2312", 936},    {"BIG5", 950},
      {"KOI8R", 20866},        {"KOI8U", 21866},
  };
  for (const auto& named : NAMED) {
    if (key == named.name) return named.codePage;
  }
  // CPnnn, WINDOWSnnn, IBMnnn and ISO8859n name their code page by number.
  const char* digits = nullptr;
  UINT offset = 0;
  if (key.compare(0, 2, "CP") == 0) digits = key.c_str() + 2;
  if (key.compare(0, 7, "WINDOWS") == 0) digits = key.c_str() + 7;
  if (key.compare(0, 3, "IBM") == 0) digits = key.c_str() + 3;
  if (key.compare(0, 7, "ISO8859") == 0) {
    digits = key.c_str() + 7;
    offset = 28590;
  }
  if (digits == nullptr || *digits == '\0' || std::strlen(digits) > 5) return 0;
  UINT number = 0;
  for (const char* d = digits; *d != '\0'; ++d) {
    if (*d < '0' || *d > '9') return 0;
    number = number * 10 + static_cast<UINT>(*d - '0');
  }
  if (offset != 0 && (number == 0 || number > 16)) return 0;
  return offset + number;
}

class WindowsEnv : public Env {
 public:
  explicit WindowsEnv(EnvHooks* hooks) : hooks_(hooks) {}

  void Start() override {
    // A closed standard stream would hand its descriptor to the next file
    // opened; hold each one with NUL. Standard input is marked, so that "-"
    // says it was closed rather than read NUL.
    for (int fd = 0; fd <= 2; ++fd) {
      if (_get_osfhandle(fd) == -1 || _get_osfhandle(fd) == -2) {
        const int held = _open("NUL", _O_RDONLY);
        if (held >= 0 && held != fd) _close(held);
        if (fd == 0) standardInputClosed_ = true;
      }
    }
    // A drive with no medium in it fails the call with ERROR_NOT_READY
    // rather than putting up a dialog box.
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    static bool installed = false;
    if (installed) return;
    installed = true;
    InitializeCriticalSection(&interruptLock);
    SetConsoleCtrlHandler(WaitForSteps, TRUE);
  }

  OpenedImage OpenImage(const char* path) override {
    OpenedImage opened;
    const bool standardInput = std::strcmp(path, "-") == 0;
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (standardInput) {
      // A handle of our own, so that closing the image leaves standard input be.
      const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
      if (standardInputClosed_ || input == nullptr || input == INVALID_HANDLE_VALUE ||
          !DuplicateHandle(GetCurrentProcess(), input, GetCurrentProcess(), &handle, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        opened.failure = Failure::Code(EBADF);
        return opened;
      }
    } else {
      // Backup semantics open a directory too, so that it is told apart
      // from a file that may not be read.
      handle = CreateFileW(SystemPath(InWorkingDirectory(Wide(path))).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (handle == INVALID_HANDLE_VALUE) {
        opened.failure = Failure::Code(LastCode());
        return opened;
      }
    }
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_CHAR) {
      opened.failure = Failure{Failure::CHARACTER_DEVICE, 0};
    } else if (type == FILE_TYPE_PIPE) {
      opened.stream = std::make_unique<PipeStream>(handle);
      return opened;
    } else {
      BY_HANDLE_FILE_INFORMATION info;
      if (GetFileInformationByHandle(handle, &info)) {
        opened.identity.known = true;
        opened.identity.volume = info.dwVolumeSerialNumber;
        opened.identity.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          opened.failure = Failure::Code(EISDIR);
          CloseHandle(handle);
          return opened;
        }
      }
      // Standard input is read from where it stands, as any reader of it would.
      std::int64_t base = 0;
      LARGE_INTEGER here;
      LARGE_INTEGER none;
      none.QuadPart = 0;
      if (standardInput && SetFilePointerEx(handle, none, &here, FILE_CURRENT) && here.QuadPart > 0) {
        base = here.QuadPart;
      }
      opened.source = std::make_unique<HandleSource>(handle, base, LengthFrom(handle, base));
      return opened;
    }
    CloseHandle(handle);
    return opened;
  }

  bool IsSameFile(const char* name, const FileIdentity& identity) override {
    if (!identity.known) return false;
    // The entry itself, not what a link there points at.
    const HANDLE handle = CreateFileW(SystemPath(InWorkingDirectory(Wide(name))).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool same = GetFileInformationByHandle(handle, &info) && info.dwVolumeSerialNumber == identity.volume &&
                      ((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow) == identity.file;
    CloseHandle(handle);
    return same;
  }

  int ReplaceFile(const char* name, const void* data, std::size_t size, bool keepExisting) override {
    const std::wstring plainName = Wide(name);
    const std::wstring target = SystemPath(InWorkingDirectory(plainName));
    // A rename onto a folder fails with no word of why; say it as elsewhere.
    // A read-only file is kept, as Windows keeps it from being replaced (the
    // check makes that so on every file system that carries the attribute).
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
    if (attributes != INVALID_FILE_ATTRIBUTES && keepExisting) return EEXIST;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;
    int error = BeforeStep(ReplaceStep::CREATE);
    if (error != 0) return error;
    const HANDLE file = CreateTemporary(plainName, &error);
    if (file == INVALID_HANDLE_VALUE) return error;
    error = BeforeStep(ReplaceStep::WRITE);
    if (error == 0) error = WriteAll(file, data, size);
    if (error == 0) error = BeforeStep(ReplaceStep::RENAME);
    if (error == 0) error = RenameOver(file, plainName, !keepExisting);
    // Unless the rename was made, the file is still marked, and goes now.
    if (!CloseHandle(file) && error == 0) error = LastCode();
    return error;
  }

  int ChangeDirectory(const char* dir) override {
    if (dir[0] == '\0') return ENOENT;
    const std::wstring wide = Wide(dir);
    const std::wstring path = SystemPath(InWorkingDirectory(wide));
    if (SetCurrentDirectoryW(path.c_str())) {
      workingDirectory_.clear();
      return 0;
    }
    const DWORD failure = GetLastError();
    // The process's working directory cannot be longer than MAX_PATH unless
    // the system lifts the limit; past it, this Env keeps the directory
    // itself and puts it before every relative name.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (StartsWith(path, L"\\\\?\\") && attributes != INVALID_FILE_ATTRIBUTES) {
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
      workingDirectory_ = path;
      return 0;
    }
    return CodeFor(failure);
  }

  bool IsTerminal(std::FILE* stream) override { return IsConsole(HandleOf(stream)); }

  std::string TerminalCharset(std::FILE*) override {
    const UINT codePage = GetConsoleOutputCP();
    if (codePage == 0) return "";
    if (codePage == CP_UTF8) return "UTF-8";
    return "CP" + std::to_string(codePage);
  }

  std::string LocaleCharset() override { return "UTF-8"; }

  bool WriteToConsole(std::FILE* stream, const char* shiftJis, std::size_t size) override {
    const HANDLE console = HandleOf(stream);
    if (!IsConsole(console)) return false;
    std::wstring text;
    if (size > 0) {
      if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
      const int length = MultiByteToWideChar(SHIFT_JIS_CODE_PAGE, 0, shiftJis, static_cast<int>(size), nullptr, 0);
      if (length <= 0) return false;
      text.resize(static_cast<std::size_t>(length));
      MultiByteToWideChar(SHIFT_JIS_CODE_PAGE, 0, shiftJis, static_cast<int>(size), text.data(), length);
    }
    // What the stream holds goes out first, in its order.
    std::fflush(stream);
    std::size_t done = 0;
    while (done < text.size()) {
      const DWORD piece = static_cast<DWORD>(text.size() - done > 8192 ? 8192 : text.size() - done);
      DWORD wrote = 0;
      if (!WriteConsoleW(console, text.c_str() + done, piece, &wrote, nullptr) || wrote == 0) return done > 0;
      done += wrote;
    }
    return true;
  }

  std::unique_ptr<TextConverter> NewConverter(const char* charset, Failure* failure) override {
    char form = 0;
    const UINT codePage = CodePageNamed(charset, &form);
    if (codePage == 0) {
      *failure = Failure{Failure::UNKNOWN_CHARSET, 0};
      return nullptr;
    }
    if (codePage != 1200 && !IsValidCodePage(codePage)) {
      *failure = Failure{Failure::CODE_PAGE_MISSING, static_cast<int>(codePage)};
      return nullptr;
    }
    return std::make_unique<CodePageConverter>(codePage, form);
  }

  std::unique_ptr<TextConverter> NewShiftJisFromUtf8() override { return std::make_unique<ShiftJisFromUtf8>(); }

  // The words for a code from this Env: strerror's for an errno value, the
  // system's own for a Windows error that has none.
  std::string Describe(int error) override { return DescribeCode(error); }

  // The console is the program's own when no other process is attached to
  // it (a command prompt always is) and standard input reads from it.
  bool HasOwnConsole() override {
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1 && IsConsole(GetStdHandle(STD_INPUT_HANDLE));
  }

  // Keys pressed during the run are dropped first, so that only an Enter
  // pressed now closes the window; a console that cannot be read ends it.
  void WaitForEnter() override {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (!IsConsole(input)) return;
    FlushConsoleInputBuffer(input);
    wchar_t typed[256];
    DWORD count = 0;
    while (ReadConsoleW(input, typed, 256, &count, nullptr) && count > 0) {
      for (DWORD i = 0; i < count; ++i) {
        if (typed[i] == L'\r' || typed[i] == L'\n') return;
      }
    }
  }
  int MakeDirectory(const char* path) override {
    return CreateDirectoryW(SystemPath(Wide(path)).c_str(), nullptr) ? 0 : CodeFor(GetLastError());
  }
  const char* PathSeparators() override { return "/\\"; }

  bool IsDirectory(const char* path) override {
    const DWORD attributes = GetFileAttributesW(SystemPath(Wide(path)).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  // libarchive here, built without iconv, gives the stored bytes.
  std::shared_ptr<void> Utf8Conversions() override { return nullptr; }

  const Libarchive* ArchiveLibrary(std::string*) override { return &libarchive_; }

 private:
  int BeforeStep(ReplaceStep step) { return hooks_ != nullptr ? hooks_->BeforeStep(step) : 0; }

  std::wstring InWorkingDirectory(const std::wstring& path) const {
    if (workingDirectory_.empty() || !IsRelative(path)) return path;
    return workingDirectory_ + L"\\" + path;
  }

  // `size` bytes nobody can guess: the system's own, or at the least the
  // clock, the process and a counter, which still never repeat within a
  // run. The names they make are created exclusively anyway.
  void RandomBytes(std::uint8_t* out, std::size_t size) {
    bool got = false;
    if (hooks_ != nullptr) {
      got = hooks_->Random(out, size);
    } else {
      got = true;
      for (std::size_t i = 0; i < size && got; i += sizeof(unsigned int)) {
        unsigned int value = 0;
        got = rand_s(&value) == 0;
        for (std::size_t j = 0; j < sizeof(value) && i + j < size; ++j) out[i + j] = static_cast<std::uint8_t>(value >> (8 * j));
      }
    }
    if (got) return;
    static std::uint64_t counter = 0;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    std::uint64_t state = static_cast<std::uint64_t>(now.QuadPart) ^
                          (static_cast<std::uint64_t>(GetCurrentProcessId()) << 40) ^ ++counter * 0x9E3779B97F4A7C15u;
    for (std::size_t i = 0; i < size; ++i) {
      state ^= state >> 12;
      state ^= state << 25;
      state ^= state >> 27;
      out[i] = static_cast<std::uint8_t>((state * 0x2545F4914F6CDD1Du) >> 56);
    }
  }

  // Eight characters nobody can guess, in one case only, as names on
  // Windows are the same in either.
  std::wstring RandomSuffix() {
    static const wchar_t ALPHABET[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    std::uint8_t noise[8];
    RandomBytes(noise, sizeof(noise));
    std::wstring suffix;
    for (std::uint8_t byte : noise) suffix += ALPHABET[byte % (sizeof(ALPHABET) / sizeof(ALPHABET[0]) - 1)];
    return suffix;
  }

  // A new file beside the output, marked for deletion before an interrupt
  // can end the run: Ctrl-C waits for the mark, and nothing but the end of
  // the process between the two calls can leave the file behind.
  HANDLE CreateTemporary(const std::wstring& name, int* error) {
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
      const std::wstring temporary = SystemPath(InWorkingDirectory(L"." + name + L"." + RandomSuffix()));
      InterruptsHeld held;
      // CREATE_NEW fails rather than reuse anything already at the name.
      // DELETE access is what the mark and the rename by handle need.
      const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) {
        const DWORD failure = GetLastError();
        if (failure == ERROR_FILE_EXISTS || failure == ERROR_ALREADY_EXISTS) continue;
        *error = CodeFor(failure);
        return INVALID_HANDLE_VALUE;
      }
      if (!MarkForDeletion(file, true)) {
        *error = LastCode();
        CloseHandle(file);
        DeleteFileW(temporary.c_str());
        return INVALID_HANDLE_VALUE;
      }
      return file;
    }
    *error = EEXIST;
    return INVALID_HANDLE_VALUE;
  }

  // Takes the mark off the open temporary and renames it over `name` by
  // its handle, which keeps the time it stands unmarked under its temporary
  // name to the one call between the two (closing it and then renaming it
  // by name, MoveFileExW, would add the close and a new open to that time).
  // A rename another program holds up for a moment is tried again, marked
  // meanwhile; one that fails leaves the file marked.
  int RenameOver(HANDLE file, const std::wstring& name, bool replace) {
    const ULONGLONG deadline = GetTickCount64() + RENAME_PATIENCE_MS;
    for (;;) {
      DWORD failure = 0;
      {
        InterruptsHeld held;
        if (!MarkForDeletion(file, false)) return LastCode();
        if (RenameInPlace(file, name, replace)) return 0;
        failure = GetLastError();
        if (!MarkForDeletion(file, true)) return CodeFor(GetLastError());
      }
      if (!IsTransient(failure) || GetTickCount64() >= deadline) return CodeFor(failure);
      Sleep(RENAME_PAUSE_MS);
    }
  }

  std::string TemporaryDirectory() override {
    const std::wstring folder = TemporaryFolderAsSet();
    return Narrow(folder.c_str(), static_cast<int>(folder.size()));
  }

  // A temporary file that removes itself when closed, however the run ends.
  std::unique_ptr<SpoolFile> NewSpoolFile(Failure* reason) override {
    const std::wstring folder = TemporaryFolder();
    if (folder.empty()) {
      *reason = Failure{Failure::NO_TEMPORARY_DIRECTORY, LastCode()};
      return nullptr;
    }
    HANDLE copy = INVALID_HANDLE_VALUE;
    DWORD failure = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < NAME_ATTEMPTS && copy == INVALID_HANDLE_VALUE; ++attempt) {
      const std::wstring path = SystemPath(folder + L"d88extract-" + RandomSuffix() + L".tmp");
      copy = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
      failure = copy == INVALID_HANDLE_VALUE ? GetLastError() : 0;
      if (failure != 0 && failure != ERROR_FILE_EXISTS && failure != ERROR_ALREADY_EXISTS) break;
    }
    if (copy == INVALID_HANDLE_VALUE) {
      // Windows says a path is not found where a file stands in it.
      const DWORD attributes = GetFileAttributesW(SystemPath(TemporaryFolderAsSet()).c_str());
      const bool file = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
      *reason = Failure{Failure::SPOOL_NOT_MADE, file ? ENOTDIR : CodeFor(failure)};
      return nullptr;
    }
    return std::make_unique<HandleSpool>(copy);
  }

  // As the user set it: without the separator GetTempPathW ends it with,
  // unless it is a drive's root.
  std::wstring TemporaryFolderAsSet() {
    std::wstring folder = TemporaryFolder();
    if (folder.size() > 1 && folder.back() == L'\\' && folder[folder.size() - 2] != L':') folder.pop_back();
    return folder;
  }

  std::wstring TemporaryFolder() {
    const DWORD need = GetTempPathW(0, nullptr);
    std::wstring folder(need > 0 ? need : 1, L'\0');
    const DWORD folderLength = need > 0 ? GetTempPathW(need, folder.data()) : 0;
    folder.resize(folderLength < need ? folderLength : 0);
    return folder;
  }

  EnvHooks* hooks_;
  // Set only when -C named a directory too long to be the process's own.
  std::wstring workingDirectory_;
  bool standardInputClosed_ = false;
  // Linked in, as the program goes as one file.
  const Libarchive libarchive_ = LinkedLibarchive();
};

}  // namespace

Env* Env::Default() {
  static WindowsEnv env(nullptr);
  return &env;
}

std::unique_ptr<Env> NewSystemEnv(EnvHooks* hooks) { return std::make_unique<WindowsEnv>(hooks); }
