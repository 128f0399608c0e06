// The D88 image format: its sizes, its fields, and the rules that tell what
// a track table entry and a record's count field mean. The reader and the
// listing both take these rules from here, so that what the listing says is
// what the reader does.
//
// A D88 file holds up to MAX_DISKS disks back to back. Each disk starts with
// a DISK_HEADER_SIZE-byte header (name, media type, disk size, and a table
// of TRACK_COUNT track offsets counted from the start of the disk); each
// present track is a run of sector records, a SECTOR_HEADER_SIZE-byte header
// followed by the sector's data. All numbers are little-endian (util/coding.h).
// Offsets are signed 32-bit: nothing at or past READ_LIMIT (2^31) is read.

#ifndef D88EXTRACT_IMAGE_D88_FORMAT_H_
#define D88EXTRACT_IMAGE_D88_FORMAT_H_

#include <cstdint>

#include "util/coding.h"

namespace d88 {

constexpr std::int32_t MAX_DISKS = 64;
constexpr std::int32_t TRACK_COUNT = 164;
constexpr std::int32_t DISK_HEADER_SIZE = 0x2B0;
constexpr std::int32_t SECTOR_HEADER_SIZE = 16;

// Fields of the disk header and of a sector record's header, by offset.
constexpr std::int32_t DISK_NAME_SIZE = 16;
constexpr std::int32_t WRITE_PROTECT_FIELD = 0x1A;
constexpr std::int32_t MEDIA_TYPE_FIELD = 0x1B;
constexpr std::int32_t DISK_SIZE_FIELD = 0x1C;
constexpr std::int32_t TRACK_TABLE_FIELD = 0x20;
constexpr std::int32_t SECTOR_COUNT_FIELD = 0x04;
// Bytes of a sector header that no read depends on, but that say how far
// the bytes can be trusted: the density (0x40: FM, single density), the
// deleted-data mark (any non-zero value) and the status the drive gave
// (0: none; 0x10 deleted data, 0xA0 ID CRC error, 0xB0 data CRC error,
// 0xF0 no data).
constexpr std::int32_t DENSITY_FIELD = 0x06;
constexpr std::int32_t DELETED_MARK_FIELD = 0x07;
constexpr std::int32_t STATUS_FIELD = 0x08;
constexpr std::uint8_t FM_DENSITY = 0x40;
constexpr std::uint8_t STATUS_DELETED_DATA = 0x10;
constexpr std::uint8_t STATUS_ID_CRC_ERROR = 0xA0;
constexpr std::uint8_t STATUS_DATA_CRC_ERROR = 0xB0;
constexpr std::uint8_t STATUS_NO_DATA = 0xF0;
constexpr std::int32_t DATA_LENGTH_FIELD = 0x0E;

constexpr std::int64_t MAX_POSITION = 0x7FFFFFFF;
constexpr std::int64_t READ_LIMIT = MAX_POSITION + 1;

// 128 << n must fit in int32.
constexpr std::int32_t MAX_SIZE_CODE = 23;

// A record's count field is 16 bits wide, so no consistent track holds more
// records than this; it also ends walks whose count fields never agree.
constexpr std::int32_t MAX_RECORDS_PER_WALK = 65535;

// A disk size past the model still bounds every offset the model can hold.
inline std::int32_t DiskSizeFromField(std::uint32_t field) {
  return field > static_cast<std::uint32_t>(MAX_POSITION) ? static_cast<std::int32_t>(MAX_POSITION)
                                                           : static_cast<std::int32_t>(field);
}

// What a track table entry makes of its track. The reader walks only
// PRESENT and AT_DISK_END tracks (an entry equal to the disk size is
// accepted; its records are read from whatever follows the disk).
enum class TrackPlace {
  ABSENT,          // the entry is 0
  PAST_OFFSETS,    // the entry is past what a signed 32-bit offset holds
  PAST_DISK_SIZE,  // the entry is greater than the disk size
  AT_DISK_END,     // the entry equals the disk size
  PRESENT,
};

inline TrackPlace PlaceOfTrack(std::uint32_t offsetField, std::uint32_t sizeField) {
  if (offsetField == 0) return TrackPlace::ABSENT;
  if (offsetField > static_cast<std::uint32_t>(MAX_POSITION)) return TrackPlace::PAST_OFFSETS;
  const auto size = static_cast<std::uint32_t>(DiskSizeFromField(sizeField));
  if (offsetField > size) return TrackPlace::PAST_DISK_SIZE;
  return offsetField == size ? TrackPlace::AT_DISK_END : TrackPlace::PRESENT;
}

inline bool IsWalked(TrackPlace place) { return place == TrackPlace::PRESENT || place == TrackPlace::AT_DISK_END; }

// A search for a sector ends, unmatched, at a record whose count is 0,
// before its ID is compared.
inline bool EndsSearch(std::uint16_t countField) { return countField == 0; }

// A walk of a track ends after record `index` (from 0) when its count field
// says it is the last, or when it is the last any walk takes.
inline bool EndsWalk(std::uint16_t countField, std::int32_t index) {
  return countField == index + 1 || index + 1 >= MAX_RECORDS_PER_WALK;
}

// Whether a record holds the nominal data length of its size code, 128 << n.
inline bool HasNominalLength(std::uint8_t n, std::uint16_t dataLength) {
  return n <= MAX_SIZE_CODE && dataLength == (128u << n);
}

// ---- What a plausible disk is ------------------------------------------
// A disk header is plausible, the start of a D88 disk and not other bytes
// (a document, random bytes, a raw image), when all of these hold:
//  - its media type is one the format knows: 0x00 (2D), 0x10 (2DD),
//    0x20 (2HD), 0x30 (1D) or 0x40 (1DD);
//  - its size field is at least DISK_HEADER_SIZE, and at most what the file
//    holds from the disk's start on; or, for a dump cut short, more than
//    that, when its first track (the lowest non-zero table entry) begins
//    within the file;
//  - a track table of zeros (an empty disk), or one with a track that
//    begins after the table and within that size (an entry equal to it is
//    within); the others may be damaged, each costing its own track. A
//    table of 160 entries, as older tools wrote (its lowest non-zero entry
//    is SHORT_TRACK_TABLE_END), is taken over those 160: the four after
//    them are the first record's bytes.
// An input holds no D88 disk image at all when the scan finds no disk, or
// none of the disks it finds has a plausible header.
constexpr std::uint32_t SHORT_TRACK_TABLE_END = 0x2A0;
constexpr std::int32_t SHORT_TRACK_COUNT = 160;

inline bool IsKnownMediaType(std::uint8_t type) {
  return type == 0x00 || type == 0x10 || type == 0x20 || type == 0x30 || type == 0x40;
}

// The lowest of the first `entries` track table entries of a disk header
// that is at least `least` (> 0); 0 when there is none.
inline std::uint32_t LowestTrackOffset(const std::uint8_t* header, std::int32_t entries, std::uint32_t least) {
  std::uint32_t lowest = 0;
  for (std::int32_t track = 0; track < entries; ++track) {
    const std::uint32_t offset = ReadLe32(header + TRACK_TABLE_FIELD + 4 * track);
    if (offset >= least && (lowest == 0 || offset < lowest)) lowest = offset;
  }
  return lowest;
}

// How many entries a disk header's track table holds: SHORT_TRACK_COUNT
// when its lowest non-zero entry is SHORT_TRACK_TABLE_END, else TRACK_COUNT.
inline std::int32_t TrackTableEntries(const std::uint8_t* header) {
  return LowestTrackOffset(header, SHORT_TRACK_COUNT, 1) == SHORT_TRACK_TABLE_END ? SHORT_TRACK_COUNT : TRACK_COUNT;
}

// What is wrong with a disk header, by the rules above.
struct HeaderDoubts {
  std::uint32_t sizeField = 0;
  std::uint8_t mediaType = 0;
  // Its lowest track table entry past the table; 0 when there is none.
  std::uint32_t firstTrack = 0;
  bool unknownMedia = false;
  bool sizeBelowHeader = false;
  bool sizePastFile = false;
  bool noTrackInDisk = false;  // tracks in the table, none within the disk

  bool Plausible() const { return !unknownMedia && !sizeBelowHeader && !sizePastFile && !noTrackInDisk; }
};

// The doubts about `header`, a disk's header, with `available` bytes of the
// file from the disk's start on (the header's own included).
// REQUIRES: header points to DISK_HEADER_SIZE readable bytes.
inline HeaderDoubts DoubtHeader(const std::uint8_t* header, std::int64_t available) {
  HeaderDoubts doubts;
  const std::int32_t entries = TrackTableEntries(header);
  doubts.sizeField = ReadLe32(header + DISK_SIZE_FIELD);
  doubts.mediaType = header[MEDIA_TYPE_FIELD];
  doubts.firstTrack = LowestTrackOffset(header, entries, SHORT_TRACK_TABLE_END);
  doubts.unknownMedia = !IsKnownMediaType(doubts.mediaType);
  doubts.sizeBelowHeader = doubts.sizeField < static_cast<std::uint32_t>(DISK_HEADER_SIZE);
  doubts.sizePastFile = doubts.sizeField > available && (doubts.firstTrack == 0 || doubts.firstTrack >= available);
  doubts.noTrackInDisk = LowestTrackOffset(header, entries, 1) != 0 &&
                         (doubts.firstTrack == 0 || !IsWalked(PlaceOfTrack(doubts.firstTrack, doubts.sizeField)));
  return doubts;
}

// ---- Repairs for faults other tools wrote ----------------------------------
// Each applies only where a sound image cannot be, so that nothing changes
// for an image that needs none.

// A data length field below 128 << N (a converter that wrote 0) is read as
// 128 << N when the header the field leads to is not of the record's track
// and the one at 128 << N is (D88Image's walk decides). Only sizes the
// 16-bit field can hold are read so: N up to MAX_REPAIRED_SIZE_CODE.
constexpr std::uint8_t MAX_REPAIRED_SIZE_CODE = 8;

inline bool HasShortLength(std::uint8_t n, std::uint16_t dataLength) {
  return n <= MAX_REPAIRED_SIZE_CODE && dataLength < (128u << n);
}

// A count field written big-endian (0x1000 for 16) stands for its high byte
// when that is 1-64 and the low byte is 0; 0 when it cannot be one. A walk
// reads it so only where exactly that many records of the track carry it
// (D88Image::SummarizeTrack decides).
constexpr std::uint16_t MAX_SWAPPED_COUNT = 64;

inline std::uint16_t SwappedCount(std::uint16_t countField) {
  const auto high = static_cast<std::uint16_t>(countField >> 8);
  return (countField & 0xFF) == 0 && high >= 1 && high <= MAX_SWAPPED_COUNT ? high : 0;
}

// Whether a disk header found by the scan at `offset` could be a disk's (the
// rules above), in a file of which the reader sees `fileSize` bytes.
// REQUIRES: header points to DISK_HEADER_SIZE readable bytes.
inline bool IsPlausibleDiskHeader(const std::uint8_t* header, std::int64_t offset, std::int64_t fileSize) {
  return DoubtHeader(header, fileSize - offset).Plausible();
}

}  // namespace d88

#endif  // D88EXTRACT_IMAGE_D88_FORMAT_H_
