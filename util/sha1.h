// SHA-1 (FIPS 180-4) of a run of bytes, as 40 lowercase hex digits, for the
// listing's data form, where scripts compare dumps by it.
//
// The program's own: zlib, which gives the CRC-32, has no SHA-1, and no
// library that has one is in all three builds (the system's on POSIX, the
// ones built from Debian's sources for Windows and the web); SHA-1 is a
// page of code, and checked here against the standard's test vectors.

#ifndef D88EXTRACT_UTIL_SHA1_H_
#define D88EXTRACT_UTIL_SHA1_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace d88 {

std::string Sha1Hex(const std::uint8_t* bytes, std::size_t size);

}  // namespace d88

#endif  // D88EXTRACT_UTIL_SHA1_H_
