// Builds D88 disk images in memory, for tests, the sample image and
// benchmarks. Every field can be set to any value, including ones a sound
// image never holds, so that a fixture shows its fault plainly.
//
// A disk is its header plus the present tracks, laid out in ascending track
// order right after the header; the track table and disk size follow from
// that layout unless overridden. Several built disks concatenated make a
// multi-disk image; cutting the bytes short makes a truncated one.

#ifndef D88EXTRACT_BUILDER_D88_BUILDER_H_
#define D88EXTRACT_BUILDER_D88_BUILDER_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/coding.h"

namespace d88 {

using Bytes = std::vector<std::uint8_t>;

struct SectorRecord {
  std::uint8_t c = 0, h = 0, r = 1, n = 1;
  std::uint16_t count = 16;  // the record's sector count field
  Bytes data;
  // The data length field; by default data.size(). A value larger than the
  // data makes the next record start inside what this one claims.
  std::optional<std::uint16_t> dataLengthField;
  // Header bytes 6, 7 and 8: the density (0x40: FM), the deleted-data mark
  // and the drive's status (0xB0: data CRC error, ...).
  std::uint8_t density = 0;
  std::uint8_t deleted = 0;
  std::uint8_t status = 0;
};

class DiskBuilder {
 public:
  explicit DiskBuilder(std::string name = "");

  DiskBuilder& SetName(std::string name);  // up to 16 bytes are stored
  DiskBuilder& SetMediaType(std::uint8_t type);
  DiskBuilder& SetWriteProtect(std::uint8_t value);
  DiskBuilder& SetDiskSizeField(std::uint32_t size);
  DiskBuilder& SetTrackOffsetField(int track, std::uint32_t offset);  // track 0..163
  DiskBuilder& SetTrack(int track, std::vector<SectorRecord> records);
  DiskBuilder& RemoveTrack(int track);
  // Replace the data of the first record with this R on this track.
  DiskBuilder& SetSectorData(int track, int r, Bytes data);
  // The records of a present track, to edit in place; nullptr when absent.
  std::vector<SectorRecord>* Track(int track);

  Bytes Build() const;

 private:
  std::string name_;
  std::uint8_t mediaType_ = 0;
  std::uint8_t writeProtect_ = 0;
  std::optional<std::uint32_t> diskSizeField_;
  std::map<int, std::uint32_t> trackOffsetFields_;
  std::map<int, std::vector<SectorRecord>> tracks_;
};

constexpr int STANDARD_TRACKS = 80;   // 40 cylinders, 2 heads
constexpr int STANDARD_SECTORS = 16;  // R 1..16 of 256 bytes (N 1)
constexpr int STANDARD_SECTOR_SIZE = 256;

// The byte at `offset` of sector R `r` on track `track` of a disk built
// with `seed`: distinct enough that a byte from the wrong sector shows.
std::uint8_t PatternByte(std::uint32_t seed, int track, int r, int offset);
Bytes PatternSector(std::uint32_t seed, int track, int r);

// A standard track: records C = track / 2, H = track % 2, R 1..16, N 1,
// count 16, each holding PatternSector data.
std::vector<SectorRecord> StandardTrack(std::uint32_t seed, int track);

// A standard disk with the given tracks present (all 80 by default).
DiskBuilder StandardDisk(std::uint32_t seed, const std::vector<int>& tracks = {});

// Standard disks carrying the signature of Disk A ("SOUND ON" at bytes 2-9 of
// track 0, R 2) or of Disk B ("33QQQQ3GG" at bytes 11-19 of track 0, R 8).
DiskBuilder DiskA(std::uint32_t seed, const std::vector<int>& tracks = {});
DiskBuilder DiskB(std::uint32_t seed, const std::vector<int>& tracks = {});
void PutDiskASignature(DiskBuilder& disk);
void PutDiskBSignature(DiskBuilder& disk);

// The tracks the extraction plans read, with track 0 for the probes.
std::vector<int> DiskAPlanTracks();
std::vector<int> DiskBPlanTracks();

Bytes Concat(const std::vector<Bytes>& parts);

// A built disk as older tools wrote it: a track table of 160 entries (its
// entries 160-163, which no built disk uses, taken out), so that the first
// track starts at 0x2A0, and every offset and the size field 16 less.
Bytes WithShortTrackTable(const Bytes& disk);

// The data of every record of the present tracks, in track and record
// order, with no header: a raw image of the disk (of a standard disk, a raw
// 2D image).
Bytes RawSectors(DiskBuilder disk);
bool WriteBytes(const std::string& path, const Bytes& bytes);

// One record as a track lays it out: its header, then its data.
Bytes RecordBytes(const SectorRecord& record);

// A file of `size` bytes holding these pieces at their offsets, and holes
// (read as zeros) everywhere else: images far larger than memory.
struct Piece {
  std::int64_t offset;
  Bytes bytes;
};
bool WriteSparse(const std::string& path, const std::vector<Piece>& pieces, std::int64_t size);

// The costliest walks the reader can be given, as sparse files: `disks`
// Disk A's whose tracks lead into one shared chain of records, every count
// field 0xFFFF, the planned sectors at the chain's end, so that a walk takes
// up to 65,535 records to reach them. Disk 0 and its lead records come
// first, then the chain; every later disk lives in the data of a chain
// record, its leads reaching the record after it. Cut, every disk gives the
// files of DiskA(1).
enum class ChainLayout {
  FAR_RECORDS,   // the planned tracks share one lead; records 32 KiB apart
  NEAR_RECORDS,  // the planned tracks share one lead; records 4,111 bytes apart
  LEADS,         // all 164 tracks have a lead of their own; records 4,111 apart
  ALTERNATING,   // all 164 tracks have a lead; data lengths alternate 32,768 and 0
  DEEP_LEADS,    // all 164 tracks pass two leads of their own; records 8,208 apart
};
bool WriteChainedDiskAImage(const std::string& path, int disks, ChainLayout layout = ChainLayout::FAR_RECORDS);

}  // namespace d88

#endif  // D88EXTRACT_BUILDER_D88_BUILDER_H_
