// What the program needs from the system it runs on, as one interface
// object: opening the image, telling which file it is, replacing output
// files all or nothing, the working directory, terminals and their
// character sets, the conversion of Shift_JIS text, and libarchive. There is one
// implementation per system (env_posix.cpp, env_windows.cpp, env_web.cpp;
// the build compiles one), and Env::Default() is that system's. Everything
// above this interface is the same on every system.
//
// Nothing here prints, and nothing here has words of its own: failures come
// back as a Failure (system/failure.h), an errno value or a system code that
// Describe puts in the system's words, or a case of the program's that its
// messages name; the caller reports it as "d88extract: NAME: reason".
// Single-threaded, apart from the interrupt cleanup, which may run at any
// moment of a ReplaceFile call.
//
// Tests reach into a system's own implementation through EnvHooks: the
// random source that names temporary files, and a call at each step of a
// replacing write that may fail that step or interrupt the run there.

#ifndef D88EXTRACT_SYSTEM_ENV_H_
#define D88EXTRACT_SYSTEM_ENV_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "system/failure.h"
#include "system/source.h"

namespace d88 {

struct Libarchive;

// Which file an open image is, so that no output ever replaces it.
struct FileIdentity {
  bool known = false;
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
};

// A stream that can be read only once, from start to end: a pipe, a FIFO,
// a socket.
class Stream {
 public:
  virtual ~Stream() = default;
  // Reads up to `size` bytes into `out`: how many, 0 at the end of the
  // stream, or -1 on a failure whose code Error() then gives.
  virtual std::int64_t ReadSome(void* out, std::size_t size) = 0;
  virtual int Error() const = 0;
};

// What OpenImage opened: a file read in place, or a stream for the caller to
// read once in full; neither, with `failure` saying why.
struct OpenedImage {
  std::unique_ptr<Source> source;
  std::unique_ptr<Stream> stream;
  FileIdentity identity;
  Failure failure;
};

// The steps of a replacing write, in order, as EnvHooks sees them.
enum class ReplaceStep {
  CREATE,  // the temporary file is made
  WRITE,   // the bytes are written to it
  NAME,    // it gets its temporary name (where it had none)
  RENAME,  // it is renamed over the output name
};

class EnvHooks {
 public:
  virtual ~EnvHooks() = default;
  // Fills `out` with `size` unpredictable bytes; false when there are none
  // to be had (the system's own source is then tried no further).
  virtual bool Random(void* out, std::size_t size) = 0;
  // Called before each step; a nonzero errno value fails the step with it.
  virtual int BeforeStep(ReplaceStep step) = 0;
};

// A temporary file that is written once, from start to end, and then read:
// a stream or an archive member too long to hold in memory. It has no name,
// or one that goes with it, so that nothing is left behind however the run
// ends.
class SpoolFile : public Source {
 public:
  // Appends `size` bytes; 0, or an error code (Env::Describe). Runs of
  // zeros may be left as holes.
  virtual int Append(const void* data, std::size_t size) = 0;
};

// Converts Shift_JIS text (code page 932) into one other character set.
class TextConverter {
 public:
  virtual ~TextConverter() = default;
  // Appends the conversion of `size` bytes to *out; false, with *out as it
  // was, when they do not convert as a whole.
  virtual bool Convert(const std::uint8_t* bytes, std::size_t size, std::string* out) = 0;
};

// A directory the program places its outputs in, opened once
// (Env::OpenDirectory) and reached through from then on, so that no run
// changes the process's working directory for its outputs. A nullptr
// Directory is the working directory itself.
class Directory {
 public:
  virtual ~Directory() = default;
};

class Env {
 public:
  virtual ~Env() = default;

  // What stands at a path (KindOf).
  enum class EntryKind { NONE, REGULAR, DIRECTORY, LINK, OTHER };

  // This system's implementation; it lives as long as the program.
  static Env* Default();

  // Called once at the start of a run: holds closed standard streams open
  // (so that no output file takes their place), takes the locale's character
  // type, and sets up the cleanup of ReplaceFile's temporaries on interrupts.
  virtual void Start() = 0;

  // Called once at the end of a run that Start began: puts back what Start
  // and the run changed in the process (the locale's character type, the
  // interrupt handling, the working directory), so that whatever runs the
  // program within itself (the tests, the web page) and its next run find
  // the process as it was.
  virtual void Finish() = 0;

  // Opens the image named on the command line; "-" is standard input.
  // Regular files and block devices are read in place; a pipe, FIFO or
  // socket comes as a stream; a directory (EISDIR) or a character device
  // (CHARACTER_DEVICE) is refused.
  virtual OpenedImage OpenImage(const char* path) = 0;

  // True when the entry `name` of the directory `at`, itself and not what
  // a symbolic link there points at, is the file `identity` names.
  virtual bool IsSameFile(const Directory* at, const char* name, const FileIdentity& identity) = 0;

  // Replaces the file `name` in the directory `at` with `size` bytes of
  // `data`, all or nothing: the bytes go to a temporary file in the same
  // directory, which is then renamed over the name. A failure at any step,
  // or an interrupt, leaves no temporary behind and whatever stood at the
  // name intact. A symbolic link at the name is replaced, never followed.
  // The new file gets the permissions of a plain create. With
  // `keepExisting`, whatever stands at the name is left as it is and the
  // result is EEXIST. Returns 0, or the errno value of the step that failed.
  // REQUIRES: name is a plain name of at most 40 bytes, with no directory part.
  virtual int ReplaceFile(const Directory* at, const char* name, const void* data, std::size_t size,
                          bool keepExisting) = 0;

  // Opens the directory `name` in `at` (a path from the working directory
  // where `at` is nullptr) for placing outputs in: one that can be entered,
  // as a working directory could be. A symbolic link at it (a Windows
  // reparse point) is followed only with `followLink`. nullptr with *error
  // the errno value (ENOENT, ENOTDIR, ELOOP for a link not followed, ...).
  virtual std::unique_ptr<Directory> OpenDirectory(const Directory* at, const char* name, bool followLink,
                                                   int* error) = 0;

  // What stands at `name` in `at`, as KindOf tells it.
  virtual EntryKind KindIn(const Directory* at, const char* name) = 0;

  // Makes the directory `name` in `at`, as MakeDirectory does.
  virtual int MakeDirectoryIn(const Directory* at, const char* name) = 0;

  // The full path of the directory `path`, as the system gives it for the
  // directory itself (links resolved where the system resolves them for a
  // working directory); empty when it cannot be entered.
  virtual std::string FullPathOf(const char* path) = 0;

  // A new spool file in the temporary directory (TMPDIR, or the system's
  // own); nullptr with *failure saying why it could not be made there
  // (SPOOL_NOT_MADE, NO_TEMPORARY_DIRECTORY).
  virtual std::unique_ptr<SpoolFile> NewSpoolFile(Failure* failure) = 0;

  // Where spool files go, for messages.
  virtual std::string TemporaryDirectory() = 0;

  // Whether the program's console is its own (Windows: it was started from
  // Explorer, by a double-click or an image dropped on it), so that its
  // window closes the moment the program ends. False elsewhere.
  virtual bool HasOwnConsole() = 0;

  // Waits until Enter is pressed on that console.
  virtual void WaitForEnter() = 0;

  // Makes the directory `path`; 0, or the errno value (EEXIST when
  // something stands there already).
  virtual int MakeDirectory(const char* path) = 0;

  // Removes the directory `path` if it is empty; 0, or the errno value
  // (ENOTEMPTY, or EEXIST, when anything is in it).
  virtual int RemoveEmptyDirectory(const char* path) = 0;

  // The language the user's desktop speaks, as its ISO 639-1 code ("ja",
  // "en"), for the window of a run started from Explorer; empty where it
  // cannot be told, and on systems with no such window.
  virtual std::string UserInterfaceLanguage() = 0;

  // The characters that separate the parts of a path: "/", and on Windows
  // "\\" too.
  virtual const char* PathSeparators() = 0;

  // Whether `path` names a directory.
  virtual bool IsDirectory(const char* path) = 0;

  // Makes `dir` the working directory; 0, or the errno value.
  virtual int ChangeDirectory(const char* dir) = 0;

  // The working directory as a full path, for coming back to it; empty
  // when it cannot be told.
  virtual std::string CurrentDirectory() = 0;

  // What stands at `path`, itself and not what a symbolic link (a Windows
  // reparse point: a link or a junction) there points at.
  virtual EntryKind KindOf(const char* path) = 0;

  // The names in the directory `path`, "." and ".." left out, in no
  // particular order; 0, or the errno value.
  virtual int ListDirectory(const char* path, std::vector<std::string>* names) = 0;

  // Whether `stream` is shown to a person: a terminal, or a console.
  virtual bool IsTerminal(std::FILE* stream) = 0;

  // The character set text on that terminal is shown in ("UTF-8", "CP932",
  // ...); empty when it cannot be told.
  virtual std::string TerminalCharset(std::FILE* stream) = 0;

  // The character set that paths and the system's words are in: the
  // locale's (POSIX), UTF-8 (Windows, where the arguments arrive as UTF-8,
  // and the web).
  virtual std::string LocaleCharset() = 0;

  // Writes Shift_JIS text where the system can show it as characters
  // whatever the terminal's character set (a Windows console); false, with
  // nothing written, elsewhere.
  virtual bool WriteToConsole(std::FILE* stream, const char* shiftJis, std::size_t size) = 0;

  // The same for UTF-8 text: every line of a run started from Explorer.
  virtual bool WriteUtf8ToConsole(std::FILE* stream, const char* utf8, std::size_t size) = 0;

  // A converter from Shift_JIS into `charset`; nullptr, with *failure set
  // (UNKNOWN_CHARSET, CODE_PAGE_MISSING, an error code), when the system has
  // none.
  virtual std::unique_ptr<TextConverter> NewConverter(const char* charset, Failure* failure) = 0;

  // A converter from UTF-8 back into Shift_JIS (code page 932), for names
  // libarchive gives in UTF-8; nullptr where the system has none.
  virtual std::unique_ptr<TextConverter> NewShiftJisFromUtf8() = 0;

  // While the returned object lives, the C library's multibyte conversions
  // are UTF-8 on this thread, so that libarchive gives names stored in
  // UTF-16 (7z), and, where the system converts code page 932
  // (NewShiftJisFromUtf8), those it is told are stored in Shift_JIS, in
  // UTF-8; nullptr where the system's libarchive has conversions of its own
  // (Windows).
  virtual std::shared_ptr<void> Utf8Conversions() = 0;

  // libarchive's calls, for reading archives; nullptr with *reason set
  // when the system cannot give them (the library cannot be loaded). The
  // table lives as long as this Env.
  virtual const Libarchive* ArchiveLibrary(std::string* reason) = 0;

  // The words for a code this Env returned (ReplaceFile, ChangeDirectory, a
  // Source's or a Stream's Error, a Failure's code): strerror's for an errno
  // value, the system's own for a system error that no errno value says
  // (Windows: codes from 0x20000000).
  virtual std::string Describe(int error) = 0;
};

// This system's implementation with hooks of the caller's (nullptr: none);
// for tests. The hooks must outlive it.
std::unique_ptr<Env> NewSystemEnv(EnvHooks* hooks);

}  // namespace d88

#endif  // D88EXTRACT_SYSTEM_ENV_H_
