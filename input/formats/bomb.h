// What a format's check of its own structure is allowed, and what it
// finds, against a decompression bomb: the checks read the bytes the
// format defines (zip.h, xz.h, sevenzip.h), not through libarchive, before
// anything of them is decompressed. The input's budget sets the limits and
// says what is found in its own terms (input/bomb_check.h).

#ifndef D88EXTRACT_INPUT_FORMATS_BOMB_H_
#define D88EXTRACT_INPUT_FORMATS_BOMB_H_

#include <cstdint>

namespace d88 {

struct BombLimits {
  // The most of an LZMA dictionary that may be filled, and of a 7z header
  // or an xz index that may be kept in memory.
  std::int64_t memory = 0;
  // The largest LZMA dictionary that may be declared.
  std::int64_t declaredDictionary = 0;
};

struct Bomb {
  enum Kind {
    NONE,
    DICTIONARY_TOO_LARGE,  // an LZMA dictionary of `amount` bytes; `limit` allowed
    INDEX_TOO_LARGE,       // an xz index that would take more than `limit` bytes of memory
    OVERLAPPING_ENTRIES,   // zip entries that overlap
  };

  Kind kind = NONE;
  std::int64_t amount = 0;
  std::int64_t limit = 0;

  bool found() const { return kind != NONE; }
};

}  // namespace d88

#endif  // D88EXTRACT_INPUT_FORMATS_BOMB_H_
