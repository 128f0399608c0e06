#include "tests/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <pty.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace d88 {

bool CanRunInChild() { return true; }
bool ChildIsOwnProcess() { return true; }

bool CanRunAsNobody() {
  // Root drops to nobody; in a user namespace where that user is not
  // mapped, setuid fails. Anyone else is an unprivileged user already.
  static const bool can = [] {
    if (geteuid() != 0) return true;
    std::fflush(nullptr);
    const pid_t pid = fork();
    // Tried in a throwaway child, since root given up by setuid cannot be regained. The group goes
    // first: after setuid the process may no longer change it.
    if (pid == 0) _exit(setgid(65534) == 0 && setuid(65534) == 0 ? 0 : 1);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }();
  return can;
}

bool CanUseTerminals() { return true; }
bool CanLimitFileSize() { return true; }

bool HasLocales() {
  // The tests choose C.UTF-8, which is not built into every C library.
  static const bool has = [] {
    const locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 == static_cast<locale_t>(0)) return false;
    // The codeset string belongs to the locale, so it is compared before freelocale.
    const bool isUtf8 = std::strcmp(nl_langinfo_l(CODESET, utf8), "UTF-8") == 0;
    freelocale(utf8);
    return isUtf8;
  }();
  return has;
}
bool HasPosixShell() { return access("/bin/sh", X_OK) == 0; }
bool HasProcSelfMem() { return access("/proc/self/mem", F_OK) == 0; }

std::vector<int> InterruptSignals() { return {SIGINT, SIGTERM, SIGHUP}; }

namespace {

// Turns `fd` into the read end of a pipe that a writer process fills with
// what `fd` held.
void FeedThroughPipe(int& fd) {
  int ends[2];
  if (pipe(ends) != 0) _exit(126);
  const pid_t writer = fork();
  if (writer == 0) {
    // With its own read end open, the writer would block on a full pipe forever after the reader
    // has gone.
    close(ends[0]);
    char chunk[65536];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof(chunk))) > 0) {
      if (write(ends[1], chunk, static_cast<std::size_t>(got)) != got) break;
    }
    _exit(0);
  }
  // The reader sees end of file only when every write end is closed, this copy included.
  close(ends[1]);
  close(fd);
  fd = ends[0];
}

void RedirectOrDie(const std::string& path, int fd) {
  const int opened = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (opened < 0 || dup2(opened, fd) < 0) _exit(126);
  close(opened);
}

}  // namespace

namespace {

// Runs after the redirections, so relative stdin and stdout paths resolve against the parent's
// folder, not workDir. putenv keeps the pointer it is given, hence a copy that is never freed.
void SetUpChild(const ChildOptions& options) {
  for (const std::string& setting : options.environment) putenv(strdup(setting.c_str()));
  if (options.umask >= 0) umask(static_cast<mode_t>(options.umask));
  if (chdir(options.workDir.c_str()) != 0) _exit(124);
}

// The child's standard output and error on a pseudo-terminal, read until it
// closes them.
ChildResult RunOnTerminal(const ChildOptions& options, const std::function<int()>& body) {
  termios settings;
  std::memset(&settings, 0, sizeof(settings));
  // Raw mode turns output processing off, so "\n" is not turned into "\r\n".
  cfmakeraw(&settings);
  int master = -1;
  // Text still buffered at the fork would be copied into the child and written twice.
  std::fflush(nullptr);
  const pid_t pid = forkpty(&master, nullptr, &settings, nullptr);
  if (pid == 0) {
    SetUpChild(options);
    const int status = body();
    std::fflush(nullptr);
    _exit(status);
  }
  ChildResult result;
  if (pid < 0) return result;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(master, chunk, sizeof(chunk));
    // Linux reports the closing of the terminal's last descriptor as an EIO error, not end of
    // file, so both end the loop. Waiting for the child before reading could hang once the
    // terminal's buffer is full.
    if (got <= 0) break;
    result.out.append(chunk, static_cast<std::size_t>(got));
  }
  close(master);
  int wstatus = 0;
  if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  return result;
}

}  // namespace

ChildResult RunInChild(const ChildOptions& options, const std::function<int()>& body) {
  if (options.onTerminal) return RunOnTerminal(options, body);
  ScratchDir capture;
  // The child may run unprivileged, so let it write its captures.
  chmod(capture.path().c_str(), 0777);
  const std::string outPath = capture / "stdout";
  const std::string errPath = capture / "stderr";
  // With an interrupt, its time is counted from when the child's program
  // starts: the end of this pipe that the child holds closes at its exec.
  // Counted from the fork, it would include the child's time to leave a
  // copy of this process, which grows with all the tests before have made
  // this process hold.
  int started[2] = {-1, -1};
  if (options.interruptSignal != 0 && pipe2(started, O_CLOEXEC) != 0) return ChildResult();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (started[0] >= 0) close(started[0]);
    if (options.runAsNobody && geteuid() == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
    }
    RedirectOrDie(options.stdoutPath.empty() ? outPath : options.stdoutPath, STDOUT_FILENO);
    RedirectOrDie(errPath, STDERR_FILENO);
    if (!options.stdinPath.empty()) {
      int in = open(options.stdinPath.c_str(), O_RDONLY);
      if (in < 0) _exit(126);
      if (options.stdinThroughPipe) FeedThroughPipe(in);
      if (dup2(in, STDIN_FILENO) < 0) _exit(126);
      close(in);
    }
    if (options.closeStdout) close(STDOUT_FILENO);
    SetUpChild(options);
    if (options.fileSizeLimit >= 0) {
      // Writes past the limit then fail with EFBIG instead of killing us.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit),
                            static_cast<rlim_t>(options.fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(123);
    }
    const int status = body();
    std::fflush(nullptr);
    _exit(status);
  }
  ChildResult result;
  int wstatus = 0;
  bool ended = false;
  if (started[1] >= 0) {
    close(started[1]);
    char none;
    while (read(started[0], &none, 1) < 0 && errno == EINTR) {
    }
    close(started[0]);
  }
  if (pid > 0 && options.interruptSignal != 0) {
    usleep(static_cast<useconds_t>(options.interruptAfterMicros));
    if (options.beforeInterrupt) {
      kill(pid, SIGSTOP);
      ended = waitpid(pid, &wstatus, WUNTRACED) == pid && !WIFSTOPPED(wstatus);
      if (!ended) options.beforeInterrupt(static_cast<int>(pid));
    }
    if (!ended) kill(pid, options.interruptSignal);
    if (!ended && options.beforeInterrupt) kill(pid, SIGCONT);
  }
  if (pid > 0 && (ended || waitpid(pid, &wstatus, 0) == pid)) {
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  }
  result.out = ReadFileOrEmpty(outPath);
  result.err = ReadFileOrEmpty(errPath);
  return result;
}

namespace {

// Replaces the process, passing `binary` as argv[0]: {"--version"} becomes {binary, "--version",
// null}. Returns 127 only when execv fails.
int Become(const std::string& binary, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(binary.c_str(), argv.data());
  return 127;
}

}  // namespace

std::string ToolPath() { return D88EXTRACT_BINARY; }

std::string TextLineEnd() { return "\n"; }

int CurrentProcessId() { return static_cast<int>(getpid()); }

int BecomeTool(const std::vector<std::string>& args) { return Become(D88EXTRACT_BINARY, args); }

ChildResult RunTool(const std::vector<std::string>& args, const ChildOptions& options) {
  const std::string binary = options.binary.empty() ? D88EXTRACT_BINARY : options.binary;
  // The exec happens after the change to workDir, so a relative binary path is looked up from
  // there.
  return RunInChild(options, [&args, &binary]() { return Become(binary, args); });
}

ChildResult RunProgram(const std::vector<std::string>& args, const ChildOptions& options) {
  return RunInChild(options, [&args]() {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // The search uses the child's PATH, including one set through options.environment.
    execvp(argv[0], argv.data());
    return 127;
  });
}

ScratchDir::ScratchDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/d88test.XXXXXX";
  // mkdtemp fills in the X's in place and creates the folder. On failure path_ stays empty, which
  // the destructor takes as nothing to remove.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchDir::~ScratchDir() {
  if (path_.empty()) return;
  // A test may leave a folder read-only: open every folder up first, then
  // remove the tree bottom up.
  nftw(
      path_.c_str(),
      [](const char* path, const struct stat* info, int, struct FTW*) {
        // Files keep their modes, since removing an entry needs write permission on its folder,
        // not on itself. FTW_PHYS keeps both walks from following links out of the tree.
        if (S_ISDIR(info->st_mode)) chmod(path, 0700);
        return 0;
      },
      16, FTW_PHYS);
  nftw(
      path_.c_str(),
      [](const char* path, const struct stat*, int, struct FTW*) {
        remove(path);
        return 0;
      },
      16, FTW_DEPTH | FTW_PHYS);
}

std::string ReadFileOrEmpty(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

bool FileExists(const std::string& path) {
  struct stat info;
  // lstat does not follow links, so a dangling link counts as existing.
  return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  // readdir gives no fixed order; sorting lets tests compare whole lists. A folder that cannot be
  // opened gives the same empty list as an empty one.
  std::sort(names.begin(), names.end());
  return names;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing here brings out write errors before the result is taken; a failed open also gives
  // false.
  return static_cast<bool>(out.flush());
}

bool MakeFolder(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }

bool IsFolder(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool MakeHardLink(const std::string& existing, const std::string& link) {
  return ::link(existing.c_str(), link.c_str()) == 0;
}

bool MakeSymbolicLink(const std::string& target, const std::string& link) {
  return symlink(target.c_str(), link.c_str()) == 0;
}

bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

bool MakeReadOnly(const std::string& path) { return chmod(path.c_str(), 0444) == 0; }

bool SetMode(const std::string& path, int mode) { return chmod(path.c_str(), static_cast<mode_t>(mode)) == 0; }

int FileMode(const std::string& path) {
  struct stat info;
  // Unlike the checks above, stat follows links. The mask drops the file type and keeps the
  // setuid, setgid and sticky bits: 0100644 gives 0644.
  return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

bool RunningAsRoot() { return geteuid() == 0; }

std::vector<std::string> CharacterDevices() { return {"/dev/zero", "/dev/urandom", "/dev/null"}; }

std::string NullDevice() { return "/dev/null"; }

}  // namespace d88
