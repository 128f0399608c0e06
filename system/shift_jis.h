// The shapes of text that the program and its system layers agree on:
// how a character set's name is compared, the names of Shift_JIS, and where
// a Shift_JIS (code page 932) character starts and ends. Inline, with no
// state.

#ifndef D88EXTRACT_SYSTEM_SHIFT_JIS_H_
#define D88EXTRACT_SYSTEM_SHIFT_JIS_H_

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

namespace d88 {

// A character set's name as it is compared: upper case, without -, _ and
// spaces ("Shift JIS", "utf_8" and "UTF-8" are the names people type).
inline std::string CharsetKey(const std::string& charset) {
  std::string key;
  for (char c : charset) {
    if (c != '-' && c != '_' && c != ' ') key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return key;
}

// Whether `charset` names Shift_JIS (code page 932): the one list of its
// names that every part of the program goes by.
inline bool IsShiftJisName(const std::string& charset) {
  const std::string key = CharsetKey(charset);
  return key == "SHIFTJIS" || key == "SJIS" || key == "CP932" || key == "MS932" || key == "WINDOWS31J" ||
         key == "MSKANJI";
}

// The length of the Shift_JIS character at bytes[i] (i < size): 1 for ASCII
// and half-width katakana, 2 for a lead byte and its trail byte; 0 when no
// character starts there.
inline std::size_t ShiftJisCharacterLength(const std::uint8_t* bytes, std::size_t size, std::size_t i) {
  const std::uint8_t byte = bytes[i];
  if (byte < 0x80 || (byte >= 0xA1 && byte <= 0xDF)) return 1;
  const bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
  const bool trail = i + 1 < size && bytes[i + 1] >= 0x40 && bytes[i + 1] <= 0xFC && bytes[i + 1] != 0x7F;
  return lead && trail ? 2 : 0;
}

}  // namespace d88

#endif  // D88EXTRACT_SYSTEM_SHIFT_JIS_H_
