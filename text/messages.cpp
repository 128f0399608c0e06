#include "text/messages.h"

#include "image/d88_format.h"
#include "input/member_name.h"
#include "input/nested_archives.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace d88 {

namespace {

std::string Formatted(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

std::string Formatted(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

// The English of `id` as a C string that lives as long as the program.
const char* Words(MessageId id) { return EntryFor(id).english; }

std::string Number(std::int64_t value) { return std::to_string(value); }

// " (WORDS)", or nothing for no words.
std::string InParentheses(const std::string& words) {
  return words.empty() ? "" : English(MessageId::IN_PARENTHESES, {{"WORDS", words}});
}

// The three Japanese lines, each with its end, as the callers write them.
const std::string OPEN_FAILED_LINE = std::string(Words(MessageId::OPEN_FAILED)) + "\n";
const std::string DISK_A_LINE = std::string(Words(MessageId::DISK_A_RECOGNISED)) + "\n";
const std::string DISK_B_LINE = std::string(Words(MessageId::DISK_B_RECOGNISED)) + "\n";

// Where lines go to the console as characters; nullptr: to the streams.
Env* consoleForLines = nullptr;

MessageObserver* observer = nullptr;
std::FILE* cutLines = nullptr;  // nullptr: standard output

Severity SeverityOf(MessageId id) {
  switch (EntryFor(id).kind) {
    case MessageKind::WARNING: return Severity::WARNING;
    case MessageKind::NOTE: return Severity::NOTE;
    default: return Severity::FAILURE;
  }
}

void Observe(const std::string& subject, const Reason& reason, const std::string& line) {
  if (observer == nullptr) return;
  observer->Said(SaidMessage{SeverityOf(reason.id), subject, reason, line.substr(0, line.size() - 1)});
}

}  // namespace

void WriteLinesToConsole(Env* env) { consoleForLines = env; }

Reason::Reason() = default;
Reason::Reason(MessageId entry, std::vector<MessageValue> named, std::string words)
    : id(entry), values(std::move(named)), text(std::move(words)) {}
Reason::Reason(std::string words) : values{{"REASON", words}}, text(std::move(words)) {}
Reason::Reason(const char* words) : Reason(std::string(words)) {}
Reason::Reason(const Reason& other) = default;
Reason::Reason(Reason&& other) noexcept = default;
Reason& Reason::operator=(const Reason& other) = default;
Reason& Reason::operator=(Reason&& other) noexcept = default;
Reason::~Reason() = default;

Reason Typed(MessageId id, std::initializer_list<MessageValue> values) {
  return Reason(id, values, English(id, values));
}

Reason ArchiveWarning(const std::string& words) {
  return Typed(MessageId::ARCHIVE_WARNING, {{"REASON", EscapeControls(words)}});
}

const char* SeverityKey(Severity severity) {
  switch (severity) {
    case Severity::WARNING: return "warning";
    case Severity::NOTE: return "note";
    case Severity::FAILURE: break;
  }
  return "error";
}

void ObserveMessages(MessageObserver* given) { observer = given; }

std::FILE* CutLines() { return cutLines != nullptr ? cutLines : stdout; }
void SendCutLinesTo(std::FILE* stream) { cutLines = stream == stdout ? nullptr : stream; }

void WriteText(std::FILE* stream, const std::string& text) {
  if (consoleForLines != nullptr && consoleForLines->WriteUtf8ToConsole(stream, text.data(), text.size())) return;
  std::fwrite(text.data(), 1, text.size(), stream);
}

std::string EscapedByte(std::uint8_t byte) {
  char escaped[5];
  std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
  return escaped;
}

std::string MemberPlace(std::int32_t place) { return "\\#" + std::to_string(place); }

std::string EscapeControls(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (const std::size_t length = Utf8ControlLength(text, i)) {
      for (std::size_t k = 0; k < length; ++k) out += EscapedByte(static_cast<std::uint8_t>(text[i + k]));
      i += length - 1;
    } else if (byte >= 0x20 && byte != 0x7F) {
      out += text[i];
    } else {
      out += EscapedByte(byte);
    }
  }
  return out;
}

std::string ErrorLine(const std::string& subject, const std::string& reason) {
  return English(MessageId::ERROR_LINE, {{"subject", subject}, {"reason", reason}}) + "\n";
}

void ReportError(const std::string& subject, const Reason& reason) {
  std::fflush(stdout);
  const std::string line = ErrorLine(subject, reason);
  WriteText(stderr, line);
  Observe(subject, reason, line);
}

void ReportProblem(const Reason& reason) {
  std::fflush(stdout);
  const std::string line = English(MessageId::PROBLEM_LINE, {{"reason", reason}}) + "\n";
  WriteText(stderr, line);
  Observe("", reason, line);
}

bool FinishStandardOutput() {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int reason = errno;
  if (flushed && !std::ferror(stdout)) return true;
  if (!flushed && reason != 0) {
    WriteText(stderr, English(MessageId::WRITE_ERROR, {{"REASON", std::strerror(reason)}}) + "\n");
  } else {
    WriteText(stderr, English(MessageId::WRITE_ERROR_BARE) + "\n");
  }
  return false;
}

// ---- The command line ----------------------------------------------------

const char* const OPEN_FAILED_MESSAGE = OPEN_FAILED_LINE.c_str();
const char* const DISK_A_MESSAGE = DISK_A_LINE.c_str();
const char* const DISK_B_MESSAGE = DISK_B_LINE.c_str();

void PrintUsage(const char* invoked, bool pointToHelp) {
  std::fflush(stdout);
  WriteText(stderr, English(MessageId::USAGE, {{"PROG", invoked}}) + "\n");
  if (pointToHelp) WriteText(stderr, std::string(Words(MessageId::TRY_HELP)) + "\n");
}

void PrintHelp(const char* invoked) { WriteText(stdout, English(MessageId::HELP, {{"PROG", invoked}}) + "\n"); }

void PrintVersion(const char* version) {
  WriteText(stdout, English(MessageId::VERSION, {{"VERSION", version}}) + "\n");
}

namespace {

void ReportOption(MessageId id, const std::string& option, const char* value = "") {
  std::fflush(stdout);
  WriteText(stderr, English(id, {{"OPTION", option}, {"WHAT", value}}) + "\n");
}

}  // namespace

void ReportUnknownOption(const std::string& option) { ReportOption(MessageId::UNKNOWN_OPTION, option); }

void ReportOptionTakesNoValue(const std::string& option) { ReportOption(MessageId::OPTION_TAKES_NO_VALUE, option); }

void ReportOptionNeedsValue(const std::string& option, const char* value) {
  ReportOption(MessageId::OPTION_NEEDS_VALUE, option, value);
}

const char* WhatOptionTakes(bool charset) {
  return Words(charset ? MessageId::TAKES_CHARSET : MessageId::TAKES_DIRECTORY);
}

const Reason TRACKS_WITHOUT_LIST = Typed(MessageId::TRACKS_WITHOUT_LIST);
const Reason CHARSET_NAME_EMPTY = Typed(MessageId::CHARSET_NAME_EMPTY);
const Reason CHARSET_CHANGES_ASCII = Typed(MessageId::CHARSET_CHANGES_ASCII);
const Reason DIRECTORY_NAME_EMPTY = Typed(MessageId::DIRECTORY_NAME_EMPTY);

Reason OneImageAtATime(std::int32_t given) {
  return Typed(MessageId::ONE_IMAGE_AT_A_TIME, {{"N", Number(given)}});
}
const Reason SPLIT_WITH_LIST = Typed(MessageId::SPLIT_WITH_LIST);
Reason NotADiskChoice(const std::string& value) {
  return Typed(MessageId::NOT_A_DISK_CHOICE, {{"VALUE", value}});
}
const char* const DISK_CHOICE_TAKES = Words(MessageId::TAKES_DISK_CHOICE);

Reason NoSuchDisk(std::int32_t index, std::int32_t count) {
  return Typed(MessageId::NO_SUCH_DISK, {{"N", Number(index)},
                                           {"COUNT", Number(count)},
                                           {"FROM", count > 0 ? Words(MessageId::FROM_DISK_0) : ""}});
}
Reason NoSuchMember(const std::string& member) { return Typed(MessageId::NO_SUCH_MEMBER, {{"MEMBER", member}}); }
const Reason RAW_IMAGE_NOT_SPLIT = Typed(MessageId::RAW_IMAGE_NOT_SPLIT);
void PrintSplit(const std::string& name, std::int32_t disk, std::int64_t offset, std::int64_t size) {
  WriteText(CutLines(), English(MessageId::SPLIT_WRITTEN, {{"NAME", name},
                                                      {"N", Number(disk)},
                                                      {"SIZE", Number(size)},
                                                      {"OFFSET", Number(offset)}}) +
                        "\n");
}

void PrintInputCut(const std::string& path, std::int32_t files, std::int32_t sets, const std::string& directory) {
  const std::string more =
      sets > 1 ? English(MessageId::INPUT_CUT_SETS, {{"SETS", Number(sets)},
                                                     {"DIR", directory},
                                                     {"MORE", sets > 2 ? Words(MessageId::MORE_SETS) : ""}})
               : "";
  WriteText(CutLines(),
            English(MessageId::INPUT_CUT, {{"INPUT", path}, {"N", Number(files)}, {"DIR", directory}, {"SETS", more}}) +
                "\n");
}
void PrintInputSplit(const std::string& path, std::int32_t files, const std::string& directory) {
  WriteText(CutLines(),
            English(MessageId::INPUT_SPLIT, {{"INPUT", path}, {"N", Number(files)}, {"DIR", directory}}) + "\n");
}
void PrintInputEmpty(const std::string& path, bool split) {
  WriteText(CutLines(), English(split ? MessageId::INPUT_EMPTY_SPLIT : MessageId::INPUT_EMPTY, {{"INPUT", path}}) + "\n");
}
void PrintInputNotRead(const std::string& path) {
  WriteText(CutLines(), English(MessageId::INPUT_NOT_READ, {{"INPUT", path}}) + "\n");
}
void PrintInputSkippedLink(const std::string& path) {
  WriteText(CutLines(), English(MessageId::INPUT_SKIPPED_LINK, {{"INPUT", path}}) + "\n");
}
void PrintInputListed(const std::string& path) {
  WriteText(stdout, English(MessageId::INPUT_LISTED, {{"INPUT", path}}) + "\n");
}
Reason NoInputRead(std::int32_t inputs) {
  return inputs == 1 ? Typed(MessageId::NO_INPUT_READ_ONE) : Typed(MessageId::NO_INPUT_READ, {{"N", Number(inputs)}});
}
Reason NoInputHeldDisks(std::int32_t inputs) {
  return inputs == 1 ? Typed(MessageId::NO_INPUT_HELD_DISKS_ONE)
                     : Typed(MessageId::NO_INPUT_HELD_DISKS, {{"N", Number(inputs)}});
}
const Reason NO_INPUT_FOUND = Typed(MessageId::NO_INPUT_FOUND);
const Reason STANDARD_INPUT_GIVEN_AGAIN = Typed(MessageId::STANDARD_INPUT_GIVEN_AGAIN);
const Reason DIRECTORY_IS_LINK = Typed(MessageId::DIRECTORY_IS_LINK);
const Reason NO_FREE_NAME = Typed(MessageId::NO_FREE_NAME);
const Reason OUTPUT_DIRECTORY_UNKNOWN = Typed(MessageId::OUTPUT_DIRECTORY_UNKNOWN);

Reason NothingRecognised() { return Typed(MessageId::NOTHING_RECOGNISED); }

// ---- Failures ------------------------------------------------------------

Reason DescribeFailure(const Failure& failure, Env* env) {
  switch (failure.kind) {
    case Failure::NONE: return Reason();
    case Failure::ERROR_CODE: return Typed(MessageId::SYSTEM_ERROR, {{"REASON", EscapeControls(env->Describe(failure.code))}});
    case Failure::CHARACTER_DEVICE: return Typed(MessageId::CHARACTER_DEVICE);
    case Failure::UNKNOWN_CHARSET: return Typed(MessageId::UNKNOWN_CHARSET);
    case Failure::CODE_PAGE_MISSING: return Typed(MessageId::CODE_PAGE_MISSING, {{"N", Number(failure.code)}});
    case Failure::NO_TEMPORARY_DIRECTORY:
      return Typed(MessageId::NO_TEMPORARY_DIRECTORY, {{"REASON", EscapeControls(env->Describe(failure.code))}});
    case Failure::SPOOL_NOT_MADE:
      return Typed(MessageId::SPOOL_NOT_MADE, {{"DIR", EscapeControls(env->TemporaryDirectory())},
                                                 {"REASON", EscapeControls(env->Describe(failure.code))}});
  }
  return Reason();
}

Reason DescribeFailure(const InputFailure& failure, Env* env) {
  // Words from libarchive, zlib or the loader, which may hold anything.
  auto orElse = [&](MessageId otherwise) {
    if (failure.detail.empty()) return Typed(otherwise);
    const std::string words = EscapeControls(failure.detail);
    return Reason(otherwise, {{"detail", words}}, words);
  };
  auto limit = [&](MessageId id) { return Typed(id, {{"N", Number(failure.limit)}}); };
  switch (failure.kind) {
    case InputFailure::NONE: return Reason();
    case InputFailure::SYSTEM: return DescribeFailure(failure.system, env);
    case InputFailure::STREAM_TOO_LONG: return Typed(MessageId::STREAM_TOO_LONG);
    case InputFailure::UNKEPT: return Typed(MessageId::UNKEPT);
    case InputFailure::NO_LIBARCHIVE: return orElse(MessageId::NO_LIBARCHIVE);
    case InputFailure::READ_ERROR:
      // The system's reason, as for a bare image, where the source gave one.
      return failure.system.failed() ? DescribeFailure(failure.system, env) : Typed(MessageId::READ_ERROR);
    case InputFailure::DAMAGED_ARCHIVE: return orElse(MessageId::DAMAGED_ARCHIVE);
    case InputFailure::DAMAGED_COMPRESSED: return orElse(MessageId::DAMAGED_COMPRESSED);
    case InputFailure::DAMAGED_GZIP: return Typed(MessageId::DAMAGED_GZIP, {{"WORDS", orElse(MessageId::FORMAT_ERROR)}});
    case InputFailure::GZIP_CUT_SHORT: return Typed(MessageId::GZIP_CUT_SHORT);
    case InputFailure::COMPRESSED_TWICE: return Typed(MessageId::COMPRESSED_TWICE);
    case InputFailure::EXPANDS_TOO_FAR: return Typed(MessageId::EXPANDS_TOO_FAR);
    case InputFailure::ENCRYPTED: return Typed(MessageId::ENCRYPTED);
    case InputFailure::DAMAGED_HEADER: return orElse(MessageId::DAMAGED_HEADER);
    case InputFailure::DIRECTORY_LOST:
      return Typed(MessageId::DIRECTORY_LOST, {{"WORDS", InParentheses(EscapeControls(failure.detail))}});
    case InputFailure::FIRST_HEADER_LOST: return Typed(MessageId::FIRST_HEADER_LOST);
    case InputFailure::START_HEADER_CRC: return Typed(MessageId::START_HEADER_CRC);
    case InputFailure::NESTED_TOO_DEEP: return Typed(MessageId::NESTED_TOO_DEEP, {{"N", Number(MAX_ARCHIVES_DEEP)}});
    case InputFailure::OVER_BUDGET: return limit(MessageId::OVER_BUDGET);
    case InputFailure::LONGER_THAN_DECLARED: return limit(MessageId::LONGER_THAN_DECLARED);
    case InputFailure::DICTIONARY_TOO_LARGE:
      return Typed(MessageId::DICTIONARY_TOO_LARGE, {{"N", Number(failure.amount)}, {"M", Number(failure.limit)}});
    case InputFailure::INDEX_TOO_LARGE: return limit(MessageId::INDEX_TOO_LARGE);
    case InputFailure::OVERLAPPING_ENTRIES: return Typed(MessageId::OVERLAPPING_ENTRIES);
  }
  return Reason();
}

namespace {

// `reason` with the words of the part `then` after it, as its value THEN.
Reason Then(Reason reason, MessageId then) {
  reason.text += Words(then);
  reason.values.push_back({"THEN", Words(then)});
  return reason;
}

}  // namespace

Reason DescribeMemberFailure(const InputFailure& failure, bool endsArchive, Env* env) {
  const Reason reason = DescribeFailure(failure, env);
  return endsArchive ? Then(reason, MessageId::NOTHING_AFTER) : reason;
}

Reason DamagedHeader(const std::string& after, const InputFailure& failure, bool endsArchive, Env* env) {
  const std::string words = failure.kind == InputFailure::DAMAGED_HEADER ? EscapeControls(failure.detail)
                                                                          : DescribeFailure(failure, env).text;
  const char* then = Words(endsArchive ? MessageId::NOTHING_AFTER : MessageId::SKIPPED_TO_NEXT);
  if (after.empty()) return Typed(MessageId::DAMAGED_HEADER_FIRST, {{"WORDS", InParentheses(words)}, {"THEN", then}});
  return Typed(MessageId::DAMAGED_HEADER_AFTER,
                 {{"MEMBER", after}, {"WORDS", InParentheses(words)}, {"THEN", then}});
}

Reason DamageReadAround(const InputFailure& failure, Env* env) {
  return Then(DescribeFailure(failure, env), failure.kind == InputFailure::DIRECTORY_LOST
                                                 ? MessageId::READ_THROUGH_LOCAL_HEADERS
                                                 : MessageId::READ_AS_OTHER_HEADERS);
}

std::string PassedOver(MemberKind kind) {
  switch (kind) {
    case MemberKind::DIRECTORY: return English(MessageId::PASSED_DIRECTORY);
    case MemberKind::SYMBOLIC_LINK: return English(MessageId::PASSED_SYMBOLIC_LINK);
    case MemberKind::HARD_LINK: return English(MessageId::PASSED_HARD_LINK);
    case MemberKind::DEVICE: return English(MessageId::PASSED_DEVICE);
    case MemberKind::FIFO: return English(MessageId::PASSED_FIFO);
    case MemberKind::SOCKET: return English(MessageId::PASSED_SOCKET);
    case MemberKind::REGULAR:
    case MemberKind::DAMAGED_HEADER:
    case MemberKind::ARCHIVE_DAMAGE: break;
  }
  return "";
}

// ---- The cut -------------------------------------------------------------

void PrintCutting(const char* name) { WriteText(CutLines(), English(MessageId::CUTTING, {{"NAME", name}}) + "\n"); }

std::string DiskSubject(std::int32_t disk) { return English(MessageId::DISK_SUBJECT, {{"N", Number(disk)}}); }

Reason SectorNotFound(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r) {
  return Typed(MessageId::SECTOR_NOT_FOUND, {{"T", Number(track)}, {"c", Number(c)}, {"h", Number(h)}, {"r", Number(r)}});
}

Reason ReadPastLengthFields(const std::vector<SectorRecordInfo>& sectors, std::int32_t count) {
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
    return Typed(MessageId::READ_PAST_LENGTH_FIELD,
                   {{"SIZE", Number(sectors.empty() ? 0 : sectors[0].dataLength)}, {"LIST", which}});
  }
  return Typed(MessageId::READ_PAST_LENGTH_FIELDS, {{"N", Number(count)}, {"LIST", which}});
}

const Reason OUTPUT_IS_THE_IMAGE = Typed(MessageId::OUTPUT_IS_THE_IMAGE);
const Reason OUTPUT_KEPT = Typed(MessageId::OUTPUT_KEPT);

Reason CutAgain(const std::string& names, std::int32_t count, const std::string& from) {
  return Typed(MessageId::CUT_AGAIN, {{"NAMES", names}, {"COUNT", Number(count)}, {"FROM", from}});
}

Reason DataAfterLastDisk(std::int64_t from, std::int64_t to) {
  return Typed(MessageId::DATA_AFTER_LAST_DISK, {{"X", Number(from)}, {"Y", Number(to)}});
}

namespace {

// "C 1 H 0 R 5, R 6, C 2 H 0 R 1": a sector that shares C and H with the
// one before it gives only its R, and runs of three or more close up.
std::string SectorList(const std::vector<SectorLocation>& where) {
  std::string out;
  for (std::size_t i = 0; i < where.size();) {
    const SectorLocation& first = where[i];
    const bool sameTrack = i > 0 && where[i - 1].c == first.c && where[i - 1].h == first.h;
    // Runs of three or more consecutive R close up as "R 1-16".
    std::size_t j = i + 1;
    while (j < where.size() && where[j].c == first.c && where[j].h == first.h && where[j].r == where[j - 1].r + 1) ++j;
    if (!out.empty()) out += ", ";
    if (!sameTrack) out += "C " + std::to_string(first.c) + " H " + std::to_string(first.h) + " ";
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

Reason SectorsMissing(const std::vector<SectorLocation>& where, std::int32_t total, std::int32_t bytes) {
  return Typed(MessageId::SECTORS_MISSING, {{"N", Number(static_cast<std::int64_t>(where.size()))},
                                              {"M", Number(total)},
                                              {"LIST", SectorList(where)},
                                              {"B", Number(bytes)}});
}

Reason SectorsShort(const std::vector<ShortSector>& where, std::int32_t total) {
  std::string list;
  std::int32_t lacking = 0;
  for (const ShortSector& piece : where) {
    if (!list.empty()) list += ", ";
    list += English(MessageId::SHORT_SECTOR,
                    {{"ID", SectorList({piece.at})}, {"GOT", Number(piece.got)}, {"SIZE", Number(piece.piece)}});
    lacking += piece.piece - piece.got;
  }
  return Typed(MessageId::SECTORS_SHORT, {{"N", Number(static_cast<std::int64_t>(where.size()))},
                                            {"M", Number(total)},
                                            {"LIST", list},
                                            {"B", Number(lacking)}});
}

namespace {

std::string MarkWords(MarkKind kind, const std::vector<std::uint8_t>& otherStatus) {
  switch (kind) {
    case MarkKind::DELETED_STATUS: return English(MessageId::MARK_DELETED_STATUS);
    case MarkKind::ID_CRC_ERROR: return English(MessageId::MARK_ID_CRC_ERROR);
    case MarkKind::DATA_CRC_ERROR: return English(MessageId::MARK_DATA_CRC_ERROR);
    case MarkKind::NO_DATA: return English(MessageId::MARK_NO_DATA);
    case MarkKind::OTHER_STATUS: {
      std::string values;
      for (const std::uint8_t value : otherStatus) {
        const std::string hex = Formatted("0x%02X", value);
        if (values.find(hex) != std::string::npos) continue;
        values += (values.empty() ? "" : ", ") + hex;
      }
      return English(MessageId::MARK_OTHER_STATUS, {{"VALUES", values}});
    }
    case MarkKind::DELETED_MARK: return English(MessageId::MARK_DELETED_MARK);
    case MarkKind::FM:
    case MarkKind::KINDS: break;
  }
  return "";
}

}  // namespace

Reason SectorsMarked(const std::vector<MarkedSectors>& marks, const std::vector<std::uint8_t>& otherStatus) {
  std::string more;
  std::size_t sectors = 0;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const MarkedSectors& mark = marks[i];
    sectors += mark.where.size();
    if (i == 0) continue;
    more += English(MessageId::SECTORS_MARKED_MORE, {{"N", Number(static_cast<std::int64_t>(mark.where.size()))},
                                                     {"MARK", MarkWords(mark.kind, otherStatus)},
                                                     {"LIST", SectorList(mark.where)}});
  }
  const MarkedSectors first = marks.empty() ? MarkedSectors{MarkKind::KINDS, {}} : marks[0];
  return Typed(MessageId::SECTORS_MARKED, {{"N", Number(static_cast<std::int64_t>(first.where.size()))},
                                             {"MARK", MarkWords(first.kind, otherStatus)},
                                             {"LIST", SectorList(first.where)},
                                             {"MORE", more},
                                             {"TOTAL", Number(static_cast<std::int64_t>(sectors))}});
}

std::vector<MarkKind> MarkKindsOf(std::uint8_t status, std::uint8_t deleted, std::uint8_t density) {
  std::vector<MarkKind> kinds;
  switch (status) {
    case 0: break;
    case STATUS_DELETED_DATA: kinds.push_back(MarkKind::DELETED_STATUS); break;
    case STATUS_ID_CRC_ERROR: kinds.push_back(MarkKind::ID_CRC_ERROR); break;
    case STATUS_DATA_CRC_ERROR: kinds.push_back(MarkKind::DATA_CRC_ERROR); break;
    case STATUS_NO_DATA: kinds.push_back(MarkKind::NO_DATA); break;
    default: kinds.push_back(MarkKind::OTHER_STATUS); break;
  }
  if (deleted != 0) kinds.push_back(MarkKind::DELETED_MARK);
  if (density == FM_DENSITY) kinds.push_back(MarkKind::FM);
  return kinds;
}

std::string RecordMarks(std::uint8_t status, std::uint8_t deleted, std::uint8_t density) {
  std::string out;
  for (const MarkKind kind : MarkKindsOf(status, deleted, density)) {
    std::string words;
    switch (kind) {
      case MarkKind::DELETED_STATUS: words = English(MessageId::RECORD_DELETED_STATUS); break;
      case MarkKind::ID_CRC_ERROR: words = English(MessageId::RECORD_ID_CRC_ERROR); break;
      case MarkKind::DATA_CRC_ERROR: words = English(MessageId::RECORD_DATA_CRC_ERROR); break;
      case MarkKind::NO_DATA: words = English(MessageId::RECORD_NO_DATA); break;
      case MarkKind::OTHER_STATUS:
        words = English(MessageId::RECORD_OTHER_STATUS, {{"NN", Formatted("%02X", status)}});
        break;
      case MarkKind::DELETED_MARK: words = English(MessageId::RECORD_DELETED_MARK); break;
      case MarkKind::FM: words = English(MessageId::RECORD_FM); break;
      case MarkKind::KINDS: break;
    }
    out += (out.empty() ? "" : " + ") + words;
  }
  return out;
}

Reason SectorsInFm(const std::vector<SectorLocation>& where) {
  return Typed(MessageId::SECTORS_IN_FM,
                 {{"N", Number(static_cast<std::int64_t>(where.size()))}, {"LIST", SectorList(where)}});
}

Reason SectorCopiesTaken(SectorLocation at, std::int32_t n, std::int32_t count, std::int32_t taken,
                              bool everyMarked) {
  std::string why;
  if (taken > 1) why = Words(taken == 2 ? MessageId::COPY_1_MARKED : MessageId::COPIES_BEFORE_MARKED);
  if (everyMarked) why += Words(MessageId::EVERY_COPY_MARKED);
  return Typed(MessageId::SECTOR_COPIES, {{"ID", SectorList({at}) + " N " + Number(n)},
                                            {"N", Number(count)},
                                            {"K", Number(taken)},
                                            {"WHY", why}});
}

Reason DiskHeaderLost(std::int32_t disk) { return Typed(MessageId::DISK_HEADER_LOST, {{"N", Number(disk)}}); }

// ---- An input that is no D88 image --------------------------------------

namespace {

// 1852132399 as "1,852,132,399".
std::string Grouped(std::int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return value < 0 ? "-" + digits : digits;
}

}  // namespace

Reason NotD88Image(std::int64_t fileSize, const HeaderDoubts* first) {
  const std::string header = Grouped(DISK_HEADER_SIZE);
  // The words of its reason, and as data too: "parts", the keys of the
  // entries they are made of in order (first-header's parts after it), and
  // each part's values, so that a view words the reason in its language.
  std::vector<MessageValue> values;
  std::string keys;
  auto part = [&](MessageId id, std::initializer_list<MessageValue> named) {
    keys += (keys.empty() ? "" : " ") + std::string(EntryFor(id).key);
    values.insert(values.end(), named.begin(), named.end());
    return English(id, named);
  };
  auto notD88 = [&](const std::string& reason) {
    values.insert(values.begin(), {MessageValue{"REASON", reason}, MessageValue{"parts", keys}});
    return Reason(MessageId::NOT_D88, values, English(MessageId::NOT_D88, {{"REASON", reason}}));
  };
  if (first == nullptr) {
    if (fileSize == 0) return notD88(part(MessageId::NOT_D88_EMPTY, {}));
    if (fileSize < 0) return notD88(part(MessageId::NOT_D88_SHORTER_THAN_HEADER, {{"H", header}}));
    return notD88(part(MessageId::NOT_D88_FEW_BYTES, {{"N", Grouped(fileSize)}, {"H", header}}));
  }
  keys = EntryFor(MessageId::FIRST_HEADER).key;
  std::vector<std::string> parts;
  if (first->sizeBelowHeader) {
    parts.push_back(part(MessageId::CLAIMS_LESS, {{"N", Grouped(first->sizeField)}, {"H", header}}));
  } else if (first->sizePastFile) {
    parts.push_back(part(MessageId::CLAIMS_PAST_FILE, {{"N", Grouped(first->sizeField)}, {"M", Grouped(fileSize)}}));
  }
  if (first->unknownMedia) {
    // Alone, it says why the type is wrong; after a size, the two say it.
    const std::string type = Formatted("%02X", first->mediaType);
    parts.push_back(part(parts.empty() ? MessageId::MEDIA_UNKNOWN : MessageId::MEDIA_TYPE, {{"NN", type}}));
  }
  // Tracks are placed against the size: where that is wrong, they say no
  // more.
  if (first->noTrackInDisk && first->firstTrack == 0) {
    parts.push_back(part(MessageId::TRACKS_INSIDE_HEADER, {}));
  } else if (first->noTrackInDisk && !first->sizeBelowHeader && !first->sizePastFile) {
    parts.push_back(part(MessageId::TRACKS_PAST_SIZE, {{"X", Grouped(first->firstTrack)}}));
  }
  std::string said;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) said += i + 1 == parts.size() ? Words(MessageId::AND_LAST) : ", ";
    said += parts[i];
  }
  return notD88(English(MessageId::FIRST_HEADER, {{"PARTS", said}}));
}

// ---- Text conversion -----------------------------------------------------

Reason NoConversion(const std::string& reason) { return Typed(MessageId::NO_CONVERSION, {{"REASON", reason}}); }

Reason CannotHoldJapanese(bool showHow) {
  return Typed(MessageId::CANNOT_HOLD_JAPANESE, {{"HOW", showHow ? Words(MessageId::HOW_TO_SHOW_JAPANESE) : ""}});
}

// ---- A run started from Explorer -----------------------------------------
//
// Its window's own words, in English and in Japanese. They go to the console
// as characters (WriteLinesToConsole), and so the Japanese ones are UTF-8.

Language LanguageFor(const std::string& code) { return code == "ja" ? Language::JAPANESE : Language::ENGLISH; }

void PrintHowToUse(Language language) { WriteText(stdout, Render(MessageId::HOW_TO_USE, language) + "\n"); }

void PrintFilesAreIn(const std::string& directory, Language language) {
  WriteText(stdout, Render(MessageId::FILES_ARE_IN, language, {{"DIR", directory}}) + "\n");
}

void PrintSomeNotWritten(std::int32_t notWritten, const std::string& directory, Language language) {
  WriteText(stdout,
            Render(MessageId::SOME_NOT_WRITTEN, language, {{"N", Number(notWritten)}, {"DIR", directory}}) + "\n");
}

std::string NothingCutFrom(const std::string& name, NothingCut why, Language language) {
  static const MessageId BECAUSE[] = {MessageId::NO_D88_DISK, MessageId::NO_DISK_A_OR_B, MessageId::NOT_WRITTEN,
                                      MessageId::NOT_READ};
  return Render(MessageId::NOTHING_CUT_FROM, language,
                {{"NAME", name}, {"WHY", Render(BECAUSE[static_cast<int>(why)], language)}});
}

void PrintNothingCut(const std::string& name, NothingCut why, Language language) {
  WriteText(stdout, NothingCutFrom(name, why, language) + "\n");
}

void PrintPressEnter(Language language) {
  WriteText(stdout, "\n" + Render(MessageId::PRESS_ENTER, language) + "\n");
  std::fflush(stdout);
}

const Reason FILE_IN_THE_WAY = Typed(MessageId::FILE_IN_THE_WAY);

Reason FileInTheWay(Language language) {
  return Reason(MessageId::FILE_IN_THE_WAY, {}, Render(MessageId::FILE_IN_THE_WAY, language));
}

}  // namespace d88
