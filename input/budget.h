// What reading one input may cost in all, as a value handed down to every
// reader of it (its members, archives inside it, their spool files): the
// bytes that may come out of decompression, by every pass over it, and the
// largest LZMA dictionary a stream in it may declare.
//
// The figures (see HACKING.md, "The budget"): an input of at most 16 MiB
// takes no more than 10 s, 64 MiB of memory and 2 GiB of the temporary
// directory, whatever it holds; a larger one is allowed what archives of
// that size legitimately hold, 4 GiB of images in all at 32 MiB.

#ifndef D88EXTRACT_INPUT_BUDGET_H_
#define D88EXTRACT_INPUT_BUDGET_H_

#include <cstdint>

namespace d88 {

struct Budget {
  // The budget of an input of `inputBytes` (negative: size unknown, taken
  // as the smallest).
  static Budget ForInput(std::int64_t inputBytes);

  std::int64_t outputAllowed = 0;      // bytes out of decompression, in all
  std::int64_t outputSpent = 0;        // of those, the ones already out
  std::int64_t dictionaryAllowed = 0;  // the most of an LZMA dictionary that may be filled
  std::int64_t dictionaryDeclaredAllowed = 0;  // the largest LZMA dictionary declared

  // Counts `bytes` more out; false once the total passes what is allowed.
  bool Spend(std::int64_t bytes) {
    outputSpent += bytes;
    return outputSpent <= outputAllowed;
  }
  std::int64_t OutputLeft() const { return outputSpent < outputAllowed ? outputAllowed - outputSpent : 0; }
};

}  // namespace d88

#endif  // D88EXTRACT_INPUT_BUDGET_H_
