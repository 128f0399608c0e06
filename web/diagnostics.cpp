#include "web/diagnostics.h"

#include <cstring>

#include "util/json.h"

namespace {

// A form of line: its kind and the pattern of its reason (after
// "d88extract: SUBJECT: "), or of the whole line when `whole`. Patterns
// are in Match's small language.
struct Form {
  // Goes out as Diagnostic::kind, or as the first field of a coded "notD88" part. ClassifyLine
  // also compares it with "reason" and "notD88" to choose special handling, so those two names
  // can't change in the table alone.
  const char* kind;
  const char* pattern;
  // When true, the match starts at byte 0, needs no program prefix, and leaves the subject empty.
  // Only ClassifyLine looks at it; NotD88Parts matches its pieces whole in any case.
  bool whole;
};

// In the order tried: the reason of each error and warning, then lines of
// their own. The last reason form takes any words (the system's, or a
// library's).
constexpr char PROGRAM_PREFIX[] = "d88extract: ";

// The first match wins, so "reason", whose "%s" fits any words, has to stay last. The order of
// captures in a pattern is the order of the values handed on. A capture inside a choice has to
// come after the captures outside choices: MatchForm pads at the end, and an earlier one left out
// would shift those behind it.
const Form FORMS[] = {
    {"sectorsMissing", "%d of %d sector{s|} missing (%s): {its|their} %d bytes are zeros", false},
    {"sectorsShort", "%d of %d sector{s|} short (%s): the %d bytes {it lacks|they lack} are zeros", false},
    {"sectorsMarked", "%d sector{s|} {was|were} stored with %s; {its|their} bytes may be wrong", false},
    {"sectorsFm", "%d sector{s|} {was|were} stored in FM, single density (%s)", false},
    {"sectorCopies", "sector %s is stored %d times; copy %d was taken{, as %s|}", false},
    {"notWritten", "not written: track %d (C %d, H %d, R %d) not found", false},
    {"readPastField", "1 sector was read at its full %d bytes, past its data length field (%s)", false},
    {"readPastFields", "%d sectors were read at their full 128 << N bytes, past their data length fields (%s)", false},
    {"cutAgain", "disk %d: cuts %s again; {it replaces the file|they replace the files} from %s", false},
    {"headerLost", "disk %d: its header can no longer be read; the file has changed", false},
    {"dataAfter64", "more data after the 64th disk, from offset %d to %d (ignored)", false},
    {"nothingRecognised", "no Disk A or Disk B in it; 'd88extract --list' tells what each disk is", false},
    {"notD88", "not a D88 disk image: %s", false},
    {"isTheImage", "is the image being read; not overwritten", false},
    {"kept", "a file of that name is there already; kept (--keep-old-files)", false},
    {"fileInTheWay", "a file of that name is in the way", false},
    {"noConversion", "no conversion from Shift_JIS (%s); Japanese text is written as stored", false},
    {"cannotHoldJapanese",
     "cannot hold the Japanese text; it is written as stored{ (--charset=UTF-8, or a UTF-8 locale such as "
     "LANG=C.UTF-8, shows it)|}",
     false},
    {"characterDevice", "not a disk image file (character device)", false},
    {"streamTooLong", "stream longer than 2147483647 bytes; not read", false},
    {"standardInputAgain", "standard input is read once; given again", false},
    {"noTemporaryDirectory", "cannot keep a copy of the stream: no temporary directory: %s", false},
    {"spoolNotMade", "cannot keep a copy of the stream in %s: %s", false},
    {"unkept", "cannot keep a copy of the stream", false},
    {"charsetEmpty", "%z: the character set name is empty", false},
    {"charsetChangesAscii", "%z: ASCII text would not stay as it is", false},
    {"unknownCharset", "unknown character set", false},
    {"codePageMissing", "code page %d is not installed", false},
    {"readError", "read error", false},
    {"damagedGzip", "damaged gzip data (%s)", false},
    {"gzipCutShort", "gzip data cut short", false},
    {"compressedTwice", "compressed more than once; not read", false},
    {"expandsTooFar", "expands past 2147483647 bytes; not read", false},
    {"encrypted", "encrypted; not read", false},
    {"damagedArchive", "damaged archive", false},
    {"damagedCompressed", "damaged compressed data", false},
    {"directoryEmpty", "the directory name is empty", false},
    {"damagedHeaderFirst", "a damaged header before the first member{ (%s)|}{; skipped to the next|}", false},
    {"damagedHeaderAfter", "a damaged header after member %s{ (%s)|}{; skipped to the next|}", false},
    {"damagedHeader", "damaged header", false},
    {"tarFirstHeaderLost", "a tar archive whose first header is damaged; not read", false},
    {"directoryLost",
     "damaged zip: its central directory cannot be read{ (%s)|}{; its members are read through their local headers|}",
     false},
    {"startHeaderCrc", "damaged 7z: its start header fails its CRC{; its members are read as its other headers give them|}",
     false},
    {"nestedTooDeep", "an archive inside %d archives; not opened", false},
    {"overBudget", "expands past %d bytes in all, more than an archive of its size holds (a decompression bomb); not read",
     false},
    {"longerThanDeclared", "holds more than the %d bytes its header declares; not read", false},
    {"dictionaryTooLarge",
     "declares an LZMA dictionary of %d bytes, more than the %d read (a decompression bomb); not read", false},
    {"indexTooLarge", "its index takes more than %d bytes of memory (a decompression bomb); not read", false},
    {"overlappingEntries", "entries overlap one another (a zip bomb); not read", false},
    // What the listing says of a member, read as a reason of the member.
    {"memberBytes", "%d bytes", false},
    {"memberArchive", "%d bytes, an archive; its members follow", false},
    {"passedDirectory", "a directory", false},
    {"passedSymbolicLink", "a symbolic link; not followed", false},
    {"passedHardLink", "a hard link to a member before it; not read again", false},
    {"passedDevice", "a device; passed over", false},
    {"passedFifo", "a FIFO; passed over", false},
    {"passedSocket", "a socket; passed over", false},
    {"tracksWithoutList", "d88extract: --tracks works only with --list", true},
    {"unknownOption", "d88extract: unknown option '%z'", true},
    {"takesNoValue", "d88extract: option '%z' takes no value", true},
    {"needsValue", "d88extract: option '%z' needs %s", true},
    {"writeError", "d88extract: write error{: %s|}", true},
    {"usage", "Usage: %s [d88file]", true},
    {"tryHelp", "Try 'd88extract --help' for more information.", true},
    {"openFailed",
     "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\x92\xE3\x82\xAA\xE3\x83\xBC\xE3\x83\x97"
     "\xE3\x83\xB3\xE3\x81\xA7\xE3\x81\x8D\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93.",
     true},
    {"recognised", "%s \xE3\x82\x92\xE8\xAA\x8D\xE8\xAD\x98\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F.", true},
    {"cutting", "cutting ... %s", true},
    {"filesAreIn", "The files are in %s", true},
    {"pressEnter", "Press Enter to close this window.", true},
    {"howToUse", "d88extract cuts the files of Disk A and Disk B out of a D88 disk image.", true},
    {"reason", "%s", false},
};

// Cut off before the forms are tried and reported as a flag, so that no pattern has to allow for
// it.
constexpr char ENDS_ARCHIVE[] = "; no member after it is read";

// The parts of "not a D88 disk image: ..." each as "kind|value|value".
const Form NOT_D88_PARTS[] = {
    {"empty", "the file is empty", true},
    {"fewBytes", "the file holds %g byte{s|}, fewer than one disk header (%g)", true},
    {"shorterThanHeader", "the file is shorter than one disk header (%g bytes)", true},
    {"claimsLess", "claims a disk of %g bytes, less than its own %g", true},
    {"claimsPastFile", "claims %g bytes in a file of %g", true},
    {"mediaUnknown", "gives media type %s, which no D88 disk has", true},
    {"media", "media type %s", true},
    {"tracksInHeader", "puts every track inside the header", true},
    {"tracksPastSize", "puts every track past the disk's size, the first at offset %g", true},
};

// Whether `text` from `at` to its end matches `pattern`, the captures in
// *values. The patterns' own small language: %d digits, %g digits and
// commas, %s any text of at least one byte, %z any text, each captured,
// the shortest first; {a|b|} one of the choices (which may hold captures,
// but no choices); every other byte stands for itself.
bool Match(const char* pattern, const std::string& text, std::size_t at, std::vector<std::string>* values) {
  // Works by recursion: each call settles one element of the pattern and leaves the rest to the
  // next. A call that returns false leaves *values as it found it, which is what lets a caller go
  // on to its next try.
  const char c = *pattern;
  // The pattern's end counts only at the text's end. This is what makes a closing %s grow from one
  // byte to all that remains.
  if (c == '\0') return at == text.size();
  if (c == '%') {
    const char what = pattern[1];
    // Each longer capture is tried until the rest fits. For "%d of" on "12 of", "1" is tried
    // first, " of" fails against "2 of", "1" is popped, and then "12" succeeds.
    for (std::size_t end = at + (what == 'z' ? 0 : 1); end <= text.size(); ++end) {
      if (what == 'd' || what == 'g') {
        // Only the newest byte needs a look, as the ones before it passed in earlier rounds. Once
        // one byte is wrong every longer capture would hold it too, hence the break. The index
        // can't fall below `at`, since %d and %g start at one byte.
        const char last = text[end - 1];
        if (!(last >= '0' && last <= '9') && !(what == 'g' && last == ',')) break;
      }
      values->push_back(text.substr(at, end - at));
      if (Match(pattern + 2, text, end, values)) return true;
      values->pop_back();
    }
    return false;
  }
  if (c == '{') {
    // The first '}' closes the group, which is why choices can't be nested.
    const char* close = std::strchr(pattern, '}');
    // `<=` lets an empty last choice be tried: in "{s|}" the second choice begins at the '}'
    // itself. After that one, `choice` is past `close` and the loop ends.
    for (const char* choice = pattern + 1; choice <= close;) {
      const char* stop = choice;
      while (*stop != '|' && *stop != '}') ++stop;
      // The choice, then the rest of the pattern.
      const std::string tried = std::string(choice, stop) + (close + 1);
      const std::size_t kept = values->size();
      if (Match(tried.c_str(), text, at, values)) return true;
      values->resize(kept);
      choice = stop + 1;
    }
    return false;
  }
  return at < text.size() && text[at] == c && Match(pattern + 1, text, at + 1, values);
}

// A match of the whole of `text` from `at`; a capture of a choice not
// taken is an empty value, so that every line of a form has as many.
bool MatchForm(const Form& form, const std::string& text, std::size_t at, std::vector<std::string>* values) {
  // Cleared first, so one vector can serve for form after form; after a failure it is empty.
  values->clear();
  if (!Match(form.pattern, text, at, values)) return false;
  std::size_t captures = 0;
  // Counts captures inside choices as well. "d88extract: write error" matches "write error{: %s|}"
  // with no capture, and is padded to one empty value.
  for (const char* p = form.pattern; *p != '\0'; ++p) captures += *p == '%' ? 1 : 0;
  values->resize(captures);
  return true;
}

// "its first header claims ..., media type 0x99, and puts ..." as parts.
std::vector<std::string> NotD88Parts(std::string why) {
  const std::string header = "its first header ";
  std::vector<std::string> pieces;
  // Only this opening brings a list of complaints. Other wordings stay in one piece, such as "the
  // file holds 5 bytes, fewer than ...", whose comma would otherwise split it.
  if (why.compare(0, header.size(), header) == 0) {
    why.erase(0, header.size());
    for (std::size_t at = 0; at <= why.size();) {
      // The space is part of the separator, so the comma in a number such as "1,000" never splits
      // a piece.
      std::size_t comma = why.find(", ", at);
      // A part's own commas ("claims a disk of N bytes, less than ...") are
      // told by what follows them.
      while (comma != std::string::npos &&
             (why.compare(comma, 11, ", less than") == 0 || why.compare(comma, 8, ", which ") == 0 ||
              why.compare(comma, 12, ", the first ") == 0)) {
        comma = why.find(", ", comma + 2);
      }
      std::string piece = why.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      // The last item of a list comes with "and ", which the patterns in NOT_D88_PARTS don't have.
      if (piece.compare(0, 4, "and ") == 0) piece.erase(0, 4);
      pieces.push_back(piece);
      if (comma == std::string::npos) break;
      at = comma + 2;
    }
  } else {
    pieces.push_back(why);
  }
  std::vector<std::string> out;
  for (const std::string& piece : pieces) {
    // Kept when no part fits, so that the words still reach the reader under the kind "?".
    std::string coded = "?|" + piece;
    std::vector<std::string> values;
    for (const Form& part : NOT_D88_PARTS) {
      if (!MatchForm(part, piece, 0, &values)) continue;
      // "claims 1,000 bytes in a file of 500" becomes "claimsPastFile|1,000|500".
      coded = part.kind;
      for (const std::string& value : values) coded += "|" + value;
      break;
    }
    out.push_back(coded);
  }
  return out;
}

void AppendJsonString(std::string* out, const std::string& text) { *out += '"' + JsonText(text) + '"'; }

// 'member "NAME": WORDS', a line of the listing, as NAME and WORDS.
bool MemberLine(const std::string& line, std::string* name, std::string* words) {
  const std::string member = "member \"";
  // The last `": ` ends the name, so a name may hold one itself: 'member "a": b": 5 bytes' gives
  // the name 'a": b' and the words '5 bytes'.
  const std::size_t close = line.rfind("\": ");
  // In 'member ": x' the only quote is the opening one, so `close` is 7, less than the 8 bytes of
  // `member`; the length of the name would wrap around below zero.
  if (line.compare(0, member.size(), member) != 0 || close == std::string::npos || close < member.size()) return false;
  *name = line.substr(member.size(), close - member.size());
  *words = line.substr(close + 3);
  return true;
}

}  // namespace

Diagnostic ClassifyLine(const std::string& line, const std::vector<std::string>& subjects) {
  Diagnostic diagnostic;
  // Set before anything is cut or matched, so the line is shown in full, its "no member" ending
  // included, even if no form fits.
  diagnostic.text = line;
  if (!diagnostic.text.empty() && diagnostic.text.back() == '\n') diagnostic.text.pop_back();
  std::string matched = diagnostic.text;
  const std::size_t suffix = sizeof(ENDS_ARCHIVE) - 1;
  const bool endsArchive =
      matched.size() > suffix && matched.compare(matched.size() - suffix, suffix, ENDS_ARCHIVE) == 0;
  if (endsArchive) matched.resize(matched.size() - suffix);
  // Where the reason may start: after each ": " that ends a subject, or
  // right after "d88extract: " (last). The shortest subject is tried first;
  // the words of anyone else take the longest.
  const std::string prefix = std::string(PROGRAM_PREFIX);
  // For "d88extract: a: b: c" this comes to {15, 18, 12}, and longestFirst to {18, 15, 12}. A line
  // without the prefix has no starts, and only the whole-line forms can match it.
  std::vector<std::size_t> starts;
  if (matched.compare(0, prefix.size(), prefix) == 0) {
    for (std::size_t at = matched.find(": ", prefix.size()); at != std::string::npos; at = matched.find(": ", at + 1)) {
      starts.push_back(at + 2);
    }
  }
  // Copied before the prefix's own position is added, so that the position comes last in both
  // orders: a reading without a subject is the last resort.
  std::vector<std::size_t> longestFirst(starts.rbegin(), starts.rend());
  if (matched.compare(0, prefix.size(), prefix) == 0) {
    starts.push_back(prefix.size());
    longestFirst.push_back(prefix.size());
  }
  std::vector<std::string> values;
  for (const Form& form : FORMS) {
    std::size_t start = 0;
    bool found = false;
    if (form.whole) {
      found = MatchForm(form, matched, 0, &values);
    } else if (std::strcmp(form.kind, "reason") == 0) {
      // Words of others may hold ": " too: a subject known to be one is
      // taken first, the longest of them.
      std::size_t known = 0;
      for (const std::string& subject : subjects) {
        // With "a" known, "d88extract: a: b: c" has the subject "a" and the reason "b: c". Without
        // it, the longest start gives the subject "a: b" and the reason "c".
        const std::string said = prefix + subject + ": ";
        // The input and "INPUT: MEMBER" can both fit one line; the longer is the more exact,
        // whatever the order of `subjects`.
        if (subject.size() >= known && matched.compare(0, said.size(), said) == 0) {
          known = subject.size();
          start = said.size();
          found = MatchForm(form, matched, start, &values);
        }
      }
      for (auto at = longestFirst.begin(); !found && at != longestFirst.end(); ++at) {
        found = MatchForm(form, matched, start = *at, &values);
      }
    } else {
      for (auto at = starts.begin(); !found && at != starts.end(); ++at) {
        // The assignment inside the call leaves `start` at the position that matched, from which
        // the subject is cut below.
        found = MatchForm(form, matched, start = *at, &values);
      }
    }
    if (!found) continue;
    diagnostic.kind = form.kind;
    diagnostic.endsArchive = endsArchive;
    // A start right after the prefix means there is no subject, and the length would then wrap
    // below zero. The 2 takes off the ": " between subject and reason.
    if (!form.whole && start > prefix.size()) diagnostic.subject = matched.substr(prefix.size(), start - 2 - prefix.size());
    // values[0] is there because the "notD88" pattern has one capture outside any choice.
    diagnostic.values = diagnostic.kind == "notD88" ? NotD88Parts(values[0]) : values;
    return diagnostic;
  }
  // Reached with kind, subject and values empty and endsArchive false, even when the ending was
  // found and cut.
  return diagnostic;
}

std::string DiagnosticsJson(const std::string& text, bool listing, const std::vector<std::string>& subjects) {
  std::string out = "[";
  // Empty text gives "[]", and a newline at the very end adds no empty line after it. A last line
  // without a newline is still taken.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    Diagnostic diagnostic;
    if (!listing) {
      diagnostic = ClassifyLine(line, subjects);
    } else {
      // 'member "NAME": WORDS' as "d88extract: NAME: WORDS", 'damage:
      // WORDS' as "d88extract: WORDS"; the listing's other lines are the
      // page's own to read (web/listing.js).
      const std::string damage = "damage: ";
      std::string name;
      std::string words;
      if (MemberLine(line, &name, &words)) {
        // The name is passed as a known subject, so a ": " in it can't split it when only the
        // "reason" form fits. The caller's `subjects` play no part for a listing.
        diagnostic = ClassifyLine(PROGRAM_PREFIX + name + ": " + words, {name});
      } else if (line.compare(0, damage.size(), damage) == 0) {
        diagnostic = ClassifyLine(PROGRAM_PREFIX + line.substr(damage.size()));
      } else {
        continue;
      }
      // Puts back the line as listed, in place of the error line made up for matching.
      diagnostic.text = line;
    }
    // Goes by what has been written, not by the line's number, as skipped lines of a listing leave
    // nothing behind.
    if (out.size() > 1) out += ',';
    out += "{\"kind\":";
    AppendJsonString(&out, diagnostic.kind);
    out += ",\"subject\":";
    AppendJsonString(&out, diagnostic.subject);
    out += ",\"endsArchive\":";
    out += diagnostic.endsArchive ? "true" : "false";
    out += ",\"values\":[";
    for (std::size_t i = 0; i < diagnostic.values.size(); ++i) {
      if (i > 0) out += ',';
      AppendJsonString(&out, diagnostic.values[i]);
    }
    out += "],\"text\":";
    AppendJsonString(&out, diagnostic.text);
    out += '}';
  }
  return out + "]";
}

std::vector<std::string> KnownSubjects(const std::string& input, const std::string& listing) {
  // The input is a subject even when the listing is empty or names no member.
  std::vector<std::string> subjects{input};
  for (std::size_t at = 0; at < listing.size();) {
    std::size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(at, end - at);
    at = end + 1;
    std::string name;
    std::string words;
    // Joined as an error line words it: input "a.zip" and member "x.d88" give "a.zip: x.d88",
    // which ClassifyLine then prefers to "a.zip" alone.
    if (MemberLine(line, &name, &words)) subjects.push_back(input + ": " + name);
  }
  return subjects;
}
