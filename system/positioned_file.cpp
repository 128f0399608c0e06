#include "system/positioned_file.h"

namespace {

// The shortest run of zeros left as a hole: a page.
constexpr std::size_t HOLE_LENGTH = 4096;

bool IsHole(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  bool zeros = size >= HOLE_LENGTH;
  for (std::size_t i = 0; zeros && i < size; ++i) zeros = bytes[i] == 0;
  return zeros;
}

}  // namespace

std::int32_t PositionedSource::Read(std::int64_t offset, void* out, std::int32_t size) {
  if (error_ != 0) return -1;
  auto* bytes = static_cast<std::uint8_t*>(out);
  std::int32_t done = 0;
  while (done < size) {
    const std::int64_t got = ReadAt(base_ + offset + done, bytes + done, size - done, &error_);
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::int32_t>(got);
  }
  return done;
}

int PositionedSpool::Append(const void* data, std::size_t size) {
  const std::int64_t end = size_ + static_cast<std::int64_t>(size);
  const int error = holes_ && IsHole(data, size) ? GrowTo(end) : WriteAt(size_, data, size);
  if (error != 0) return error;
  size_ = end;
  return 0;
}
