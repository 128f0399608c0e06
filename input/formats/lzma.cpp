#include "input/formats/lzma.h"

#include <algorithm>

#include "util/coding.h"

namespace d88 {

namespace {

Bomb DictionaryTooLarge(std::int64_t dictionary, std::int64_t allowed) {
  Bomb bomb;
  bomb.kind = Bomb::DICTIONARY_TOO_LARGE;
  bomb.amount = dictionary;
  bomb.limit = allowed;
  return bomb;
}

}  // namespace

std::int64_t LzmaPropertiesDictionary(const std::uint8_t* properties) { return ReadLe32(properties + 1); }

std::int64_t Lzma2PropertiesDictionary(std::uint8_t property) {
  return property >= 40 ? 0xFFFFFFFF : std::int64_t{2 | (property & 1)} << (property / 2 + 11);
}

Bomb CheckLzmaDictionary(std::int64_t dictionary, std::int64_t holds, const BombLimits& limits) {
  // Allocated in full where memory is not reserved lazily (the web page),
  // so a declared size is bounded even where little of it would be filled.
  if (dictionary > limits.declaredDictionary) return DictionaryTooLarge(dictionary, limits.declaredDictionary);
  const std::int64_t filled = holds >= 0 ? std::min(dictionary, holds) : dictionary;
  if (filled > limits.memory) return DictionaryTooLarge(dictionary, limits.memory);
  return Bomb();
}

}  // namespace d88
