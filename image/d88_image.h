// Reader for D88 floppy disk image files (the format: image/d88_format.h).
//
// D88Image opens one image, scans it for disks, makes one disk current and
// finds sectors by track index and full sector ID (C, H, R, N). Every result
// is a value: false, or a byte count where 0 means nothing was found. No
// operation prints or throws, and every argument and header value is safe:
// a read never writes more than the capacity or length it is given.
// Single-threaded.
//
// The image is read through a Source (system/source.h) behind a ByteCache:
// only bytes below 2^31 are read, and the first failure is kept (GetError)
// until the next Open; from then on every read returns 0, so that a failure
// never looks like a short read.
//
// Cost follows what the image really holds. Every record header a walk
// reads is learned once, by its file offset, with a link to the record after
// it; a later walk over the same records, from any track of any disk, steps
// through what was learned without reading the image again. What is learned
// is bounded (MAX_LEARNED_RECORDS); past that, walks read through the cache.
// Memory for what is learned comes from the standard allocator: when it
// runs out, std::bad_alloc reaches the caller, whose run ends with an error
// (a walk without it would cost hours on a crafted image). The byte cache
// only stops growing.

#ifndef D88EXTRACT_IMAGE_D88_IMAGE_H_
#define D88EXTRACT_IMAGE_D88_IMAGE_H_

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "image/byte_cache.h"
#include "image/d88_format.h"
#include "system/source.h"

namespace d88 {

// One sector record of a track as a walk finds it.
struct SectorRecordInfo {
  std::uint8_t c, h, r, n;
  std::uint16_t count;        // the record's sector count field
  std::uint16_t dataLength;   // the bytes its data holds: its data length field, or
                              // 128 << N where the walk repaired a short field
  std::int64_t dataPosition;  // file offset of its data
  std::uint8_t density;       // its density byte (FM_DENSITY: FM)
  std::uint8_t deleted;       // its deleted-data mark
  std::uint8_t status;        // the drive's status for it
  std::uint16_t lengthField;  // its data length field as stored

  // Whether the drive marked it: a status, or a deleted-data mark. (FM is
  // no mark against the bytes, but is told.)
  bool Flagged() const { return status != 0 || deleted != 0; }
  // Whether its data is read at 128 << N, past a short length field.
  bool Repaired() const { return dataLength != lengthField; }
};

// What one walk of a track saw, for the listing: how many records it took,
// the first few of them, the last, and the fields that disagree.
struct TrackSummary {
  static constexpr std::int32_t KEPT_RECORDS = 64;
  static constexpr std::int32_t KEPT_COUNTS = 6;

  std::int32_t records = 0;
  std::vector<SectorRecordInfo> first;  // the first KEPT_RECORDS records
  SectorRecordInfo last{};
  // The first KEPT_COUNTS distinct count field values, in walk order; more
  // than that when countValues exceeds KEPT_COUNTS.
  std::uint16_t counts[KEPT_COUNTS] = {};
  std::int32_t countValues = 0;
  // Records whose data length is not 128 << N, and the first of them.
  std::int32_t oddLengths = 0;
  SectorRecordInfo firstOdd{};
  // Records the drive marked (SectorRecordInfo::Flagged), and records
  // stored in FM.
  std::int32_t marked = 0;
  std::int32_t inFm = 0;
  // Records read at 128 << N past a short length field (counted apart from
  // oddLengths), and the first of them.
  std::int32_t repaired = 0;
  SectorRecordInfo firstRepaired{};
  // The count field the track's records carry big-endian, read as its
  // high byte (SwappedCount); 0 when its counts were read as stored.
  std::uint16_t swappedCount = 0;
};

class D88Image {
 public:
  static constexpr std::int32_t MAX_LEARNED_RECORDS = 1 << 18;
  // One for every track of every disk, the most a listing walks.
  static constexpr std::size_t MAX_SUMMARIES = 2 * MAX_DISKS * TRACK_COUNT;

  D88Image();
  ~D88Image();
  D88Image(const D88Image&) = delete;
  D88Image& operator=(const D88Image&) = delete;

  // With a path: release any open image, open the file through the system
  // layer and scan it for disks. True even when no disk is found; false when
  // the file cannot be opened. With nullptr: close, and return true.
  bool Open(const char* path = nullptr);

  // Release any open image and scan `source` for disks. False, with nothing
  // open, when source is nullptr.
  bool Open(std::unique_ptr<Source> source);

  // The errno value of the first read that failed since Open; 0 when none
  // has. A failed operation still returns 0 or false.
  int GetError() const;

  // Disks found by the last scan, 0 to MAX_DISKS.
  std::int32_t GetDiskCount() const;

  // What the scan saw: the file offset of disk `index` (0 when there is no
  // such disk), the bytes the reader can see (the file's length, but no
  // byte at or past 2^31; -1 when it cannot be told) and the file's whole
  // length.
  std::int32_t GetDiskOffset(std::int32_t index) const;
  std::int64_t GetImageSize() const;
  std::int64_t GetFileSize() const;

  // Whether the scan stopped at MAX_DISKS with more of the file after the
  // last disk, and where that data lies: [*from, *to).
  bool HasDataAfterLastDisk(std::int64_t* from, std::int64_t* to) const;

  // Copies up to `size` bytes from file offset `at` as they stand in the
  // file; the bytes delivered (0 past what the reader sees, or after a
  // failed read). Touches no current-disk state.
  std::int32_t ReadBytes(std::int64_t at, void* out, std::int32_t size);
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

  // The record ReadSector would copy from; false when the search finds none.
  // Where the track holds several records with the sector's full ID (before
  // the record that ends every search), the first the drive did not mark
  // (no status, no deleted-data mark) is taken, and only when every copy is
  // marked the first: a copy the drive read as bad never wins over a good
  // one. *copies, when given, says how many there are and which was taken.
  struct Copies {
    std::int32_t count = 0;  // records with the ID
    std::int32_t taken = 0;  // which of them was taken, from 1
    SectorRecordInfo first{};
  };
  bool FindSector(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
                  SectorRecordInfo* found, Copies* copies = nullptr);

  // Tells the reader that a run of `length` bytes of size-code-n sectors
  // from (track, r) on is about to be read, so that the tracks it runs over
  // are read in one piece where they lie back to back. Changes no result.
  void PrefetchRun(std::int32_t track, std::int32_t r, std::int32_t n, std::int32_t length);

  // The data of a record FindSector found, as ReadSector copies it: at most
  // `capacity` bytes. Returns the bytes delivered. (One search, where
  // FindSector then ReadSector would make two.)
  std::int32_t ReadRecordData(const SectorRecordInfo& record, void* buffer, std::int32_t capacity);

  // The address after (track, c, h, r) in a run: the next sector number,
  // and after the last of the sector range the first of the next track (the
  // other head, or the next cylinder). ReadSectors steps so.
  void AdvanceSector(std::int32_t* track, std::int32_t* c, std::int32_t* h, std::int32_t* r) const;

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

  // The whole walk of a track, summed up; false when the track is not
  // walked (absent, out of range, no disk) or a read failed. Where its
  // first records carry a big-endian count (SwappedCount) and exactly as
  // many of them as it stands for do before the track ends (at another
  // track's start, the disk's end, a different count or the end of the
  // walk), that count is read swapped, and the walk ends there. Only this
  // walk, the listing's, reads counts so.
  bool SummarizeTrack(std::int32_t track, TrackSummary* summary);

  // Whether every byte from `from` to the end of what the reader sees is
  // 0x1A or 0x00 (padding); false after a failed read.
  bool IsPaddingFrom(std::int64_t from);

 private:
  // A record header learned once, by the offset of its header.
  struct LearnedRecord {
    std::int32_t position;
    std::uint8_t id[4];
    std::uint16_t count;
    std::uint16_t dataLength;
    std::int32_t next;  // the record after it: an index, UNKNOWN or NONE
    std::uint8_t density;
    std::uint8_t deleted;
    std::uint8_t status;
    bool repaired;  // its data is read at 128 << N (LengthIsRepaired)
  };
  class Walk;

  void Close();
  void ResetCurrentDisk();
  void ScanDisks();
  std::int64_t TrackStart(std::int32_t track) const;
  bool IndexTrack(std::int32_t track);
  void PrefetchTracks(std::int32_t first, std::int32_t last);
  std::int32_t FindLearned(std::int64_t position) const;
  std::int32_t Learn(std::int64_t position, const std::uint8_t* header, bool repaired);
  bool LengthIsRepaired(std::int64_t position, const std::uint8_t* header);
  std::uint16_t BigEndianCountField(std::int64_t start);
  void Forget();

  ByteCache bytes_;
  std::int32_t currentDisk_;
  std::int32_t diskCount_;
  std::int32_t firstSector_;
  std::int32_t lastSector_;
  std::int32_t diskOffset_[MAX_DISKS];
  std::int32_t diskSize_;
  std::int32_t diskBase_;
  std::int32_t trackOffset_[TRACK_COUNT];
  std::int32_t mediaType_;
  char diskName_[17];

  std::int64_t nextDiskOffset_;

  // The records of the track a search last walked, up to the record that
  // ends every search (a count of 0), for the searches that follow on the
  // same track; -1: none.
  std::int64_t trackRecordsStart_ = -1;
  std::vector<SectorRecordInfo> trackRecords_;

  // What walks saw from a record on, by that record's place in `learned_`
  // and the step they took it at: every walk that takes it at that step
  // sees the same from then on.
  std::unordered_map<std::int64_t, TrackSummary> summaries_;
  // By place in `learned_`: whether a summed-up walk has taken the record
  // (TAKEN), and whether `summaries_` holds what followed it at some step
  // (KEPT), so that a walk looks up only where something may be kept.
  static constexpr std::uint8_t TAKEN = 1;
  static constexpr std::uint8_t KEPT = 2;
  std::vector<std::uint8_t> summaryMarks_;

  std::vector<LearnedRecord> learned_;
  std::vector<std::int32_t> learnedAt_;  // open addressing by position; -1: free
};

}  // namespace d88

#endif  // D88EXTRACT_IMAGE_D88_IMAGE_H_
