#include "text/charset_policy.h"

#include <cstring>

#include "input/member_name.h"
#include "system/shift_jis.h"
#include "text/messages.h"
#include "util/utf8.h"

namespace d88 {

namespace {

void AppendEscaped(std::string& out, std::uint8_t byte) { out += EscapedByte(byte); }

}  // namespace

CharsetPolicy::CharsetPolicy(Env* env, const char* charset)
    : env_(env), option_(charset != nullptr ? charset : ""), optionGiven_(charset != nullptr) {}

bool CharsetPolicy::CharsetUsable(std::string* reason) {
  if (!optionGiven_ || IsShiftJisName(option_)) return true;
  if (option_.empty()) {
    *reason = CHARSET_NAME_EMPTY;
    return false;
  }
  Failure failure;
  std::unique_ptr<TextConverter> converter = env_->NewConverter(option_.c_str(), &failure);
  if (converter == nullptr) {
    *reason = DescribeFailure(failure, env_);
    return false;
  }
  // Only the Japanese text is converted, so the rest of every line must
  // read the same in the character set (UTF-16 and UTF-32 do not).
  static const char ASCII_TEXT[] = "cutting ... PROG\n";
  std::string converted;
  if (!converter->Convert(reinterpret_cast<const std::uint8_t*>(ASCII_TEXT), sizeof(ASCII_TEXT) - 1, &converted) ||
      converted != ASCII_TEXT) {
    *reason = CHARSET_CHANGES_ASCII;
    return false;
  }
  converters_[option_] = std::move(converter);
  return true;
}

// The system is asked once a stream: nothing in a run makes a stream a
// terminal or stops it being one, and every line asks.
bool CharsetPolicy::OnTerminal(std::FILE* stream) {
  for (std::int32_t i = 0; i < knownStreams_; ++i) {
    if (streams_[i].stream == stream) return streams_[i].terminal;
  }
  const bool terminal = env_->IsTerminal(stream);
  if (knownStreams_ < MAX_KNOWN_STREAMS) streams_[knownStreams_++] = {stream, terminal};
  return terminal;
}

std::string CharsetPolicy::CharsetOf(std::FILE* stream) {
  return optionGiven_ ? option_ : OnTerminal(stream) ? env_->TerminalCharset(stream) : "";
}

std::string CharsetPolicy::TargetOf(std::FILE* stream) {
  const std::string charset = CharsetOf(stream);
  return IsShiftJisName(charset) ? "" : charset;
}

TextConverter* CharsetPolicy::ConverterFor(const std::string& charset) {
  auto found = converters_.find(charset);
  if (found != converters_.end()) return found->second.get();
  Failure failure;
  std::unique_ptr<TextConverter> converter = env_->NewConverter(charset.c_str(), &failure);
  if (converter == nullptr && !warned_) {
    // Said once: every later text goes out as stored too.
    warned_ = true;
    ReportError(EscapeControls(charset), NoConversion(DescribeFailure(failure, env_)));
  }
  return (converters_[charset] = std::move(converter)).get();
}

void CharsetPolicy::WriteLine(std::FILE* stream, const char* line) {
  const std::size_t size = std::strlen(line);
  if (!optionGiven_ && OnTerminal(stream) && env_->WriteToConsole(stream, line, size)) return;
  const std::string target = TargetOf(stream);
  TextConverter* converter = target.empty() ? nullptr : ConverterFor(target);
  std::string converted;
  if (converter != nullptr && converter->Convert(reinterpret_cast<const std::uint8_t*>(line), size, &converted)) {
    WriteText(stream, converted);
    return;
  }
  if (converter != nullptr && !warnedUnheld_ && (optionGiven_ || OnTerminal(stream))) {
    // Said once, before the line: the character set asked for, or the
    // terminal's own (the C locale's ASCII, in a container or over ssh),
    // lacks the line's characters; on a terminal, how to see them.
    warnedUnheld_ = true;
    ReportError(EscapeControls(target), CannotHoldJapanese(!optionGiven_));
  }
  WriteText(stream, std::string(line, size));
}

std::string CharsetPolicy::Name(std::FILE* stream, const std::uint8_t* bytes, std::size_t size) {
  const std::string target = TargetOf(stream);
  TextConverter* converter = target.empty() ? nullptr : ConverterFor(target);
  std::string out;
  for (std::size_t i = 0; i < size;) {
    const std::uint8_t byte = bytes[i];
    if (byte < 0x80) {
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
    if (length == 0 || (converter != nullptr && !converter->Convert(bytes + i, length, &out))) {
      AppendEscaped(out, byte);
      ++i;
      continue;
    }
    if (converter == nullptr) out.append(reinterpret_cast<const char*>(bytes + i), length);
    i += length;
  }
  return out;
}

namespace {

bool IsUtf8(const std::string& charset) { return CharsetKey(charset) == "UTF8"; }

bool IsAscii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<std::uint8_t>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string CharsetPolicy::Utf8Name(std::FILE* stream, const std::string& name) {
  const std::string charset = CharsetOf(stream);
  const bool keepUtf8 = IsUtf8(charset);
  // Where text goes out as Shift_JIS (as stored, a pipe or a file), a
  // character it holds is given in it and one it lacks is escaped, so that
  // the line stays in one character set.
  const bool inShiftJis = charset.empty() || IsShiftJisName(charset);
  if (inShiftJis && !triedFromUtf8_) {
    triedFromUtf8_ = true;
    fromUtf8_ = env_->NewShiftJisFromUtf8();
  }
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const auto byte = static_cast<std::uint8_t>(name[i]);
    if (byte < 0x80) {
      const std::uint8_t one[1] = {byte};
      out += Name(stream, one, 1);
      ++i;
      continue;
    }
    const std::size_t length = Utf8Length(name, i);
    std::string shiftJis;
    if (const std::size_t control = Utf8ControlLength(name, i)) {
      for (std::size_t k = 0; k < control; ++k) AppendEscaped(out, static_cast<std::uint8_t>(name[i + k]));
      i += control;
    } else if (keepUtf8 && length > 0) {
      out.append(name, i, length);
      i += length;
    } else if (inShiftJis && length > 0 && fromUtf8_ != nullptr &&
               fromUtf8_->Convert(reinterpret_cast<const std::uint8_t*>(name.data() + i), length, &shiftJis)) {
      out += shiftJis;
      i += length;
    } else {
      AppendEscaped(out, byte);
      ++i;
    }
  }
  return out;
}

bool CharsetPolicy::PathsConverted(std::FILE* stream) {
  const std::string charset = CharsetOf(stream);
  const std::string locale = env_->LocaleCharset();
  if (IsShiftJisName(charset.empty() ? "SHIFT_JIS" : charset)) return !IsShiftJisName(locale);
  return CharsetKey(charset) != CharsetKey(locale);
}

std::string CharsetPolicy::Path(std::FILE* stream, const std::string& path) {
  const std::string escaped = EscapeControls(path);
  // Only UTF-8 is converted from: the locale's set as a rule, and the one
  // paths arrive in on Windows and in the page.
  if (IsAscii(escaped) || !PathsConverted(stream) || !IsUtf8(env_->LocaleCharset())) return escaped;
  if (!triedFromUtf8_) {
    triedFromUtf8_ = true;
    fromUtf8_ = env_->NewShiftJisFromUtf8();
  }
  // Into Shift_JIS a character at a time, so that one it lacks is escaped
  // and the rest still reads; then shown as any Shift_JIS text is.
  std::string shiftJis;
  for (std::size_t i = 0; i < escaped.size();) {
    const std::size_t length = static_cast<std::uint8_t>(escaped[i]) < 0x80 ? 1 : Utf8Length(escaped, i);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(escaped.data() + i);
    if (length == 1 && bytes[0] < 0x80) {
      shiftJis += escaped[i++];
    } else if (length > 0 && fromUtf8_ != nullptr && fromUtf8_->Convert(bytes, length, &shiftJis)) {
      i += length;
    } else {
      AppendEscaped(shiftJis, bytes[0]);
      ++i;
    }
  }
  const std::string target = TargetOf(stream);
  TextConverter* converter = target.empty() ? nullptr : ConverterFor(target);
  std::string converted;
  if (converter == nullptr) return shiftJis;
  if (converter->Convert(reinterpret_cast<const std::uint8_t*>(shiftJis.data()), shiftJis.size(), &converted)) {
    return converted;
  }
  return escaped;
}

}  // namespace d88
