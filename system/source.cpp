#include "system/source.h"

#include <cstring>

namespace d88 {

std::int32_t MemorySource::Read(std::int64_t offset, void* out, std::int32_t size) {
  const auto length = static_cast<std::int64_t>(bytes_.size());
  if (offset >= length || size <= 0) return 0;
  const std::int64_t available = length - offset;
  // Compared in 64 bits, so the narrowed count never exceeds `size`.
  const auto count = static_cast<std::int32_t>(available < size ? available : size);
  std::memcpy(out, bytes_.data() + offset, static_cast<std::size_t>(count));
  return count;
}

}  // namespace d88
