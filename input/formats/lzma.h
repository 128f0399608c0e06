// LZMA and LZMA2: what their property bytes say of the dictionary, as an
// .xz block, a zip member of method 14 and a 7z coder hold them, and the
// check of that dictionary against the limits. A stream's dictionary
// counts up to the bytes it declares it holds, since no more of it is ever
// filled; the readers then take no more than that many bytes out of it.

#ifndef D88EXTRACT_INPUT_FORMATS_LZMA_H_
#define D88EXTRACT_INPUT_FORMATS_LZMA_H_

#include <cstdint>

#include "input/formats/bomb.h"

namespace d88 {

// The dictionary of the .lzma ("alone") header's five property bytes, as
// zip's method 14 and 7z hold them.
std::int64_t LzmaPropertiesDictionary(const std::uint8_t* properties);

// The dictionary of LZMA2's one property byte.
std::int64_t Lzma2PropertiesDictionary(std::uint8_t property);

// A dictionary of `dictionary` bytes, of a stream that holds `holds`
// (negative: unknown), against `limits`.
Bomb CheckLzmaDictionary(std::int64_t dictionary, std::int64_t holds, const BombLimits& limits);

}  // namespace d88

#endif  // D88EXTRACT_INPUT_FORMATS_LZMA_H_
