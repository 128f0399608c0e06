/*
 * Fits text to the character set of the stream it goes to. WriteLine converts whole lines of
 * Shift_JIS, Name turns stored name bytes into printable text, and Utf8Name does so for names
 * already in UTF-8. They share the choice of character set in CharsetOf, and the first two also
 * share the converters cached by ConverterFor. CharsetUsable tests the user's choice and leaves
 * its converter in that cache.
 */
#include "tool/text.h"

#include <cstring>

#include "system/shift_jis.h"
#include "tool/report.h"

namespace {

// Names under which character sets hold Shift_JIS bytes as they are.
bool IsShiftJis(const std::string& charset) {
  const std::string key = CharsetKey(charset);
  return key == "SHIFTJIS" || key == "SJIS" || key == "CP932" || key == "MS932" || key == "WINDOWS31J" ||
         key == "MSKANJI";
}

void AppendEscaped(std::string& out, std::uint8_t byte) {
  // Room for the backslash, the x, two digits and the NUL.
  char escaped[5];
  std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
  out += escaped;
}

}  // namespace

// A null `charset` means no option was given; an empty string counts as given, and CharsetUsable
// refuses it.
TextPolicy::TextPolicy(Env* env, const char* charset)
    : env_(env), option_(charset != nullptr ? charset : ""), optionGiven_(charset != nullptr) {}

bool TextPolicy::CharsetUsable(std::string* reason) {
  if (!optionGiven_ || IsShiftJis(option_)) return true;
  if (option_.empty()) {
    *reason = "the character set name is empty";
    return false;
  }
  std::unique_ptr<TextConverter> converter = env_->NewConverter(option_.c_str(), reason);
  if (converter == nullptr) return false;
  // Only the Japanese text is converted, so the rest of every line must
  // read the same in the character set (UTF-16 and UTF-32 do not).
  static const char ASCII_TEXT[] = "cutting ... PROG\n";
  std::string converted;
  if (!converter->Convert(reinterpret_cast<const std::uint8_t*>(ASCII_TEXT), sizeof(ASCII_TEXT) - 1, &converted) ||
      converted != ASCII_TEXT) {
    *reason = "ASCII text would not stay as it is";
    return false;
  }
  // Stored under the option's exact spelling, which is what CharsetOf returns, so ConverterFor
  // finds it.
  converters_[option_] = std::move(converter);
  return true;
}

// The option wins for every stream; without it only a terminal has a character set, and a file or
// pipe gets "".
std::string TextPolicy::CharsetOf(std::FILE* stream) {
  return optionGiven_ ? option_ : env_->IsTerminal(stream) ? env_->TerminalCharset(stream) : "";
}

// An empty result means the bytes go out as stored, either because no character set is known or
// because it is Shift_JIS already.
std::string TextPolicy::TargetOf(std::FILE* stream) {
  const std::string charset = CharsetOf(stream);
  return IsShiftJis(charset) ? "" : charset;
}

TextConverter* TextPolicy::ConverterFor(const std::string& charset) {
  auto found = converters_.find(charset);
  if (found != converters_.end()) return found->second.get();
  std::string reason;
  std::unique_ptr<TextConverter> converter = env_->NewConverter(charset.c_str(), &reason);
  if (converter == nullptr && !warned_) {
    // Said once: every later text goes out as stored too.
    warned_ = true;
    ReportErrorf(charset.c_str(), "no conversion from Shift_JIS (%s); Japanese text is written as stored",
                 reason.c_str());
  }
  // A null converter is cached too, so a character set that failed is not tried again. The map
  // keeps ownership; callers get a borrowed pointer, which may be null.
  return (converters_[charset] = std::move(converter)).get();
}

void TextPolicy::WriteLine(std::FILE* stream, const char* line) {
  const std::size_t size = std::strlen(line);
  // The console is tried directly only when no option asks for a character set; if it declines,
  // the line takes the ordinary path below.
  if (!optionGiven_ && env_->IsTerminal(stream) && env_->WriteToConsole(stream, line, size)) return;
  const std::string target = TargetOf(stream);
  TextConverter* converter = target.empty() ? nullptr : ConverterFor(target);
  std::string converted;
  // Conversion is all or nothing for a line: on failure `converted` is dropped and the stored
  // bytes are written instead.
  if (converter != nullptr && converter->Convert(reinterpret_cast<const std::uint8_t*>(line), size, &converted)) {
    std::fwrite(converted.data(), 1, converted.size(), stream);
    return;
  }
  if (optionGiven_ && converter != nullptr && !warnedUnheld_) {
    // Said once, before the line, to whoever asked for the character set:
    // it lacks the line's characters. (A terminal's own, such as the C
    // locale's ASCII, gets the bytes as stored, as ever.)
    warnedUnheld_ = true;
    ReportError(target.c_str(), "cannot hold the Japanese text; it is written as stored");
  }
  std::fwrite(line, 1, size, stream);
}

std::string TextPolicy::Name(std::FILE* stream, const std::uint8_t* bytes, std::size_t size) {
  const std::string target = TargetOf(stream);
  TextConverter* converter = target.empty() ? nullptr : ConverterFor(target);
  std::string out;
  for (std::size_t i = 0; i < size;) {
    const std::uint8_t byte = bytes[i];
    if (byte < 0x80) {
      // Backslash and quote get a backslash before them, so a stored backslash cannot be mistaken
      // for the start of a \xNN escape.
      if (byte == '\\' || byte == '"') {
        out += '\\';
        out += static_cast<char>(byte);
      } else if (byte >= 0x20 && byte < 0x7F) {
        out += static_cast<char>(byte);
      } else {
        AppendEscaped(out, byte);
      }
      ++i;
      continue;
    }
    const std::size_t length = ShiftJisCharacterLength(bytes, size, i);
    // Convert is handed `out` itself, so this relies on it adding to what is there. When no
    // character starts here or it cannot be converted, only its first byte is escaped and the next
    // byte is looked at afresh.
    if (length == 0 || (converter != nullptr && !converter->Convert(bytes + i, length, &out))) {
      AppendEscaped(out, byte);
      ++i;
      continue;
    }
    if (converter == nullptr) out.append(reinterpret_cast<const char*>(bytes + i), length);
    // Stepping over the whole character matters: in 0x83 0x5C the second byte is part of the
    // character, not a backslash to escape.
    i += length;
  }
  return out;
}

namespace {

// The length of the UTF-8 sequence at bytes[i]; 0 when none starts there.
std::size_t Utf8Length(const std::string& text, std::size_t i) {
  const auto lead = static_cast<std::uint8_t>(text[i]);
  const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  // A sequence cut off by the end of the text counts as none, which also keeps the loop below
  // within bounds.
  if (length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<std::uint8_t>(text[i + k]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

bool IsUtf8(const std::string& charset) { return CharsetKey(charset) == "UTF8"; }

}  // namespace

std::string TextPolicy::Utf8Name(std::FILE* stream, const std::string& name) {
  // CharsetOf rather than TargetOf: the latter gives "" for Shift_JIS too, and UTF-8 bytes would
  // then be kept on a Shift_JIS stream.
  const std::string charset = CharsetOf(stream);
  const bool keepUtf8 = charset.empty() || IsUtf8(charset);
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const auto byte = static_cast<std::uint8_t>(name[i]);
    if (byte < 0x80) {
      const std::uint8_t one[1] = {byte};
      // ASCII goes through Name so that quotes, backslashes and control bytes are escaped alike in
      // both kinds of name.
      out += Name(stream, one, 1);
      ++i;
      continue;
    }
    const std::size_t length = Utf8Length(name, i);
    if (keepUtf8 && length > 0) {
      out.append(name, i, length);
      i += length;
    } else {
      // Nothing is converted from UTF-8: for another character set each byte of a non-ASCII
      // character is escaped, so 0xC3 0xA9 becomes \xC3\xA9.
      AppendEscaped(out, byte);
      ++i;
    }
  }
  return out;
}
