#include "input/budget.h"

#include <algorithm>
#include <limits>

namespace d88 {

namespace {

constexpr std::int64_t MIB = std::int64_t{1} << 20;

// The output allowed is proportional to the input, with a floor.
//
// Time and the temporary directory bound the ratio: bzip2, the slowest of
// the decoders on the bytes a bomb is made of, gives some 500 MB/s, and
// every byte out may be kept in a spool file. At 127 times its size a
// 16 MiB input gives 2032 MiB: with the input's own copy (a pipe's) that
// stays under 2 GiB of spool, and some 5 s of decoding.
//
// A legitimate archive is far below the ratio: disk images compress 2 to
// 10 times, blank disks (a few bytes of fill repeated) up to deflate's
// 1032. So 4 GiB of images in all is read whole from 32 MiB of archive
// up, and the floor lets a small archive of blank disks hold 512 MiB.
constexpr std::int64_t OUTPUT_RATIO = 127;
constexpr std::int64_t OUTPUT_FLOOR = 512 * MIB;

// A decoder's dictionary is memory it may fill in full. Up to 16 MiB of
// input, 40 MiB of it leaves the rest of the 64 MiB for the program, the
// member kept in memory (8 MiB) and libarchive's buffers: xz -8 and 7-Zip
// up to -mx8 fit, a stream made with xz -9 or -mx9 (64 MiB) does not. A
// larger input, for which no memory target is set, is allowed twice the
// largest preset of either tool. A stream that holds less than its
// dictionary fills no more of it than it holds (xz -9 of 3 MiB fills 3
// MiB), so that is what counts; but where memory is taken as soon as it is
// asked for (the web page), the size declared is asked for in full, and
// that is never more than the larger figure.
constexpr std::int64_t SMALL_INPUT = 16 * MIB;
constexpr std::int64_t SMALL_INPUT_DICTIONARY = 40 * MIB;
constexpr std::int64_t LARGE_INPUT_DICTIONARY = 128 * MIB;

}  // namespace

Budget Budget::ForInput(std::int64_t inputBytes) {
  Budget budget;
  const std::int64_t size = inputBytes > 0 ? inputBytes : 0;
  budget.outputAllowed = size > std::numeric_limits<std::int64_t>::max() / OUTPUT_RATIO ? std::numeric_limits<std::int64_t>::max()
                         : std::max(size * OUTPUT_RATIO, OUTPUT_FLOOR);
  budget.dictionaryAllowed = size <= SMALL_INPUT ? SMALL_INPUT_DICTIONARY : LARGE_INPUT_DICTIONARY;
  budget.dictionaryDeclaredAllowed = LARGE_INPUT_DICTIONARY;
  return budget;
}

}  // namespace d88
