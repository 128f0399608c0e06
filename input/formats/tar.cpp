#include "input/formats/tar.h"

#include "input/formats/format_bytes.h"

namespace d88 {

bool LooksLikeTar(const std::uint8_t* bytes, std::size_t size) { return HoldsAt(bytes, size, "ustar", 5, 257); }

}  // namespace d88
