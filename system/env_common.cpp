#include "system/env_common.h"

namespace d88 {

std::string NameCharacters(const std::uint8_t* noise, std::size_t size, NameLetters letters) {
  static const char EITHER_CASE[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static const char ONE_CASE[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const char* alphabet = letters == NameLetters::EITHER_CASE ? EITHER_CASE : ONE_CASE;
  const std::size_t count = letters == NameLetters::EITHER_CASE ? sizeof(EITHER_CASE) - 1 : sizeof(ONE_CASE) - 1;
  std::string characters;
  // Byte 200 gives index 14, 'o', among 62 characters, and index 20, 'u', among 36.
  for (std::size_t i = 0; i < size; ++i) characters += alphabet[noise[i] % count];
  return characters;
}

void FallbackRandomBytes(std::uint64_t seed, std::uint8_t* out, std::size_t size) {
  static std::uint64_t counter = 0;
  // The product is taken before the XOR; its odd multiplier gives each count a different starting
  // state under the same seed.
  std::uint64_t state = seed ^ ++counter * 0x9E3779B97F4A7C15u;
  // xorshift64*, a byte from the top of each product.
  for (std::size_t i = 0; i < size; ++i) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    out[i] = static_cast<std::uint8_t>((state * 0x2545F4914F6CDD1Du) >> 56);
  }
}

bool HoldClosedStandardStreams(const DescriptorCalls& calls) {
  bool inputClosed = false;
  // Ascending order matters: with 0 and 1 closed, 0 is filled first, so the next open lands on 1.
  for (int fd = 0; fd <= 2; ++fd) {
    if (!calls.isClosed(fd)) continue;
    // It lands on the lowest free descriptor, the closed one; anywhere else
    // it is not wanted.
    const int held = calls.openNull();
    if (held >= 0 && held != fd) calls.close(held);
    if (fd == 0) inputClosed = true;
  }
  return inputClosed;
}

}  // namespace d88
