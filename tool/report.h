// The program's error and warning lines, all on standard error in one form:
// "d88extract: SUBJECT: REASON" (SUBJECT a file, a member or an option),
// written after whatever standard output holds so far, so that a log that
// merges both streams shows things in the order they happened.

#ifndef D88EXTRACT_TOOL_REPORT_H_
#define D88EXTRACT_TOOL_REPORT_H_

constexpr char PROGRAM_NAME[] = "d88extract";

// "d88extract: SUBJECT: REASON", every control byte in either as \xNN.
void ReportError(const char* subject, const char* reason);

// "d88extract: REASON", for what concerns no one file.
void ReportProblem(const char* reason);

// The same with a printf format.
void ReportErrorf(const char* subject, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Flushes standard output; false, after saying why on standard error, when
// what it was given could not all be written.
bool FinishStandardOutput();

#endif  // D88EXTRACT_TOOL_REPORT_H_
