// Every text the program writes but the listing's own lines, rendered from
// the catalog (text/catalog.h), where its words live: the usage and help,
// the three Japanese lines, the double-click window's texts in English and
// Japanese, the words for every failure and warning; and the one writer of
// error lines. The functions and constants below are what callers word
// their lines with; none holds words of its own.
//
// Error and warning lines go to standard error in one form, "d88extract:
// SUBJECT: REASON" (SUBJECT a file, a member or an option), after whatever
// standard output holds so far, so that a log that merges both streams
// shows things in the order they happened. The writer writes SUBJECT and
// REASON as given, and so they are made printable before: what comes from
// outside (a path, a name, the system's words) goes through the
// character-set policy (text/charset_policy.h) or EscapeControls. Every
// reason this unit words is printable.
//
// Every error and warning is known as it is written as a typed value too
// (Reason, SaidMessage): its catalog entry, its values by name and its
// text, handed to the observer a run installs (ObserveMessages), such as
// the JSON report of a cut (modes/json_report.h). The bytes written are
// the same whether one observes or not.
//
// The three Japanese lines are Shift_JIS bytes; the double-click window's
// Japanese is UTF-8, as every line of that window is.

#ifndef D88EXTRACT_TEXT_MESSAGES_H_
#define D88EXTRACT_TEXT_MESSAGES_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image/d88_format.h"
#include "image/d88_image.h"
#include "input/archive_reader.h"
#include "input/input_failure.h"
#include "system/env.h"
#include "system/failure.h"
#include "text/catalog.h"

namespace d88 {

constexpr char PROGRAM_NAME[] = "d88extract";

// "ファイルをオープンできません.\n": the file cannot be opened.
extern const char* const OPEN_FAILED_MESSAGE;
// "Disk A を認識しました.\n" and "Disk B を認識しました.\n": disk recognised.
extern const char* const DISK_A_MESSAGE;
extern const char* const DISK_B_MESSAGE;

// ---- Typed messages --------------------------------------------------------

// A reason as this unit words it: the catalog entry `id` it is worded by,
// its values by the names the entry's format gives them (a value that is
// itself words of another entry holds them rendered), and `text`, the
// words written. It stands for its text wherever a string is wanted.
// Words the program cannot type (the system's, a library's, or words
// put together by a caller) are a SYSTEM_ERROR with the words as its value
// REASON; where a library's words stand for a failure of a kind the
// program knows, the reason keeps that kind and holds the words as its
// value "detail".
struct Reason {
  MessageId id = MessageId::SYSTEM_ERROR;
  std::vector<MessageValue> values;  // each name a string that lives as long as the program
  std::string text;

  Reason();
  Reason(MessageId entry, std::vector<MessageValue> named, std::string words);
  // Untyped words: a SYSTEM_ERROR.
  Reason(std::string words);  // NOLINT: implicit, so that any words are a reason
  Reason(const char* words);  // NOLINT
  // Out of line, so that each caller holds no copy of them (the web core's size).
  Reason(const Reason& other);
  Reason(Reason&& other) noexcept;
  Reason& operator=(const Reason& other);
  Reason& operator=(Reason&& other) noexcept;
  ~Reason();
  operator const std::string&() const { return text; }  // NOLINT
  bool empty() const { return text.empty(); }
  const char* c_str() const { return text.c_str(); }
};

// The entry `id` rendered in English, as a Reason.
Reason Typed(MessageId id, std::initializer_list<MessageValue> values = {});

// Libarchive's warning on a member's header, which it words itself.
Reason ArchiveWarning(const std::string& words);

enum class Severity { FAILURE, WARNING, NOTE };
// "error", "warning", "note".
const char* SeverityKey(Severity severity);

// A line ReportError or ReportProblem wrote: its reason, what it is said
// of (empty for ReportProblem's), its severity (the catalog's kind of the
// reason's entry), and the line as written, without its end.
struct SaidMessage {
  Severity severity = Severity::FAILURE;
  std::string subject;
  Reason reason;
  std::string line;
};

class MessageObserver {
 public:
  virtual ~MessageObserver() = default;
  virtual void Said(const SaidMessage& message) = 0;
};

// From now on every line ReportError and ReportProblem write is handed to
// `observer` as well, after it is written (nullptr: to no one). Not owned;
// the run that installs one takes it away before it ends.
void ObserveMessages(MessageObserver* observer);

// ---- The writer ----------------------------------------------------------

// A byte as it is shown where it cannot be: "\xNN". The one form every
// escape of the program takes.
std::string EscapedByte(std::uint8_t byte);

// What a member is shown as that has no name to be had (MemberName's
// place): "\#N", N its place in its archive. No stored name is shown so, a
// backslash of one being shown doubled.
std::string MemberPlace(std::int32_t place);

// `text` with every control byte (C0 and DEL) as \xNN, and the bytes of
// every C1 or bidirectional control in UTF-8 (input/member_name.h), so that
// what it holds moves no cursor, ends no line and turns no text around on
// a terminal.
std::string EscapeControls(const std::string& text);

// "d88extract: SUBJECT: REASON\n", the one form of every error line.
std::string ErrorLine(const std::string& subject, const std::string& reason);

// ErrorLine on standard error, and to the observer.
void ReportError(const std::string& subject, const Reason& reason);

// "d88extract: REASON", for what concerns no one file.
void ReportProblem(const Reason& reason);

// Where a cut's and a split's own lines go (the recognition lines,
// "cutting ... NAME", "split ...", --each's line for each input): standard
// output, or, while a JSON report of the run is made, standard error, so
// that standard output holds the document alone.
std::FILE* CutLines();
void SendCutLinesTo(std::FILE* stream);

// Writes `text` to `stream`: the one way this unit's lines, and the
// character-set policy's, go out.
void WriteText(std::FILE* stream, const std::string& text);

// From now on (`env`), or no longer (nullptr), every line written through
// WriteText goes to the console as characters where `env` can put it there
// (Env::WriteUtf8ToConsole), so that text in any language reads right: the
// lines of a run started from Explorer, which are UTF-8 then.
void WriteLinesToConsole(Env* env);

// Flushes standard output; false, after saying why on standard error, when
// what it was given could not all be written.
bool FinishStandardOutput();

// ---- The command line ----------------------------------------------------

// The usage line; on a terminal (`pointToHelp`), where to read more.
void PrintUsage(const char* invoked, bool pointToHelp);
void PrintHelp(const char* invoked);
void PrintVersion(const char* version);

// What was wrong with an option as typed (`option`: its name as given,
// printable). `value` is what it takes (WhatOptionTakes).
void ReportUnknownOption(const std::string& option);
void ReportOptionTakesNoValue(const std::string& option);
void ReportOptionNeedsValue(const std::string& option, const char* value);
const char* WhatOptionTakes(bool charset);

extern const Reason TRACKS_WITHOUT_LIST;
extern const Reason CHARSET_NAME_EMPTY;
extern const Reason CHARSET_CHANGES_ASCII;
extern const Reason DIRECTORY_NAME_EMPTY;

// Two or more operands without --each: "one image at a time (2 given); ...".
Reason OneImageAtATime(std::int32_t given);
extern const Reason SPLIT_WITH_LIST;
// --disk's value is neither N nor MEMBER:N.
Reason NotADiskChoice(const std::string& value);
extern const char* const DISK_CHOICE_TAKES;

// No disk was recognised in `path` (on a terminal only).
Reason NothingRecognised();

// ---- One disk, split disks ----------------------------------------------

// There is no disk `index`: the image holds `count` (as listed).
Reason NoSuchDisk(std::int32_t index, std::int32_t count);
// --disk named a member the archive does not hold (or the input is none).
Reason NoSuchMember(const std::string& member);
extern const Reason RAW_IMAGE_NOT_SPLIT;
// "split ... NAME (disk N, SIZE bytes from offset OFFSET)", on standard output.
void PrintSplit(const std::string& name, std::int32_t disk, std::int64_t offset, std::int64_t size);

// ---- Several inputs (--each) ---------------------------------------------

// What came of one input, one line on standard output: `files` written in
// `sets` sets, the first in `directory` (DIRECTORY/2/ ... after it).
void PrintInputCut(const std::string& path, std::int32_t files, std::int32_t sets, const std::string& directory);
void PrintInputSplit(const std::string& path, std::int32_t files, const std::string& directory);
// Nothing came of the input: no Disk A or Disk B (`split`: no disk).
void PrintInputEmpty(const std::string& path, bool split);
void PrintInputNotRead(const std::string& path);
void PrintInputSkippedLink(const std::string& path);
// The line before each input's listing.
void PrintInputListed(const std::string& path);
// At the end of a run whose inputs all failed, or held nothing to cut.
Reason NoInputRead(std::int32_t inputs);
Reason NoInputHeldDisks(std::int32_t inputs);
extern const Reason NO_INPUT_FOUND;
// Standard input named again in one --each run.
extern const Reason STANDARD_INPUT_GIVEN_AGAIN;
extern const Reason DIRECTORY_IS_LINK;
extern const Reason NO_FREE_NAME;
extern const Reason OUTPUT_DIRECTORY_UNKNOWN;

// ---- Failures ------------------------------------------------------------

// The words for a failure of the system layer, and for one of an input.
Reason DescribeFailure(const Failure& failure, Env* env);
Reason DescribeFailure(const InputFailure& failure, Env* env);
// The same for a member whose failure broke the archive.
Reason DescribeMemberFailure(const InputFailure& failure, bool endsArchive, Env* env);
// A header that could not be read, after the member shown as `after`
// (empty: none before it): "a damaged header after member A.d88 (Damaged
// tar archive); skipped to the next", or, `endsArchive`, "...; no member
// after it is read".
Reason DamagedHeader(const std::string& after, const InputFailure& failure, bool endsArchive, Env* env);
// The damage an archive's reading went around, and how.
Reason DamageReadAround(const InputFailure& failure, Env* env);
// Why a member that is no file was passed over: "a directory", "a
// symbolic link; not followed".
std::string PassedOver(MemberKind kind);

// ---- The cut -------------------------------------------------------------

// "cutting ... NAME", on standard output, before the file is written.
void PrintCutting(const char* name);
// What a disk is called in a warning: "disk N".
std::string DiskSubject(std::int32_t disk);

Reason SectorNotFound(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r);
// `count` sectors, the first of them `sectors`, were read at 128 << N bytes
// though their data length fields say less.
Reason ReadPastLengthFields(const std::vector<SectorRecordInfo>& sectors, std::int32_t count);
extern const Reason OUTPUT_IS_THE_IMAGE;
extern const Reason OUTPUT_KEPT;
// `names` (a list: "PROG, MUS00"), `count` of them, cut again over `from`.
Reason CutAgain(const std::string& names, std::int32_t count, const std::string& from);
Reason DataAfterLastDisk(std::int64_t from, std::int64_t to);

// A sector of a planned file, and what can be wrong with its bytes.
struct SectorLocation {
  std::int32_t c, h, r;
};
struct ShortSector {
  SectorLocation at;
  std::int32_t got, piece;
};
enum class MarkKind { DELETED_STATUS, ID_CRC_ERROR, DATA_CRC_ERROR, NO_DATA, OTHER_STATUS, DELETED_MARK, FM, KINDS };
// The kinds of mark a record with these header bytes carries, in the order
// they are told: its status, its deleted-data mark, FM.
std::vector<MarkKind> MarkKindsOf(std::uint8_t status, std::uint8_t deleted, std::uint8_t density);
struct MarkedSectors {
  MarkKind kind;
  std::vector<SectorLocation> where;
};

// "1 of 16 sectors missing (C 18 H 0 R 10): its 256 bytes are zeros".
Reason SectorsMissing(const std::vector<SectorLocation>& where, std::int32_t total, std::int32_t bytes);
// "1 of 16 sectors short (C 18 H 0 R 10: 128 of 256 bytes): the 128 bytes it lacks are zeros".
Reason SectorsShort(const std::vector<ShortSector>& where, std::int32_t total);
// "2 sectors were stored with a data CRC error (C 1 H 0 R 5, R 6); their
// bytes may be wrong", every kind of mark in one line; `otherStatus` the
// values of the OTHER_STATUS kind, in order.
Reason SectorsMarked(const std::vector<MarkedSectors>& marks, const std::vector<std::uint8_t>& otherStatus);
// A record's marks in a few words ("data CRC error", "deleted-data mark",
// "FM", joined by " + "); empty for none.
std::string RecordMarks(std::uint8_t status, std::uint8_t deleted, std::uint8_t density);
// "16 sectors were stored in FM, single density (C 18 H 0 R 1-16)".
Reason SectorsInFm(const std::vector<SectorLocation>& where);
// "sector C 1 H 0 R 5 N 1 is stored 2 times; copy 2 was taken, as the
// copies before it are marked": the full ID, N too.
Reason SectorCopiesTaken(SectorLocation at, std::int32_t n, std::int32_t count, std::int32_t taken,
                              bool everyMarked);
Reason DiskHeaderLost(std::int32_t disk);

// ---- An input that is no D88 image --------------------------------------

// "not a D88 disk image: ...", for an input of `fileSize` bytes (-1:
// unknown) whose scan found no plausible disk (image/d88_format.h):
// `first` is what is wrong with its first disk header, nullptr when it is
// too short to hold one.
Reason NotD88Image(std::int64_t fileSize, const HeaderDoubts* first);

// ---- Text conversion -----------------------------------------------------

// No converter into `charset` could be had, for `reason`.
Reason NoConversion(const std::string& reason);
// The character set cannot hold the Japanese lines; on a terminal
// (`showHow`), how to see them.
Reason CannotHoldJapanese(bool showHow);

// ---- A run started from Explorer -----------------------------------------

// The language its window speaks (text/catalog.h): Japanese on a Japanese
// desktop. The language for the desktop's language `code` (Env::UserInterfaceLanguage).
Language LanguageFor(const std::string& code);

void PrintHowToUse(Language language);
// "The files are in DIRECTORY".
void PrintFilesAreIn(const std::string& directory, Language language);
// "2 files could not be written; the others are in DIRECTORY".
void PrintSomeNotWritten(std::int32_t notWritten, const std::string& directory, Language language);
// Why an image gave no file, in the words a person without a console reads
// (the web page says the same).
enum class NothingCut { NO_D88_DISK, NO_DISK_A_OR_B, NOT_WRITTEN, NOT_READ };
// "No file was cut from NAME: there is no D88 disk in it."
std::string NothingCutFrom(const std::string& name, NothingCut why, Language language);
void PrintNothingCut(const std::string& name, NothingCut why, Language language);
void PrintPressEnter(Language language);
// The directory for the files cannot be made, as a file has its name; in
// English, and in the window's language.
extern const Reason FILE_IN_THE_WAY;
Reason FileInTheWay(Language language);

}  // namespace d88

#endif  // D88EXTRACT_TEXT_MESSAGES_H_
