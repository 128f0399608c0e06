// The character-set policy: when the program's Japanese text is converted,
// and how names and paths are shown.
//
// The three Japanese messages are Shift_JIS bytes, and so are disk and
// member names as a rule. Where each stream's text goes decides its form:
// with --charset=NAME, NAME; else on a terminal, the terminal's character
// set (a Windows console is handed the characters themselves); anywhere
// else, the Shift_JIS bytes as stored, which is what scripts and logs have
// always been given. Text that does not convert is written as stored
// (messages) or escaped (names).
//
// Names are shown between double quotes: `\` and `"` are escaped, and so
// is every control byte (the C1 and bidirectional controls of UTF-8 too,
// input/member_name.h) and every byte that starts no character of the
// stream's form, as \xNN. Nothing else is changed.
//
// Paths and the system's words are in the locale's character set; where a
// stream's text is Shift_JIS as stored (a pipe, a file), they are converted
// with the line, so that a whole log reads in one character set; what does
// not convert is escaped.
//
// Every character set is handled the same way: text is escaped before it is
// converted, so that the shifts of a stateful set such as ISO-2022-JP are
// never taken for control bytes.

#ifndef D88EXTRACT_TEXT_CHARSET_POLICY_H_
#define D88EXTRACT_TEXT_CHARSET_POLICY_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "system/env.h"

namespace d88 {

class CharsetPolicy {
 public:
  // `charset` is --charset's value, or nullptr for the rule above.
  CharsetPolicy(Env* env, const char* charset);

  // Whether the --charset value names a character set this system can
  // convert into; *reason says why not.
  bool CharsetUsable(std::string* reason);

  // Writes one line of Shift_JIS text (the line end included) to `stream`.
  void WriteLine(std::FILE* stream, const char* line);

  // `size` bytes of a name, as they are shown on `stream` between quotes.
  std::string Name(std::FILE* stream, const std::uint8_t* bytes, std::size_t size);

  // The same for a name in UTF-8 that Shift_JIS cannot hold as a whole (an
  // archive member's): as it is where the stream's text is UTF-8; where it
  // is Shift_JIS (as stored, or a Shift_JIS terminal's), each character
  // Shift_JIS holds in it and the others escaped; in another character
  // set, what is not ASCII is escaped.
  std::string Utf8Name(std::FILE* stream, const std::string& name);

  // A path (or other text in the locale's character set) as it is shown on
  // `stream`, not quoted: control bytes escaped, converted as above.
  std::string Path(std::FILE* stream, const std::string& path);

 private:
  // The character set text for `stream` is in: --charset's, else a
  // terminal's, else empty (the bytes as stored).
  std::string CharsetOf(std::FILE* stream);
  // The same, empty also for a Shift_JIS one: what text is converted into.
  std::string TargetOf(std::FILE* stream);
  TextConverter* ConverterFor(const std::string& charset);
  // Whether text in the locale's character set must be converted for
  // `stream`: it is not in that set already.
  bool PathsConverted(std::FILE* stream);
  // Whether `stream` is a terminal (Env::IsTerminal), asked once a stream.
  bool OnTerminal(std::FILE* stream);

  Env* env_;
  std::string option_;
  bool optionGiven_;
  std::map<std::string, std::unique_ptr<TextConverter>> converters_;
  std::unique_ptr<TextConverter> fromUtf8_;
  bool triedFromUtf8_ = false;
  bool warned_ = false;
  bool warnedUnheld_ = false;
  struct KnownStream {
    std::FILE* stream;
    bool terminal;
  };
  static constexpr std::int32_t MAX_KNOWN_STREAMS = 4;
  KnownStream streams_[MAX_KNOWN_STREAMS] = {};
  std::int32_t knownStreams_ = 0;
};

}  // namespace d88

#endif  // D88EXTRACT_TEXT_CHARSET_POLICY_H_
