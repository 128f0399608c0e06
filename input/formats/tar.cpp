#include "input/formats/tar.h"

#include "input/formats/format_bytes.h"

bool LooksLikeTar(const std::uint8_t* bytes, std::size_t size) { return HoldsAt(bytes, size, "ustar", 5, 257); }
