#include "system/positioned_file.h"

namespace d88 {

namespace {

// The shortest run of zeros left as a hole: a page.
constexpr std::size_t HOLE_LENGTH = 4096;
// What is appended is looked at in pieces of this size for holes.
constexpr std::size_t HOLE_PIECE = 64 * 1024;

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
  // Each piece of zeros is left as a hole, and the pieces between are
  // written at once.
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t kept = 0;  // of `data`, what is in the file
  int error = 0;
  for (std::size_t at = 0; at < size && error == 0;) {
    const std::size_t piece = size - at < HOLE_PIECE ? size - at : HOLE_PIECE;
    if (holes_ && IsHole(bytes + at, piece)) {
      if (at > kept) error = WriteAt(size_ + static_cast<std::int64_t>(kept), bytes + kept, at - kept);
      if (error == 0) error = GrowTo(size_ + static_cast<std::int64_t>(at + piece));
      kept = at + piece;
    }
    at += piece;
  }
  if (error == 0 && size > kept) error = WriteAt(size_ + static_cast<std::int64_t>(kept), bytes + kept, size - kept);
  if (error != 0) return error;
  size_ += static_cast<std::int64_t>(size);
  return 0;
}

}  // namespace d88
