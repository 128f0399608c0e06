// A new scratch folder for a benchmark's files, named NAME.XXXXXX: on tmpfs
// (/dev/shm) where there is one, else in /tmp. Aborts when it cannot be
// made, since a benchmark cannot run without it.

#ifndef D88EXTRACT_BENCH_SCRATCH_H_
#define D88EXTRACT_BENCH_SCRATCH_H_

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace d88 {

inline std::string MakeScratchFolder(const std::string& name) {
  std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/") + name + ".XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

}  // namespace d88

#endif  // D88EXTRACT_BENCH_SCRATCH_H_
