// Fixed-width integers to and from bytes, in a stated byte order, whatever
// the host's: the D88 format and every archive format this program reads
// are little-endian; SHA-1 is big-endian.
//
// ReadLe16/32/64 and ReadBe32 decode byte by byte from p, which must point
// to at least 2, 4 or 8 readable bytes. EncodeLe16/32/64 and EncodeBe64
// write into p, which must have room for as many. PutLe16/32/64 append to
// a byte vector; PutLe(out, value, n) appends the n (1-8) low bytes of value.

#ifndef D88EXTRACT_UTIL_CODING_H_
#define D88EXTRACT_UTIL_CODING_H_

#include <cstdint>
#include <vector>

namespace d88 {

inline std::uint16_t ReadLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(p[0]) |
                                    (static_cast<std::uint16_t>(p[1]) << 8));
}

inline std::uint32_t ReadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) |
         (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) |
         (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::uint64_t ReadLe64(const std::uint8_t* p) {
  return ReadLe32(p) | static_cast<std::uint64_t>(ReadLe32(p + 4)) << 32;
}

inline std::uint32_t ReadBe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

inline void EncodeLe16(std::uint8_t* p, std::uint16_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void EncodeLe32(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void EncodeLe64(std::uint8_t* p, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void EncodeBe64(std::uint8_t* p, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) p[7 - i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void PutLe(std::vector<std::uint8_t>* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void PutLe16(std::vector<std::uint8_t>* out, std::uint16_t value) { PutLe(out, value, 2); }
inline void PutLe32(std::vector<std::uint8_t>* out, std::uint32_t value) { PutLe(out, value, 4); }
inline void PutLe64(std::vector<std::uint8_t>* out, std::uint64_t value) { PutLe(out, value, 8); }

}  // namespace d88

#endif  // D88EXTRACT_UTIL_CODING_H_
