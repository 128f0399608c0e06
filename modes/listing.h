// The listing: what the program makes of every disk of an image, written to
// standard output without writing a file. It renders each disk's report
// (disk/disk_report.h); the words for the report's items are
// text/disk_words.h's, which the JSON listing says too.
//
// One block per disk: a line "disk N: ..." with its offset, size field,
// name, media type, write-protect byte and the tracks present; with
// `withTracks`, a line per present track with its records' IDs (the first
// 64, then how many more); then either "Disk A" or "Disk B" and the files a
// cut would write, or "not recognised" and why, signature by signature;
// then a "warning:" line for each piece of damage or oddity the reader can
// see. Disks that repeat the one before them (a size field of 0) are listed
// once. Plain ASCII, except the disk names, which follow the text policy.
//
// An image that holds no D88 disk at all (text/plausible_disk_words.h) is said to
// be none, in the words of standard error's line, with each disk header's
// fields after it, in place of its disks. A raw 2D image gets a line of its
// own before the disk it is read as (ListRaw2DImage).

#ifndef D88EXTRACT_MODES_LISTING_H_
#define D88EXTRACT_MODES_LISTING_H_

#include <cstdint>
#include <string>
#include <vector>

#include "disk/disk_report.h"
#include "image/d88_image.h"
#include "system/env.h"
#include "text/charset_policy.h"
#include "text/disk_words.h"
#include "text/messages.h"

namespace d88 {

// Lists the image open in `image`, reading through `buffer`
// (CUT_BUFFER_SIZE bytes); `path` names it in messages, and `env` says what
// a failed read's code means. `notD88` is why the image holds no D88 disk
// (text/plausible_disk_words.h WhyNotD88), empty when it holds one: then that is
// listed in place of its disks. False after a failed read, which has been
// reported. With `onlyDisk` (not -1) only that disk's block is listed.
bool ListImage(D88Image& image, std::uint8_t* buffer, Env* env, CharsetPolicy& text, const char* path,
               bool withTracks, const std::string& notD88, std::int32_t onlyDisk = -1);

// ListedDiskCount: disk/disk_report.h.

// What the listing says of the image after its disks, a line each without
// its end: the disk that repeats the one before it, the bytes after the last
// disk, the data past the 64th; and into *listed, ListedDiskCount. False
// after a failed read (not said).
bool NoteImage(D88Image& image, std::int32_t* listed, std::vector<std::string>* notes);

// The line before the disk a raw 2D image (input/raw_image.h) is read as.
void ListRaw2DImage();

// The line an archive's member gets before its images: its name (as shown
// on standard output: the archives inside the input it lies in, then its
// own, each followed by ": "), its size, and what could not be read of it
// (`failure`, its words; empty when none) or that it is an archive itself,
// `opened`, whose members' lines follow.
void ListMember(const std::string& shownName, std::int64_t size, const std::string& failure, bool opened);

// A line for damage in an archive between its members (`words`: what the
// messages say of it).
void ListDamage(const std::string& words);

}  // namespace d88

#endif  // D88EXTRACT_MODES_LISTING_H_
