// What reading finds of a disk, and of an image as a whole, as one value
// each, built once by reading; the text listing and the JSON listing
// render the same value (modes/listing.h, modes/json_listing.h), and neither
// reads the disk again. No word is made here: every fact is a number, an
// address or a byte, and each warning a kind with its values.
//
// A read that fails ends the report where it happened: what was found
// before it is kept, in the order the listing says it, and `failure` says
// how it ended. Nothing is said here (no line is written).

#ifndef D88EXTRACT_DISK_DISK_REPORT_H_
#define D88EXTRACT_DISK_DISK_REPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "disk/planned_run.h"
#include "disk/plans.h"
#include "image/d88_format.h"
#include "image/d88_image.h"

namespace d88 {

// The fields of a disk header, as stored.
struct DiskHeaderFields {
  std::int64_t offset = 0;
  std::uint32_t sizeField = 0;
  std::uint8_t name[DISK_NAME_SIZE] = {};
  std::size_t nameLength = 0;  // up to the first 0 byte
  std::uint8_t mediaType = 0;
  std::uint8_t writeProtect = 0;
};

// The fields of `header` (DISK_HEADER_SIZE bytes), a disk's at `offset`.
DiskHeaderFields FieldsOf(const std::uint8_t* header, std::int64_t offset);

// Why a probe found no signature.
enum class ProbeOutcome {
  NO_TRACK_ZERO,  // the disk has no track 0
  ABSENT,         // no record with the probe's ID
  NO_BYTES,       // a record with its ID, and no data
  TOO_SHORT,      // fewer bytes than the signature needs
  OTHER_BYTES,    // other bytes where the signature would be
};

struct ProbeAccount {
  const Signature* signature;
  Probe probe;
  ProbeOutcome outcome;
};

// A file the disk's plan cuts, its run as read, and (where asked) the hash
// of its bytes (skip + length, zeros where nothing could be read).
struct PlannedFile {
  PlannedCut cut;
  PlannedRun run;
  bool hashed = false;
  std::uint32_t crc32 = 0;  // zlib's
  std::string sha1;         // 40 lowercase hex digits
};

enum class DiskWarningKind {
  TRUNCATED,            // sizeField, held (the file's bytes from the disk on), readable (below 2 GiB; < held when cut there)
  SIZE_FIELD_ZERO,      // the disk is found again in every later slot
  OFFSETS_PAST_2GIB,    // tracks, offset (of a single track)
  OFFSETS_PAST_SIZE,    // tracks, offset, sizeField
  OFFSETS_PAST_FILE,    // tracks, offset
  OFFSETS_AT_DISK_END,  // tracks, offset
  COUNTS_DISAGREE,      // track, count (records found), counts (the others the fields say), moreCounts
  ODD_LENGTH,           // track, record (the first), count (records like it)
  SECTOR_CUT_SHORT,     // track, record (the last), held (its data bytes in the file)
  HEADER_CUT_SHORT,     // track, record (the one before the header)
  RECORDS_MARKED,       // count
  RECORDS_IN_FM,        // count (a note)
  SHORT_TRACK_TABLE,    // count (the table's entries): repaired
  LENGTH_FIELDS_READ_PAST,  // track, record (the first), count (records like it): repaired
  COUNTS_SWAPPED,       // track, swappedCount (as stored), count (tracks like it): repaired
};

struct DiskWarning {
  DiskWarningKind kind = DiskWarningKind::TRUNCATED;
  std::int32_t track = 0;
  std::vector<int> tracks;  // the OFFSETS_ kinds: every track it is of
  std::uint32_t offset = 0;
  std::uint32_t sizeField = 0;
  SectorRecordInfo record{};
  std::int32_t count = 0;
  std::vector<unsigned> counts;
  bool moreCounts = false;
  std::uint16_t swappedCount = 0;
  std::int64_t held = 0;
  std::int64_t readable = 0;
};

// How reading a disk ended.
enum class ReportFailure {
  NONE,
  READ_FAILED,  // a read failed: D88Image::GetError
  HEADER_LOST,  // the disk's header could not be read again (the file changed)
};

struct DiskReport {
  std::int32_t index = 0;
  DiskHeaderFields header;
  std::int32_t tracksPresent = 0;
  std::int32_t tracksReadable = 0;  // of those, the ones whose offset lies within the file
  // With DiskReportWanted::tracks, every track a walk takes, in order.
  struct Track {
    std::int32_t track;
    TrackSummary summary;
  };
  std::vector<Track> tracks;
  bool probed = false;  // recognition was reached
  DiskKind kind = DiskKind::NEITHER;
  Probe matched;  // the probe that showed the signature, when kind is not NEITHER
  std::vector<ProbeAccount> probes;  // NEITHER: why each signature was not found, Disk A first
  std::vector<PlannedFile> files;    // the plan's files of a length, in order
  std::vector<DiskWarning> warnings;  // in the order the listing says them
  ReportFailure failure = ReportFailure::NONE;
  int error = 0;  // READ_FAILED: the errno value

  bool Complete() const { return failure == ReportFailure::NONE; }
};

// What a view asks of the report beyond what every view gets.
struct DiskReportWanted {
  bool tracks = false;  // each track's records
  bool hashes = false;  // each planned file's CRC-32 and SHA-1
};

// Reads disk `index` (< ListedDiskCount) of `image` through `buffer`
// (CUT_BUFFER_SIZE bytes); it becomes the current disk.
DiskReport ReadDiskReport(D88Image& image, std::uint8_t* buffer, std::int32_t index, DiskReportWanted wanted);

// ---- The image as a whole ---------------------------------------------

// The disks the listing numbers as disks: those before the bytes after the
// last disk (padding, or headers that are no disk), and not a repeat of the
// one before (a size field of 0). Disk i of them is disk i of the image.
std::int32_t ListedDiskCount(D88Image& image);

enum class ImageNoteKind {
  REPEATED_DISK,         // first, last (the slots that repeat), of (the disk they repeat)
  BYTES_AFTER_LAST_DISK,  // bytes, padding (else no plausible header)
  DATA_PAST_LAST_DISK,   // from, to: more data after the 64th disk (a warning)
};

struct ImageNote {
  ImageNoteKind kind = ImageNoteKind::REPEATED_DISK;
  std::int32_t first = 0, last = 0, of = 0;
  std::int64_t bytes = 0;
  bool padding = false;
  std::int64_t from = 0, to = 0;
};

struct ImageReport {
  std::int32_t listed = 0;  // ListedDiskCount
  std::vector<ImageNote> notes;  // what the listing says after the disks, in order
  bool failed = false;  // a read failed (D88Image::GetError); nothing else is kept
};

ImageReport ReadImageReport(D88Image& image);

// A header the scan found in an image that holds no D88 disk, for the
// listing that says so.
struct NoDiskHeader {
  DiskHeaderFields fields;
  std::int32_t nonZeroTracks = 0;  // track table entries that are not 0
};

// The headers of such an image, up to the first that cannot be read or
// repeats the one before.
std::vector<NoDiskHeader> ReadNoDiskHeaders(D88Image& image);

}  // namespace d88

#endif  // D88EXTRACT_DISK_DISK_REPORT_H_
