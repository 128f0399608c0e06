// Shared by the fuzz targets: a scratch file that holds the current input.

#ifndef D88EXTRACT_FUZZ_FUZZ_SUPPORT_H_
#define D88EXTRACT_FUZZ_FUZZ_SUPPORT_H_

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// A private folder for this fuzzing process, on a RAM-backed file system
// where there is one.
inline const std::string& FuzzScratchDir() {
  static const std::string dir = [] {
    std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/d88fuzz.XXXXXX" : "/tmp/d88fuzz.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    return pattern;
  }();
  return dir;
}

// Replaces the file at `path` with the input's bytes.
inline void WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  std::size_t done = 0;
  while (done < size) {
    const ssize_t wrote = write(fd, data + done, size - done);
    if (wrote <= 0) std::abort();
    done += static_cast<std::size_t>(wrote);
  }
  close(fd);
}

#endif  // D88EXTRACT_FUZZ_FUZZ_SUPPORT_H_
