#include "input/member_name.h"

#include <cstdint>

#include "input/formats/rar.h"
#include "system/shift_jis.h"
#include "util/utf8.h"

namespace d88 {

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
    AppendUtf8(&out, unit);  // half a pair, or past U+10FFFF, is U+FFFD
  }
  return out;
}

std::size_t Utf8ControlLength(const std::string& text, std::size_t i) {
  const Utf8Character character = DecodeUtf8(text, i);
  const std::uint32_t c = character.codePoint;
  const bool control = (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
                       (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
  return character.length > 0 && control ? character.length : 0;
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

}  // namespace d88
