#include "tool/report.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

void ReportError(const char* subject, const char* reason) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s: %s\n", PROGRAM_NAME, subject, reason);
}

void ReportProblem(const char* reason) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", PROGRAM_NAME, reason);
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
