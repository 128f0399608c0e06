// The words for the items of a disk's report (disk/disk_report.h), one
// function each, which the text listing and the JSON listing both say: why
// a probe found no signature, a disk's warnings, notes and repairs, the
// notes on an image after its disks, how reading a disk failed, and the
// name of a media type. Plain ASCII; each without a line end.
//
// The words of a probe, a warning and a note are entries of the catalog
// (text/catalog.h, kind LISTING): each comes as `Words`, the entry and its
// values, a value either text or another entry's words (a "(3 records like
// it)"), so that the JSON listing can give the page the entry and values to
// say in its own language, and the text is that entry rendered in English.

#ifndef D88EXTRACT_TEXT_DISK_WORDS_H_
#define D88EXTRACT_TEXT_DISK_WORDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "disk/disk_report.h"
#include "system/env.h"
#include "text/catalog.h"
#include "text/messages.h"

namespace d88 {

struct WordsValue;

// An entry of the catalog and its values.
struct Words {
  MessageId id;
  std::vector<WordsValue> values;
};

// A value: `text`, or where `words` holds one, that entry's words (an
// empty text and no words is nothing).
struct WordsValue {
  const char* name;
  std::string text;
  std::vector<Words> words;
};

// `words` in `language`, its values' entries rendered in it first.
std::string Say(const Words& words, Language language = Language::ENGLISH);

// "Disk A: the probe sector ...": why a probe found no signature.
Words ProbeWords(const ProbeAccount& account);
std::string ProbeText(const ProbeAccount& account);
// "Disk A: \"...\" at bytes 0-5 of the probe sector ...": the signature found.
Words SignatureWords(const Signature& signature);
// "warning: ...", "note: ...", "repaired: ...".
Words DiskWarningWords(const DiskWarning& warning);
std::string DiskWarningText(const DiskWarning& warning);
// A note on the image after its disks (a repeated disk, bytes after the
// last disk, data past the 64th).
Words ImageNoteWords(const ImageNote& note);
std::string ImageNoteText(const ImageNote& note);
// How reading the disk failed, as the error line says it.
Reason DiskFailureText(const DiskReport& report, Env* env);

// A media type byte as the listing names it: "2D", "2DD", "2HD", "1D",
// "1DD", else "0xNN".
std::string MediaName(std::uint8_t type);

// "1-16", "1 3 5", "2 4-9": runs of three or more consecutive values close up.
std::string NumberRanges(const std::vector<int>& values);

}  // namespace d88

#endif  // D88EXTRACT_TEXT_DISK_WORDS_H_
