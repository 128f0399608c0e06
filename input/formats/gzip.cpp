#include "input/formats/gzip.h"

#include <algorithm>
#include <vector>

#include "util/coding.h"

namespace d88 {

bool HoldsGzipMagic(const std::uint8_t* bytes, std::size_t size) {
  return size >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

bool LooksLikeGzip(const std::uint8_t* bytes, std::size_t size) {
  return HoldsGzipMagic(bytes, size) && size >= 3 && bytes[2] == 0x08;
}

bool GzipStoredName(Source* source, std::string* name) {
  constexpr std::int32_t MAX_NAME = 64 * 1024;
  std::uint8_t fixed[12];
  if (source->Read(0, fixed, sizeof(fixed)) != sizeof(fixed) || !LooksLikeGzip(fixed, sizeof(fixed))) return false;
  const std::uint8_t flags = fixed[3];
  if ((flags & 0x08) == 0) return false;
  // Past the extra field, where there is one.
  const std::int64_t at = (flags & 0x04) != 0 ? 12 + ReadLe16(fixed + 10) : 10;
  std::vector<std::uint8_t> bytes(MAX_NAME);
  const std::int32_t got = source->Read(at, bytes.data(), MAX_NAME);
  const auto end = std::find(bytes.begin(), bytes.begin() + std::max(got, 0), 0);
  if (end == bytes.begin() + std::max(got, 0)) return false;
  name->assign(bytes.begin(), end);
  return true;
}

}  // namespace d88
