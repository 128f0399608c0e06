#include "input/formats/iso9660.h"

#include "input/formats/format_bytes.h"

namespace d88 {

bool HoldsIso9660Descriptor(const std::uint8_t* bytes, std::size_t size) {
  if (size < ISO9660_DESCRIPTOR_END || !HoldsAt(bytes, size, "CD001", 5, ISO9660_DESCRIPTOR + 1) ||
      bytes[ISO9660_DESCRIPTOR + 6] != 1) {
    return false;
  }
  const std::uint8_t type = bytes[ISO9660_DESCRIPTOR];
  return type <= 3 || type == 255;
}

}  // namespace d88
