// How the format files read the bytes they make sense of: a field of a
// fixed size at an offset of a source, which is there in full or not at
// all, and a magic at an offset of a start already read. Neither reads past
// what it is given.

#ifndef D88EXTRACT_INPUT_FORMATS_FORMAT_BYTES_H_
#define D88EXTRACT_INPUT_FORMATS_FORMAT_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "system/source.h"

namespace d88 {

// Exactly `size` bytes of `source` at `offset` into `into`; false where
// the offset is negative or fewer are there (a failed read included).
inline bool ReadExactly(Source* source, std::int64_t offset, std::uint8_t* into, std::int32_t size) {
  return offset >= 0 && source->Read(offset, into, size) == size;
}

// Whether the `size` bytes hold the `length` bytes of `magic` at `at`.
inline bool HoldsAt(const std::uint8_t* bytes, std::size_t size, const char* magic, std::size_t length,
                    std::size_t at = 0) {
  return size >= at + length && std::memcmp(bytes + at, magic, length) == 0;
}

}  // namespace d88

#endif  // D88EXTRACT_INPUT_FORMATS_FORMAT_BYTES_H_
