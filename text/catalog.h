// The catalog of messages: every sentence the program writes, and the
// Japanese the page and the Windows window say it in, each defined once, in
// one table (text/catalog.cpp).
//
// An entry is a message kind: its MessageId, a stable key
// ("sector-not-found") that the page and other readers name it by, its
// MessageKind, its English as a format and its Japanese as a format. The
// English is the exact bytes the program writes, without the line's end
// and, for the reason of an error or a warning, without "d88extract:
// SUBJECT: " (the entries error-line and problem-line add it; the option
// errors and write errors are whole lines); the three Japanese lines are
// Shift_JIS bytes (shiftJis), the only entries whose written text is not
// English. The Japanese is UTF-8: for the window's lines the very words it
// writes, for the rest the words the page says (texts.js's, where it had
// them). A view finds an entry by its id (EntryFor) or its key
// (EntryWithKey) and renders it with Render(id, language, values).
//
// A format is text with values in braces:
//   {NAME}          the value named NAME, as given;
//   {NAME?ONE|MANY} ONE where the value NAME is "1", else MANY (the value
//                   itself is not written), for "1 sector" and "2 sectors".
// A name is letters, digits and '_'; a format holds no other braces. A
// PART's value is often another entry, rendered first (a mark's words, a
// reason in parentheses). In Japanese, {subject} puts the line's subject
// (the file, member or option the English line names before ": ") into
// the sentence; a Japanese wording without it is said after "SUBJECT: ".
//
// To add a message: add its id to MessageId (anywhere before COUNT), its
// entry to the table in the id's order (export_catalog refuses a table out
// of order), document its English under DIAGNOSTICS in d88extract.1 (words
// in bold, each value in italics, the MANY of a choice; a PART may leave out
// the ", " or "; " that joins it), and word it where it is written
// (text/messages.cpp) through Render. The ctest catalog_matches_man_page
// (tests/catalog_test.py) fails until the man page has it, and also fails
// for a DIAGNOSTICS entry that is no line of the catalog, for an entry
// without Japanese, and for a window line that packaging/README-Windows.txt
// does not show as written.
//
// Who reads the table: text/messages.cpp renders every line the program
// writes from it (in English, and the window's lines in Japanese too);
// export_catalog (text/export_catalog.cpp) writes it as JSON, for the web
// page (site/catalog.js) and for the checks against the man page and the
// page's own texts (tests/catalog_test.py, web/test/catalog.test.js).

#ifndef D88EXTRACT_TEXT_CATALOG_H_
#define D88EXTRACT_TEXT_CATALOG_H_

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace d88 {

// The language a message is said in: the program's English, or Japanese
// (the window on a Japanese desktop, the page in Japanese).
enum class Language { ENGLISH, JAPANESE };

// What an entry is, which tells where it goes and which checks it meets.
enum class MessageKind {
  OUTPUT,        // a line on standard output (a cut's, --each's)
  USAGE,         // a usage error, or its reason
  ERROR_REASON,  // the reason of an error line (exit status 1); ERROR is a <windows.h> macro
  WARNING,       // the reason of a warning line
  NOTE,          // what a member that is no file is (--list names it)
  PART,          // words that fill a value of another entry
  LISTING,       // words of the text listing, not a line of their own
  WINDOW,        // a line of the window a run from Explorer opens
  HELP,          // --help and --version, documented under OPTIONS, not DIAGNOSTICS
};

enum class MessageId {
  OPEN_FAILED, DISK_A_RECOGNISED, DISK_B_RECOGNISED, CUTTING, SPLIT_WRITTEN, INPUT_CUT, INPUT_CUT_SETS, MORE_SETS,
  INPUT_SPLIT, INPUT_EMPTY, INPUT_EMPTY_SPLIT, INPUT_NOT_READ, INPUT_SKIPPED_LINK, INPUT_LISTED, USAGE, TRY_HELP,
  UNKNOWN_OPTION, OPTION_TAKES_NO_VALUE, OPTION_NEEDS_VALUE, TAKES_DIRECTORY, TAKES_CHARSET, TAKES_DISK_CHOICE,
  TRACKS_WITHOUT_LIST, CHARSET_NAME_EMPTY, CHARSET_CHANGES_ASCII, DIRECTORY_NAME_EMPTY, ONE_IMAGE_AT_A_TIME,
  SPLIT_WITH_LIST, NOT_A_DISK_CHOICE, ERROR_LINE, PROBLEM_LINE, WRITE_ERROR, WRITE_ERROR_BARE,
  NOTHING_RECOGNISED, NO_SUCH_DISK, FROM_DISK_0, NO_SUCH_MEMBER, RAW_IMAGE_NOT_SPLIT, NO_INPUT_READ_ONE,
  NO_INPUT_READ, NO_INPUT_HELD_DISKS_ONE, NO_INPUT_HELD_DISKS, NO_INPUT_FOUND, STANDARD_INPUT_GIVEN_AGAIN,
  DIRECTORY_IS_LINK, NO_FREE_NAME, OUTPUT_DIRECTORY_UNKNOWN, CHARACTER_DEVICE, UNKNOWN_CHARSET, CODE_PAGE_MISSING,
  NO_TEMPORARY_DIRECTORY, SPOOL_NOT_MADE, STREAM_TOO_LONG, UNKEPT, NO_LIBARCHIVE, READ_ERROR, DAMAGED_ARCHIVE,
  DAMAGED_COMPRESSED, DAMAGED_GZIP, FORMAT_ERROR, GZIP_CUT_SHORT, COMPRESSED_TWICE, EXPANDS_TOO_FAR, ENCRYPTED,
  DAMAGED_HEADER, DIRECTORY_LOST, FIRST_HEADER_LOST, START_HEADER_CRC, NESTED_TOO_DEEP, OVER_BUDGET,
  LONGER_THAN_DECLARED, DICTIONARY_TOO_LARGE, INDEX_TOO_LARGE, OVERLAPPING_ENTRIES, IN_PARENTHESES, NOTHING_AFTER,
  SKIPPED_TO_NEXT, DAMAGED_HEADER_FIRST, DAMAGED_HEADER_AFTER, READ_THROUGH_LOCAL_HEADERS, READ_AS_OTHER_HEADERS,
  PASSED_DIRECTORY, PASSED_SYMBOLIC_LINK, PASSED_HARD_LINK, PASSED_DEVICE, PASSED_FIFO, PASSED_SOCKET, DISK_SUBJECT,
  SECTOR_NOT_FOUND, READ_PAST_LENGTH_FIELD, READ_PAST_LENGTH_FIELDS, OUTPUT_IS_THE_IMAGE, OUTPUT_KEPT, CUT_AGAIN,
  DATA_AFTER_LAST_DISK, SECTORS_MISSING, SECTORS_SHORT, SHORT_SECTOR, SECTORS_MARKED, SECTORS_MARKED_MORE,
  MARK_DELETED_STATUS, MARK_ID_CRC_ERROR, MARK_DATA_CRC_ERROR, MARK_NO_DATA, MARK_OTHER_STATUS, MARK_DELETED_MARK,
  SECTORS_IN_FM, SECTOR_COPIES, COPY_1_MARKED, COPIES_BEFORE_MARKED, EVERY_COPY_MARKED, DISK_HEADER_LOST,
  RECORD_DELETED_STATUS, RECORD_ID_CRC_ERROR, RECORD_DATA_CRC_ERROR, RECORD_NO_DATA, RECORD_OTHER_STATUS,
  RECORD_DELETED_MARK, RECORD_FM,
  PROBE_SECTOR, PROBE_NO_TRACK_ZERO, PROBE_ABSENT, PROBE_NO_BYTES, PROBE_TOO_SHORT, PROBE_OTHER_BYTES, PROBE_FOUND, DISK_TRUNCATED, DISK_TRUNCATED_AT_2GIB, SIZE_FIELD_ZERO, TRACK_OFFSET, TRACKS_OFFSETS, OFFSETS_PAST_2GIB, OFFSETS_PAST_SIZE, OFFSETS_PAST_FILE, OFFSETS_AT_DISK_END, COUNTS_DISAGREE, ODD_LENGTH, SIZE_EQUALS, RECORDS_LIKE_IT, TRACKS_LIKE_IT, SECTOR_CUT_SHORT, HEADER_CUT_SHORT, RECORDS_MARKED, RECORDS_IN_FM, SHORT_TRACK_TABLE, LENGTH_FIELDS_READ_PAST, COUNTS_SWAPPED, REPEATED_DISK, REPEATED_DISKS, BYTES_AFTER_PADDING, BYTES_AFTER_NO_HEADER, DATA_PAST_LAST_DISK,
  NOT_D88, NOT_D88_EMPTY, NOT_D88_SHORTER_THAN_HEADER, NOT_D88_FEW_BYTES,
  FIRST_HEADER, AND_LAST, CLAIMS_LESS, CLAIMS_PAST_FILE, MEDIA_UNKNOWN, MEDIA_TYPE, TRACKS_INSIDE_HEADER,
  TRACKS_PAST_SIZE, NO_CONVERSION, CANNOT_HOLD_JAPANESE, HOW_TO_SHOW_JAPANESE, HOW_TO_USE, FILES_ARE_IN,
  NOTHING_CUT_FROM, NO_D88_DISK, NO_DISK_A_OR_B, NOT_WRITTEN, NOT_READ, PRESS_ENTER, FILE_IN_THE_WAY, SOME_NOT_WRITTEN, SYSTEM_ERROR,
  ARCHIVE_WARNING, HELP, VERSION,
  COUNT
};

struct MessageEntry {
  MessageId id;
  const char* key;       // stable, lower case with '-': "sector-not-found"
  MessageKind kind;
  bool shiftJis;         // `english` is Shift_JIS bytes (the original three lines)
  const char* english;   // the format of the bytes the program writes
  const char* japanese;  // UTF-8; "" only for HELP entries
};

// The table, in MessageId's order: CATALOG[i].id == MessageId(i).
extern const MessageEntry CATALOG[];
constexpr std::size_t CATALOG_SIZE = static_cast<std::size_t>(MessageId::COUNT);

const MessageEntry& EntryFor(MessageId id);
// The entry whose key is `key`; nullptr where none is.
const MessageEntry* EntryWithKey(const std::string& key);

// A value of a format: its name and its text.
struct MessageValue {
  const char* name;
  std::string text;
};

// `format` with its values filled in; a value the format names but
// `values` lacks is left as "{NAME}", so that a test sees it.
std::string RenderFormat(const char* format, std::initializer_list<MessageValue> values);
std::string RenderFormat(const char* format, const std::vector<MessageValue>& values);
// The entry `id` in `language`.
std::string Render(MessageId id, Language language, std::initializer_list<MessageValue> values = {});
// The English, as the program writes it.
inline std::string English(MessageId id, std::initializer_list<MessageValue> values = {}) {
  return Render(id, Language::ENGLISH, values);
}

}  // namespace d88

#endif  // D88EXTRACT_TEXT_CATALOG_H_
