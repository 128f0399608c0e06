// The files a cut of a standard disk built with a seed gives, byte for
// byte, for tests to compare with.

#ifndef D88EXTRACT_TESTS_EXPECTED_FILES_H_
#define D88EXTRACT_TESTS_EXPECTED_FILES_H_

#include <cstdint>
#include <map>
#include <string>

#include "builder/d88_builder.h"

namespace d88 {

// The bytes of consecutive standard sectors from (track, r) on, cut to
// `length`.
inline std::string StandardRun(std::uint32_t seed, int track, int r, int length) {
  std::string run;
  while (static_cast<int>(run.size()) < length) {
    const Bytes sector = PatternSector(seed, track, r);
    run.append(sector.begin(), sector.end());
    if (++r > STANDARD_SECTORS) {
      r = 1;
      ++track;
    }
  }
  run.resize(static_cast<std::size_t>(length));
  return run;
}

inline std::map<std::string, std::string> DiskAFiles(std::uint32_t seed) {
  return {{"PROG", StandardRun(seed, 2, 1, 28672)},  {"MUS00", StandardRun(seed, 36, 1, 4096)},
          {"MUS01", StandardRun(seed, 37, 1, 4096)}, {"MUS02", StandardRun(seed, 38, 1, 4096)},
          {"MUS05", StandardRun(seed, 39, 5, 1024)}, {"MUS06", StandardRun(seed, 39, 9, 1024)},
          {"MUS07", StandardRun(seed, 39, 13, 1024)}};
}

inline std::map<std::string, std::string> DiskBFiles(std::uint32_t seed) {
  return {{"VOICE", StandardRun(seed, 78, 1, 256)}, {"MUS03", StandardRun(seed, 79, 1, 2048)}};
}

}  // namespace d88

#endif  // D88EXTRACT_TESTS_EXPECTED_FILES_H_
