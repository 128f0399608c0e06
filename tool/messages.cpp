/*
 * Words what the program says and writes it to standard output or standard error. Functions that
 * return a string or hold a constant only supply wording; the Print and Report functions hand
 * theirs to WriteText, which tries the console first and then the stream. The one piece of shared
 * state is the console pointer set by WriteLinesToConsole, so it has to be set before the first
 * line meant for the console. Failures become words in DescribeFailure, whose input version falls
 * back on the system version, and the member and archive messages build on both. Report functions
 * flush standard output first, so that errors land after the output they follow.
 */
#include "tool/messages.h"

#include "image/d88_format.h"
#include "input/member_name.h"
#include "input/nested_archives.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Declared apart from its definition because GCC takes the format attribute on a declaration and
// not after the declarator of a definition. With it, the compiler checks the arguments of calls
// whose format is a literal.
std::string Formatted(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Formats in two passes, the first to measure and the second to write, so no message is cut at a
// fixed buffer size. A format error or an empty result gives an empty string.
std::string Formatted(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // The measuring pass uses up its argument list, so the second pass needs a copy, taken before
  // the first starts.
  va_list again;
  va_copy(again, arguments);
  // With a null buffer and size 0, vsnprintf writes nothing and returns the length the text would
  // have, without its terminating NUL.
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  // The size passed counts the NUL, which lands on the string's own terminator. With text.size()
  // alone, the last character would be lost.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

// Where lines go to the console as characters; nullptr: to the streams.
Env* consoleForLines = nullptr;

}  // namespace

// The pointer is kept and not owned: the Env has to outlive every later WriteText, or be taken
// back with nullptr.
void WriteLinesToConsole(Env* env) { consoleForLines = env; }

// The one way out for text here. Where no console is set, or it does not take the text, the bytes
// go to the stream unchanged. A failed fwrite is not reported at this point; for standard output
// the stream's error flag keeps it until FinishStandardOutput looks.
void WriteText(std::FILE* stream, const std::string& text) {
  if (consoleForLines != nullptr && consoleForLines->WriteUtf8ToConsole(stream, text.data(), text.size())) return;
  std::fwrite(text.data(), 1, text.size(), stream);
}

// Gives four characters for a byte, such as \x0A for 10; the fifth place in the buffer is for the
// NUL.
std::string EscapedByte(std::uint8_t byte) {
  char escaped[5];
  std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
  return escaped;
}

// Gives place 3 as \#3.
std::string MemberPlace(std::int32_t place) { return "\\#" + std::to_string(place); }

// Makes text from outside fit for one line of output: control characters become \xNN, so "a", a
// line feed and "b" come out as a\x0Ab. Bytes from 0x80 up pass unless they belong to a control
// that Utf8ControlLength finds, which leaves Japanese text readable. A backslash is not escaped,
// so the result cannot be turned back into the input for certain.
std::string EscapeControls(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and fail
    // the comparison with 0x20 below.
    const auto byte = static_cast<std::uint8_t>(text[i]);
    // A length of 0 means that no such control starts here, and the byte is then judged alone by
    // the branches below.
    if (const std::size_t length = Utf8ControlLength(text, i)) {
      for (std::size_t k = 0; k < length; ++k) out += EscapedByte(static_cast<std::uint8_t>(text[i + k]));
      // The loop's own ++i takes the last step, so a control of two bytes moves i by one here.
      i += length - 1;
    } else if (byte >= 0x20 && byte != 0x7F) {
      out += text[i];
    } else {
      out += EscapedByte(byte);
    }
  }
  return out;
}

// Adds the program name, the separators and the line end. Neither part is escaped here, so a
// caller with outside text has to run it through EscapeControls first.
std::string ErrorLine(const std::string& subject, const std::string& reason) {
  return std::string(PROGRAM_NAME) + ": " + subject + ": " + reason + "\n";
}

// Flushing first keeps the order right when both streams go to the same place: standard output may
// still hold lines printed before the error.
void ReportError(const std::string& subject, const std::string& reason) {
  std::fflush(stdout);
  WriteText(stderr, ErrorLine(subject, reason));
}

// For a message about the run as a whole, with no subject such as a path in front of the reason.
void ReportProblem(const std::string& reason) {
  std::fflush(stdout);
  WriteText(stderr, std::string(PROGRAM_NAME) + ": " + reason + "\n");
}

// Tells whether what was written to standard output got out, and reports it if not. It has to come
// after the last output, since a later write would go unchecked.
bool FinishStandardOutput() {
  // Cleared first, so that a value left by some earlier call is not taken for the reason of this
  // flush.
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  // Copied at once, because the calls that follow may change errno.
  const int reason = errno;
  // The flush alone is not enough: a write that failed earlier leaves the error flag set even when
  // there is nothing left to flush.
  if (flushed && !std::ferror(stdout)) return true;
  if (!flushed && reason != 0) {
    // Written straight to standard error, as ReportProblem would flush the failing stream once
    // more.
    WriteText(stderr, Formatted("%s: write error: %s\n", PROGRAM_NAME, std::strerror(reason)));
  } else {
    // Reached when an earlier write failed, whose errno is long gone, or when the flush gave no
    // reason; naming one would be a guess.
    WriteText(stderr, Formatted("%s: write error\n", PROGRAM_NAME));
  }
  return false;
}

// ---- The command line ----------------------------------------------------

void PrintUsage(const char* invoked, bool pointToHelp) {
  // Usage goes to standard error, unlike the help, since it answers a mistake. USAGE_FORMAT is
  // given one argument, the name the program was invoked by, while the hint after it uses
  // PROGRAM_NAME.
  std::fflush(stdout);
  WriteText(stderr, Formatted(USAGE_FORMAT, invoked));
  if (pointToHelp) WriteText(stderr, Formatted("Try '%s --help' for more information.\n", PROGRAM_NAME));
}

// The whole text is a printf format with a single %s, for the invoked name. A percent sign added
// to the text has to be written as %%.
void PrintHelp(const char* invoked) {
  WriteText(stdout, Formatted(
      "Usage: %s [OPTION]... d88file\n"
      "Cut the files of Disk A (PROG, MUS00-MUS02, MUS05-MUS07) and Disk B (VOICE,\n"
      "MUS03) out of a D88 disk image into the current directory. Other disks are\n"
      "passed over. d88file - is standard input. An archive (zip, LHA, 7z, tar) or\n"
      "a compressed file (gzip, bzip2, xz) is read too: each image in it is cut.\n"
      "Files of the same names are replaced, each whole or not at all.\n"
      "\n"
      "  -l, --list             write nothing; list every disk, what it is taken for\n"
      "                         and why, the files a cut would write, and any damage\n"
      "  -t, --tracks           with --list, also list every track's sector records\n"
      "  -C, --directory=DIR    write the files into DIR instead of the current directory\n"
      "                         (made, with its parents, when missing)\n"
      "  -k, --keep-old-files   keep files that are there already, naming each\n"
      "  -e, --each             read several images, archives and directories (walked\n"
      "                         in name order), each input into a directory named\n"
      "                         after it (game.d88: game/), every further set of\n"
      "                         Disk A and Disk B into a numbered one (game/2/)\n"
      "      --disk=N           cut or list disk N alone (numbered as --list does);\n"
      "                         in an archive, MEMBER:N for disk N of that member\n"
      "      --split            write each disk as a .d88 file of its own\n"
      "                         (game-disk0.d88, ...), its bytes unchanged\n"
      "      --json             with --list, the listing as one JSON document, with\n"
      "                         each file's size, CRC-32 and SHA-1\n"
      "      --charset=NAME     write Japanese text and names in the character set NAME\n"
      "                         (e.g. UTF-8); by default a terminal's own, elsewhere\n"
      "                         the Shift_JIS bytes as stored\n"
      "  -h, --help             show this help and exit\n"
      "  -V, --version          show the version and exit\n"
      "      --                 end of options (a file named -l is also ./-l)\n"
      "\n"
      "Exit status:\n"
      "  0  the image was walked (or listed) and every file cut was written\n"
      "  1  a usage error, an image that could not be opened or read, or an output\n"
      "     (a file, or standard output) that could not be written\n"
      "\n"
      "The manual: 'man d88extract'.\n",
      invoked));
}

void PrintVersion(const char* version) { WriteText(stdout, Formatted("%s %s\n", PROGRAM_NAME, version)); }

// The option's text is put in as given, between quotes; nothing here escapes it.
void ReportUnknownOption(const std::string& option) {
  std::fflush(stdout);
  WriteText(stderr, Formatted("%s: unknown option '%s'\n", PROGRAM_NAME, option.c_str()));
}

void ReportOptionTakesNoValue(const std::string& option) {
  std::fflush(stdout);
  WriteText(stderr, Formatted("%s: option '%s' takes no value\n", PROGRAM_NAME, option.c_str()));
}

// The value is a noun phrase with its article, which completes the sentence: "option '--directory'
// needs a directory".
void ReportOptionNeedsValue(const std::string& option, const char* value) {
  std::fflush(stdout);
  WriteText(stderr, Formatted("%s: option '%s' needs %s\n", PROGRAM_NAME, option.c_str(), value));
}

// Supplies the phrase for ReportOptionNeedsValue, for the two kinds of option that take a name.
const char* WhatOptionTakes(bool charset) { return charset ? "a character set name" : "a directory"; }

// This constant and those after it are bare clauses: the program name and line end are added by
// ReportError or ReportProblem.
const char TRACKS_WITHOUT_LIST[] = "--tracks works only with --list";
const char CHARSET_NAME_EMPTY[] = "the character set name is empty";
const char CHARSET_CHANGES_ASCII[] = "ASCII text would not stay as it is";
const char DIRECTORY_NAME_EMPTY[] = "the directory name is empty";

// Says how many were given, so 3 reads "one image at a time (3 given)", and points to --each as
// the way to read them together.
std::string OneImageAtATime(std::int32_t given) {
  return "one image at a time (" + std::to_string(given) + " given); --each reads several, each into its own directory";
}
const char JSON_WITHOUT_LIST[] = "--json works only with --list";
const char SPLIT_WITH_LIST[] = "--split writes files, --list none: not both";
// The range 0 to 63 is written out here and goes with the limit of 64 disks in DataAfterLastDisk;
// a change to one needs the other.
std::string NotADiskChoice(const std::string& value) {
  return "--disk: " + value + ": not a disk number (N, or MEMBER:N, N from 0 to 63)";
}
// Worded to follow "needs", like the phrases of WhatOptionTakes.
const char DISK_CHOICE_TAKES[] = "a disk number";

// Reminds the user that counting starts at 0: asking for disk 1 of one gives "no disk 1: the image
// holds 1 disk, from disk 0". With no disks, that ending is left out, as there is no disk 0
// either.
std::string NoSuchDisk(std::int32_t index, std::int32_t count) {
  return "no disk " + std::to_string(index) + ": the image holds " + std::to_string(count) +
         (count == 1 ? " disk" : " disks") + (count > 0 ? ", from disk 0" : "");
}
std::string NoSuchMember(const std::string& member) { return "no member named " + member + " (--disk)"; }
const char RAW_IMAGE_NOT_SPLIT[] = "a raw 2D image holds no D88 disk to split out";
// The parameters come as offset, then size, but the line prints the size first; keep the two apart
// when changing the format. The casts make the types match %lld on platforms where std::int64_t is
// long.
void PrintSplit(const std::string& name, std::int32_t disk, std::int64_t offset, std::int64_t size) {
  WriteText(stdout, Formatted("split ... %s (disk %d, %lld bytes from offset %lld)\n", name.c_str(),
                              static_cast<int>(disk), static_cast<long long>(size), static_cast<long long>(offset)));
}

// Sums up one input in a line. With 12 files in two sets it reads "game.d88: 12 files in game/, 2
// sets (game/2/)".
void PrintInputCut(const std::string& path, std::int32_t files, std::int32_t sets, const std::string& directory) {
  std::string line = Formatted("%s: %d %s in %s/", path.c_str(), static_cast<int>(files), files == 1 ? "file" : "files",
                               directory.c_str());
  if (sets > 1) {
    // The first set lies in the directory itself, so the numbered ones start at 2. Only game/2/ is
    // named; from three sets on, " ..." stands for the rest.
    line += Formatted(", %d sets (%s/2/%s)", static_cast<int>(sets), directory.c_str(), sets > 2 ? " ..." : "");
  }
  WriteText(stdout, line + "\n");
}
// Each file is one disk here, which is why the count of files is worded as disks.
void PrintInputSplit(const std::string& path, std::int32_t files, const std::string& directory) {
  WriteText(stdout, Formatted("%s: %d %s split into %s/\n", path.c_str(), static_cast<int>(files),
                              files == 1 ? "disk" : "disks", directory.c_str()));
}
// The two modes look for different things: a split needs just a D88 disk, while a cut needs a Disk
// A or Disk B.
void PrintInputEmpty(const std::string& path, bool split) {
  WriteText(stdout, path + ": " + (split ? "no D88 disk to split" : "no Disk A or Disk B") + "\n");
}
void PrintInputNotRead(const std::string& path) { WriteText(stdout, path + ": not read\n"); }
void PrintInputSkippedLink(const std::string& path) {
  WriteText(stdout, path + ": a symbolic link inside the directory; not followed\n");
}
void PrintInputListed(const std::string& path) { WriteText(stdout, "==> " + path + " <==\n"); }
// Worded separately for one input, since "none of the 1 inputs" would read badly; NoInputHeldDisks
// does the same.
std::string NoInputRead(std::int32_t inputs) {
  return inputs == 1 ? "the one input could not be read" : "none of the " + std::to_string(inputs) + " inputs could be read";
}
std::string NoInputHeldDisks(std::int32_t inputs) {
  return inputs == 1 ? "the one input held no Disk A or Disk B"
                     : "none of the " + std::to_string(inputs) + " inputs held a Disk A or Disk B";
}
const char NO_INPUT_FOUND[] = "no input: the directories given hold no files";
const char STANDARD_INPUT_GIVEN_AGAIN[] = "standard input is read once; given again";
const char DIRECTORY_IS_LINK[] = "a symbolic link; not followed";
// The range of names is plain text here, so it has to be changed together with the code that tries
// them.
const char NO_FREE_NAME[] = "no free directory name for it (NAME-2 to NAME-10000 are taken)";
const char OUTPUT_DIRECTORY_UNKNOWN[] = "the output directory cannot be told";

// Sends the user to --list, which gives the reason for each disk.
std::string NothingRecognised() {
  return std::string("no Disk A or Disk B in it; '") + PROGRAM_NAME + " --list' tells what each disk is";
}

// ---- Failures ------------------------------------------------------------

std::string DescribeFailure(const Failure& failure, Env* env) {
  // There is no default case, so a compiler can warn when a new kind has no words; the return
  // after the switch covers a value outside the enumeration. The system's words are escaped before
  // they go into a line.
  switch (failure.kind) {
    case Failure::NONE: return "";
    case Failure::ERROR_CODE: return EscapeControls(env->Describe(failure.code));
    case Failure::CHARACTER_DEVICE: return "not a disk image file (character device)";
    case Failure::UNKNOWN_CHARSET: return "unknown character set";
    // Here the code is the number of the code page itself, and not an error code for env to
    // describe as in the other cases.
    case Failure::CODE_PAGE_MISSING: return "code page " + std::to_string(failure.code) + " is not installed";
    case Failure::NO_TEMPORARY_DIRECTORY:
      return "cannot keep a copy of the stream: no temporary directory: " + EscapeControls(env->Describe(failure.code));
    case Failure::SPOOL_NOT_MADE:
      return "cannot keep a copy of the stream in " + EscapeControls(env->TemporaryDirectory()) + ": " +
             EscapeControls(env->Describe(failure.code));
  }
  return "";
}

std::string DescribeFailure(const InputFailure& failure, Env* env) {
  // Words from libarchive, zlib or the loader, which may hold anything.
  auto orElse = [&](const char* otherwise) {
    // The fallback is the program's own text and needs no escaping; the library's words do.
    return failure.detail.empty() ? std::string(otherwise) : EscapeControls(failure.detail);
  };
  // Words an input's failure by kind. Kinds with a library behind them prefer its detail and fall
  // back on a fixed phrase, while the others have a fixed sentence or one built around a number.
  switch (failure.kind) {
    case InputFailure::NONE: return "";
    // A system failure wrapped in an input failure is worded by the overload above, so it reads
    // the same as for a bare image.
    case InputFailure::SYSTEM: return DescribeFailure(failure.system, env);
    case InputFailure::STREAM_TOO_LONG: return "stream longer than 2147483647 bytes; not read";
    case InputFailure::UNKEPT: return "cannot keep a copy of the stream";
    case InputFailure::NO_LIBARCHIVE: return orElse("libarchive cannot be loaded");
    case InputFailure::READ_ERROR:
      // The system's reason, as for a bare image, where the source gave one.
      return failure.system.failed() ? DescribeFailure(failure.system, env) : "read error";
    case InputFailure::DAMAGED_ARCHIVE: return orElse("damaged archive");
    case InputFailure::DAMAGED_COMPRESSED: return orElse("damaged compressed data");
    // Keeps the fixed words in front and puts the detail in parentheses; without one it reads
    // "damaged gzip data (format error)".
    case InputFailure::DAMAGED_GZIP: return "damaged gzip data (" + orElse("format error") + ")";
    case InputFailure::GZIP_CUT_SHORT: return "gzip data cut short";
    case InputFailure::COMPRESSED_TWICE: return "compressed more than once; not read";
    case InputFailure::EXPANDS_TOO_FAR: return "expands past 2147483647 bytes; not read";
    case InputFailure::ENCRYPTED: return "encrypted; not read";
    case InputFailure::DAMAGED_HEADER: return orElse("damaged header");
    case InputFailure::DIRECTORY_LOST:
      return "damaged zip: its central directory cannot be read" +
             (failure.detail.empty() ? std::string() : " (" + EscapeControls(failure.detail) + ")");
    case InputFailure::FIRST_HEADER_LOST: return "a tar archive whose first header is damaged; not read";
    case InputFailure::START_HEADER_CRC: return "damaged 7z: its start header fails its CRC";
    case InputFailure::NESTED_TOO_DEEP:
      return "an archive inside " + std::to_string(MAX_ARCHIVES_DEEP) + " archives; not opened";
    // What limit counts depends on the kind: here the bytes allowed in all, below the size a
    // header declares, the largest dictionary read, or the memory allowed for an index.
    case InputFailure::OVER_BUDGET:
      return "expands past " + std::to_string(failure.limit) +
             " bytes in all, more than an archive of its size holds (a decompression bomb); not read";
    case InputFailure::LONGER_THAN_DECLARED:
      return "holds more than the " + std::to_string(failure.limit) + " bytes its header declares; not read";
    // The one kind that uses amount as well: it is what the archive asks for, and limit is what
    // would be accepted.
    case InputFailure::DICTIONARY_TOO_LARGE:
      return "declares an LZMA dictionary of " + std::to_string(failure.amount) + " bytes, more than the " +
             std::to_string(failure.limit) + " read (a decompression bomb); not read";
    case InputFailure::INDEX_TOO_LARGE:
      return "its index takes more than " + std::to_string(failure.limit) +
             " bytes of memory (a decompression bomb); not read";
    case InputFailure::OVERLAPPING_ENTRIES: return "entries overlap one another (a zip bomb); not read";
  }
  return "";
}

namespace {

// Starts with its own semicolon, so it can be added straight to the end of a finished reason.
const char NOTHING_AFTER[] = "; no member after it is read";

}  // namespace

// The suffix tells the user that the archive's later members are missing from the output because
// of this one failure.
std::string DescribeMemberFailure(const InputFailure& failure, bool endsArchive, Env* env) {
  return DescribeFailure(failure, env) + (endsArchive ? NOTHING_AFTER : "");
}

// Places the damage by the member before it, since a damaged header has no name to give. An empty
// name means that no member came first. With member a.d88 and no detail it reads "a damaged header
// after member a.d88; skipped to the next".
std::string DamagedHeader(const std::string& after, const InputFailure& failure, bool endsArchive, Env* env) {
  // Takes the detail directly for this kind, as DescribeFailure would fall back on "damaged
  // header" and the line would say it twice. An empty detail drops the parentheses below.
  const std::string words = failure.kind == InputFailure::DAMAGED_HEADER ? EscapeControls(failure.detail)
                                                                          : DescribeFailure(failure, env);
  return std::string("a damaged header ") + (after.empty() ? "before the first member" : "after member " + after) +
         (words.empty() ? "" : " (" + words + ")") + (endsArchive ? NOTHING_AFTER : "; skipped to the next");
}

// For damage that does not stop the reading: it adds how the members are found in spite of it,
// which for a lost central directory is through the zip's local headers.
std::string DamageReadAround(const InputFailure& failure, Env* env) {
  return DescribeFailure(failure, env) + (failure.kind == InputFailure::DIRECTORY_LOST
                                              ? "; its members are read through their local headers"
                                              : "; its members are read as its other headers give them");
}

// Gives the reason for not reading a member of this kind. Empty means that the kind alone is no
// such reason.
std::string PassedOver(MemberKind kind) {
  switch (kind) {
    case MemberKind::DIRECTORY: return "a directory";
    case MemberKind::SYMBOLIC_LINK: return "a symbolic link; not followed";
    case MemberKind::HARD_LINK: return "a hard link to a member before it; not read again";
    case MemberKind::DEVICE: return "a device; passed over";
    case MemberKind::FIFO: return "a FIFO; passed over";
    case MemberKind::SOCKET: return "a socket; passed over";
    // Listed by name in place of a default, so that a compiler can warn when a kind is added
    // without a decision here.
    case MemberKind::REGULAR:
    case MemberKind::DAMAGED_HEADER:
    case MemberKind::ARCHIVE_DAMAGE: break;
  }
  return "";
}

// ---- The cut -------------------------------------------------------------

void PrintCutting(const char* name) { WriteText(stdout, Formatted("cutting ... %s\n", name)); }

// Meant as a subject in front of a reason, so that ErrorLine gives "disk 0: ..." after the program
// name.
std::string DiskSubject(std::int32_t disk) { return "disk " + std::to_string(disk); }

// Gives both the track number and the C, H and R looked for, as a D88 track's place and the IDs
// stored in it are separate things.
std::string SectorNotFound(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r) {
  return Formatted("not written: track %d (C %d, H %d, R %d) not found", static_cast<int>(track), static_cast<int>(c),
                   static_cast<int>(h), static_cast<int>(r));
}

// The list may be shorter than count, which is the full number; a list cut short ends in ", ...".
// With count 20 and three sectors given, three are named and the sentence still says 20.
std::string ReadPastLengthFields(const std::vector<SectorRecordInfo>& sectors, std::int32_t count) {
  // "C 1 H 0 R 5: 0, R 6: 0, C 1 H 1 R 1: 128": C and H are said where they change.
  std::string which;
  for (std::size_t i = 0; i < sectors.size(); ++i) {
    const SectorRecordInfo& sector = sectors[i];
    const bool sameTrack = i > 0 && sectors[i - 1].c == sector.c && sectors[i - 1].h == sector.h;
    which += i == 0 ? "" : ", ";
    which += sameTrack ? Formatted("R %u: %u", sector.r, sector.lengthField)
                       : Formatted("C %u H %u R %u: %u", sector.c, sector.h, sector.r, sector.lengthField);
  }
  if (count > static_cast<std::int32_t>(sectors.size())) which += ", ...";
  if (count == 1) {
    // One sector has one size, so its bytes can be stated. An empty list is guarded against and
    // gives 0.
    return Formatted("1 sector was read at its full %u bytes, past its data length field (%s)",
                     sectors.empty() ? 0u : static_cast<unsigned>(sectors[0].dataLength), which.c_str());
  }
  // Several sectors may differ in size, so the sentence gives the formula: N 1 means 256 bytes, N
  // 2 means 512.
  return Formatted("%d sectors were read at their full 128 << N bytes, past their data length fields (%s)",
                   static_cast<int>(count), which.c_str());
}

const char OUTPUT_IS_THE_IMAGE[] = "is the image being read; not overwritten";
const char OUTPUT_KEPT[] = "a file of that name is there already; kept (--keep-old-files)";

// The count chooses between "it replaces the file" and "they replace the files", so it has to be
// the number of names in the list.
std::string CutAgain(const std::string& names, std::int32_t count, const std::string& from) {
  return "cuts " + names + " again; " + (count == 1 ? "it replaces the file" : "they replace the files") + " from " +
         from;
}

// The image's first 64 disks are the ones used; both offsets are printed as they are given.
std::string DataAfterLastDisk(std::int64_t from, std::int64_t to) {
  return Formatted("more data after the 64th disk, from offset %lld to %lld (ignored)", static_cast<long long>(from),
                   static_cast<long long>(to));
}

namespace {

// "C 1 H 0 R 5, R 6, C 2 H 0 R 1": a sector that shares C and H with the
// one before it gives only its R, and runs of three or more close up.
std::string SectorList(const std::vector<SectorLocation>& where) {
  // Runs are found in the order given, with no sorting, so the caller's order decides what closes
  // up. R 1, 2, 3, 5, 6 on C 1 H 0 and then R 1 on H 1 give "C 1 H 0 R 1-3, R 5, R 6, C 1 H 1 R
  // 1".
  std::string out;
  for (std::size_t i = 0; i < where.size();) {
    const SectorLocation& first = where[i];
    // After a run, the entry before i is the run's last sector, which shares its C and H, so the
    // comparison also holds across runs.
    const bool sameTrack = i > 0 && where[i - 1].c == first.c && where[i - 1].h == first.h;
    // Runs of three or more consecutive R close up as "R 1-16".
    std::size_t j = i + 1;
    while (j < where.size() && where[j].c == first.c && where[j].h == first.h && where[j].r == where[j - 1].r + 1) ++j;
    if (!out.empty()) out += ", ";
    if (!sameTrack) out += "C " + std::to_string(first.c) + " H " + std::to_string(first.h) + " ";
    // A run of two is no shorter as a range, so its first sector is written alone and the next
    // pass writes the second.
    if (j - i >= 3) {
      out += "R " + std::to_string(first.r) + "-" + std::to_string(where[j - 1].r);
      i = j;
    } else {
      out += "R " + std::to_string(first.r);
      ++i;
    }
  }
  return out;
}

}  // namespace

// Two missing of 16, with 512 bytes between them, read "2 of 16 sectors missing (C 1 H 0 R 5, R
// 6): their 512 bytes are zeros". The byte count is for the missing sectors together. "Sector"
// agrees with the total, "its" or "their" with the number missing.
std::string SectorsMissing(const std::vector<SectorLocation>& where, std::int32_t total, std::int32_t bytes) {
  const bool one = where.size() == 1;
  return std::to_string(where.size()) + " of " + std::to_string(total) + (total == 1 ? " sector" : " sectors") +
         " missing (" + SectorList(where) + "): " + (one ? "its " : "their ") + std::to_string(bytes) +
         " bytes are zeros";
}

// Lists each short sector with what it gave, and adds up what is lacking: 128 of 256 and 0 of 256
// bytes make "the 384 bytes they lack are zeros".
std::string SectorsShort(const std::vector<ShortSector>& where, std::int32_t total) {
  std::string list;
  std::int32_t lacking = 0;
  for (const ShortSector& piece : where) {
    if (!list.empty()) list += ", ";
    // Each sector goes to SectorList alone, so C and H are repeated for every one and no range can
    // hide its own byte count.
    list += SectorList({piece.at}) + ": " + std::to_string(piece.got) + " of " + std::to_string(piece.piece) + " bytes";
    lacking += piece.piece - piece.got;
  }
  const bool one = where.size() == 1;
  return std::to_string(where.size()) + " of " + std::to_string(total) + (total == 1 ? " sector" : " sectors") +
         " short (" + list + "): the " + std::to_string(lacking) + " bytes " + (one ? "it lacks" : "they lack") +
         " are zeros";
}

namespace {

// Gives the phrase that follows "stored with". The list of other statuses matters for OTHER_STATUS
// alone.
std::string MarkWords(MarkKind kind, const std::vector<std::uint8_t>& otherStatus) {
  switch (kind) {
    case MarkKind::DELETED_STATUS: return "the deleted-data status";
    case MarkKind::ID_CRC_ERROR: return "an ID CRC error";
    case MarkKind::DATA_CRC_ERROR: return "a data CRC error";
    case MarkKind::NO_DATA: return "no data";
    case MarkKind::OTHER_STATUS: {
      std::string values;
      for (const std::uint8_t value : otherStatus) {
        const std::string hex = Formatted("0x%02X", value);
        // Each value is named once, however many sectors have it. The text search is exact because
        // every entry has the form 0xNN, so a match cannot begin in the middle of one.
        if (values.find(hex) != std::string::npos) continue;
        values += (values.empty() ? "" : ", ") + hex;
      }
      return "the drive's status " + values;
    }
    case MarkKind::DELETED_MARK: return "a deleted-data mark";
    // FM yields no words, since it does not put the bytes in doubt; SectorsInFm has a sentence of
    // its own for it.
    case MarkKind::FM:
    case MarkKind::KINDS: break;
  }
  return "";
}

}  // namespace

// Joins the groups into one sentence, as in "2 sectors were stored with a data CRC error (C 1 H 0
// R 1, R 2), 1 with no data (C 1 H 0 R 7); their bytes may be wrong". It needs at least one group,
// because the first supplies the start of the sentence.
std::string SectorsMarked(const std::vector<MarkedSectors>& marks, const std::vector<std::uint8_t>& otherStatus) {
  std::string out;
  std::size_t sectors = 0;
  for (const MarkedSectors& mark : marks) {
    const std::size_t count = mark.where.size();
    sectors += count;
    if (out.empty()) {
      out = std::to_string(count) + (count == 1 ? " sector was" : " sectors were") + " stored with ";
    } else {
      out += ", " + std::to_string(count) + " with ";
    }
    out += MarkWords(mark.kind, otherStatus) + " (" + SectorList(mark.where) + ")";
  }
  return out + (sectors == 1 ? "; its" : "; their") + " bytes may be wrong";
}

// Sorts a record's three bytes into kinds. The status gives at most one, while the deleted mark
// and the density are judged apart from it, so a record can have three. A plain record gives an
// empty list.
std::vector<MarkKind> MarkKindsOf(std::uint8_t status, std::uint8_t deleted, std::uint8_t density) {
  std::vector<MarkKind> kinds;
  switch (status) {
    case 0: break;
    case STATUS_DELETED_DATA: kinds.push_back(MarkKind::DELETED_STATUS); break;
    case STATUS_ID_CRC_ERROR: kinds.push_back(MarkKind::ID_CRC_ERROR); break;
    case STATUS_DATA_CRC_ERROR: kinds.push_back(MarkKind::DATA_CRC_ERROR); break;
    case STATUS_NO_DATA: kinds.push_back(MarkKind::NO_DATA); break;
    // A status without a name here is still kept as a mark, so that an unfamiliar value is not
    // taken for a good read.
    default: kinds.push_back(MarkKind::OTHER_STATUS); break;
  }
  if (deleted != 0) kinds.push_back(MarkKind::DELETED_MARK);
  if (density == FM_DENSITY) kinds.push_back(MarkKind::FM);
  return kinds;
}

// The short form for one record, joined in the order of MarkKindsOf: a deleted mark on an FM
// sector gives "deleted-data mark + FM". Empty when nothing is marked. Unlike SectorsMarked, it
// names FM too.
std::string RecordMarks(std::uint8_t status, std::uint8_t deleted, std::uint8_t density) {
  std::string out;
  for (const MarkKind kind : MarkKindsOf(status, deleted, density)) {
    std::string words;
    switch (kind) {
      case MarkKind::DELETED_STATUS: words = "deleted-data status"; break;
      case MarkKind::ID_CRC_ERROR: words = "ID CRC error"; break;
      case MarkKind::DATA_CRC_ERROR: words = "data CRC error"; break;
      case MarkKind::NO_DATA: words = "no data"; break;
      case MarkKind::OTHER_STATUS: words = Formatted("status 0x%02X", status); break;
      case MarkKind::DELETED_MARK: words = "deleted-data mark"; break;
      case MarkKind::FM: words = "FM"; break;
      case MarkKind::KINDS: break;
    }
    out += (out.empty() ? "" : " + ") + words;
  }
  return out;
}

// Says how the sectors were stored and adds no doubt about their bytes, unlike SectorsMarked.
std::string SectorsInFm(const std::vector<SectorLocation>& where) {
  return std::to_string(where.size()) + (where.size() == 1 ? " sector was" : " sectors were") +
         " stored in FM, single density (" + SectorList(where) + ")";
}

// Copies are counted from 1. Three copies with the second taken read "sector C 1 H 0 R 5 N 1 is
// stored 3 times; copy 2 was taken, as copy 1 is marked".
std::string SectorCopiesTaken(SectorLocation at, std::int32_t n, std::int32_t count, std::int32_t taken,
                              bool everyMarked) {
  std::string out = "sector " + SectorList({at}) + " N " + std::to_string(n) + " is stored " + std::to_string(count) +
                    " times; copy " + std::to_string(taken) + " was taken";
  if (taken > 1) out += taken == 2 ? ", as copy 1 is marked" : ", as the copies before it are marked";
  if (everyMarked) out += ", as every copy is marked";
  return out;
}

std::string DiskHeaderLost(std::int32_t disk) {
  return Formatted("disk %d: its header can no longer be read; the file has changed", static_cast<int>(disk));
}

// ---- An input that is no D88 image --------------------------------------

namespace {

// 1852132399 as "1,852,132,399".
std::string Grouped(std::int64_t value) {
  // The sign is taken off first and put back at the end, so that no comma can land right after it.
  std::string digits = std::to_string(value < 0 ? -value : value);
  // Works from the right, so places further left stay valid after each insertion: 1852132399 gets
  // commas at 7, 4 and 1. The index is signed because it runs below 0, and stopping at 0 keeps a
  // comma off the front of 999.
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return value < 0 ? "-" + digits : digits;
}

}  // namespace

// Explains the refusal from the file's size or from the doubts about its first header. A null
// pointer means that there was no whole header to judge. Otherwise at least one doubt has to be
// set, or the sentence would end after "its first header".
std::string NotD88Image(std::int64_t fileSize, const HeaderDoubts* first) {
  const std::string said = "not a D88 disk image: ";
  const std::string header = Grouped(DISK_HEADER_SIZE);
  if (first == nullptr) {
    if (fileSize == 0) return said + "the file is empty";
    // A negative size has no count to print, so the sentence names the header's size alone.
    if (fileSize < 0) return said + "the file is shorter than one disk header (" + header + " bytes)";
    return said + "the file holds " + Grouped(fileSize) + (fileSize == 1 ? " byte" : " bytes") +
           ", fewer than one disk header (" + header + ")";
  }
  std::vector<std::string> parts;
  // The two size doubts exclude each other in the text, and the one about the header goes first.
  if (first->sizeBelowHeader) {
    parts.push_back("claims a disk of " + Grouped(first->sizeField) + " bytes, less than its own " + header);
  } else if (first->sizePastFile) {
    parts.push_back("claims " + Grouped(first->sizeField) + " bytes in a file of " + Grouped(fileSize));
  }
  if (first->unknownMedia) {
    // Alone, it says why the type is wrong; after a size, the two say it.
    parts.push_back(parts.empty() ? Formatted("gives media type 0x%02X, which no D88 disk has", first->mediaType)
                                  : Formatted("media type 0x%02X", first->mediaType));
  }
  // Tracks are placed against the size: where that is wrong, they say no
  // more.
  if (first->noTrackInDisk && first->firstTrack == 0) {
    parts.push_back("puts every track inside the header");
  } else if (first->noTrackInDisk && !first->sizeBelowHeader && !first->sizePastFile) {
    parts.push_back("puts every track past the disk's size, the first at offset " + Grouped(first->firstTrack));
  }
  std::string reason = said + "its first header ";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Two parts are joined as "A, and B", three as "A, B, and C".
    if (i > 0) reason += i + 1 == parts.size() ? ", and " : ", ";
    reason += parts[i];
  }
  return reason;
}

// ---- Text conversion -----------------------------------------------------

std::string NoConversion(const std::string& reason) {
  // Says what happens next as well as why: the run goes on, with the text left in Shift_JIS.
  return "no conversion from Shift_JIS (" + reason + "); Japanese text is written as stored";
}

// A clause without its subject, which the caller puts in front. The advice on --charset is
// optional, so that it need not be repeated.
std::string CannotHoldJapanese(bool showHow) {
  return std::string("cannot hold the Japanese text; it is written as stored") +
         (showHow ? " (--charset=UTF-8, or a UTF-8 locale such as LANG=C.UTF-8, shows it)" : "");
}

// ---- A run started from Explorer -----------------------------------------
//
// Its window's own words, in English and in Japanese. They go to the console
// as characters (WriteLinesToConsole), and so the Japanese ones are UTF-8,
// written as escapes so that no editor or compiler setting can change them.

namespace {

// One text in both languages. Where it serves as a format, both versions have to take the same
// arguments in the same order.
struct WindowText {
  const char* english;
  const char* japanese;
};

// The pointer is to one of the constant texts, so it stays valid for the whole run and is not to
// be freed.
const char* In(Language language, const WindowText& text) {
  return language == Language::JAPANESE ? text.japanese : text.english;
}

// "d88extract は D88 ディスクイメージから Disk A と Disk B のファイルを切り出します。" ...
const WindowText HOW_TO_USE = {
    "%s cuts the files of Disk A and Disk B out of a D88 disk image.\n"
    "\n"
    "To use it, drag an image onto this program: its files go into a new\n"
    "directory beside the image, named after it. Several images dragged at\n"
    "once go each into its own.\n"
    "Or run it from a console: '%s IMAGE' cuts them into the current\n"
    "directory, and '%s --help' tells more.\n",
    "%s \xe3\x81\xaf D88 \xe3\x83\x87\xe3\x82\xa3\xe3\x82\xb9\xe3\x82\xaf\xe3\x82\xa4\xe3\x83\xa1\xe3\x83\xbc\xe3\x82\xb8"
    "\xe3\x81\x8b\xe3\x82\x89 Disk A \xe3\x81\xa8 Disk B \xe3\x81\xae\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab"
    "\xe3\x82\x92\xe5\x88\x87\xe3\x82\x8a\xe5\x87\xba\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x99\xe3\x80\x82\n"
    "\n"
    // "使うには、イメージをこのプログラムにドラッグしてください。ファイルはイメージの"
    "\xe4\xbd\xbf\xe3\x81\x86\xe3\x81\xab\xe3\x81\xaf\xe3\x80\x81\xe3\x82\xa4\xe3\x83\xa1\xe3\x83\xbc\xe3\x82\xb8\xe3\x82\x92"
    "\xe3\x81\x93\xe3\x81\xae\xe3\x83\x97\xe3\x83\xad\xe3\x82\xb0\xe3\x83\xa9\xe3\x83\xa0\xe3\x81\xab\xe3\x83\x89\xe3\x83\xa9"
    "\xe3\x83\x83\xe3\x82\xb0\xe3\x81\x97\xe3\x81\xa6\xe3\x81\x8f\xe3\x81\xa0\xe3\x81\x95\xe3\x81\x84\xe3\x80\x82\xe3\x83\x95"
    "\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe3\x81\xaf\xe3\x82\xa4\xe3\x83\xa1\xe3\x83\xbc\xe3\x82\xb8\xe3\x81\xae\n"
    // "隣に作る、イメージと同じ名前のフォルダーに入ります。いくつかまとめて"
    "\xe9\x9a\xa3\xe3\x81\xab\xe4\xbd\x9c\xe3\x82\x8b\xe3\x80\x81\xe3\x82\xa4\xe3\x83\xa1\xe3\x83\xbc\xe3\x82\xb8\xe3\x81\xa8"
    "\xe5\x90\x8c\xe3\x81\x98\xe5\x90\x8d\xe5\x89\x8d\xe3\x81\xae\xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab\xe3\x83\x80\xe3\x83\xbc"
    "\xe3\x81\xab\xe5\x85\xa5\xe3\x82\x8a\xe3\x81\xbe\xe3\x81\x99\xe3\x80\x82\xe3\x81\x84\xe3\x81\x8f\xe3\x81\xa4\xe3\x81\x8b"
    "\xe3\x81\xbe\xe3\x81\xa8\xe3\x82\x81\xe3\x81\xa6\n"
    // "ドラッグすると、それぞれ自分のフォルダーに入ります。"
    "\xe3\x83\x89\xe3\x83\xa9\xe3\x83\x83\xe3\x82\xb0\xe3\x81\x99\xe3\x82\x8b\xe3\x81\xa8\xe3\x80\x81\xe3\x81\x9d\xe3\x82\x8c"
    "\xe3\x81\x9e\xe3\x82\x8c\xe8\x87\xaa\xe5\x88\x86\xe3\x81\xae\xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab\xe3\x83\x80\xe3\x83\xbc"
    "\xe3\x81\xab\xe5\x85\xa5\xe3\x82\x8a\xe3\x81\xbe\xe3\x81\x99\xe3\x80\x82\n"
    // "コンソールからも使えます: '%s IMAGE' で今のフォルダーに切り出し、"
    "\xe3\x82\xb3\xe3\x83\xb3\xe3\x82\xbd\xe3\x83\xbc\xe3\x83\xab\xe3\x81\x8b\xe3\x82\x89\xe3\x82\x82\xe4\xbd\xbf\xe3\x81\x88"
    "\xe3\x81\xbe\xe3\x81\x99: '%s IMAGE' \xe3\x81\xa7\xe4\xbb\x8a\xe3\x81\xae\xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab\xe3\x83\x80"
    "\xe3\x83\xbc\xe3\x81\xab\xe5\x88\x87\xe3\x82\x8a\xe5\x87\xba\xe3\x81\x97\xe3\x80\x81\n"
    // "'%s --help' で詳しい使い方を表示します。"
    "'%s --help' \xe3\x81\xa7\xe8\xa9\xb3\xe3\x81\x97\xe3\x81\x84\xe4\xbd\xbf\xe3\x81\x84\xe6\x96\xb9\xe3\x82\x92\xe8\xa1\xa8"
    "\xe7\xa4\xba\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x99\xe3\x80\x82\n",
};

// "ファイルは次のフォルダーにあります: "
const WindowText FILES_ARE_IN = {
    "The files are in ",
    "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe3\x81\xaf\xe6\xac\xa1\xe3\x81\xae\xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab"
    "\xe3\x83\x80\xe3\x83\xbc\xe3\x81\xab\xe3\x81\x82\xe3\x82\x8a\xe3\x81\xbe\xe3\x81\x99: ",
};

// "Enter キーを押すとこのウィンドウを閉じます。"
const WindowText PRESS_ENTER = {
    "\nPress Enter to close this window.\n",
    "\nEnter \xe3\x82\xad\xe3\x83\xbc\xe3\x82\x92\xe6\x8a\xbc\xe3\x81\x99\xe3\x81\xa8\xe3\x81\x93\xe3\x81\xae\xe3\x82\xa6\xe3"
    "\x82\xa3\xe3\x83\xb3\xe3\x83\x89\xe3\x82\xa6\xe3\x82\x92\xe9\x96\x89\xe3\x81\x98\xe3\x81\xbe\xe3\x81\x99\xe3\x80\x82\n",
};

// "同じ名前のファイルがあるため、フォルダーを作れません"
const WindowText FILE_IN_THE_WAY_TEXT = {
    FILE_IN_THE_WAY,
    "\xe5\x90\x8c\xe3\x81\x98\xe5\x90\x8d\xe5\x89\x8d\xe3\x81\xae\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe3\x81\x8c"
    "\xe3\x81\x82\xe3\x82\x8b\xe3\x81\x9f\xe3\x82\x81\xe3\x80\x81\xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab\xe3\x83\x80\xe3\x83\xbc"
    "\xe3\x82\x92\xe4\xbd\x9c\xe3\x82\x8c\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93",
};

// "NAME から切り出したファイルはありません: " and why.
const WindowText NOTHING_CUT_FROM = {
    "No file was cut from ",
    " \xe3\x81\x8b\xe3\x82\x89\xe5\x88\x87\xe3\x82\x8a\xe5\x87\xba\xe3\x81\x97\xe3\x81\x9f\xe3\x83\x95\xe3\x82\xa1\xe3\x82"
    "\xa4\xe3\x83\xab\xe3\x81\xaf\xe3\x81\x82\xe3\x82\x8a\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93: ",
};
// Indexed by the value of NothingCut, so the entries have to stand in the order of that
// enumeration, and a new reason needs its entry here. One Japanese literal is split before "Disk
// A" on purpose: a hex escape takes in every hex digit that follows, and the D would become part
// of \x81.
const WindowText NOTHING_CUT_BECAUSE[] = {
    // NO_D88_DISK: "D88 ディスクが入っていません。"
    {"there is no D88 disk in it.",
     "D88 \xe3\x83\x87\xe3\x82\xa3\xe3\x82\xb9\xe3\x82\xaf\xe3\x81\x8c\xe5\x85\xa5\xe3\x81\xa3\xe3\x81\xa6\xe3\x81\x84\xe3\x81"
     "\xbe\xe3\x81\x9b\xe3\x82\x93\xe3\x80\x82"},
    // NO_DISK_A_OR_B: "D88 ディスクはありますが、Disk A も Disk B もありません。"
    {"it holds D88 disks, but no Disk A or Disk B.",
     "D88 \xe3\x83\x87\xe3\x82\xa3\xe3\x82\xb9\xe3\x82\xaf\xe3\x81\xaf\xe3\x81\x82\xe3\x82\x8a\xe3\x81\xbe\xe3\x81\x99\xe3\x81"
     "\x8c\xe3\x80\x81" "Disk A \xe3\x82\x82 Disk B \xe3\x82\x82\xe3\x81\x82\xe3\x82\x8a\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93"
     "\xe3\x80\x82"},
    // NOT_WRITTEN: "どのファイルも書き出せませんでした。"
    {"none of its files could be written.",
     "\xe3\x81\xa9\xe3\x81\xae\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe3\x82\x82\xe6\x9b\xb8\xe3\x81\x8d\xe5\x87\xba"
     "\xe3\x81\x9b\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93\xe3\x81\xa7\xe3\x81\x97\xe3\x81\x9f\xe3\x80\x82"},
    // NOT_READ: "読めませんでした。"
    {"it could not be read.",
     "\xe8\xaa\xad\xe3\x82\x81\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93\xe3\x81\xa7\xe3\x81\x97\xe3\x81\x9f\xe3\x80\x82"},
};

}  // namespace

// Compares the whole code: "ja" gives Japanese, while a longer form such as "ja_JP" gives English.
// The caller has to pass the bare language code.
Language LanguageFor(const std::string& code) { return code == "ja" ? Language::JAPANESE : Language::ENGLISH; }

// The format comes from a table and not from a literal, so the compiler cannot check it: both
// languages need three %s, one for each argument.
void PrintHowToUse(Language language) {
  WriteText(stdout, Formatted(In(language, HOW_TO_USE), PROGRAM_NAME, PROGRAM_NAME, PROGRAM_NAME));
}

// Joined as strings and not formatted, so a percent sign in a directory's name comes out as it is.
void PrintFilesAreIn(const std::string& directory, Language language) {
  WriteText(stdout, In(language, FILES_ARE_IN) + directory + "\n");
}

// The two languages differ in word order, so a single format would not do. English reads "No file
// was cut from game.d88: it could not be read.", while Japanese puts the name first and its fixed
// part carries the separator.
std::string NothingCutFrom(const std::string& name, NothingCut why, Language language) {
  const std::string because = In(language, NOTHING_CUT_BECAUSE[static_cast<int>(why)]);
  if (language == Language::JAPANESE) return name + In(language, NOTHING_CUT_FROM) + because;
  return In(language, NOTHING_CUT_FROM) + name + ": " + because;
}

// Adds the line end that NothingCutFrom leaves off, so its words can also be used elsewhere.
void PrintNothingCut(const std::string& name, NothingCut why, Language language) {
  WriteText(stdout, NothingCutFrom(name, why, language) + "\n");
}

// Prints the prompt and does not wait for the key itself. The flush makes sure that the prompt is
// visible before the caller starts to wait.
void PrintPressEnter(Language language) {
  WriteText(stdout, In(language, PRESS_ENTER));
  std::fflush(stdout);
}

// Also the English half of FILE_IN_THE_WAY_TEXT above. That table stores just the array's address,
// which is a constant, so defining the array after it does no harm.
const char FILE_IN_THE_WAY[] = "a file of that name is in the way";

// For English this is the same array as FILE_IN_THE_WAY, so both ways of asking give the same
// words.
const char* FileInTheWay(Language language) { return In(language, FILE_IN_THE_WAY_TEXT); }

