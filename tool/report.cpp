#include "tool/report.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Whether an escape sequence of ISO-2022-JP starts at `c`: the switches
// between its character sets, which a name converted into it holds.
bool IsIso2022JpSwitch(const char* c) {
  if (c[0] != '\x1B' || c[1] == '\0') return false;
  return (c[1] == '$' && (c[2] == '@' || c[2] == 'B')) || (c[1] == '(' && (c[2] == 'B' || c[2] == 'J' || c[2] == 'I'));
}

// `text` with every control byte as \xNN (but the switches above): a file
// name the user typed (or one in TMPDIR) moves no cursor and ends no line on
// the terminal.
std::string Printable(const char* text) {
  std::string out;
  for (const char* c = text; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if ((byte >= 0x20 && byte != 0x7F) || IsIso2022JpSwitch(c)) {
      out += *c;
      continue;
    }
    char escaped[5];
    std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
    out += escaped;
  }
  return out;
}

}  // namespace

void ReportError(const char* subject, const char* reason) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s: %s\n", PROGRAM_NAME, Printable(subject).c_str(), Printable(reason).c_str());
}

void ReportProblem(const char* reason) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", PROGRAM_NAME, Printable(reason).c_str());
}

void ReportErrorf(const char* subject, const char* format, ...) {
  char reason[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(reason, sizeof(reason), format, arguments);
  va_end(arguments);
  ReportError(subject, reason);
}

bool FinishStandardOutput() {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int reason = errno;
  if (flushed && !std::ferror(stdout)) return true;
  if (!flushed && reason != 0) {
    std::fprintf(stderr, "%s: write error: %s\n", PROGRAM_NAME, std::strerror(reason));
  } else {
    std::fprintf(stderr, "%s: write error\n", PROGRAM_NAME);
  }
  return false;
}
