// UTF-8, read strictly, the one decoder every layer uses: a character is the
// shortest encoding of a code point up to U+10FFFF that is no surrogate
// (U+D800-U+DFFF). Overlong forms, encoded surrogates (ED A0 80), code
// points past U+10FFFF and sequences cut short are no characters: each
// byte that starts no character is one invalid byte by itself, the byte
// after it read afresh (one U+FFFD a byte, where text is made whole).

#ifndef D88EXTRACT_UTIL_UTF8_H_
#define D88EXTRACT_UTIL_UTF8_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace d88 {

struct Utf8Character {
  std::uint32_t codePoint = 0;
  std::size_t length = 0;  // 1-4; 0 when bytes[at] starts no character
};

// The character that starts at bytes[at] (at < size).
Utf8Character DecodeUtf8(const std::uint8_t* bytes, std::size_t size, std::size_t at);
Utf8Character DecodeUtf8(const std::string& text, std::size_t at);

// The length of the character at text[at] (at < text.size()); 0 when none
// starts there.
inline std::size_t Utf8Length(const std::string& text, std::size_t at) { return DecodeUtf8(text, at).length; }

// Whether every byte of the text belongs to a character.
bool IsUtf8Text(const std::uint8_t* bytes, std::size_t size);
bool IsUtf8Text(const std::string& text);

// Appends code point `codePoint` in UTF-8; a surrogate or one past U+10FFFF
// is appended as U+FFFD.
void AppendUtf8(std::string* out, std::uint32_t codePoint);

}  // namespace d88

#endif  // D88EXTRACT_UTIL_UTF8_H_
