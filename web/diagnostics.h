// What a line the program printed says, as a kind and the values in it, so
// that the page can say it in the visitor's language while showing the
// line itself as printed. Every form of line text/messages.cpp words (and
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
// `subjects` are subjects known to be ones (the input, "ARCHIVE: MEMBER"
// for its members), so that words of others that hold ": " are not taken
// for a subject.
Diagnostic ClassifyLine(const std::string& line, const std::vector<std::string>& subjects = {});

// Every line of `text` classified, as a JSON array of objects
// {"kind", "subject", "endsArchive", "values", "text"}. With `listing`,
// `text` is what --list wrote, and only its lines of an archive's members
// ('member "NAME": ...', 'damage: ...') are classified, each as the error
// line that says the same of the member.
std::string DiagnosticsJson(const std::string& text, bool listing = false,
                            const std::vector<std::string>& subjects = {});

// The subjects of the errors of the input `input` whose listing is `listing`:
// the input, and "INPUT: MEMBER" for each member the listing names.
std::vector<std::string> KnownSubjects(const std::string& input, const std::string& listing);

#endif  // D88EXTRACT_WEB_DIAGNOSTICS_H_
