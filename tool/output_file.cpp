#include "tool/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

constexpr int CREATE_ATTEMPTS = 100;

// O_EXCL makes the create fail rather than reuse or follow anything already
// at the temporary name.
int CreateTemporary(const char* name, char* path, std::size_t pathSize) {
  static unsigned serial = 0;
  for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
    std::snprintf(path, pathSize, ".%s.%ld.%u.tmp", name, static_cast<long>(getpid()), serial++);
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// The reason for a failure just seen; never 0, so it always reads as one.
int LastError() { return errno != 0 ? errno : EIO; }

}  // namespace

int ReplaceFile(const char* name, const void* data, std::size_t size) {
  char temporary[64];
  const int fd = CreateTemporary(name, temporary, sizeof(temporary));
  if (fd < 0) return LastError();

  int error = 0;
  errno = 0;
  std::FILE* out = fdopen(fd, "wb");
  if (out == nullptr) {
    error = LastError();
    close(fd);
  } else {
    if (std::fwrite(data, 1, size, out) != size || std::fflush(out) != 0) error = LastError();
    if (std::fclose(out) != 0 && error == 0) error = LastError();
  }
  if (error == 0 && std::rename(temporary, name) != 0) error = LastError();
  if (error != 0) unlink(temporary);
  return error;
}
