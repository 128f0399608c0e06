#include "input/formats/bzip2.h"

#include "input/formats/format_bytes.h"

namespace d88 {

bool LooksLikeBzip2(const std::uint8_t* bytes, std::size_t size) {
  return HoldsAt(bytes, size, "BZh", 3) && size >= 10 && bytes[3] >= '1' && bytes[3] <= '9' &&
         (HoldsAt(bytes, size, "\x31\x41\x59\x26\x53\x59", 6, 4) || HoldsAt(bytes, size, "\x17\x72\x45\x38\x50\x90", 6, 4));
}

}  // namespace d88
