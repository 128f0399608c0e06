// What a line the program printed says, as a kind and the values in it, so
// that the page can say it in the visitor's language while showing the
// line itself as printed. Every form of line tool/messages.cpp words (and
// d88extract.1 lists under DIAGNOSTICS) has its kind; a line of no known
// form has the kind "" and is shown only as it stands.

#ifndef D88EXTRACT_WEB_DIAGNOSTICS_H_
#define D88EXTRACT_WEB_DIAGNOSTICS_H_

#include <string>
#include <vector>

struct Diagnostic {
  std::string kind;     // e.g. "sectorsMissing"; "" for a line of no known form
  std::string subject;  // the file, member, option or disk it is about; may be ""
  std::vector<std::string> values;  // what the kind's wording needs, in order
  bool endsArchive = false;  // the reason ended "; no member after it is read"
  std::string text;     // the line itself, without its newline
};

// One line (with or without its newline), printed with --charset=UTF-8.
Diagnostic ClassifyLine(const std::string& line);

// Every line of `text` classified, as a JSON array of objects
// {"kind", "subject", "endsArchive", "values", "text"}.
std::string DiagnosticsJson(const std::string& text);

#endif  // D88EXTRACT_WEB_DIAGNOSTICS_H_
