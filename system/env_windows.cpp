// The system layer on Windows: ReadFile at 64-bit offsets on the image,
// temporaries marked for deletion from the moment they exist until the
// instant they are renamed over the output, an interrupt held off while
// they are marked or unmarked, spool files that delete themselves, and
// consoles written in UTF-16. Beside it: the paths (windows_path.h), the
// errors (windows_error.h) and the code pages for text
// (code_page_converter.h).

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

#include "system/code_page_converter.h"
#include "system/env.h"
#include "system/env_common.h"
#include "system/libarchive.h"
#include "system/positioned_file.h"
#include "system/windows_error.h"
#include "system/windows_path.h"

namespace d88 {

namespace {

constexpr int NAME_ATTEMPTS = 100;
// How long a rename is retried while another program (a virus scanner, an
// indexer) holds the output or the temporary open for a moment.
constexpr ULONGLONG RENAME_PATIENCE_MS = 1000;
constexpr DWORD RENAME_PAUSE_MS = 20;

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

// A directory outputs go into: its path (from the process's working
// directory, which no run changes for its outputs, or full), and its full
// path as the kernel names it (\??\C:\...), which a rename by handle
// takes.
class WindowsDirectory : public Directory {
 public:
  WindowsDirectory(std::wstring path, std::wstring kernelPath)
      : path_(std::move(path)), kernelPath_(std::move(kernelPath)) {}
  const std::wstring& path() const { return path_; }
  const std::wstring& kernelPath() const { return kernelPath_; }

 private:
  std::wstring path_;
  std::wstring kernelPath_;
};

// `path` in full as the kernel names it; empty when it cannot be had.
std::wstring KernelPath(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return L"";
  std::wstring full(size, L'\0');
  const DWORD got = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (got == 0 || got >= size) return L"";
  full.resize(got);
  if (full.compare(0, 4, L"\\\\?\\") == 0) return L"\\??\\" + full.substr(4);
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\??\\UNC\\" + full.substr(2);
  return L"\\??\\" + full;
}

// Renames the open `file` to `name`, over whatever file stands there
// (`replace`), or failing when one does: a plain name, which stays in the
// file's own directory however long its path, or with `directory` (a
// kernel path, KernelPath) that directory's name before it, as Wine keeps
// a plain name in the working directory instead.
bool RenameInPlace(HANDLE file, const std::wstring& name, bool replace, const std::wstring& directory) {
  const std::wstring target = directory.empty() ? name : directory + L"\\" + name;
  std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + (target.size() + 1) * sizeof(wchar_t), 0);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, target.c_str(), (target.size() + 1) * sizeof(wchar_t));
  return SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) != 0;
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

// A read or write at `position` of a file, past the file position.
OVERLAPPED At(std::int64_t position) {
  OVERLAPPED at;
  std::memset(&at, 0, sizeof(at));
  at.Offset = static_cast<DWORD>(position & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(position >> 32);
  return at;
}

// The image, or its spooled copy, read at offsets from `base` on.
class HandleSource : public PositionedSource {
 public:
  HandleSource(HANDLE handle, std::int64_t base, std::int64_t size) : PositionedSource(base, size), handle_(handle) {}
  ~HandleSource() override { CloseHandle(handle_); }
  HandleSource(const HandleSource&) = delete;
  HandleSource& operator=(const HandleSource&) = delete;

 private:
  std::int64_t ReadAt(std::int64_t position, void* out, std::int32_t size, int* error) override {
    OVERLAPPED at = At(position);
    DWORD got = 0;
    if (ReadFile(handle_, out, static_cast<DWORD>(size), &got, &at)) return got;
    const DWORD failure = GetLastError();
    if (failure == ERROR_HANDLE_EOF) return 0;
    *error = CodeFor(failure);
    return -1;
  }

  HANDLE handle_;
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

// A delete-on-close temporary file, written once and then read; sparse
// where the file system allows it.
class HandleSpool : public PositionedSpool {
 public:
  // The reader owns the handle and closes it.
  explicit HandleSpool(HANDLE handle)
      : PositionedSpool(std::make_unique<HandleSource>(handle, 0, -1), MadeSparse(handle)), handle_(handle) {}

 private:
  static bool MadeSparse(HANDLE handle) {
    DWORD ignored = 0;
    return DeviceIoControl(handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr) != 0;
  }

  int GrowTo(std::int64_t end) override {
    LARGE_INTEGER length;
    length.QuadPart = end;
    if (!SetFilePointerEx(handle_, length, nullptr, FILE_BEGIN) || !SetEndOfFile(handle_)) return CodeFor(GetLastError());
    return 0;
  }

  int WriteAt(std::int64_t position, const void* data, std::size_t size) override {
    OVERLAPPED at = At(position);
    DWORD wrote = 0;
    if (!WriteFile(handle_, data, static_cast<DWORD>(size), &wrote, &at)) return CodeFor(GetLastError());
    return wrote != size ? ENOSPC : 0;
  }

  HANDLE handle_;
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

class WindowsEnv : public Env {
 public:
  explicit WindowsEnv(EnvHooks* hooks) : hooks_(hooks) {}

  void Start() override {
    // Standard input held with NUL says it was closed rather than read NUL.
    static const DescriptorCalls DESCRIPTORS = {
        [](int fd) { return _get_osfhandle(fd) == -1 || _get_osfhandle(fd) == -2; },
        [] { return _open("NUL", _O_RDONLY); },
        _close,
    };
    if (HoldClosedStandardStreams(DESCRIPTORS)) standardInputClosed_ = true;
    started_ = true;
    startDirectory_ = CurrentDirectory();
    // A drive with no medium in it fails the call with ERROR_NOT_READY
    // rather than putting up a dialog box.
    hostErrorMode_ = GetErrorMode();
    SetErrorMode(hostErrorMode_ | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // Once per process, and left in place: with nothing in flight it only
    // passes the event on.
    static bool installed = false;
    if (installed) return;
    installed = true;
    InitializeCriticalSection(&interruptLock);
    SetConsoleCtrlHandler(WaitForSteps, TRUE);
  }

  void Finish() override {
    if (!started_) return;
    started_ = false;
    if (!startDirectory_.empty()) ChangeDirectory(startDirectory_.c_str());
    SetErrorMode(hostErrorMode_);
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

  bool IsSameFile(const Directory* at, const char* name, const FileIdentity& identity) override {
    if (!identity.known) return false;
    // The entry itself, not what a link there points at.
    const HANDLE handle = CreateFileW(SystemPath(In(at, Wide(name))).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool same = GetFileInformationByHandle(handle, &info) && info.dwVolumeSerialNumber == identity.volume &&
                      ((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow) == identity.file;
    CloseHandle(handle);
    return same;
  }

  int ReplaceFile(const Directory* at, const char* name, const void* data, std::size_t size,
                  bool keepExisting) override {
    const std::wstring plainName = Wide(name);
    const std::wstring target = SystemPath(In(at, plainName));
    // A rename onto a folder fails with no word of why; say it as elsewhere.
    // A read-only file is kept, as Windows keeps it from being replaced (the
    // check makes that so on every file system that carries the attribute).
    const DWORD attributes = GetFileAttributesW(target.c_str());
    // With keepExisting whatever stands there is kept, a folder too, as on
    // every system.
    if (attributes != INVALID_FILE_ATTRIBUTES && keepExisting) return EEXIST;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;
    int error = BeforeStep(ReplaceStep::CREATE);
    if (error != 0) return error;
    const HANDLE file = CreateTemporary(at, plainName, &error);
    if (file == INVALID_HANDLE_VALUE) return error;
    error = BeforeStep(ReplaceStep::WRITE);
    if (error == 0) error = WriteAll(file, data, size);
    if (error == 0) error = BeforeStep(ReplaceStep::RENAME);
    if (error == 0) error = RenameOver(file, plainName, !keepExisting,
                                       at == nullptr ? std::wstring() : static_cast<const WindowsDirectory*>(at)->kernelPath());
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
    if (IsLongForm(path) && attributes != INVALID_FILE_ATTRIBUTES) {
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
      workingDirectory_ = path;
      return 0;
    }
    return CodeFor(failure);
  }

  std::string CurrentDirectory() override {
    if (!workingDirectory_.empty()) return Narrow(workingDirectory_.c_str(), static_cast<int>(workingDirectory_.size()));
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return "";
    std::wstring path(size, L'\0');
    const DWORD got = GetCurrentDirectoryW(size, path.data());
    if (got == 0 || got >= size) return "";
    return Narrow(path.c_str(), static_cast<int>(got));
  }

  // A reparse point (a symbolic link, a junction) is a link whatever it
  // points at.
  EntryKind KindOf(const char* path) override { return KindIn(nullptr, path); }

  EntryKind KindIn(const Directory* at, const char* name) override {
    const DWORD attributes = GetFileAttributesW(SystemPath(In(at, Wide(name))).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::NONE;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::LINK;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::DIRECTORY;
    return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? EntryKind::OTHER : EntryKind::REGULAR;
  }

  int ListDirectory(const char* path, std::vector<std::string>* names) override {
    std::wstring directory = SystemPath(InWorkingDirectory(Wide(path)));
    // "dir\" and "dir" are one directory; a root ("C:\") keeps its separator.
    while (directory.size() > 3 && (directory.back() == L'\\' || directory.back() == L'/')) directory.pop_back();
    const std::wstring pattern = directory + (directory.back() == L'\\' ? L"*" : L"\\*");
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return CodeFor(GetLastError());
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") names->push_back(Narrow(name.c_str(), static_cast<int>(name.size())));
    } while (FindNextFileW(search, &found));
    const DWORD failure = GetLastError();
    FindClose(search);
    return failure == ERROR_NO_MORE_FILES ? 0 : CodeFor(failure);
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
    return WriteInCodePage(stream, SHIFT_JIS_CODE_PAGE, shiftJis, size);
  }

  bool WriteUtf8ToConsole(std::FILE* stream, const char* utf8, std::size_t size) override {
    return WriteInCodePage(stream, CP_UTF8, utf8, size);
  }

  std::unique_ptr<TextConverter> NewConverter(const char* charset, Failure* failure) override {
    return NewCodePageConverter(charset, failure);
  }

  std::unique_ptr<TextConverter> NewShiftJisFromUtf8() override { return NewUtf8ToShiftJisConverter(); }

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

  int MakeDirectoryIn(const Directory* at, const char* name) override {
    return CreateDirectoryW(SystemPath(In(at, Wide(name))).c_str(), nullptr) ? 0 : CodeFor(GetLastError());
  }

  std::unique_ptr<Directory> OpenDirectory(const Directory* at, const char* name, bool followLink,
                                           int* error) override {
    const std::wstring path = In(at, Wide(name));
    const DWORD attributes = GetFileAttributesW(SystemPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      *error = CodeFor(GetLastError());
      return nullptr;
    }
    if (!followLink && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      *error = ELOOP;
      return nullptr;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      *error = ENOTDIR;
      return nullptr;
    }
    std::wstring kernelPath = KernelPath(SystemPath(path));
    if (kernelPath.empty()) {
      *error = CodeFor(GetLastError());
      return nullptr;
    }
    return std::make_unique<WindowsDirectory>(path, std::move(kernelPath));
  }

  // As the working directory would be told once entered: the full path,
  // with no separator after it but a root's.
  std::string FullPathOf(const char* path) override {
    const std::wstring system = SystemPath(InWorkingDirectory(Wide(path)));
    const DWORD attributes = GetFileAttributesW(system.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return "";
    const DWORD size = GetFullPathNameW(system.c_str(), 0, nullptr, nullptr);
    if (size == 0) return "";
    std::wstring full(size, L'\0');
    const DWORD got = GetFullPathNameW(system.c_str(), size, full.data(), nullptr);
    if (got == 0 || got >= size) return "";
    full.resize(got);
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
    return Narrow(full.c_str(), static_cast<int>(full.size()));
  }

  int RemoveEmptyDirectory(const char* path) override {
    return RemoveDirectoryW(SystemPath(Wide(path)).c_str()) ? 0 : CodeFor(GetLastError());
  }

  // The language of the user's desktop (Settings, Time & language), which
  // can differ from the one dates and numbers are written in.
  std::string UserInterfaceLanguage() override {
    wchar_t code[16];
    const LCID locale = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
    const int length = GetLocaleInfoW(locale, LOCALE_SISO639LANGNAME, code, 16);
    return length > 1 ? Narrow(code, length - 1) : std::string();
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

  // `size` bytes of text in `codePage`, handed to the console `stream` is
  // as UTF-16, which it shows whatever its own code page; false, with
  // nothing written, when `stream` is no console or the text does not
  // convert.
  bool WriteInCodePage(std::FILE* stream, UINT codePage, const char* bytes, std::size_t size) {
    const HANDLE console = HandleOf(stream);
    if (!IsConsole(console)) return false;
    std::wstring text;
    if (size > 0) {
      if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
      const int length = MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(size), nullptr, 0);
      if (length <= 0) return false;
      text.resize(static_cast<std::size_t>(length));
      MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(size), text.data(), length);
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

  std::wstring InWorkingDirectory(const std::wstring& path) const {
    return d88::InWorkingDirectory(workingDirectory_, path);
  }

  // `name` in the directory `at` (nullptr: the working directory).
  std::wstring In(const Directory* at, const std::wstring& name) const {
    if (at == nullptr) return InWorkingDirectory(name);
    return d88::InWorkingDirectory(static_cast<const WindowsDirectory*>(at)->path(), name);
  }

  // `size` bytes nobody can guess: the system's own, or at the least the
  // clock and the process (FallbackRandomBytes).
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
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    FallbackRandomBytes(static_cast<std::uint64_t>(now.QuadPart) ^ (static_cast<std::uint64_t>(GetCurrentProcessId()) << 40),
                        out, size);
  }

  // Eight characters nobody can guess, in one case only, as names on
  // Windows are the same in either.
  std::wstring RandomSuffix() {
    std::uint8_t noise[8];
    RandomBytes(noise, sizeof(noise));
    const std::string suffix = NameCharacters(noise, sizeof(noise), NameLetters::ONE_CASE);
    return std::wstring(suffix.begin(), suffix.end());
  }

  // A new file beside the output, marked for deletion before an interrupt
  // can end the run: Ctrl-C waits for the mark, and nothing but the end of
  // the process between the two calls can leave the file behind.
  HANDLE CreateTemporary(const Directory* at, const std::wstring& name, int* error) {
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
      const std::wstring temporary = SystemPath(In(at, L"." + name + L"." + RandomSuffix()));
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
  int RenameOver(HANDLE file, const std::wstring& name, bool replace, const std::wstring& directory) {
    const ULONGLONG deadline = GetTickCount64() + RENAME_PATIENCE_MS;
    for (;;) {
      DWORD failure = 0;
      {
        InterruptsHeld held;
        if (!MarkForDeletion(file, false)) return LastCode();
        if (RenameInPlace(file, name, replace, directory)) return 0;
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
  // What Start found, for Finish to put back.
  bool started_ = false;
  std::string startDirectory_;
  UINT hostErrorMode_ = 0;
  // Linked in, as the program goes as one file.
  const Libarchive libarchive_ = LinkedLibarchive();
};

}  // namespace

Env* Env::Default() {
  static WindowsEnv env(nullptr);
  return &env;
}

std::unique_ptr<Env> NewSystemEnv(EnvHooks* hooks) { return std::make_unique<WindowsEnv>(hooks); }

}  // namespace d88
