// xz: what the bytes of an .xz file's stream header, block headers and
// index mean to this program, and its check against a decompression bomb
// (bomb.h): an .xz file, or a zip member of method 95, whose blocks'
// dictionary (lzma.h) or whose index would take more memory than the
// limits allow. The stream is decompressed, and its check made, by
// libarchive.

#ifndef D88EXTRACT_INPUT_FORMATS_XZ_H_
#define D88EXTRACT_INPUT_FORMATS_XZ_H_

#include <cstddef>
#include <cstdint>

#include "input/formats/bomb.h"
#include "system/source.h"

namespace d88 {

// Whether the bytes begin with an .xz stream's magic.
bool LooksLikeXz(const std::uint8_t* bytes, std::size_t size);

struct XzCheck {
  Bomb bomb;
  // What the file says it holds, no more than `holdsAtMost`; -1 when
  // unknown.
  std::int64_t declaredOutput = -1;
};

// The check of the .xz file that the `size` bytes of `source` at `offset`
// are, which holds at most `holdsAtMost` bytes (negative: unknown). Its
// index gives every block's header; where the index cannot be read, the
// first block's, which the decoder meets first, is checked. What cannot be
// made sense of passes: the decoder then says what is damaged.
XzCheck CheckXz(Source* source, std::int64_t offset, std::int64_t size, std::int64_t holdsAtMost,
                const BombLimits& limits);

}  // namespace d88

#endif  // D88EXTRACT_INPUT_FORMATS_XZ_H_
