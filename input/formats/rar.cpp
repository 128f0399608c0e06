#include "input/formats/rar.h"

#include "input/formats/format_bytes.h"

namespace d88 {

bool LooksLikeRar(const std::uint8_t* bytes, std::size_t size) {
  return HoldsAt(bytes, size, "Rar!\x1A\x07\x00", 7) || HoldsAt(bytes, size, "Rar!\x1A\x07\x01\x00", 8);
}

void RestoreRarBackslashes(std::string* shiftJisName) {
  std::string& name = *shiftJisName;
  for (std::size_t i = 0; i + 1 < name.size(); ++i) {
    const auto lead = static_cast<std::uint8_t>(name[i]);
    if ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) {
      if (name[i + 1] == '/') name[i + 1] = '\\';
      ++i;
    }
  }
}

}  // namespace d88
