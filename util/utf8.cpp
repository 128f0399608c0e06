#include "util/utf8.h"

namespace d88 {

Utf8Character DecodeUtf8(const std::uint8_t* bytes, std::size_t size, std::size_t at) {
  const std::uint8_t lead = bytes[at];
  if (lead < 0x80) return {lead, 1};
  std::size_t length;
  std::uint32_t codePoint;
  std::uint32_t least;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, codePoint = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, codePoint = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, codePoint = lead & 0x07u, least = 0x10000;
  } else {
    return {};  // a continuation byte, or a lead no character has (C0, C1, F5-FF)
  }
  if (size - at < length) return {};
  for (std::size_t k = 1; k < length; ++k) {
    const std::uint8_t next = bytes[at + k];
    if ((next & 0xC0) != 0x80) return {};
    codePoint = codePoint << 6 | (next & 0x3Fu);
  }
  if (codePoint < least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return {};
  return {codePoint, length};
}

Utf8Character DecodeUtf8(const std::string& text, std::size_t at) {
  return DecodeUtf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), at);
}

bool IsUtf8Text(const std::uint8_t* bytes, std::size_t size) {
  for (std::size_t at = 0; at < size;) {
    const std::size_t length = DecodeUtf8(bytes, size, at).length;
    if (length == 0) return false;
    at += length;
  }
  return true;
}

bool IsUtf8Text(const std::string& text) { return IsUtf8Text(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()); }

void AppendUtf8(std::string* out, std::uint32_t codePoint) {
  if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) codePoint = 0xFFFD;
  if (codePoint < 0x80) {
    *out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    *out += static_cast<char>(0xC0 | (codePoint >> 6));
    *out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    *out += static_cast<char>(0xE0 | (codePoint >> 12));
    *out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (codePoint >> 18));
    *out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

}  // namespace d88
