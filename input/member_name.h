// A member's name as libarchive gives it (or as its header stores it,
// input/formats/lha.h, zip.h, gzip.h), brought to the form disk names
// have: Shift_JIS bytes (as stored, or converted back from the UTF-8
// libarchive gives), so that both are shown by one rule; UTF-8 only where
// the name holds a character Shift_JIS lacks. A stored name that is UTF-8
// throughout (and holds more than ASCII) is taken as UTF-8, whatever the
// archive says of it (Info-ZIP on Linux sets no flag); any other as
// Shift_JIS (code page 932). The rule is the same on every system.

#ifndef D88EXTRACT_INPUT_MEMBER_NAME_H_
#define D88EXTRACT_INPUT_MEMBER_NAME_H_

#include <memory>
#include <string>

#include "system/env.h"
#include "system/libarchive.h"

namespace d88 {

class MemberNames {
 public:
  MemberNames(const Libarchive* la, Env* env) : la_(la), env_(env) {}

  // The name of `entry` into *name, and whether it is UTF-8 into *isUtf8.
  // `fromRar4`: the name may hold 0x5C bytes libarchive's RAR 4 reader made
  // "/" (RestoreRarBackslashes, input/formats/rar.h), put back before the
  // rule is applied.
  void Read(struct archive_entry* entry, std::string* name, bool* isUtf8, bool fromRar4 = false);

  // The same for the bytes a header stores (input/formats/), in
  // *name: UTF-8 where they are that throughout, else Shift_JIS.
  void FromStored(std::string* name, bool* isUtf8);

 private:
  void InShiftJis(std::string* name, bool* isUtf8);

  const Libarchive* la_;
  Env* env_;
  std::unique_ptr<TextConverter> shiftJis_;
  bool triedShiftJis_ = false;
};

// A wide string (UTF-16 or UTF-32, as wchar_t is) in UTF-8; a lone half of
// a surrogate pair is U+FFFD.
std::string Utf8FromWide(const wchar_t* wide);

// Whether `text` is Shift_JIS throughout (UTF-8: util/utf8.h).
bool IsShiftJisText(const std::string& text);

// The length of the UTF-8 character at text[i] when it is one a
// terminal obeys rather than shows: a C1 control (U+0080-U+009F, U+009B
// the 8-bit CSI) or a bidirectional control (U+061C, U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069); 0 for any other.
std::size_t Utf8ControlLength(const std::string& text, std::size_t i);

}  // namespace d88

#endif  // D88EXTRACT_INPUT_MEMBER_NAME_H_
