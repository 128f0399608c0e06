#include "input/member_name.h"

#include <cstdint>

#include "input/formats/rar.h"
#include "system/shift_jis.h"

void MemberNames::Read(struct archive_entry* entry, std::string* name, bool* isUtf8, bool fromRar4) {
  name->clear();
  // As stored, where that reads as UTF-8 or as Shift_JIS. Windows'
  // libarchive gives a name stored in UTF-8 whose characters all lie below
  // U+0100 as those bytes ("caf\xE9"), which read as neither: its UTF-8 is
  // taken then.
  const char* stored = la_->entry_pathname(entry);
  std::string restored;
  if (fromRar4 && stored != nullptr && !IsUtf8Text(stored)) {
    restored = stored;
    RestoreRarBackslashes(&restored);
    stored = restored.c_str();
  }
  const char* utf8 = nullptr;
  if (stored == nullptr || !(IsUtf8Text(stored) || IsShiftJisText(stored))) utf8 = la_->entry_pathname_utf8(entry);
  if (utf8 != nullptr) {
    *name = utf8;
  } else if (stored != nullptr) {
    *name = stored;
  } else if (const wchar_t* wide = la_->entry_pathname_w(entry)) {
    // The same where libarchive has no conversions but its own (Windows).
    *name = Utf8FromWide(wide);
  }
  FromStored(name, isUtf8);
}

void MemberNames::FromStored(std::string* name, bool* isUtf8) {
  bool ascii = true;
  for (const char c : *name) ascii = ascii && static_cast<std::uint8_t>(c) < 0x80;
  *isUtf8 = !ascii;
  if (*isUtf8) InShiftJis(name, isUtf8);
}

// Bytes that are no UTF-8 were stored as they are (a tar's name, as a
// rule) and are taken as Shift_JIS.
void MemberNames::InShiftJis(std::string* name, bool* isUtf8) {
  if (!IsUtf8Text(*name)) {
    *isUtf8 = false;
    return;
  }
  if (!triedShiftJis_) {
    triedShiftJis_ = true;
    shiftJis_ = env_->NewShiftJisFromUtf8();
  }
  // A control a terminal obeys stays in UTF-8, where it is escaped as the
  // bytes it is on every system (code page 932 would keep U+0080 as 0x80).
  for (std::size_t i = 0; i < name->size(); ++i) {
    if (Utf8ControlLength(*name, i) > 0) return;
  }
  std::string converted;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name->data());
  if (shiftJis_ != nullptr && shiftJis_->Convert(bytes, name->size(), &converted)) {
    *name = converted;
    *isUtf8 = false;
  }
}

std::string Utf8FromWide(const wchar_t* wide) {
  std::string out;
  for (std::size_t i = 0; wide[i] != 0; ++i) {
    auto unit = static_cast<std::uint32_t>(wide[i]);
    if (sizeof(wchar_t) == 2 && unit >= 0xD800 && unit < 0xDC00 && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<std::uint32_t>(wide[++i]) - 0xDC00);
    }
    if ((unit >= 0xD800 && unit < 0xE000) || unit > 0x10FFFF) unit = 0xFFFD;  // half a pair, or none
    if (unit < 0x80) {
      out += static_cast<char>(unit);
    } else if (unit < 0x800) {
      out += static_cast<char>(0xC0 | (unit >> 6));
      out += static_cast<char>(0x80 | (unit & 0x3F));
    } else if (unit < 0x10000) {
      out += static_cast<char>(0xE0 | (unit >> 12));
      out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (unit >> 18));
      out += static_cast<char>(0x80 | ((unit >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return out;
}

bool IsUtf8Text(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<std::uint8_t>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

std::size_t Utf8ControlLength(const std::string& text, std::size_t i) {
  auto at = [&](std::size_t k) { return i + k < text.size() ? static_cast<std::uint8_t>(text[i + k]) : 0; };
  if (at(0) == 0xC2 && at(1) >= 0x80 && at(1) <= 0x9F) return 2;  // C1
  if (at(0) == 0xD8 && at(1) == 0x9C) return 2;                   // U+061C
  if (at(0) == 0xE2 && at(1) == 0x80 && (at(2) == 0x8E || at(2) == 0x8F || (at(2) >= 0xAA && at(2) <= 0xAE))) {
    return 3;  // U+200E, U+200F, U+202A-U+202E
  }
  if (at(0) == 0xE2 && at(1) == 0x81 && at(2) >= 0xA6 && at(2) <= 0xA9) return 3;  // U+2066-U+2069
  return 0;
}

bool IsShiftJisText(const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = ShiftJisCharacterLength(bytes, text.size(), i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}
