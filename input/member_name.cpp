#include "input/member_name.h"

#include <cstdint>

void MemberNames::Read(struct archive_entry* entry, std::string* name, bool* isUtf8) {
  name->clear();
  *isUtf8 = false;
  const char* stored = la_->entry_pathname(entry);
  const char* utf8 = la_->entry_pathname_utf8(entry);
  if (stored != nullptr) {
    *name = stored;
    *isUtf8 = namesInUtf8_;
  } else if (utf8 != nullptr) {
    // A name stored in UTF-8 that this system's conversions cannot give as
    // stored bytes.
    *name = utf8;
    *isUtf8 = true;
  } else if (const wchar_t* wide = la_->entry_pathname_w(entry)) {
    // The same where libarchive has no conversions but its own (Windows).
    *name = Utf8FromWide(wide);
    *isUtf8 = true;
  }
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

void RestoreRarBackslashes(std::string* shiftJisName) {
  std::string& name = *shiftJisName;
  for (std::size_t i = 0; i + 1 < name.size(); ++i) {
    const auto lead = static_cast<std::uint8_t>(name[i]);
    if ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) {
      if (name[i + 1] == '/') name[i + 1] = '\\';
      ++i;
    }
  }
}
