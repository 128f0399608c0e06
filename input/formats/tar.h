// tar: what the bytes of its headers mean to this program. A header holds
// "ustar" at 257 (POSIX and GNU tar alike); an older header has no magic
// and is not taken for a tar.

#ifndef D88EXTRACT_INPUT_FORMATS_TAR_H_
#define D88EXTRACT_INPUT_FORMATS_TAR_H_

#include <cstddef>
#include <cstdint>

namespace d88 {

// Whether the bytes begin with a tar header's magic.
bool LooksLikeTar(const std::uint8_t* bytes, std::size_t size);

}  // namespace d88

#endif  // D88EXTRACT_INPUT_FORMATS_TAR_H_
