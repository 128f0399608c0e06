#include "tool/platform.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <limits>

namespace {

constexpr std::int64_t MAX_STREAM_BYTES = std::numeric_limits<std::int32_t>::max();
constexpr int NAME_ATTEMPTS = 100;

// The temporary file in flight, for the interrupt handler; empty when none.
// Written only while the interrupt signals are blocked.
char inFlight[64];

const int INTERRUPT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
mode_t createMask = 022;

void RemoveInFlightAndDie(int signal) {
  if (inFlight[0] != '\0') unlink(inFlight);
  // Die of the signal itself, as the shell expects of an interrupted run.
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  raise(signal);
}

// Holds the interrupt signals off while a temporary comes into being or
// goes away, so that the handler always sees a name that matches the disk.
class InterruptsHeld {
 public:
  InterruptsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : INTERRUPT_SIGNALS) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &saved_);
  }
  ~InterruptsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t saved_;
};

void SetInFlight(const char* path) {
  std::snprintf(inFlight, sizeof(inFlight), "%s", path);
}

void ClearInFlight() { inFlight[0] = '\0'; }

// The reason for a failure just seen; never 0, so it always reads as one.
int LastError() { return errno != 0 ? errno : EIO; }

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

// ".NAME." and six characters nobody can guess.
bool RandomName(const char* name, char* path, std::size_t pathSize) {
  static const char ALPHABET[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uint8_t noise[6];
  if (getentropy(noise, sizeof(noise)) != 0) return false;
  char suffix[sizeof(noise) + 1];
  for (std::size_t i = 0; i < sizeof(noise); ++i) suffix[i] = ALPHABET[noise[i] % (sizeof(ALPHABET) - 1)];
  suffix[sizeof(noise)] = '\0';
  std::snprintf(path, pathSize, ".%s.%s", name, suffix);
  return true;
}

// An unnamed file in the working folder, which only gets a name once it is
// whole: nothing is left behind however the run ends, but for the instant
// between naming it and renaming it. Returns -1 when the system has no such
// files here (the caller then uses a named temporary), else 0 or errno.
int ReplaceThroughUnnamedFile(const char* name, const void* data, std::size_t size) {
#ifdef O_TMPFILE
  const int fd = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? -1 : LastError();
  }
  int error = WriteAll(fd, data, size);
  if (error != 0) {
    close(fd);
    return error;
  }
  char self[64];
  std::snprintf(self, sizeof(self), "/proc/self/fd/%d", fd);
  InterruptsHeld held;
  char temporary[64];
  error = EEXIST;
  for (int attempt = 0; attempt < NAME_ATTEMPTS && error == EEXIST; ++attempt) {
    if (!RandomName(name, temporary, sizeof(temporary))) break;
    // linkat never follows anything planted at the new name.
    error = linkat(AT_FDCWD, self, AT_FDCWD, temporary, AT_SYMLINK_FOLLOW) == 0 ? 0 : LastError();
  }
  if (error != 0) {
    close(fd);
    // Without /proc the file cannot be named this way.
    return error == ENOENT ? -1 : error;
  }
  if (close(fd) != 0) error = LastError();
  if (error == 0 && rename(temporary, name) != 0) error = LastError();
  if (error != 0) unlink(temporary);
  return error;
#else
  (void)name;
  (void)data;
  (void)size;
  return -1;
#endif
}

// A temporary with an unpredictable name, created with O_EXCL, removed by
// the interrupt handler until it has been renamed.
int ReplaceThroughNamedFile(const char* name, const void* data, std::size_t size) {
  char temporary[64];
  std::snprintf(temporary, sizeof(temporary), ".%s.XXXXXX", name);
  int fd;
  {
    InterruptsHeld held;
    fd = mkostemp(temporary, O_CLOEXEC);
    if (fd < 0) return LastError();
    SetInFlight(temporary);
  }
  int error = fchmod(fd, 0666 & ~createMask) == 0 ? 0 : LastError();
  if (error == 0) error = WriteAll(fd, data, size);
  if (close(fd) != 0 && error == 0) error = LastError();
  InterruptsHeld held;
  if (error == 0 && rename(temporary, name) != 0) error = LastError();
  if (error != 0) unlink(temporary);
  ClearInFlight();
  return error;
}

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

void AppendEscaped(std::string& out, std::uint8_t byte) {
  char escaped[5];
  std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
  out += escaped;
}

bool IsPrintableAscii(std::uint8_t byte) { return byte >= 0x20 && byte < 0x7F; }

// Shift_JIS as Windows has it (code page 932), so that 0x5C stays a
// backslash; a byte that starts no character is shown escaped, and the
// conversion goes on after it.
std::string ShiftJisToUtf8(const std::uint8_t* bytes, std::size_t size) {
  std::string out;
  iconv_t converter = iconv_open("UTF-8", "CP932");
  if (converter == reinterpret_cast<iconv_t>(-1)) converter = iconv_open("UTF-8", "SHIFT_JIS");
  std::size_t i = 0;
  while (i < size) {
    if (bytes[i] < 0x80) {
      if (IsPrintableAscii(bytes[i])) {
        out += static_cast<char>(bytes[i]);
      } else {
        AppendEscaped(out, bytes[i]);
      }
      ++i;
      continue;
    }
    bool converted = false;
    if (converter != reinterpret_cast<iconv_t>(-1)) {
      // One character: one byte, or a lead byte and its trail.
      for (std::size_t length = 1; length <= 2 && i + length <= size && !converted; ++length) {
        char input[2] = {static_cast<char>(bytes[i]), static_cast<char>(i + 1 < size ? bytes[i + 1] : 0)};
        char output[8];
        char* in = input;
        char* outPointer = output;
        std::size_t inLeft = length;
        std::size_t outLeft = sizeof(output);
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        if (iconv(converter, &in, &inLeft, &outPointer, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0) {
          out.append(output, static_cast<std::size_t>(outPointer - output));
          i += length;
          converted = true;
        }
      }
    }
    if (!converted) {
      AppendEscaped(out, bytes[i]);
      ++i;
    }
  }
  if (converter != reinterpret_cast<iconv_t>(-1)) iconv_close(converter);
  return out;
}

// Reads the rest of `fd` into an unnamed temporary file and returns a stream
// on that file, positioned nowhere in particular; nullptr with `reason` set
// when the stream fails or is too long.
std::FILE* Spool(int fd, std::string& reason) {
  std::FILE* copy = std::tmpfile();
  if (copy == nullptr) {
    reason = std::string("cannot keep a copy of the stream: ") + std::strerror(LastError());
    return nullptr;
  }
  static std::uint8_t chunk[64 * 1024];
  std::int64_t total = 0;
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof(chunk));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      reason = std::strerror(LastError());
      break;
    }
    if (got == 0) break;
    total += got;
    if (total > MAX_STREAM_BYTES) {
      reason = "stream longer than 2147483647 bytes; not read";
      break;
    }
    if (std::fwrite(chunk, 1, static_cast<std::size_t>(got), copy) != static_cast<std::size_t>(got)) {
      reason = std::string("cannot keep a copy of the stream: ") + std::strerror(LastError());
      break;
    }
  }
  if (reason.empty() && std::fflush(copy) != 0) {
    reason = std::string("cannot keep a copy of the stream: ") + std::strerror(LastError());
  }
  std::FILE* stream = nullptr;
  if (reason.empty()) {
    // A stream of its own, never read or written, whose buffering the reader
    // may still choose.
    const int again = fcntl(fileno(copy), F_DUPFD_CLOEXEC, 0);
    stream = again < 0 ? nullptr : fdopen(again, "rb");
    if (stream == nullptr) {
      reason = std::strerror(LastError());
      if (again >= 0) close(again);
    }
  }
  std::fclose(copy);
  return stream;
}

}  // namespace

void StartPlatform() {
  // A closed standard stream would hand its descriptor to the next file
  // opened, and messages would land in an output file. Hold each closed one
  // with /dev/null opened read-only, so that writing to it still fails.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int held = open("/dev/null", O_RDONLY);
      if (held >= 0 && held != fd) close(held);
    }
  }
  std::setlocale(LC_CTYPE, "");
  createMask = umask(0);
  umask(createMask);

  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int signal : INTERRUPT_SIGNALS) {
    struct sigaction current;
    // A signal the caller ignores (nohup) stays ignored.
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = RemoveInFlightAndDie;
    sigemptyset(&action.sa_mask);
    for (int other : INTERRUPT_SIGNALS) sigaddset(&action.sa_mask, other);
    sigaction(signal, &action, nullptr);
  }
}

OpenedImage OpenImageFile(const char* path) {
  OpenedImage opened;
  const bool standardInput = std::strcmp(path, "-") == 0;
  const int fd = standardInput ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0) : open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    opened.reason = std::strerror(LastError());
    return opened;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    opened.reason = std::strerror(LastError());
    close(fd);
    return opened;
  }
  opened.identity.known = true;
  opened.identity.volume = static_cast<std::uint64_t>(info.st_dev);
  opened.identity.file = static_cast<std::uint64_t>(info.st_ino);
  if (S_ISDIR(info.st_mode)) {
    opened.reason = std::strerror(EISDIR);
  } else if (S_ISCHR(info.st_mode)) {
    opened.reason = "not a disk image file (character device)";
  } else if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
    opened.stream = Spool(fd, opened.reason);
  } else {
    opened.stream = fdopen(fd, "rb");
    if (opened.stream == nullptr) opened.reason = std::strerror(LastError());
    if (opened.stream != nullptr) return opened;
  }
  close(fd);
  return opened;
}

bool IsSameFile(const char* name, const FileIdentity& identity) {
  struct stat info;
  return identity.known && lstat(name, &info) == 0 &&
         static_cast<std::uint64_t>(info.st_dev) == identity.volume &&
         static_cast<std::uint64_t>(info.st_ino) == identity.file;
}

int ReplaceFile(const char* name, const void* data, std::size_t size) {
  // Once the system has said it has no unnamed files here, it is not asked
  // again for every file.
  static bool unnamedFiles = true;
  if (unnamedFiles) {
    const int error = ReplaceThroughUnnamedFile(name, data, size);
    if (error >= 0) return error;
    unnamedFiles = false;
  }
  return ReplaceThroughNamedFile(name, data, size);
}

int ChangeDirectory(const char* dir) { return chdir(dir) == 0 ? 0 : LastError(); }

void WriteShiftJisLine(std::FILE* stream, const char* line) {
  if (isatty(fileno(stream)) && LocaleIsUtf8()) {
    const std::string text =
        ShiftJisToUtf8(reinterpret_cast<const std::uint8_t*>(line), std::strlen(line) - 1);
    std::fputs(text.c_str(), stream);
    std::fputc('\n', stream);
    return;
  }
  std::fputs(line, stream);
}

std::string DiskNameText(const std::uint8_t* bytes, std::size_t size) {
  if (LocaleIsUtf8()) return ShiftJisToUtf8(bytes, size);
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    if (IsPrintableAscii(bytes[i])) {
      out += static_cast<char>(bytes[i]);
    } else {
      AppendEscaped(out, bytes[i]);
    }
  }
  return out;
}
