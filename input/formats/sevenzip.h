// 7z: what the bytes of its signature header and its header's coders mean
// to this program, and its check against a decompression bomb (bomb.h): an
// LZMA or LZMA2 coder (lzma.h), the one of an encoded header too, which is
// decoded here to read the coders it holds, whose dictionary would take
// more memory than the limits allow. The members are read by libarchive.

#ifndef D88EXTRACT_INPUT_FORMATS_SEVENZIP_H_
#define D88EXTRACT_INPUT_FORMATS_SEVENZIP_H_

#include <cstddef>
#include <cstdint>

#include "input/formats/bomb.h"
#include "system/source.h"

namespace d88 {

// Whether the bytes begin with a 7z's signature; and whether its start
// header (the 20 bytes after the signature, the version and the CRC) holds
// its CRC-32, at which libarchive does not look.
bool LooksLike7z(const std::uint8_t* bytes, std::size_t size);
bool SevenZipStartHeaderSound(const std::uint8_t* bytes, std::size_t size);

// The check of the 7z `source` holds. What cannot be made sense of passes:
// libarchive then says what is damaged.
Bomb CheckSevenZip(Source* source, const BombLimits& limits);

}  // namespace d88

#endif  // D88EXTRACT_INPUT_FORMATS_SEVENZIP_H_
