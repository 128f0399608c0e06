// The checks of an archive's own structure that refuse a decompression
// bomb before any of it is decompressed, read from the bytes the formats
// define (the zip central directory, the xz index and block headers), not
// through libarchive:
// - zip entries whose stored ranges (local header, name, extra field and
//   data) overlap one another or the central directory, as one range of
//   data read again and again under many names, or a local header quoted
//   inside another entry's data;
// - an LZMA or xz stream (an .xz file, a zip member of method 14 or 95, a
//   7z coder, the one of an encoded 7z header too, which is decoded here to
//   read the coders it holds) whose dictionary would take more memory than
//   the budget allows.
// A stream's dictionary counts up to the bytes it declares it holds, since
// no more of it is ever filled; the readers then take no more than that
// many bytes out of it (`declaredOutput`).

#ifndef D88EXTRACT_INPUT_BOMB_CHECK_H_
#define D88EXTRACT_INPUT_BOMB_CHECK_H_

#include <cstdint>
#include <vector>

#include "input/budget.h"
#include "input/input_failure.h"
#include "system/source.h"

struct BombCheck {
  InputFailure failure;              // set when the input is refused
  std::int64_t declaredOutput = -1;  // what a lone .xz stream says it holds; -1 when unknown
  bool everyLocalHeaderChecked = false;  // a zip's, as CheckZipLocalHeaders does, and they passed
};

// The checks for what `source` begins with (zip, xz, 7z; anything else
// passes).
// What cannot be made sense of passes too: libarchive then reads it, and
// says what is damaged.
BombCheck CheckForBombs(Source* source, const Budget& budget);

// The checks of every local header of a zip, wherever it lies, as a
// reading through them meets them (libarchive's, where the central
// directory cannot be used), whatever the directory says.
InputFailure CheckZipLocalHeaders(Source* source, const Budget& budget);

// Where a zip's local headers lie, as its central directory says (moved
// alike where all its offsets are, as libarchive reads them); empty where
// the directory cannot be read.
std::vector<std::int64_t> ZipLocalHeaders(Source* source);

// The dictionary of an LZMA stream of the .lzma ("alone") header's five
// property bytes, as zip's method 14 and 7z hold them (for a .lzma file
// inside an archive, once those are opened).
std::int64_t LzmaPropertiesDictionary(const std::uint8_t* properties);

#endif  // D88EXTRACT_INPUT_BOMB_CHECK_H_
