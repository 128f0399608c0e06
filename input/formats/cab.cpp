#include "input/formats/cab.h"

#include "input/formats/format_bytes.h"

namespace d88 {

bool LooksLikeCab(const std::uint8_t* bytes, std::size_t size) {
  return HoldsAt(bytes, size, "MSCF\0\0\0\0", 8) && size >= 26 && bytes[24] == 3 && bytes[25] == 1;
}

}  // namespace d88
