// The system layer on POSIX systems (Linux first): pread on the image,
// O_TMPFILE or mkostemp for replacing writes, signal handlers that leave no
// temporary behind, isatty and nl_langinfo for terminals, iconv for text.

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <dirent.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "system/env.h"
#include "system/env_common.h"
#include "system/iconv_converter.h"
#include "system/libarchive.h"
#include "system/positioned_file.h"

namespace d88 {

// Images and spooled streams reach past 2 GiB, on 32-bit systems too.
static_assert(sizeof(off_t) == 8, "64-bit file offsets are needed (_FILE_OFFSET_BITS=64)");

namespace {

constexpr int NAME_ATTEMPTS = 100;
constexpr std::size_t MAX_TEMPORARY_NAME = 64;

// Every signal whose default action ends the process and which can be
// caught: a run they end must leave no temporary file behind.
const int TERMINATING_SIGNALS[] = {
    SIGALRM, SIGHUP,  SIGINT,  SIGPIPE, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
#ifdef SIGIO
    SIGIO,
#endif
#if defined(SIGPOLL) && (!defined(SIGIO) || SIGPOLL != SIGIO)
    SIGPOLL,
#endif
#ifdef SIGPROF
    SIGPROF,
#endif
#ifdef SIGVTALRM
    SIGVTALRM,
#endif
#ifdef SIGXCPU
    SIGXCPU,
#endif
#ifdef SIGXFSZ
    SIGXFSZ,
#endif
};
constexpr std::size_t SIGNAL_COUNT = sizeof(TERMINATING_SIGNALS) / sizeof(TERMINATING_SIGNALS[0]);

// The named temporary in flight, for the signal handler: one character per
// sig_atomic_t, written only while the signals are blocked; length 0 when
// there is none.
volatile sig_atomic_t inFlightName[MAX_TEMPORARY_NAME];
volatile sig_atomic_t inFlightLength = 0;
// The directory it lies in (a descriptor, or AT_FDCWD).
volatile sig_atomic_t inFlightDirectory = AT_FDCWD;

// Set while an unnamed file is linked under a temporary name and renamed
// over the output (SignalsDeferred): a terminating signal then only notes
// itself, and the run dies of it once the rename is done. It keeps those
// two steps together as blocking the signals would, without two calls of
// sigprocmask for every file.
volatile sig_atomic_t deferring = 0;
volatile sig_atomic_t deferredSignal = 0;

void RemoveInFlightAndDie(int signal) {
  if (deferring != 0) {
    deferredSignal = signal;
    return;
  }
  const sig_atomic_t length = inFlightLength;
  if (length > 0) {
    char name[MAX_TEMPORARY_NAME];
    for (sig_atomic_t i = 0; i < length; ++i) name[i] = static_cast<char>(inFlightName[i]);
    name[length] = '\0';
    unlinkat(inFlightDirectory, name, 0);
  }
  // Die of the signal itself, as the shell expects of an interrupted run.
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  raise(signal);
}

// Holds the terminating signals off while a temporary comes into being, is
// named or goes away, so that the handler always sees a name that matches
// the disk.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : TERMINATING_SIGNALS) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &saved_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

// Defers the terminating signals (see `deferring`) while it lives; at its
// end, one that came meanwhile ends the run, as it would have at once.
// Nothing the handler would remove may be in flight meanwhile.
class SignalsDeferred {
 public:
  SignalsDeferred() {
    deferredSignal = 0;
    deferring = 1;
  }
  ~SignalsDeferred() {
    deferring = 0;
    const sig_atomic_t signal = deferredSignal;
    if (signal != 0) RemoveInFlightAndDie(signal);
  }
  SignalsDeferred(const SignalsDeferred&) = delete;
  SignalsDeferred& operator=(const SignalsDeferred&) = delete;
};

// REQUIRES: the terminating signals are held.
void SetInFlight(int directory, const char* path) {
  const std::size_t length = std::strlen(path);
  if (length >= MAX_TEMPORARY_NAME) return;
  inFlightLength = 0;
  inFlightDirectory = directory;
  for (std::size_t i = 0; i < length; ++i) inFlightName[i] = path[i];
  inFlightLength = static_cast<sig_atomic_t>(length);
}

void ClearInFlight() { inFlightLength = 0; }

// The reason for a failure just seen; never 0, so it always reads as one.
int LastError() { return errno != 0 ? errno : EIO; }

// A directory outputs go into, by its descriptor.
class PosixDirectory : public Directory {
 public:
  explicit PosixDirectory(int fd) : fd_(fd) {}
  ~PosixDirectory() override { close(fd_); }
  PosixDirectory(const PosixDirectory&) = delete;
  PosixDirectory& operator=(const PosixDirectory&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The descriptor names in `at` are reached through.
int FdOf(const Directory* at) { return at == nullptr ? AT_FDCWD : static_cast<const PosixDirectory*>(at)->fd(); }

int WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t wrote = write(fd, bytes, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return wrote < 0 ? LastError() : EIO;
    bytes += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return 0;
}

// The image, or its spooled copy, read with pread from `base` on.
class FileSource : public PositionedSource {
 public:
  FileSource(int fd, std::int64_t base, std::int64_t size) : PositionedSource(base, size), fd_(fd) {}
  ~FileSource() override { close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

 private:
  std::int64_t ReadAt(std::int64_t position, void* out, std::int32_t size, int* error) override {
    for (;;) {
      const ssize_t got = pread(fd_, out, static_cast<std::size_t>(size), static_cast<off_t>(position));
      if (got >= 0) return got;
      if (errno == EINTR) continue;
      *error = LastError();
      return -1;
    }
  }

  int fd_;
};

// The length of what is open at `fd` from `base` on; -1 when it cannot be
// told.
std::int64_t LengthFrom(int fd, const struct stat& info, std::int64_t base) {
  std::int64_t end = S_ISREG(info.st_mode) ? static_cast<std::int64_t>(info.st_size) : -1;
  if (end < 0) {
    const off_t last = lseek(fd, 0, SEEK_END);
    end = last < 0 ? -1 : static_cast<std::int64_t>(last);
  }
  if (end < 0) return -1;
  return end > base ? end - base : 0;
}

std::string TemporaryDirectoryName() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
}

// An open file in `dir` that has no name, or whose name is already gone.
int AnonymousFile(const std::string& dir) {
#ifdef O_TMPFILE
  const int unnamed = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (unnamed >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return unnamed;
#endif
  std::string pattern = dir + "/d88extract-XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) unlink(pattern.c_str());
  return fd;
}

// Reads go through a descriptor of their own, so that closing either is
// safe.
class PosixSpool : public PositionedSpool {
 public:
  explicit PosixSpool(int fd)
      : PositionedSpool(std::make_unique<FileSource>(fcntl(fd, F_DUPFD_CLOEXEC, 0), 0, -1), true), fd_(fd) {}
  ~PosixSpool() override { close(fd_); }
  PosixSpool(const PosixSpool&) = delete;
  PosixSpool& operator=(const PosixSpool&) = delete;

 private:
  int GrowTo(std::int64_t end) override { return ftruncate(fd_, static_cast<off_t>(end)) == 0 ? 0 : LastError(); }

  int WriteAt(std::int64_t position, const void* data, std::size_t size) override {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t wrote = pwrite(fd_, bytes + done, size - done, static_cast<off_t>(position) + static_cast<off_t>(done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return wrote < 0 ? LastError() : EIO;
      done += static_cast<std::size_t>(wrote);
    }
    return 0;
  }

  int fd_;
};

// A pipe, FIFO or socket, read once from start to end.
class FileStream : public Stream {
 public:
  explicit FileStream(int fd) : fd_(fd) {}
  ~FileStream() override { close(fd_); }
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  std::int64_t ReadSome(void* out, std::size_t size) override {
    for (;;) {
      const ssize_t got = read(fd_, out, size);
      if (got >= 0) return got;
      if (errno == EINTR) continue;
      error_ = LastError();
      return -1;
    }
  }
  int Error() const override { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

class PosixEnv : public Env {
 public:
  explicit PosixEnv(EnvHooks* hooks) : hooks_(hooks) {}

  void Start() override {
    static const DescriptorCalls DESCRIPTORS = {
        [](int fd) { return fcntl(fd, F_GETFD) == -1 && errno == EBADF; },
        [] { return open("/dev/null", O_RDONLY); },
        close,
    };
    if (HoldClosedStandardStreams(DESCRIPTORS)) standardInputClosed_ = true;
    createMask_ = umask(0);
    umask(createMask_);
    // What the host has is taken afresh at every start, so that an earlier
    // start that had no finish leaves nothing stale for this run's.
    started_ = true;
    const char* hostCharacterType = std::setlocale(LC_CTYPE, nullptr);
    hostCharacterType_ = hostCharacterType != nullptr ? hostCharacterType : "C";
    std::setlocale(LC_CTYPE, "");
    startDirectory_ = CurrentDirectory();
    // Installed at every start, not once per process: a process the host
    // forks after an earlier run may have put every signal back.
    for (std::size_t i = 0; i < SIGNAL_COUNT; ++i) {
      const int signal = TERMINATING_SIGNALS[i];
      struct sigaction current;
      // A signal the caller ignores (nohup) stays ignored, and one a host
      // process handles (a fuzzer's timer) stays its own.
      if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction action;
      std::memset(&action, 0, sizeof(action));
      action.sa_handler = RemoveInFlightAndDie;
      sigemptyset(&action.sa_mask);
      for (int other : TERMINATING_SIGNALS) sigaddset(&action.sa_mask, other);
      if (sigaction(signal, &action, &hostActions_[i]) == 0) handled_[i] = true;
    }
  }

  void Finish() override {
    if (!started_) return;
    started_ = false;
    for (std::size_t i = 0; i < SIGNAL_COUNT; ++i) {
      if (handled_[i]) sigaction(TERMINATING_SIGNALS[i], &hostActions_[i], nullptr);
      handled_[i] = false;
    }
    if (!startDirectory_.empty()) ChangeDirectory(startDirectory_.c_str());
    std::setlocale(LC_CTYPE, hostCharacterType_.c_str());
  }

  OpenedImage OpenImage(const char* path) override {
    OpenedImage opened;
    const bool standardInput = std::strcmp(path, "-") == 0;
    if (standardInput && standardInputClosed_) {
      opened.failure = Failure::Code(EBADF);
      return opened;
    }
    const int fd = standardInput ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                 : open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      opened.failure = Failure::Code(LastError());
      return opened;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
      opened.failure = Failure::Code(LastError());
      close(fd);
      return opened;
    }
    opened.identity.known = true;
    opened.identity.volume = static_cast<std::uint64_t>(info.st_dev);
    opened.identity.file = static_cast<std::uint64_t>(info.st_ino);
    if (S_ISDIR(info.st_mode)) {
      opened.failure = Failure::Code(EISDIR);
    } else if (S_ISCHR(info.st_mode)) {
      opened.failure = Failure{Failure::CHARACTER_DEVICE, 0};
    } else if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
#ifdef F_SETPIPE_SZ
      // A pipe of 1 MiB (Linux's most for anyone, as a rule) rather than
      // 64 KiB: its writer fills it in a sixteenth of the turns, which
      // more than halves what reading a long pipe costs. Where it cannot be
      // had, the pipe is read as it is.
      if (S_ISFIFO(info.st_mode)) fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#endif
      opened.stream = std::make_unique<FileStream>(fd);
      return opened;
    } else {
      // Standard input is read from where it stands, as any reader of it would.
      std::int64_t base = 0;
      if (standardInput) {
        const off_t here = lseek(fd, 0, SEEK_CUR);
        base = here > 0 ? static_cast<std::int64_t>(here) : 0;
      }
      opened.source = std::make_unique<FileSource>(fd, base, LengthFrom(fd, info, base));
      return opened;
    }
    close(fd);
    return opened;
  }

  bool IsSameFile(const Directory* at, const char* name, const FileIdentity& identity) override {
    struct stat info;
    const bool found = identity.known && fstatat(FdOf(at), name, &info, AT_SYMLINK_NOFOLLOW) == 0;
    lookedAtDirectory_ = FdOf(at);
    // Kept for the ReplaceFile of this name that follows: it then links the
    // new file under a temporary name straight away, without first trying
    // the name itself (a wasted linkat that would only find it taken).
    lookedAtTaken_ = found && std::strlen(name) < sizeof(lookedAt_);
    if (lookedAtTaken_) std::strcpy(lookedAt_, name);
    return found && static_cast<std::uint64_t>(info.st_dev) == identity.volume &&
           static_cast<std::uint64_t>(info.st_ino) == identity.file;
  }

  int ReplaceFile(const Directory* at, const char* name, const void* data, std::size_t size,
                  bool keepExisting) override {
    at_ = FdOf(at);
    // Once the system has said it has no unnamed files here, it is not
    // asked again for every file.
    if (unnamedFiles_) {
      const int error = ReplaceThroughUnnamedFile(name, data, size, keepExisting);
      if (error >= 0) return error;
      unnamedFiles_ = false;
    }
    return ReplaceThroughNamedFile(name, data, size, keepExisting);
  }

  std::unique_ptr<SpoolFile> NewSpoolFile(Failure* failure) override {
    const int fd = AnonymousFile(TemporaryDirectoryName());
    if (fd < 0) {
      *failure = Failure{Failure::SPOOL_NOT_MADE, LastError()};
      return nullptr;
    }
    return std::make_unique<PosixSpool>(fd);
  }

  std::string TemporaryDirectory() override { return TemporaryDirectoryName(); }

  // A terminal outlives the programs run in it.
  bool HasOwnConsole() override { return false; }
  void WaitForEnter() override {}

  int MakeDirectory(const char* path) override { return mkdir(path, 0777) == 0 ? 0 : LastError(); }

  int MakeDirectoryIn(const Directory* at, const char* name) override {
    return mkdirat(FdOf(at), name, 0777) == 0 ? 0 : LastError();
  }

  std::unique_ptr<Directory> OpenDirectory(const Directory* at, const char* name, bool followLink,
                                           int* error) override {
    const int fd = openat(FdOf(at), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    // Only a directory that could be the working directory takes outputs.
    if (fd >= 0 && faccessat(fd, ".", X_OK, 0) == 0) return std::make_unique<PosixDirectory>(fd);
    *error = LastError();
    if (fd >= 0) close(fd);
    return nullptr;
  }

  EntryKind KindIn(const Directory* at, const char* name) override {
    struct stat info;
    if (fstatat(FdOf(at), name, &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::NONE;
    return KindOfMode(info.st_mode);
  }

  std::string FullPathOf(const char* path) override {
    char* full = realpath(path, nullptr);
    if (full == nullptr) return "";
    std::string out = full;
    std::free(full);
    return IsDirectory(out.c_str()) && access(out.c_str(), X_OK) == 0 ? out : "";
  }

  int RemoveEmptyDirectory(const char* path) override { return rmdir(path) == 0 ? 0 : LastError(); }

  // No run here has a window of its own to speak in.
  std::string UserInterfaceLanguage() override { return ""; }

  const char* PathSeparators() override { return "/"; }

  bool IsDirectory(const char* path) override {
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
  }

  int ChangeDirectory(const char* dir) override {
    if (dir[0] == '\0') return ENOENT;
    return chdir(dir) == 0 ? 0 : LastError();
  }

  std::string CurrentDirectory() override {
    std::vector<char> path(256);
    while (getcwd(path.data(), path.size()) == nullptr) {
      if (errno != ERANGE || path.size() > (1u << 20)) return "";
      path.resize(path.size() * 2);
    }
    return path.data();
  }

  EntryKind KindOf(const char* path) override { return KindIn(nullptr, path); }

  static EntryKind KindOfMode(mode_t mode) {
    if (S_ISLNK(mode)) return EntryKind::LINK;
    if (S_ISDIR(mode)) return EntryKind::DIRECTORY;
    return S_ISREG(mode) ? EntryKind::REGULAR : EntryKind::OTHER;
  }

  int ListDirectory(const char* path, std::vector<std::string>* names) override {
    DIR* directory = opendir(path);
    if (directory == nullptr) return LastError();
    errno = 0;
    while (const dirent* entry = readdir(directory)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        names->push_back(entry->d_name);
      }
      errno = 0;
    }
    const int error = errno;
    closedir(directory);
    return error;
  }

  bool IsTerminal(std::FILE* stream) override { return isatty(fileno(stream)) == 1; }

  std::string TerminalCharset(std::FILE*) override {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr ? codeset : "";
  }

  // A terminal shows the locale's character set.
  std::string LocaleCharset() override { return TerminalCharset(nullptr); }

  bool WriteToConsole(std::FILE*, const char*, std::size_t) override { return false; }
  bool WriteUtf8ToConsole(std::FILE*, const char*, std::size_t) override { return false; }

  std::string Describe(int error) override { return std::strerror(error); }

  std::shared_ptr<void> Utf8Conversions() override { return Utf8LocaleOnThisThread(); }

  std::unique_ptr<TextConverter> NewConverter(const char* charset, Failure* failure) override {
    // Code page 932, as Windows has it, keeps 0x5C a backslash.
    iconv_t converter = iconv_open(charset, "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1)) converter = iconv_open(charset, "SHIFT_JIS");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
      // iconv says EINVAL for a name it does not know.
      *failure = errno == EINVAL ? Failure{Failure::UNKNOWN_CHARSET, 0} : Failure::Code(LastError());
      return nullptr;
    }
    return std::make_unique<IconvConverter>(converter);
  }

  std::unique_ptr<TextConverter> NewShiftJisFromUtf8() override {
    iconv_t converter = iconv_open("CP932", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) converter = iconv_open("SHIFT_JIS", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) return nullptr;
    return std::make_unique<IconvConverter>(converter);
  }

  // Loaded when the first archive is read, not at start, so that a run on
  // a bare image does without it and all it brings.
  const Libarchive* ArchiveLibrary(std::string* reason) override {
    if (!libarchiveTried_) {
      libarchiveTried_ = true;
      LoadLibarchive(D88_LIBARCHIVE_FILE, &libarchive_, &libarchiveFailure_);
    }
    // The loader always has words for what it could not do.
    if (!libarchiveFailure_.empty()) *reason = libarchiveFailure_;
    return libarchiveFailure_.empty() ? &libarchive_ : nullptr;
  }

 private:
  int BeforeStep(ReplaceStep step) { return hooks_ != nullptr ? hooks_->BeforeStep(step) : 0; }

  // `size` bytes nobody can guess: the system's own, or where it has none
  // (getrandom missing or refused in a sandbox) /dev/urandom, or at the
  // least the clock and the process (FallbackRandomBytes).
  void RandomBytes(std::uint8_t* out, std::size_t size) {
    if (hooks_ != nullptr ? hooks_->Random(out, size) : SystemRandom(out, size)) return;
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      const ssize_t got = read(fd, out, size);
      close(fd);
      if (got == static_cast<ssize_t>(size)) return;
    }
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    FallbackRandomBytes(static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                            (static_cast<std::uint64_t>(getpid()) << 20),
                        out, size);
  }

  // The system's own random bytes, fetched a pool at a time rather than a
  // getentropy call for every temporary name; false when it has none.
  bool SystemRandom(std::uint8_t* out, std::size_t size) {
    if (size > sizeof(randomPool_)) return getentropy(out, size) == 0;
    if (randomLeft_ < size) {
      if (getentropy(randomPool_, sizeof(randomPool_)) != 0) return false;
      randomLeft_ = sizeof(randomPool_);
    }
    // Each byte is handed out once, then wiped from the pool.
    std::uint8_t* from = randomPool_ + sizeof(randomPool_) - randomLeft_;
    std::memcpy(out, from, size);
    std::memset(from, 0, size);
    randomLeft_ -= size;
    return true;
  }

  // ".NAME." and six characters nobody can guess.
  void RandomName(const char* name, char* path, std::size_t pathSize) {
    std::uint8_t noise[6];
    RandomBytes(noise, sizeof(noise));
    const std::string suffix = NameCharacters(noise, sizeof(noise), NameLetters::EITHER_CASE);
    std::snprintf(path, pathSize, ".%s.%s", name, suffix.c_str());
  }

#ifdef O_TMPFILE
  // Links the unnamed file `fd` (whose /proc/self/fd entry is `self`) at
  // `newName`; false with errno set. Once /proc has named a file in this
  // run, the file is linked through its descriptor itself (AT_EMPTY_PATH,
  // which Linux allows since 6.10, and to CAP_DAC_READ_SEARCH before): the
  // same link, without a walk of /proc for every file. Where /proc is
  // missing nothing changes, as the first file finds; where the system
  // refuses such links, it is not asked again.
  bool Link(int fd, const char* self, const char* newName) {
    if (procLinks_ && fdLinks_) {
      if (linkat(fd, "", at_, newName, AT_EMPTY_PATH) == 0) return true;
      if (errno != ENOENT && errno != EPERM && errno != EINVAL) return false;
      fdLinks_ = false;
    }
    if (linkat(AT_FDCWD, self, at_, newName, AT_SYMLINK_FOLLOW) != 0) return false;
    procLinks_ = true;
    return true;
  }
#endif

  // An unnamed file in the working directory, which only gets a name once
  // it is whole: straight the output name when that is free, else a
  // temporary name that is renamed over it at once, with the signals
  // deferred between the two, so that only SIGKILL in that instant leaves
  // it behind.
  // Returns -1 when the system has no such files here (the caller then uses
  // a named temporary), else 0 or errno.
  int ReplaceThroughUnnamedFile(const char* name, const void* data, std::size_t size, bool keepExisting) {
#ifdef O_TMPFILE
    int error = BeforeStep(ReplaceStep::CREATE);
    if (error != 0) return error;
    const int fd = openat(at_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? -1 : LastError();
    error = BeforeStep(ReplaceStep::WRITE);
    if (error == 0) error = WriteAll(fd, data, size);
    if (error != 0) {
      close(fd);
      return error;
    }
    char self[64];
    std::snprintf(self, sizeof(self), "/proc/self/fd/%d", fd);
    char temporary[MAX_TEMPORARY_NAME];
    error = BeforeStep(ReplaceStep::NAME);
    if (error != 0) {
      close(fd);
      return error;
    }
    // Where IsSameFile has just found a file at the name, and files have
    // been named through /proc before (so that a failure here is no sign
    // of its absence), the name is not tried: the link would fail. Should
    // the file have gone since, the rename below gives the name all the same.
    const bool taken = procLinks_ && lookedAtTaken_ && lookedAtDirectory_ == at_ && std::strcmp(lookedAt_, name) == 0;
    lookedAtTaken_ = false;
    // linkat never follows anything planted at the new name.
    if (!taken && Link(fd, self, name)) return close(fd) == 0 ? 0 : LastError();
    if (!taken && errno == ENOENT) {
      // Without /proc the file cannot be named this way.
      close(fd);
      return -1;
    }
    if (keepExisting && (taken || errno == EEXIST)) {
      close(fd);
      return EEXIST;
    }
    if (!taken && errno != EEXIST) {
      error = LastError();
      close(fd);
      return error;
    }
    error = BeforeStep(ReplaceStep::RENAME);
    // Every name tried was taken, unless a link is made.
    if (error == 0) error = EEXIST;
    for (int attempt = 0; attempt < NAME_ATTEMPTS && error == EEXIST; ++attempt) {
      // The name is made before the signals are deferred, so that nothing
      // runs between the link and the rename.
      RandomName(name, temporary, sizeof(temporary));
      SignalsDeferred deferred;
      if (!Link(fd, self, temporary)) {
        error = LastError();
        continue;
      }
      error = renameat(at_, temporary, at_, name) == 0 ? 0 : LastError();
      if (error != 0) unlinkat(at_, temporary, 0);
    }
    if (close(fd) != 0 && error == 0) error = LastError();
    return error;
#else
    (void)name;
    (void)data;
    (void)size;
    (void)keepExisting;
    return -1;
#endif
  }

  // Renames `from` to `to` unless something stands at `to` (EEXIST): by
  // renameat2's own refusal where the system has it, else by a link, which
  // also fails where something stands and never follows a link planted
  // there, and then `from` is removed.
  int RenameUnlessTaken(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
    if (renameat2(at_, from, at_, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return LastError();
#endif
    if (linkat(at_, from, at_, to, 0) != 0) return LastError();
    unlinkat(at_, from, 0);
    return 0;
  }

  // A temporary with an unpredictable name, created exclusively, removed by
  // the signal handler until it has been renamed.
  int ReplaceThroughNamedFile(const char* name, const void* data, std::size_t size, bool keepExisting) {
    char temporary[MAX_TEMPORARY_NAME];
    int error = BeforeStep(ReplaceStep::CREATE);
    if (error != 0) return error;
    int fd = -1;
    for (int attempt = 0; attempt < NAME_ATTEMPTS && fd < 0; ++attempt) {
      RandomName(name, temporary, sizeof(temporary));
      SignalsHeld held;
      fd = openat(at_, temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0 && errno != EEXIST) return LastError();
      if (fd >= 0) SetInFlight(at_, temporary);
    }
    if (fd < 0) return EEXIST;
    error = fchmod(fd, 0666 & ~createMask_) == 0 ? 0 : LastError();
    if (error == 0) error = BeforeStep(ReplaceStep::WRITE);
    if (error == 0) error = WriteAll(fd, data, size);
    if (close(fd) != 0 && error == 0) error = LastError();
    if (error == 0) error = BeforeStep(ReplaceStep::RENAME);
    SignalsHeld held;
    if (error == 0 && keepExisting) error = RenameUnlessTaken(temporary, name);
    if (error == 0 && !keepExisting && renameat(at_, temporary, at_, name) != 0) error = LastError();
    if (error != 0) unlinkat(at_, temporary, 0);
    ClearInFlight();
    return error;
  }

  EnvHooks* hooks_;
  mode_t createMask_ = 022;
  bool unnamedFiles_ = true;
  bool procLinks_ = false;     // a file has been named through /proc/self/fd
  bool fdLinks_ = true;        // linkat(AT_EMPTY_PATH) has not been refused
  int at_ = AT_FDCWD;              // the directory of the ReplaceFile in hand
  int lookedAtDirectory_ = AT_FDCWD;  // the directory of lookedAt_
  bool lookedAtTaken_ = false;  // IsSameFile found a file at lookedAt_
  char lookedAt_[64] = {};
  std::uint8_t randomPool_[96] = {};
  std::size_t randomLeft_ = 0;
  bool standardInputClosed_ = false;
  bool libarchiveTried_ = false;
  Libarchive libarchive_ = {};
  std::string libarchiveFailure_;
  // What Start found, for Finish to put back.
  bool started_ = false;
  std::string hostCharacterType_;
  std::string startDirectory_;
  bool handled_[SIGNAL_COUNT] = {};
  struct sigaction hostActions_[SIGNAL_COUNT];
};

}  // namespace

Env* Env::Default() {
  static PosixEnv env(nullptr);
  return &env;
}

std::unique_ptr<Env> NewSystemEnv(EnvHooks* hooks) { return std::make_unique<PosixEnv>(hooks); }

}  // namespace d88
