#include "web/diagnostics.h"

#include <cstdio>
#include <regex>

namespace {

// A form of line: its kind and the pattern of its reason (after
// "d88extract: SUBJECT: "), or of the whole line when `whole`.
struct Form {
  const char* kind;
  const char* pattern;
  bool whole;
};

// In the order tried: the reason of each error and warning, then lines of
// their own. The last reason form takes any words (the system's, or a
// library's).
const Form FORMS[] = {
    {"sectorsMissing", R"((\d+) of (\d+) sectors? missing \((.+)\): (?:its|their) (\d+) bytes are zeros)", false},
    {"sectorsShort", R"((\d+) of (\d+) sectors? short \((.+)\): the (\d+) bytes (?:it lacks|they lack) are zeros)", false},
    {"sectorsMarked", R"((\d+) sectors? (?:was|were) stored with (.+); (?:its|their) bytes may be wrong)", false},
    {"sectorsFm", R"((\d+) sectors? (?:was|were) stored in FM, single density \((.+)\))", false},
    {"sectorCopies",
     R"(sector (C \d+ H \d+ R \d+ N \d+) is stored (\d+) times; copy (\d+) was taken(?:, as (copy 1 is marked|the copies before it are marked|every copy is marked))?)",
     false},
    {"notWritten", R"(not written: track (\d+) \(C (\d+), H (\d+), R (\d+)\) not found)", false},
    {"readPastField", R"(1 sector was read at its full (\d+) bytes, past its data length field \((.+)\))", false},
    {"readPastFields", R"((\d+) sectors were read at their full 128 << N bytes, past their data length fields \((.+)\))",
     false},
    {"cutAgain", R"(disk (\d+): cuts (.+) again; (?:it replaces the file|they replace the files) from (.+))", false},
    {"headerLost", R"(disk (\d+): its header can no longer be read; the file has changed)", false},
    {"dataAfter64", R"(more data after the 64th disk, from offset (\d+) to (\d+) \(ignored\))", false},
    {"nothingRecognised", R"(no Disk A or Disk B in it; 'd88extract --list' tells what each disk is)", false},
    {"notD88", R"(not a D88 disk image: (.+))", false},
    {"isTheImage", R"(is the image being read; not overwritten)", false},
    {"kept", R"(a file of that name is there already; kept \(--keep-old-files\))", false},
    {"fileInTheWay", R"(a file of that name is in the way)", false},
    {"noConversion", R"(no conversion from Shift_JIS \((.+)\); Japanese text is written as stored)", false},
    {"cannotHoldJapanese",
     R"(cannot hold the Japanese text; it is written as stored(?: \(--charset=UTF-8, or a UTF-8 locale such as LANG=C\.UTF-8, shows it\))?)",
     false},
    {"characterDevice", R"(not a disk image file \(character device\))", false},
    {"streamTooLong", R"(stream longer than 2147483647 bytes; not read)", false},
    {"noTemporaryDirectory", R"(cannot keep a copy of the stream: no temporary directory: (.+))", false},
    {"spoolNotMade", R"(cannot keep a copy of the stream in (.+): (.+))", false},
    {"unkept", R"(cannot keep a copy of the stream)", false},
    {"charsetEmpty", R"((.*): the character set name is empty)", false},
    {"charsetChangesAscii", R"((.*): ASCII text would not stay as it is)", false},
    {"unknownCharset", R"(unknown character set)", false},
    {"codePageMissing", R"(code page (\d+) is not installed)", false},
    {"readError", R"(read error)", false},
    {"damagedGzip", R"(damaged gzip data \((.+)\))", false},
    {"gzipCutShort", R"(gzip data cut short)", false},
    {"compressedTwice", R"(compressed more than once; not read)", false},
    {"expandsTooFar", R"(expands past 2147483647 bytes; not read)", false},
    {"encrypted", R"(encrypted; not read)", false},
    {"damagedArchive", R"(damaged archive)", false},
    {"damagedCompressed", R"(damaged compressed data)", false},
    {"directoryEmpty", R"(the directory name is empty)", false},
    {"tracksWithoutList", R"(d88extract: --tracks works only with --list)", true},
    {"unknownOption", R"(d88extract: unknown option '(.*)')", true},
    {"takesNoValue", R"(d88extract: option '(.*)' takes no value)", true},
    {"needsValue", R"(d88extract: option '(.*)' needs (a directory|a character set name))", true},
    {"writeError", R"(d88extract: write error(?:: (.+))?)", true},
    {"usage", R"(Usage: (.+) \[d88file\])", true},
    {"tryHelp", R"(Try 'd88extract --help' for more information\.)", true},
    {"openFailed", "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\x92\xE3\x82\xAA\xE3\x83\xBC\xE3\x83\x97"
                   "\xE3\x83\xB3\xE3\x81\xA7\xE3\x81\x8D\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\\.",
     true},
    {"recognised", "(Disk [AB]) \xE3\x82\x92\xE8\xAA\x8D\xE8\xAD\x98\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\\.",
     true},
    {"cutting", R"(cutting \.\.\. (.+))", true},
    {"filesAreIn", R"(The files are in (.+))", true},
    {"pressEnter", R"(Press Enter to close this window\.)", true},
    {"howToUse", R"(d88extract cuts the files of Disk A and Disk B out of a D88 disk image\.)", true},
    {"reason", R"((.+))", false},
};

constexpr char ENDS_ARCHIVE[] = "; no member after it is read";

// The parts of "not a D88 disk image: ..." each as "kind|value|value".
const Form NOT_D88_PARTS[] = {
    {"empty", R"(the file is empty)", true},
    {"fewBytes", R"(the file holds ([\d,]+) bytes?, fewer than one disk header \(([\d,]+)\))", true},
    {"shorterThanHeader", R"(the file is shorter than one disk header \(([\d,]+) bytes\))", true},
    {"claimsLess", R"(claims a disk of ([\d,]+) bytes, less than its own ([\d,]+))", true},
    {"claimsPastFile", R"(claims ([\d,]+) bytes in a file of ([\d,]+))", true},
    {"mediaUnknown", R"(gives media type (0x[0-9A-F]{2}), which no D88 disk has)", true},
    {"media", R"(media type (0x[0-9A-F]{2}))", true},
    {"tracksInHeader", R"(puts every track inside the header)", true},
    {"tracksPastSize", R"(puts every track past the disk's size, the first at offset ([\d,]+))", true},
};

struct Compiled {
  const Form* form;
  std::regex pattern;
};

std::vector<Compiled> Compile(const Form* forms, std::size_t count, bool subjects) {
  std::vector<Compiled> compiled;
  for (std::size_t i = 0; i < count; ++i) {
    const Form& form = forms[i];
    std::string pattern = form.pattern;
    // The shortest subject that leaves a reason of the form; the words of
    // anyone else take the longest, leaving the last ": " part alone.
    if (!form.whole && subjects) {
      pattern = std::string("d88extract: (?:(") + (std::string(form.kind) == "reason" ? ".*" : ".*?") + "): )?" + pattern;
    }
    compiled.push_back(Compiled{&form, std::regex("^" + pattern + "$")});
  }
  return compiled;
}

// "its first header claims ..., media type 0x99, and puts ..." as parts.
std::vector<std::string> NotD88Parts(std::string why) {
  static const std::vector<Compiled> parts = Compile(NOT_D88_PARTS, sizeof(NOT_D88_PARTS) / sizeof(NOT_D88_PARTS[0]), false);
  const std::string header = "its first header ";
  std::vector<std::string> pieces;
  if (why.compare(0, header.size(), header) == 0) {
    why.erase(0, header.size());
    for (std::size_t at = 0; at <= why.size();) {
      std::size_t comma = why.find(", ", at);
      // A part's own commas ("claims a disk of N bytes, less than ...") are
      // told by what follows them.
      while (comma != std::string::npos &&
             (why.compare(comma, 11, ", less than") == 0 || why.compare(comma, 8, ", which ") == 0 ||
              why.compare(comma, 12, ", the first ") == 0)) {
        comma = why.find(", ", comma + 2);
      }
      std::string piece = why.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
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
    std::string coded = "?|" + piece;
    for (const Compiled& part : parts) {
      std::smatch found;
      if (!std::regex_match(piece, found, part.pattern)) continue;
      coded = part.form->kind;
      for (std::size_t i = 1; i < found.size(); ++i) coded += "|" + found[i].str();
      break;
    }
    out.push_back(coded);
  }
  return out;
}

void AppendJsonString(std::string* out, const std::string& text) {
  *out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      *out += '\\';
      *out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", byte);
      *out += escaped;
    } else {
      *out += c;
    }
  }
  *out += '"';
}

}  // namespace

Diagnostic ClassifyLine(const std::string& line) {
  static const std::vector<Compiled> forms = Compile(FORMS, sizeof(FORMS) / sizeof(FORMS[0]), true);
  Diagnostic diagnostic;
  diagnostic.text = line;
  if (!diagnostic.text.empty() && diagnostic.text.back() == '\n') diagnostic.text.pop_back();
  std::string matched = diagnostic.text;
  const std::size_t suffix = sizeof(ENDS_ARCHIVE) - 1;
  if (matched.size() > suffix && matched.compare(matched.size() - suffix, suffix, ENDS_ARCHIVE) == 0) {
    matched.resize(matched.size() - suffix);
    diagnostic.endsArchive = true;
  }
  for (const Compiled& form : forms) {
    std::smatch found;
    if (!std::regex_match(matched, found, form.pattern)) continue;
    diagnostic.kind = form.form->kind;
    std::size_t first = 1;
    if (!form.form->whole) {
      diagnostic.subject = found[1].str();
      first = 2;
    }
    for (std::size_t i = first; i < found.size(); ++i) diagnostic.values.push_back(found[i].str());
    if (diagnostic.kind == "notD88") diagnostic.values = NotD88Parts(diagnostic.values[0]);
    return diagnostic;
  }
  diagnostic.endsArchive = false;
  return diagnostic;
}

std::string DiagnosticsJson(const std::string& text) {
  std::string out = "[";
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const Diagnostic diagnostic = ClassifyLine(text.substr(at, end - at));
    at = end + 1;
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
