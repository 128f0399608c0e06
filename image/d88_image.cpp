#include "image/d88_image.h"

#include <cstddef>
#include <cstring>

#include "system/env.h"

namespace d88 {

namespace {

// A record whose data is this long or longer puts the next header far
// away: it is read without the cache's read-ahead, which would bring data
// nobody asked for. Every record of a sound image (at most 1 KiB of data)
// stays below it.
constexpr std::int32_t FAR_RECORD_LENGTH = 4096;

constexpr std::int32_t UNKNOWN = -1;  // the next record has not been looked for
constexpr std::int32_t NONE = -2;     // there is no next record to read

constexpr std::size_t MIN_TABLE_SIZE = 1 << 12;

std::size_t HomeOf(std::int64_t position, std::size_t size) {
  return static_cast<std::size_t>(static_cast<std::uint64_t>(position) * 0x9E3779B97F4A7C15u >> 32) & (size - 1);
}

// A track offset past the model is as good as absent.
std::int32_t TrackOffsetFromField(std::uint32_t field) {
  return field > static_cast<std::uint32_t>(MAX_POSITION) ? 0 : static_cast<std::int32_t>(field);
}

}  // namespace

// Steps through the records of one track in stored order, from what was
// learned where it can and from the image where it must, up to the record
// the walk ends at (EndsWalk), a header the image cuts short, or a failed
// read.
//
// A record's short length field is repaired where the image shows it
// (LengthIsRepaired, learned with the record), and for the record the walk
// ends at by its count, which has no next header to show it, when the walk
// repaired one before it and left no short field unrepaired. What a walk
// sees from a record on thus depends on the record, its step and that
// state (Place). With `swappedCount`, records carrying that count field
// read it as its high byte.
class D88Image::Walk {
 public:
  Walk(D88Image& image, std::int64_t start, std::uint16_t swappedCount = 0)
      : image_(image), swappedCount_(swappedCount) {
    done_ = start < 0 || !Load(start, true);
  }

  bool Done() const { return done_; }
  const SectorRecordInfo& Record() const { return record_; }
  std::int32_t Index() const { return index_; }
  // The record's place among the learned ones; -1 when it was not learned.
  std::int32_t Learned() const { return learnedIndex_; }
  // The record's step and what the walk had repaired before it: every walk
  // that takes the record at the same place sees the same from then on.
  // (A step is below 2^16, the state 2 bits, a swapped count 1-64.)
  std::int32_t Place() const {
    return index_ | static_cast<std::int32_t>(stateBefore_) << 16 | static_cast<std::int32_t>(SwappedCount(swappedCount_)) << 18;
  }

  void Next() {
    if (done_) return;
    if (EndsWalk(record_.count, index_)) {
      done_ = true;
      return;
    }
    const std::int32_t from = learnedIndex_;
    const std::int32_t next = from >= 0 ? image_.learned_[static_cast<std::size_t>(from)].next : UNKNOWN;
    ++index_;
    if (next == NONE) {
      done_ = true;
    } else if (next >= 0) {
      Take(next);
    } else {
      const bool loaded = Load(record_.dataPosition + record_.dataLength, record_.dataLength < FAR_RECORD_LENGTH);
      // The end of the image is learned too; a failure or a full store is not.
      if (from >= 0 && (loaded ? learnedIndex_ >= 0 : image_.bytes_.Error() == 0)) {
        image_.learned_[static_cast<std::size_t>(from)].next = loaded ? learnedIndex_ : NONE;
      }
      done_ = !loaded;
    }
  }

 private:
  // What the walk has done with short length fields so far.
  enum LengthState : std::uint8_t { NONE_SHORT, ALL_REPAIRED, SHORT_LEFT };

  void Take(std::int32_t index) {
    const LearnedRecord& known = image_.learned_[static_cast<std::size_t>(index)];
    learnedIndex_ = index;
    record_.c = known.id[0];
    record_.h = known.id[1];
    record_.r = known.id[2];
    record_.n = known.id[3];
    record_.count = known.count;
    record_.lengthField = known.dataLength;
    record_.dataPosition = static_cast<std::int64_t>(known.position) + SECTOR_HEADER_SIZE;
    record_.density = known.density;
    record_.deleted = known.deleted;
    record_.status = known.status;
    Settle(known.repaired);
  }

  bool Load(std::int64_t position, bool near) {
    const std::int32_t known = image_.FindLearned(position);
    if (known >= 0) {
      Take(known);
      return true;
    }
    std::uint8_t header[SECTOR_HEADER_SIZE];
    if (!image_.bytes_.ReadFully(position, header, SECTOR_HEADER_SIZE, near)) return false;
    const bool repaired = image_.LengthIsRepaired(position, header);
    learnedIndex_ = image_.Learn(position, header, repaired);
    record_.c = header[0];
    record_.h = header[1];
    record_.r = header[2];
    record_.n = header[3];
    record_.count = ReadLe16(header + SECTOR_COUNT_FIELD);
    record_.lengthField = ReadLe16(header + DATA_LENGTH_FIELD);
    record_.dataPosition = position + SECTOR_HEADER_SIZE;
    record_.density = header[DENSITY_FIELD];
    record_.deleted = header[DELETED_MARK_FIELD];
    record_.status = header[STATUS_FIELD];
    Settle(repaired);
    return true;
  }

  // The count and length the walk reads the record at, and what it has
  // repaired once past it.
  void Settle(bool repaired) {
    if (swappedCount_ != 0 && record_.count == swappedCount_) record_.count = SwappedCount(swappedCount_);
    record_.dataLength = record_.lengthField;
    stateBefore_ = state_;
    const bool isShort = HasShortLength(record_.n, record_.lengthField);
    if (!isShort) return;
    const std::int32_t nominal = 128 << record_.n;
    // The last record by its count, read either way (a big-endian count
    // ends no search walk), follows the others, where its bytes are there.
    const bool last = EndsWalk(record_.count, index_) || SwappedCount(record_.count) == index_ + 1;
    if (!repaired && state_ == ALL_REPAIRED && last) {
      const std::int64_t size = image_.bytes_.Size();
      repaired = size >= 0 && record_.dataPosition + nominal <= size;
    }
    if (repaired) {
      record_.dataLength = static_cast<std::uint16_t>(nominal);
      if (state_ == NONE_SHORT) state_ = ALL_REPAIRED;
    } else {
      state_ = SHORT_LEFT;
    }
  }

  D88Image& image_;
  const std::uint16_t swappedCount_;
  SectorRecordInfo record_{};
  std::int32_t learnedIndex_ = -1;
  std::int32_t index_ = 0;
  LengthState state_ = NONE_SHORT;
  LengthState stateBefore_ = NONE_SHORT;
  bool done_ = false;
};

D88Image::D88Image()
    : currentDisk_(-1),
      diskCount_(0),
      firstSector_(1),
      lastSector_(16),
      diskOffset_(),
      diskSize_(0),
      diskBase_(0),
      trackOffset_(),
      mediaType_(-1),
      diskName_(),
      nextDiskOffset_(0) {}

D88Image::~D88Image() { Close(); }

bool D88Image::Open(const char* path) {
  Close();
  if (path == nullptr) return true;
  OpenedImage opened = Env::Default()->OpenImage(path);
  return Open(std::move(opened.source));
}

bool D88Image::Open(std::unique_ptr<Source> source) {
  Close();
  if (source == nullptr) return false;
  bytes_.Reset(std::move(source));
  ScanDisks();
  return true;
}

int D88Image::GetError() const { return bytes_.Error(); }

void D88Image::Close() {
  bytes_.Reset(nullptr);
  diskCount_ = 0;
  std::memset(diskOffset_, 0, sizeof(diskOffset_));
  std::memset(trackOffset_, 0, sizeof(trackOffset_));
  ResetCurrentDisk();
  nextDiskOffset_ = 0;
  Forget();
}

void D88Image::Forget() {
  std::vector<LearnedRecord>().swap(learned_);
  std::vector<std::int32_t>().swap(learnedAt_);
  summaries_.clear();
  std::vector<std::uint8_t>().swap(summaryMarks_);
  trackRecordsStart_ = -1;
  std::vector<SectorRecordInfo>().swap(trackRecords_);
}

void D88Image::ResetCurrentDisk() {
  diskBase_ = -1;
  currentDisk_ = -1;
  mediaType_ = -1;
  diskSize_ = 0;
  std::memset(diskName_, 0, sizeof(diskName_));
}

void D88Image::ScanDisks() {
  std::uint8_t header[DISK_HEADER_SIZE];
  std::int64_t position = 0;
  while (diskCount_ < MAX_DISKS) {
    if (!bytes_.ReadFully(position, header, DISK_HEADER_SIZE)) break;
    diskOffset_[diskCount_] = static_cast<std::int32_t>(position);
    diskCount_ += 1;
    position += ReadLe32(header + DISK_SIZE_FIELD);
    if (position > MAX_POSITION) break;
  }
  nextDiskOffset_ = position;
}

std::int32_t D88Image::GetDiskCount() const { return diskCount_; }

std::int32_t D88Image::ReadBytes(std::int64_t at, void* out, std::int32_t size) {
  if (at < 0 || size <= 0) return 0;
  return bytes_.Read(at, out, size);
}

std::int32_t D88Image::GetDiskOffset(std::int32_t index) const {
  return index >= 0 && index < diskCount_ ? diskOffset_[index] : 0;
}

std::int64_t D88Image::GetImageSize() const { return bytes_.Size(); }

std::int64_t D88Image::GetFileSize() const { return bytes_.SourceSize(); }

bool D88Image::HasDataAfterLastDisk(std::int64_t* from, std::int64_t* to) const {
  if (diskCount_ < MAX_DISKS) return false;
  const std::int64_t size = bytes_.SourceSize();
  if (nextDiskOffset_ <= diskOffset_[diskCount_ - 1] || nextDiskOffset_ >= size) return false;
  *from = nextDiskOffset_;
  *to = size;
  return true;
}

bool D88Image::ReadDiskHeader(std::int32_t index, std::uint8_t* header) {
  if (!bytes_.HasSource() || index < 0 || index >= diskCount_) return false;
  return bytes_.ReadFully(diskOffset_[index], header, DISK_HEADER_SIZE);
}

bool D88Image::SelectDisk(std::int32_t index) {
  if (!bytes_.HasSource()) return false;
  ResetCurrentDisk();
  if (index < 0 || index >= diskCount_) return false;

  // The scan read this header once; a file that has shrunk since then must
  // not leave a half-loaded track table behind.
  std::uint8_t header[DISK_HEADER_SIZE];
  if (!bytes_.ReadFully(diskOffset_[index], header, DISK_HEADER_SIZE)) return false;
  // Entries past a table of 160 are record bytes (TrackTableEntries).
  const std::int32_t entries = TrackTableEntries(header);
  for (std::int32_t k = 0; k < TRACK_COUNT; ++k) {
    trackOffset_[k] = k < entries ? TrackOffsetFromField(ReadLe32(header + TRACK_TABLE_FIELD + 4 * k)) : 0;
  }
  diskBase_ = diskOffset_[index];
  mediaType_ = header[MEDIA_TYPE_FIELD];
  diskSize_ = DiskSizeFromField(ReadLe32(header + DISK_SIZE_FIELD));
  trackRecordsStart_ = -1;
  for (std::int32_t i = 0; i < DISK_NAME_SIZE && header[i] != 0; ++i) {
    diskName_[i] = static_cast<char>(header[i]);
  }
  currentDisk_ = index;
  return true;
}

std::int32_t D88Image::GetCurrentDisk() const { return currentDisk_; }

const char* D88Image::GetDiskName() const { return diskName_; }

std::int32_t D88Image::GetMediaType() const { return mediaType_; }

void D88Image::SetSectorRange(std::int32_t first, std::int32_t last) {
  firstSector_ = first;
  lastSector_ = last;
}

// The file offset of the track's first record; -1 when the track is not
// walked.
std::int64_t D88Image::TrackStart(std::int32_t track) const {
  if (!bytes_.HasSource() || bytes_.Error() != 0 || track < 0 || track >= TRACK_COUNT) return -1;
  const auto offset = static_cast<std::uint32_t>(trackOffset_[track]);
  if (!IsWalked(PlaceOfTrack(offset, static_cast<std::uint32_t>(diskSize_)))) return -1;
  return static_cast<std::int64_t>(diskBase_) + offset;
}

std::int32_t D88Image::FindLearned(std::int64_t position) const {
  if (learnedAt_.empty()) return -1;
  const std::size_t mask = learnedAt_.size() - 1;
  for (std::size_t i = HomeOf(position, learnedAt_.size());; i = (i + 1) & mask) {
    const std::int32_t index = learnedAt_[i];
    if (index < 0) return -1;
    if (learned_[static_cast<std::size_t>(index)].position == position) return index;
  }
}

// Keeps the header read at `position`; its index, or -1 once the store is
// full.
std::int32_t D88Image::Learn(std::int64_t position, const std::uint8_t* header, bool repaired) {
  if (static_cast<std::int32_t>(learned_.size()) >= MAX_LEARNED_RECORDS) return -1;
  if (2 * (learned_.size() + 1) > learnedAt_.size()) {
    // Grown before it is half full, so that every probe ends soon.
    const std::size_t size = learnedAt_.empty() ? MIN_TABLE_SIZE : 2 * learnedAt_.size();
    learned_.reserve(size / 2);
    learnedAt_.assign(size, -1);
    for (std::size_t index = 0; index < learned_.size(); ++index) {
      std::size_t i = HomeOf(learned_[index].position, size);
      while (learnedAt_[i] >= 0) i = (i + 1) & (size - 1);
      learnedAt_[i] = static_cast<std::int32_t>(index);
    }
  }
  LearnedRecord record;
  record.position = static_cast<std::int32_t>(position);
  std::memcpy(record.id, header, 4);
  record.count = ReadLe16(header + SECTOR_COUNT_FIELD);
  record.dataLength = ReadLe16(header + DATA_LENGTH_FIELD);
  record.next = UNKNOWN;
  record.density = header[DENSITY_FIELD];
  record.deleted = header[DELETED_MARK_FIELD];
  record.status = header[STATUS_FIELD];
  record.repaired = repaired;
  const auto index = static_cast<std::int32_t>(learned_.size());
  learned_.push_back(record);
  std::size_t i = HomeOf(position, learnedAt_.size());
  while (learnedAt_[i] >= 0) i = (i + 1) & (learnedAt_.size() - 1);
  learnedAt_[i] = index;
  return index;
}

// Whether the record whose header is at `position` holds 128 << N data
// bytes though its length field says less: the header the field leads to
// is not of its track (another C, H or N, or none: the file ends), and the
// header at 128 << N is. Reads at most two headers, and only for a short
// field, which no sound image holds.
bool D88Image::LengthIsRepaired(std::int64_t position, const std::uint8_t* header) {
  const std::uint8_t n = header[3];
  const std::uint16_t field = ReadLe16(header + DATA_LENGTH_FIELD);
  if (!HasShortLength(n, field)) return false;
  const std::int64_t data = position + SECTOR_HEADER_SIZE;
  auto ofThisTrack = [&](std::int64_t at) {
    std::uint8_t next[SECTOR_HEADER_SIZE];
    if (!bytes_.ReadFully(at, next, SECTOR_HEADER_SIZE, true)) return false;
    return next[0] == header[0] && next[1] == header[1] && next[3] == header[3];
  };
  return !ofThisTrack(data + field) && ofThisTrack(data + (128 << n));
}

// The count field the track at `start` carries big-endian (see
// SummarizeTrack); 0 when it carries none.
std::uint16_t D88Image::BigEndianCountField(std::int64_t start) {
  Walk walk(*this, start);
  if (walk.Done()) return 0;
  const std::uint16_t field = walk.Record().count;
  const std::uint16_t records = SwappedCount(field);
  if (records == 0) return 0;
  for (std::int32_t i = 1; i < records; ++i) {
    walk.Next();
    if (walk.Done() || walk.Record().count != field) return 0;
  }
  walk.Next();
  if (walk.Done() || walk.Record().count != field) return bytes_.Error() == 0 ? field : 0;
  // The next record carries it too: the track still ends here when that
  // record starts another track, or lies past the disk.
  const std::int64_t next = walk.Record().dataPosition - SECTOR_HEADER_SIZE;
  if (next >= static_cast<std::int64_t>(diskBase_) + diskSize_) return field;
  for (std::int32_t k = 0; k < TRACK_COUNT; ++k) {
    if (TrackStart(k) == next) return field;
  }
  return 0;
}

// Where the track table lays tracks first..last back to back (the standard
// layout: each track's records end where the next track, or the disk,
// begins), their bytes are one span, and the cache brings it with one read
// of just those bytes, not the walk's read-ahead past them. Any other
// layout, or a span longer than one read of the cache, is left to the
// walk's own reads. What is read stays the same either way; only how.
void D88Image::PrefetchTracks(std::int32_t first, std::int32_t last) {
  if (last < first || last >= TRACK_COUNT) return;
  const std::int64_t start = TrackStart(first);
  if (start < 0) return;
  std::int64_t end = trackOffset_[first];
  for (std::int32_t k = first; k <= last; ++k) {
    if (trackOffset_[k] != end) return;
    const std::int32_t next = k + 1 < TRACK_COUNT && trackOffset_[k + 1] != 0 ? trackOffset_[k + 1] : diskSize_;
    if (next <= end || next > diskSize_) return;
    end = next;
  }
  const std::int64_t size = end - trackOffset_[first];
  if (size > ByteCache::MAX_PREFETCH) return;
  bytes_.Prefetch(start, static_cast<std::int32_t>(size));
}

void D88Image::PrefetchRun(std::int32_t track, std::int32_t r, std::int32_t n, std::int32_t length) {
  if (length <= 0 || n < 0 || n > MAX_SIZE_CODE) return;
  // In 64 bits: any sector range may be set, INT32_MIN to INT32_MAX.
  const std::int64_t sectorSize = std::int64_t{128} << n;
  const std::int64_t perTrack = std::int64_t{lastSector_} - firstSector_ + 1;
  if (track < 0 || track >= TRACK_COUNT || r < firstSector_ || r > lastSector_ || perTrack <= 0) return;
  const std::int64_t sectors = (length - 1) / sectorSize + 1;
  const std::int64_t beyond = sectors - (std::int64_t{lastSector_} - r + 1);
  const std::int64_t tracks = beyond > 0 ? (beyond - 1) / perTrack + 1 : 0;
  PrefetchTracks(track, tracks < TRACK_COUNT - track ? track + static_cast<std::int32_t>(tracks) : TRACK_COUNT - 1);
}

// Walks the track once for the searches that follow on it, up to the
// record where every search ends.
bool D88Image::IndexTrack(std::int32_t track) {
  const std::int64_t start = TrackStart(track);
  if (start < 0) return false;
  if (start == trackRecordsStart_) return true;
  PrefetchTracks(track, track);
  trackRecordsStart_ = -1;
  trackRecords_.clear();
  for (Walk walk(*this, start); !walk.Done(); walk.Next()) {
    trackRecords_.push_back(walk.Record());
    if (EndsSearch(walk.Record().count)) break;
  }
  if (bytes_.Error() != 0) return false;
  trackRecordsStart_ = start;
  return true;
}

bool D88Image::FindSector(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
                          SectorRecordInfo* found, Copies* copies) {
  Copies seen;
  if (!IndexTrack(track)) return false;
  // No record holds an ID byte outside 0..255.
  if ((c | h | r | n) & ~0xFF) return false;
  const std::uint8_t wanted[4] = {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(h),
                                  static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(n)};
  for (const SectorRecordInfo& record : trackRecords_) {
    if (EndsSearch(record.count)) break;
    // The four ID bytes lie side by side: one comparison of them all.
    static_assert(offsetof(SectorRecordInfo, n) == offsetof(SectorRecordInfo, c) + 3, "C, H, R, N adjacent");
    if (std::memcmp(&record.c, wanted, 4) != 0) continue;
    ++seen.count;
    if (seen.count == 1) seen.first = record;
    if (seen.taken == 0 && !record.Flagged()) {
      seen.taken = seen.count;
      *found = record;
    }
  }
  if (seen.count == 0) return false;
  if (seen.taken == 0) {
    seen.taken = 1;
    *found = seen.first;
  }
  if (copies != nullptr) *copies = seen;
  return true;
}

void D88Image::AdvanceSector(std::int32_t* track, std::int32_t* c, std::int32_t* h, std::int32_t* r) const {
  if (*r != lastSector_) {
    *r += 1;
    return;
  }
  *track += 1;
  if (*h == 0) {
    *h = 1;
  } else {
    *h = 0;
    *c += 1;
  }
  *r = firstSector_;
}

std::int32_t D88Image::ReadSector(std::int32_t track, std::int32_t c,
                                  std::int32_t h, std::int32_t r,
                                  std::int32_t n, void* buffer,
                                  std::int32_t capacity) {
  SectorRecordInfo record;
  if (capacity <= 0 || !FindSector(track, c, h, r, n, &record)) return 0;
  return ReadRecordData(record, buffer, capacity);
}

std::int32_t D88Image::ReadRecordData(const SectorRecordInfo& record, void* buffer, std::int32_t capacity) {
  if (capacity <= 0) return 0;
  const std::int32_t wanted = record.dataLength < capacity ? record.dataLength : capacity;
  return bytes_.Read(record.dataPosition, buffer, wanted);
}

bool D88Image::IsPaddingFrom(std::int64_t from) {
  const std::int64_t size = bytes_.Size();
  std::uint8_t block[4096];
  for (std::int64_t at = from; at < size;) {
    const std::int64_t left = size - at;
    const auto piece = static_cast<std::int32_t>(left < static_cast<std::int64_t>(sizeof(block)) ? left : sizeof(block));
    if (!bytes_.ReadFully(at, block, piece)) return false;
    for (std::int32_t i = 0; i < piece; ++i) {
      if (block[i] != 0x1A && block[i] != 0x00) return false;
    }
    at += piece;
  }
  return bytes_.Error() == 0;
}

std::int32_t D88Image::ReadSectors(std::int32_t track, std::int32_t c,
                                   std::int32_t h, std::int32_t r,
                                   std::int32_t n, void* buffer,
                                   std::int32_t length) {
  if (length <= 0 || n < 0 || n > MAX_SIZE_CODE) return 0;
  const std::int32_t sectorSize = 128 << n;
  PrefetchRun(track, r, n, length);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int32_t done = 0;
  while (done < length) {
    const std::int32_t left = length - done;
    const std::int32_t piece = sectorSize < left ? sectorSize : left;
    if (ReadSector(track, c, h, r, n, out + done, piece) < piece) return done;
    done += piece;
    // A sector was found, so c, h and r are byte values and track is below
    // TRACK_COUNT: no step can overflow.
    AdvanceSector(&track, &c, &h, &r);
  }
  return done;
}

std::int32_t D88Image::ReadTrackIds(std::int32_t track, void* out,
                                    std::int32_t capacity) {
  auto* ids = static_cast<std::uint8_t*>(out);
  std::int32_t written = 0;
  for (Walk walk(*this, TrackStart(track)); !walk.Done() && capacity - written >= 4; walk.Next()) {
    const SectorRecordInfo& record = walk.Record();
    const std::uint8_t id[4] = {record.c, record.h, record.r, record.n};
    std::memcpy(ids + written, id, 4);
    written += 4;
  }
  return bytes_.Error() != 0 ? 0 : written;
}

std::int32_t D88Image::ReadTrackRecords(std::int32_t track, SectorRecordInfo* out,
                                        std::int32_t capacity) {
  std::int32_t listed = 0;
  for (Walk walk(*this, TrackStart(track)); !walk.Done() && listed < capacity; walk.Next()) {
    out[listed++] = walk.Record();
  }
  return bytes_.Error() != 0 ? 0 : listed;
}

namespace {

void AddCount(TrackSummary* summary, std::uint16_t count) {
  const std::int32_t kept = summary->countValues < TrackSummary::KEPT_COUNTS ? summary->countValues
                                                                           : TrackSummary::KEPT_COUNTS;
  for (std::int32_t i = 0; i < kept; ++i) {
    if (summary->counts[i] == count) return;
  }
  if (summary->countValues < TrackSummary::KEPT_COUNTS) {
    summary->counts[summary->countValues++] = count;
  } else {
    summary->countValues = TrackSummary::KEPT_COUNTS + 1;
  }
}

// Adds a record at the end of what the summary has seen.
void Append(TrackSummary* summary, const SectorRecordInfo& record) {
  if (summary->records < TrackSummary::KEPT_RECORDS) summary->first.push_back(record);
  summary->last = record;
  summary->records += 1;
  AddCount(summary, record.count);
  if (record.Repaired()) {
    if (summary->repaired == 0) summary->firstRepaired = record;
    summary->repaired += 1;
  } else if (!HasNominalLength(record.n, record.dataLength)) {
    if (summary->oddLengths == 0) summary->firstOdd = record;
    summary->oddLengths += 1;
  }
  if (record.Flagged()) summary->marked += 1;
  if (record.density == FM_DENSITY) summary->inFm += 1;
}

// What a walk saw: what `summary` holds, then `rest`.
void Extend(TrackSummary* summary, const TrackSummary& rest) {
  for (const SectorRecordInfo& next : rest.first) {
    if (static_cast<std::int32_t>(summary->first.size()) >= TrackSummary::KEPT_RECORDS) break;
    summary->first.push_back(next);
  }
  summary->records += rest.records;
  if (rest.records > 0) summary->last = rest.last;
  const std::int32_t kept = rest.countValues < TrackSummary::KEPT_COUNTS ? rest.countValues : TrackSummary::KEPT_COUNTS;
  for (std::int32_t i = 0; i < kept; ++i) AddCount(summary, rest.counts[i]);
  if (rest.countValues > TrackSummary::KEPT_COUNTS) summary->countValues = TrackSummary::KEPT_COUNTS + 1;
  if (summary->oddLengths == 0 && rest.oddLengths > 0) summary->firstOdd = rest.firstOdd;
  summary->oddLengths += rest.oddLengths;
  summary->marked += rest.marked;
  summary->inFm += rest.inFm;
  if (summary->repaired == 0 && rest.repaired > 0) summary->firstRepaired = rest.firstRepaired;
  summary->repaired += rest.repaired;
}

// The place of a walk's record: the record, and the step the walk took it at.
std::int64_t PlaceKey(std::int32_t learned, std::int32_t step) {
  return static_cast<std::int64_t>(learned) << 32 | static_cast<std::uint32_t>(step);
}

}  // namespace

bool D88Image::SummarizeTrack(std::int32_t track, TrackSummary* summary) {
  *summary = TrackSummary();
  const std::int64_t start = TrackStart(track);
  if (start < 0) return false;
  const std::uint16_t swapped = BigEndianCountField(start);
  if (bytes_.Error() != 0) return false;
  Walk walk(*this, start, swapped);
  if (walk.Done()) return bytes_.Error() == 0;
  // A walk that takes a record at some step goes on as every walk that
  // took it at that step went. So what the rest of a walk saw is kept by
  // one such place: the first record an earlier walk here took (where this
  // one joins a chain already summed up), or else its second record; and
  // at each record something is kept by, a walk looks for its own step.
  TrackSummary front;
  TrackSummary rest;
  std::int64_t keep = -1;
  auto marks = [&](std::int32_t at) -> std::uint8_t {
    return at >= 0 && static_cast<std::size_t>(at) < summaryMarks_.size() ? summaryMarks_[static_cast<std::size_t>(at)] : 0;
  };
  auto take = [&](TrackSummary* into) {
    Append(into, walk.Record());
    const std::int32_t at = walk.Learned();
    if (at < 0) return;
    if (static_cast<std::size_t>(at) >= summaryMarks_.size()) summaryMarks_.resize(learned_.size());
    summaryMarks_[static_cast<std::size_t>(at)] |= TAKEN;
  };
  take(&front);
  bool joined = false;
  for (walk.Next(); !walk.Done(); walk.Next()) {
    const std::int32_t at = walk.Learned();
    const std::uint8_t marked = marks(at);
    if (marked & KEPT) {
      const auto known = summaries_.find(PlaceKey(at, walk.Place()));
      if (known != summaries_.end()) {
        Extend(&front, rest);
        Extend(&front, known->second);
        *summary = std::move(front);
        summary->swappedCount = swapped;
        return true;
      }
    }
    if ((marked & TAKEN) && !joined) {
      // The rest is kept from here, not from the second record.
      joined = true;
      Extend(&front, rest);
      rest = TrackSummary();
      keep = PlaceKey(at, walk.Place());
    } else if (!joined && at >= 0 && walk.Index() == 1) {
      keep = PlaceKey(at, walk.Place());
    }
    take(keep >= 0 ? &rest : &front);
  }
  if (bytes_.Error() != 0) return false;
  Extend(&front, rest);
  *summary = std::move(front);
  summary->swappedCount = swapped;
  if (keep >= 0 && summaries_.size() < MAX_SUMMARIES) {
    summaries_.emplace(keep, std::move(rest));
    summaryMarks_[static_cast<std::size_t>(keep >> 32)] |= KEPT;
  }
  return true;
}

}  // namespace d88
