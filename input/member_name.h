// A member's name as libarchive gives it, brought to the form disk names
// have: Shift_JIS bytes (as stored, or converted back from the UTF-8
// libarchive gives), so that both are shown by one rule; UTF-8 only where
// the name holds a character Shift_JIS lacks.

#ifndef D88EXTRACT_INPUT_MEMBER_NAME_H_
#define D88EXTRACT_INPUT_MEMBER_NAME_H_

#include <memory>
#include <string>

#include "system/env.h"
#include "system/libarchive.h"

class MemberNames {
 public:
  // `namesInUtf8`: libarchive was told the names' character set and gives
  // them in UTF-8 (Env::Utf8Conversions).
  MemberNames(const Libarchive* la, Env* env, bool namesInUtf8) : la_(la), env_(env), namesInUtf8_(namesInUtf8) {}

  // The name of `entry` into *name, and whether it is UTF-8 into *isUtf8.
  void Read(struct archive_entry* entry, std::string* name, bool* isUtf8);

 private:
  void InShiftJis(std::string* name, bool* isUtf8);

  const Libarchive* la_;
  Env* env_;
  bool namesInUtf8_;
  std::unique_ptr<TextConverter> shiftJis_;
  bool triedShiftJis_ = false;
};

// A wide string (UTF-16 or UTF-32, as wchar_t is) in UTF-8; a lone half of
// a surrogate pair is U+FFFD.
std::string Utf8FromWide(const wchar_t* wide);

// Puts back the 0x5C bytes libarchive's RAR 4 reader made "/" in a name
// stored without its Unicode form: a "/" that ends a Shift_JIS character,
// where no "/" can stand, was its second byte.
void RestoreRarBackslashes(std::string* shiftJisName);

// Whether `text` is UTF-8 throughout.
bool IsUtf8Text(const std::string& text);

#endif  // D88EXTRACT_INPUT_MEMBER_NAME_H_
