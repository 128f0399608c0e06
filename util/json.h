// Text as the contents of a JSON string (no quotes around it), always UTF-8
// a strict parser takes: '"' and '\' are escaped, each control byte
// (0x00-0x1F) and DEL (0x7F) is \u00NN, each character of the text
// (util/utf8.h) is kept as it is, and each byte that starts no character
// is \ufffd. The same text always gives the same bytes.

#ifndef D88EXTRACT_UTIL_JSON_H_
#define D88EXTRACT_UTIL_JSON_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace d88 {

std::string JsonText(const std::string& text);

// `size` bytes as lowercase hex digits, two a byte: how a JSON document
// gives bytes that are not text.
std::string HexBytes(const std::uint8_t* bytes, std::size_t size);
std::string HexBytes(const std::string& bytes);

}  // namespace d88

#endif  // D88EXTRACT_UTIL_JSON_H_
