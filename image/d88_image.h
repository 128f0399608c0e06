// Reader for D88 floppy disk image files.
//
// A D88 file holds up to MAX_DISKS disks back to back. Each disk starts with a
// DISK_HEADER_SIZE-byte header (name, media type, disk size, and a table of
// TRACK_COUNT track offsets counted from the start of the disk); each present
// track is a run of sector records, a SECTOR_HEADER_SIZE-byte header followed
// by the sector's data. All numbers are little-endian.
//
// D88Image opens one image, scans it for disks, makes one disk current and
// finds sectors by track index and full sector ID (C, H, R, N). Every result
// is a value: false, or a byte count where 0 means nothing was found. No
// operation prints or throws, and every argument and header value is safe:
// a read never writes more than the capacity or length it is given.
// Single-threaded: all operations share one stream position.
//
// Reads and seeks that fail are never taken for the end of the file: the
// first failure is kept (GetError) until the next Open, and from then on
// every read returns 0. Only bytes below 2^31 are ever read; a walk that
// reaches that offset ends as if the file ended there.
//
// Cost is bounded by what the image really holds. The records of the track
// being searched are indexed once, when a walk starts there, and every lookup
// on that track reuses the index. Bytes come through a block buffer, so a
// walk over close records costs one read per block; a header that lies far
// from the record before it is fetched alone, and remembered, so that a chain
// of records spread over the file is read from the system once. The block
// and the index are dropped on Open and SelectDisk.

#ifndef D88EXTRACT_IMAGE_D88_IMAGE_H_
#define D88EXTRACT_IMAGE_D88_IMAGE_H_

#include <cstdint>
#include <cstdio>
#include <vector>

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
constexpr std::int32_t DATA_LENGTH_FIELD = 0x0E;

// A record's count field is 16 bits wide, so no consistent track holds more
// records than this; it also ends walks whose count fields never agree.
constexpr std::int32_t MAX_RECORDS_PER_WALK = 65535;

// One sector record of a track as a walk finds it.
struct SectorRecordInfo {
  std::uint8_t c, h, r, n;
  std::uint16_t count;       // the record's sector count field
  std::uint16_t dataLength;  // its data length field
  std::int64_t dataPosition;  // file offset of its data
};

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

class D88Image {
 public:
  D88Image();
  ~D88Image();
  D88Image(const D88Image&) = delete;
  D88Image& operator=(const D88Image&) = delete;

  // With a path: release any open image, open the file and scan it for disks.
  // True even when no disk is found; false when the file cannot be opened or
  // is a directory. With nullptr: close, and return true.
  bool Open(const char* path = nullptr);

  // Release any open image, take ownership of `stream` (open for binary
  // reading and able to seek) and scan it for disks. False, with the stream
  // closed, when it is a directory.
  bool OpenStream(std::FILE* stream);

  // The errno value of the first read or seek that failed since Open; 0 when
  // none has. A failed operation still returns 0 or false.
  int GetError() const;

  // Disks found by the last scan, 0 to MAX_DISKS.
  std::int32_t GetDiskCount() const;

  // What the scan saw: the file offset of disk `index` (0 when there is no
  // such disk), the offset where it would have looked for one more disk, and
  // the bytes the reader can see (the file's length, but no byte at or past
  // 2^31; -1 when it cannot be told).
  std::int32_t GetDiskOffset(std::int32_t index) const;
  std::int64_t GetNextDiskOffset() const;
  std::int64_t GetImageSize() const;

  // Copies the DISK_HEADER_SIZE bytes of disk `index`'s header as they stand
  // in the file. Touches no current-disk state.
  bool ReadDiskHeader(std::int32_t index, std::uint8_t* header);

  // Make disk `index` current and load its header. On false no disk is
  // current and every read returns 0.
  bool SelectDisk(std::int32_t index);

  // The current disk's index, name (at most 16 characters, terminated) and
  // media type byte; -1, "" and -1 when there is none.
  std::int32_t GetCurrentDisk() const;
  const char* GetDiskName() const;
  std::int32_t GetMediaType() const;

  // The sector numbers that start and end every track, for ReadSectors.
  void SetSectorRange(std::int32_t first, std::int32_t last);

  // Copy the data of the sector with ID (c, h, r, n) on track index `track`
  // into buffer, at most `capacity` bytes. Returns the bytes delivered; 0
  // when the sector is not found.
  std::int32_t ReadSector(std::int32_t track, std::int32_t c, std::int32_t h,
                          std::int32_t r, std::int32_t n, void* buffer,
                          std::int32_t capacity);

  // Gather `length` bytes from consecutive sectors of nominal size 128 << n,
  // starting at the given address and moving on to the next sector number,
  // and after the last sector of the range to the first sector of the next
  // track (the other head, or the next cylinder). Returns the bytes gathered:
  // a sum of whole pieces, short of `length` when a sector was missing or
  // shorter than its piece.
  std::int32_t ReadSectors(std::int32_t track, std::int32_t c, std::int32_t h,
                           std::int32_t r, std::int32_t n, void* buffer,
                           std::int32_t length);

  // List the IDs (C, H, R, N: 4 bytes each) of the sector records of a track,
  // as many whole entries as fit in `capacity`. Returns the bytes written.
  std::int32_t ReadTrackIds(std::int32_t track, void* out,
                            std::int32_t capacity);

  // The same walk as ReadTrackIds, with each record's count and data length
  // fields and where its data lies; at most `capacity` records. Returns the
  // records listed, 0 when the track is absent.
  std::int32_t ReadTrackRecords(std::int32_t track, SectorRecordInfo* out,
                                std::int32_t capacity);

 private:
  // A record header fetched on its own, by file offset.
  struct CachedHeader {
    std::int32_t position;  // -1: empty slot
    std::uint8_t id[4];
    std::uint16_t count;
    std::uint16_t dataLength;
  };

  void Close();
  void ResetCurrentDisk();
  void ScanDisks();
  void Fail(int error);
  std::int32_t ReadFromFile(std::int64_t at, void* out, std::int32_t size);
  std::int32_t ReadAt(std::int64_t at, void* out, std::int32_t size);
  bool ReadFullyAt(std::int64_t at, void* out, std::int32_t size);
  bool FetchRecord(std::int64_t at, bool far, SectorRecordInfo* record);
  bool IndexTrack(std::int32_t track);
  bool RefillBlock(std::int64_t at);
  void DropBlock();

  static constexpr std::int32_t BLOCK_SIZE = 32 * 1024;
  static constexpr std::int32_t HEADER_CACHE_SLOTS = 1 << 17;
  static constexpr std::int32_t HEADER_CACHE_PROBES = 16;

  std::FILE* file;
  std::int32_t currentDisk;
  std::int32_t diskCount;
  std::int32_t firstSector;
  std::int32_t lastSector;
  std::int32_t diskOffset[MAX_DISKS];
  std::int32_t diskSize;
  std::int32_t diskBase;
  std::int32_t trackOffset[TRACK_COUNT];
  std::int32_t mediaType;
  char diskName[17];

  int error;  // first failure since Open; 0 when none
  std::int64_t nextDiskOffset;
  std::int64_t imageSize;

  std::int64_t indexStart;  // file offset of the indexed track; -1: none
  std::vector<SectorRecordInfo> index;  // the indexed track's records, in stored order
  std::vector<CachedHeader> headerCache;  // empty until a far header is fetched

  std::int64_t blockStart;  // file offset of block[0]
  std::int32_t blockLength;  // bytes of block that hold file data
  std::uint8_t block[BLOCK_SIZE];
};

#endif  // D88EXTRACT_IMAGE_D88_IMAGE_H_
