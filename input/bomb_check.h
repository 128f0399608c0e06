// The checks of an archive's own structure that refuse a decompression
// bomb before any of it is decompressed (input/formats/bomb.h), chosen by
// what the input begins with (zip, xz, 7z; anything else passes), under the
// input's budget (input/budget.h), and what they find as the input's
// failure. What cannot be made sense of passes too: libarchive then reads
// it, and says what is damaged.

#ifndef D88EXTRACT_INPUT_BOMB_CHECK_H_
#define D88EXTRACT_INPUT_BOMB_CHECK_H_

#include <cstdint>

#include "input/budget.h"
#include "input/input_failure.h"
#include "system/source.h"

namespace d88 {

struct BombCheck {
  InputFailure failure;              // set when the input is refused
  std::int64_t declaredOutput = -1;  // what a lone .xz stream says it holds; -1 when unknown
  bool everyLocalHeaderChecked = false;  // a zip's, as CheckForBombsInZipLocalHeaders does, and they passed
};

// The checks for what `source` begins with.
BombCheck CheckForBombs(Source* source, const Budget& budget);

// The checks of every local header of a zip, wherever it lies, as a
// reading through them meets them (libarchive's, where the central
// directory cannot be used), whatever the directory says.
InputFailure CheckForBombsInZipLocalHeaders(Source* source, const Budget& budget);

}  // namespace d88

#endif  // D88EXTRACT_INPUT_BOMB_CHECK_H_
