// bzip2: what the bytes of a stream's start mean to this program. The
// stream is decompressed, and its block CRCs checked, by libarchive.

#ifndef D88EXTRACT_INPUT_FORMATS_BZIP2_H_
#define D88EXTRACT_INPUT_FORMATS_BZIP2_H_

#include <cstddef>
#include <cstdint>

namespace d88 {

// Whether the bytes begin like a bzip2 stream: "BZh", the block size, and
// the magic of a block or of the end.
bool LooksLikeBzip2(const std::uint8_t* bytes, std::size_t size);

}  // namespace d88

#endif  // D88EXTRACT_INPUT_FORMATS_BZIP2_H_
