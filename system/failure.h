// Why the system layer did not do what it was asked, as a value: an error
// code (an errno value, or a system code that Env::Describe puts in the
// system's words), or one of the cases below that no code names, which the
// program's messages put in words. The system layer itself has no words.

#ifndef D88EXTRACT_SYSTEM_FAILURE_H_
#define D88EXTRACT_SYSTEM_FAILURE_H_

namespace d88 {

struct Failure {
  enum Kind {
    NONE,
    ERROR_CODE,              // `code`
    CHARACTER_DEVICE,        // an image that is a terminal or another character device
    UNKNOWN_CHARSET,         // no character set of that name
    CODE_PAGE_MISSING,       // the character set's code page (`code`) is not installed
    NO_TEMPORARY_DIRECTORY,  // none could be found; `code` says why
    SPOOL_NOT_MADE,          // no spool file in the temporary directory; `code` says why
  };

  Kind kind = NONE;
  int code = 0;

  static Failure Code(int code) { return Failure{ERROR_CODE, code}; }
  bool failed() const { return kind != NONE; }
};

}  // namespace d88

#endif  // D88EXTRACT_SYSTEM_FAILURE_H_
