// The words for the items of a disk's report (disk/disk_report.h), one
// function each, which the text listing and the JSON listing both say: why
// a probe found no signature, a disk's warnings, notes and repairs, the
// notes on an image after its disks, how reading a disk failed, and the
// name of a media type. Plain ASCII; each without a line end.

#ifndef D88EXTRACT_TEXT_DISK_WORDS_H_
#define D88EXTRACT_TEXT_DISK_WORDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "disk/disk_report.h"
#include "system/env.h"
#include "text/messages.h"

namespace d88 {

// "Disk A: the probe sector ...": why a probe found no signature, or the
// signature it found.
std::string ProbeText(const ProbeAccount& account);
// "warning: ...", "note: ...", "repaired: ...".
std::string DiskWarningText(const DiskWarning& warning);
// A note on the image after its disks (a repeated disk, bytes after the
// last disk, data past the 64th).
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
