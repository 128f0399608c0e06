#include "input/source_window.h"

namespace d88 {

std::int32_t SourceWindow::Read(std::int64_t offset, void* out, std::int32_t size) {
  if (offset >= size_ || size <= 0) return 0;
  const std::int64_t left = size_ - offset;
  return whole_->Read(start_ + offset, out, static_cast<std::int32_t>(left < size ? left : size));
}

}  // namespace d88
