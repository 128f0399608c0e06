#include "tests/child_process.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>

namespace d88 {

// Windows starts programs with CreateProcessW and a command line, not fork:
// a piece of a test "run in a child" runs in this process instead, with its
// working directory, standard streams and environment set for it and put
// back afterwards. What only POSIX systems have (fork, signals, terminals,
// mode bits, other users, FIFOs) is reported as missing, and the tests that
// need it skip.

namespace {

std::wstring Wide(const std::string& utf8) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  if (size <= 0) return std::wstring();
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), size);
  out.resize(static_cast<std::size_t>(size - 1));
  return out;
}

std::string Utf8(const std::wstring& wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(size - 1));
  return out;
}

// One argument as the C runtime's command-line parser reads it back.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

// The environment of this process with the child's settings in place of
// any of the same name (the system would take the first of two).
std::wstring EnvironmentBlock(const std::vector<std::string>& settings) {
  auto nameOf = [](const std::wstring& entry) {
    std::wstring name = entry.substr(0, entry.find(L'=', 1));
    CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
    return name;
  };
  std::vector<std::wstring> replaced;
  for (const std::string& setting : settings) replaced.push_back(nameOf(Wide(setting)));
  std::wstring block;
  wchar_t* current = GetEnvironmentStringsW();
  for (const wchar_t* entry = current; *entry != L'\0'; entry += wcslen(entry) + 1) {
    if (std::find(replaced.begin(), replaced.end(), nameOf(entry)) != replaced.end()) continue;
    block.append(entry);
    block += L'\0';
  }
  FreeEnvironmentStringsW(current);
  for (const std::string& setting : settings) {
    block += Wide(setting);
    block += L'\0';
  }
  return block + L'\0';
}

// Standard output and error are text streams on Windows: every line ends
// in CR LF.
std::string WithoutCarriageReturns(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  }
  return out;
}

// What a run wrote to the files its standard output and error went to.
void CollectOutput(const ChildOptions& options, const std::string& outPath, const std::string& errPath,
                   ChildResult* result) {
  if (options.stdoutPath.empty()) result->out = ReadFileOrEmpty(outPath);
  result->err = ReadFileOrEmpty(errPath);
  if (!options.keepCarriageReturns) {
    result->out = WithoutCarriageReturns(result->out);
    result->err = WithoutCarriageReturns(result->err);
  }
}

HANDLE Inheritable(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), nullptr, TRUE};
  return CreateFileW(Wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &attributes, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

ChildResult Run(const std::wstring& application, const std::vector<std::string>& argv, const ChildOptions& options) {
  ScratchDir capture;
  const std::string outPath = options.stdoutPath.empty() ? capture / "stdout" : options.stdoutPath;
  const std::string errPath = capture / "stderr";
  const HANDLE out = Inheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE err = Inheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE in = INVALID_HANDLE_VALUE;
  std::thread feeder;
  if (options.stdinThroughPipe) {
    // The pipe's writer is a thread of ours; the child holds the read end.
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), nullptr, TRUE};
    HANDLE write = INVALID_HANDLE_VALUE;
    CreatePipe(&in, &write, &attributes, 0);
    SetHandleInformation(write, HANDLE_FLAG_INHERIT, 0);
    feeder = std::thread([write, bytes = ReadFileOrEmpty(options.stdinPath)] {
      DWORD wrote = 0;
      WriteFile(write, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
      CloseHandle(write);
    });
  } else {
    in = Inheritable(options.stdinPath.empty() ? "NUL" : options.stdinPath, GENERIC_READ, OPEN_EXISTING);
  }
  std::wstring commandLine;
  for (const std::string& argument : argv) commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(Wide(argument));
  std::wstring environment = EnvironmentBlock(options.environment);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  ChildResult result;
  // A start can fail for a moment under Wine when many tests start
  // programs at once (seen once in CI on two cores); a few tries, and the
  // system's reason kept if none succeeds.
  bool started = false;
  DWORD startError = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (attempt > 0) Sleep(200);
    started = CreateProcessW(application.empty() ? nullptr : application.c_str(), commandLine.data(), nullptr,
                             nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, environment.data(),
                             Wide(options.workDir).c_str(), &startup, &process) != 0;
    if (started) break;
    startError = GetLastError();
    // What another try cannot mend.
    if (startError == ERROR_FILE_NOT_FOUND || startError == ERROR_PATH_NOT_FOUND || startError == ERROR_DIRECTORY ||
        startError == ERROR_BAD_EXE_FORMAT || startError == ERROR_ACCESS_DENIED) {
      break;
    }
  }
  CloseHandle(out);
  CloseHandle(err);
  CloseHandle(in);
  if (!started) {
    if (feeder.joinable()) feeder.join();
    result.status = 127;
    result.err = "CreateProcessW failed: error " + std::to_string(startError) + "\n";
    return result;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  if (feeder.joinable()) feeder.join();
  DWORD code = 0;
  if (GetExitCodeProcess(process.hProcess, &code)) result.status = static_cast<int>(code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CollectOutput(options, outPath, errPath, &result);
  return result;
}

std::wstring RandomSuffix() {
  static std::random_device noise;
  static const wchar_t ALPHABET[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::wstring suffix;
  for (int i = 0; i < 8; ++i) suffix += ALPHABET[noise() % (sizeof(ALPHABET) / sizeof(ALPHABET[0]) - 1)];
  return suffix;
}

void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  const HANDLE found = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (found != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveTree(child);
      } else {
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(found, &entry));
    FindClose(found);
  }
  RemoveDirectoryW(path.c_str());
}

DWORD Attributes(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()); }

}  // namespace

bool CanRunInChild() { return true; }
bool ChildIsOwnProcess() { return false; }
bool CanRunAsNobody() { return false; }
bool CanUseTerminals() { return false; }
bool CanLimitFileSize() { return false; }
bool HasLocales() { return false; }
bool HasPosixShell() { return false; }
bool HasProcSelfMem() { return false; }

std::vector<int> InterruptSignals() { return {}; }

namespace {

// A variable of this process's environment, set or (`value` null) removed;
// the CRT's copy and the system's alike (but an empty value, which the CRT
// takes as removing it, is empty only in the system's).
void SetVariable(const std::wstring& name, const wchar_t* value) {
  _wputenv_s(name.c_str(), value != nullptr ? value : L"");
  SetEnvironmentVariableW(name.c_str(), value);
}

// Descriptor `fd` of this process onto the file at `path` until Restore.
class Redirect {
 public:
  Redirect(int fd, const std::string& path, int flags) : fd_(fd), saved_(_dup(fd)) {
    const int file = _wopen(Wide(path).c_str(), flags, _S_IREAD | _S_IWRITE);
    ok_ = saved_ >= 0 && file >= 0 && _dup2(file, fd) == 0;
    if (file >= 0) _close(file);
  }
  ~Redirect() {
    if (saved_ < 0) return;
    _dup2(saved_, fd_);
    _close(saved_);
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;
  bool ok() const { return ok_; }

 private:
  int fd_;
  int saved_;
  bool ok_ = false;
};

}  // namespace

ChildResult RunInChild(const ChildOptions& options, const std::function<int()>& body) {
  ChildResult result;
  // What this process cannot take on for a while and give back.
  if (options.onTerminal || options.interruptSignal != 0 || options.runAsNobody || options.closeStdout ||
      options.fileSizeLimit >= 0 || options.umask >= 0 || options.stdinThroughPipe) {
    return result;
  }
  ScratchDir capture;
  const std::string outPath = options.stdoutPath.empty() ? capture / "stdout" : options.stdoutPath;
  const std::string errPath = capture / "stderr";
  std::vector<std::pair<std::wstring, std::wstring>> savedVariables;
  std::vector<std::wstring> newVariables;
  for (const std::string& setting : options.environment) {
    const std::wstring wide = Wide(setting);
    const std::size_t equals = wide.find(L'=');
    if (equals == std::wstring::npos) continue;
    const std::wstring name = wide.substr(0, equals);
    const wchar_t* old = _wgetenv(name.c_str());
    if (old != nullptr) {
      savedVariables.emplace_back(name, old);
    } else {
      newVariables.push_back(name);
    }
    SetVariable(name, wide.c_str() + equals + 1);
  }
  std::vector<wchar_t> savedDirectory(GetCurrentDirectoryW(0, nullptr) + 1);
  GetCurrentDirectoryW(static_cast<DWORD>(savedDirectory.size()), savedDirectory.data());
  if (SetCurrentDirectoryW(Wide(options.workDir).c_str())) {
    std::fflush(nullptr);
    {
      // Text mode, as a child's standard output and error are: lines end
      // in CR LF.
      Redirect out(1, outPath, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT);
      Redirect err(2, errPath, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT);
      std::unique_ptr<Redirect> in;
      if (!options.stdinPath.empty()) in = std::make_unique<Redirect>(0, options.stdinPath, _O_RDONLY | _O_BINARY);
      if (out.ok() && err.ok() && (in == nullptr || in->ok())) result.status = body();
      std::fflush(nullptr);
    }
    SetCurrentDirectoryW(savedDirectory.data());
  }
  // Put back last set first, so that a name set twice ends as it began.
  for (auto saved = savedVariables.rbegin(); saved != savedVariables.rend(); ++saved) {
    SetVariable(saved->first, saved->second.c_str());
  }
  for (const std::wstring& name : newVariables) SetVariable(name, nullptr);
  CollectOutput(options, outPath, errPath, &result);
  return result;
}

int CurrentProcessId() { return static_cast<int>(GetCurrentProcessId()); }

int BecomeTool(const std::vector<std::string>&) { return 127; }

std::string TextLineEnd() { return "\r\n"; }

// d88extract.exe stands beside the test program in the build folder.
std::string ToolPath() {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, length);
  path.resize(path.find_last_of(L"\\/") + 1);
  return Utf8(path + L"d88extract.exe");
}

ChildResult RunTool(const std::vector<std::string>& args, const ChildOptions& options) {
  const std::string binary = options.binary.empty() ? ToolPath() : options.binary;
  std::vector<std::string> argv = {binary};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(Wide(binary), argv, options);
}

ChildResult RunProgram(const std::vector<std::string>& argv, const ChildOptions& options) {
  return Run(std::wstring(), argv, options);
}

ScratchDir::ScratchDir() {
  wchar_t folder[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, folder) == 0) return;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring path = std::wstring(folder) + L"d88test." + RandomSuffix();
    if (CreateDirectoryW(path.c_str(), nullptr)) {
      path_ = Utf8(path);
      return;
    }
  }
}

ScratchDir::~ScratchDir() {
  if (!path_.empty()) RemoveTree(Wide(path_));
}

std::string ReadFileOrEmpty(const std::string& path) {
  std::string contents;
  std::FILE* file = _wfopen(Wide(path).c_str(), L"rb");
  if (file == nullptr) return contents;
  char chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) contents.append(chunk, got);
  std::fclose(file);
  return contents;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::FILE* file = _wfopen(Wide(path).c_str(), L"wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

bool FileExists(const std::string& path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  const HANDLE found = FindFirstFileW((Wide(path) + L"\\*").c_str(), &entry);
  if (found == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(Utf8(name));
  } while (FindNextFileW(found, &entry));
  FindClose(found);
  std::sort(names.begin(), names.end());
  return names;
}

bool MakeFolder(const std::string& path) { return CreateDirectoryW(Wide(path).c_str(), nullptr) != 0; }

bool IsFolder(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsRegularFile(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

bool MakeHardLink(const std::string& existing, const std::string& link) {
  return CreateHardLinkW(Wide(link).c_str(), Wide(existing).c_str(), nullptr) != 0;
}

bool MakeSymbolicLink(const std::string&, const std::string&) { return false; }

bool MakeFifo(const std::string&) { return false; }

bool MakeReadOnly(const std::string& path) {
  return SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_READONLY) != 0;
}

bool SetMode(const std::string&, int) { return false; }

int FileMode(const std::string&) { return -1; }

bool RunningAsRoot() { return false; }

std::vector<std::string> CharacterDevices() { return {"NUL"}; }

std::string NullDevice() { return "NUL"; }

}  // namespace d88
