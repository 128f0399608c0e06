// The D88 image format: its sizes, its fields, and the rules that tell what
// a track table entry and a record's count field mean. The reader and the
// listing both take these rules from here, so that what the listing says is
// what the reader does.
//
// A D88 file holds up to MAX_DISKS disks back to back. Each disk starts with
// a DISK_HEADER_SIZE-byte header (name, media type, disk size, and a table
// of TRACK_COUNT track offsets counted from the start of the disk); each
// present track is a run of sector records, a SECTOR_HEADER_SIZE-byte header
// followed by the sector's data. All numbers are little-endian.
// Offsets are signed 32-bit: nothing at or past READ_LIMIT (2^31) is read.

#ifndef D88EXTRACT_IMAGE_D88_FORMAT_H_
#define D88EXTRACT_IMAGE_D88_FORMAT_H_

#include <cstdint>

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

// Decode a little-endian unsigned value byte by byte, whatever the host order.
// REQUIRES: p points to at least 2 (ReadLe16) or 4 (ReadLe32) readable bytes.
inline std::uint16_t ReadLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(p[0]) |
                                    (static_cast<std::uint16_t>(p[1]) << 8));
}

inline std::uint32_t ReadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) |
         (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) |
         (static_cast<std::uint32_t>(p[3]) << 24);
}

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

// Older tools wrote a track table of 160 entries and put the first track
// right after it, at 0x2A0: entries 160-163 then hold that track's first
// record header, not offsets. No table of 164 entries can have a track
// there, inside itself. The entries a disk's table holds, 160 or
// TRACK_COUNT.
// REQUIRES: header points to DISK_HEADER_SIZE readable bytes.
constexpr std::int32_t SHORT_TRACK_TABLE_ENTRIES = 160;
constexpr std::uint32_t SHORT_TRACK_TABLE_END = TRACK_TABLE_FIELD + 4 * SHORT_TRACK_TABLE_ENTRIES;

inline std::int32_t TrackTableEntries(const std::uint8_t* header) {
  std::uint32_t lowest = 0;
  for (std::int32_t k = 0; k < SHORT_TRACK_TABLE_ENTRIES; ++k) {
    const std::uint32_t offset = ReadLe32(header + TRACK_TABLE_FIELD + 4 * k);
    if (offset != 0 && (lowest == 0 || offset < lowest)) lowest = offset;
  }
  return lowest == SHORT_TRACK_TABLE_END ? SHORT_TRACK_TABLE_ENTRIES : TRACK_COUNT;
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

// Whether a disk header found by the scan at `offset` could be a disk's: a
// known media type (0x00 2D, 0x10 2DD, 0x20 2HD, 0x30 1D, 0x40 1DD), a size
// field of at least DISK_HEADER_SIZE that an offset can reach, every track
// offset 0 or within that size, and the first track starting inside the
// file (`fileSize`: the bytes the reader sees; a disk cut short is still a
// disk). Padding (0x1A or 0x00 throughout) never is.
// REQUIRES: header points to DISK_HEADER_SIZE readable bytes.
inline bool IsPlausibleDiskHeader(const std::uint8_t* header, std::int64_t offset, std::int64_t fileSize) {
  const std::uint8_t media = header[MEDIA_TYPE_FIELD];
  if (media != 0x00 && media != 0x10 && media != 0x20 && media != 0x30 && media != 0x40) return false;
  const std::uint32_t size = ReadLe32(header + DISK_SIZE_FIELD);
  if (size < static_cast<std::uint32_t>(DISK_HEADER_SIZE) || size > static_cast<std::uint32_t>(MAX_POSITION)) {
    return false;
  }
  const std::int32_t entries = TrackTableEntries(header);
  std::uint32_t lowest = 0;
  for (std::int32_t k = 0; k < entries; ++k) {
    const std::uint32_t track = ReadLe32(header + TRACK_TABLE_FIELD + 4 * k);
    if (track > size) return false;
    if (track != 0 && (lowest == 0 || track < lowest)) lowest = track;
  }
  return lowest == 0 || fileSize < 0 || offset + lowest < fileSize;
}

#endif  // D88EXTRACT_IMAGE_D88_FORMAT_H_
