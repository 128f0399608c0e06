// Shared by the fuzz targets: a scratch file that holds the current input.

#ifndef D88EXTRACT_FUZZ_FUZZ_SUPPORT_H_
#define D88EXTRACT_FUZZ_FUZZ_SUPPORT_H_

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace d88 {

inline const std::string& FuzzScratchDir();

inline void RemoveFuzzScratchDir() {
  nftw(
      FuzzScratchDir().c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); },
      8, FTW_DEPTH | FTW_PHYS);
}

// A private folder for this fuzzing process, on a RAM-backed file system
// where there is one; removed when the process exits normally.
inline const std::string& FuzzScratchDir() {
  static const std::string dir = [] {
    std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/d88fuzz.XXXXXX" : "/tmp/d88fuzz.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    return pattern;
  }();
  // Registered once `dir` is built, so that it runs before `dir` is destroyed.
  static const bool removedAtExit = std::atexit(RemoveFuzzScratchDir) == 0;
  (void)removedAtExit;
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

// The program's messages are not what the targets check: they go nowhere.
inline void DiscardStandardOutput() {
  const int null = open("/dev/null", O_WRONLY);
  if (null < 0 || dup2(null, STDOUT_FILENO) < 0) std::abort();
  close(null);
}

}  // namespace d88

#endif  // D88EXTRACT_FUZZ_FUZZ_SUPPORT_H_
