#include "image/d88_image.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// 128 << n must fit in int32.
constexpr std::int32_t MAX_SIZE_CODE = 23;

constexpr std::int64_t MAX_POSITION = std::numeric_limits<std::int32_t>::max();

// Offsets are signed 32-bit: the file is read as if it ended at 2^31.
constexpr std::int64_t READ_LIMIT = MAX_POSITION + 1;

// A record this long or longer puts the next header far away: it is fetched
// alone rather than with a block of data nobody asked for. Every record of a
// sound image (at most 1 KiB of data) stays below it.
constexpr std::int32_t FAR_RECORD_LENGTH = 4096;

void SetId(SectorRecordInfo* record, const std::uint8_t* id) {
  record->c = id[0];
  record->h = id[1];
  record->r = id[2];
  record->n = id[3];
}

// Offsets and sizes are unsigned in the file but signed in the model: a track
// offset past the model is as good as absent, and a disk size past it still
// bounds every offset the model can hold.
std::int32_t TrackOffsetFromField(std::uint32_t field) {
  return field > static_cast<std::uint32_t>(MAX_POSITION)
             ? 0
             : static_cast<std::int32_t>(field);
}

std::int32_t DiskSizeFromField(std::uint32_t field) {
  return field > static_cast<std::uint32_t>(MAX_POSITION)
             ? static_cast<std::int32_t>(MAX_POSITION)
             : static_cast<std::int32_t>(field);
}

}  // namespace

D88Image::D88Image()
    : file(nullptr),
      currentDisk(-1),
      diskCount(0),
      firstSector(1),
      lastSector(16),
      diskOffset(),
      diskSize(0),
      diskBase(0),
      trackOffset(),
      mediaType(-1),
      diskName(),
      error(0),
      nextDiskOffset(0),
      imageSize(-1),
      indexStart(-1),
      blockStart(0),
      blockLength(0),
      block() {}

D88Image::~D88Image() { Close(); }

bool D88Image::Open(const char* path) {
  Close();
  if (path == nullptr) return true;
  std::FILE* stream = std::fopen(path, "rb");
  return stream != nullptr && OpenStream(stream);
}

bool D88Image::OpenStream(std::FILE* stream) {
  Close();
  if (stream == nullptr) return false;
  file = stream;
  // The block buffer does the buffering: each refill is one read.
  std::setvbuf(file, nullptr, _IONBF, 0);
  // fopen accepts a directory on POSIX systems; only reading it fails. (A
  // stream with no descriptor behind it is no directory.)
  struct stat info;
  const int fd = fileno(file);
  if (fd >= 0 && (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))) {
    Close();
    return false;
  }
  // Only for what a listing says of truncation; a stream that cannot tell
  // its length is read all the same.
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long end = std::ftell(file);
    imageSize = end < 0 ? -1 : (end > READ_LIMIT ? READ_LIMIT : end);
  }
  std::clearerr(file);
  ScanDisks();
  return true;
}

int D88Image::GetError() const { return error; }

void D88Image::Close() {
  if (file != nullptr) std::fclose(file);
  file = nullptr;
  diskCount = 0;
  std::memset(diskOffset, 0, sizeof(diskOffset));
  std::memset(trackOffset, 0, sizeof(trackOffset));
  ResetCurrentDisk();
  DropBlock();
  error = 0;
  nextDiskOffset = 0;
  imageSize = -1;
  std::vector<CachedHeader>().swap(headerCache);
}

void D88Image::ResetCurrentDisk() {
  diskBase = -1;
  currentDisk = -1;
  mediaType = -1;
  diskSize = 0;
  std::memset(diskName, 0, sizeof(diskName));
}

void D88Image::ScanDisks() {
  std::uint8_t header[DISK_HEADER_SIZE];
  std::int64_t position = 0;
  while (diskCount < MAX_DISKS) {
    if (!ReadFullyAt(position, header, DISK_HEADER_SIZE)) break;
    diskOffset[diskCount] = static_cast<std::int32_t>(position);
    diskCount += 1;
    position += ReadLe32(header + DISK_SIZE_FIELD);
    if (position > MAX_POSITION) break;
  }
  nextDiskOffset = position;
}

std::int32_t D88Image::GetDiskCount() const { return diskCount; }

std::int32_t D88Image::GetDiskOffset(std::int32_t index) const {
  return index >= 0 && index < diskCount ? diskOffset[index] : 0;
}

std::int64_t D88Image::GetNextDiskOffset() const { return nextDiskOffset; }

std::int64_t D88Image::GetImageSize() const { return imageSize; }

bool D88Image::ReadDiskHeader(std::int32_t index, std::uint8_t* header) {
  if (file == nullptr || index < 0 || index >= diskCount) return false;
  return ReadFullyAt(diskOffset[index], header, DISK_HEADER_SIZE);
}

bool D88Image::SelectDisk(std::int32_t index) {
  if (file == nullptr) return false;
  ResetCurrentDisk();
  if (index < 0 || index >= diskCount) return false;
  DropBlock();

  // The scan read this header once; a file that has shrunk since then must
  // not leave a half-loaded track table behind.
  std::uint8_t header[DISK_HEADER_SIZE];
  if (!ReadFullyAt(diskOffset[index], header, DISK_HEADER_SIZE)) return false;
  for (std::int32_t k = 0; k < TRACK_COUNT; ++k) {
    trackOffset[k] = TrackOffsetFromField(ReadLe32(header + TRACK_TABLE_FIELD + 4 * k));
  }
  diskBase = diskOffset[index];
  mediaType = header[MEDIA_TYPE_FIELD];
  diskSize = DiskSizeFromField(ReadLe32(header + DISK_SIZE_FIELD));
  for (std::int32_t i = 0; i < DISK_NAME_SIZE && header[i] != 0; ++i) {
    diskName[i] = static_cast<char>(header[i]);
  }
  currentDisk = index;
  return true;
}

std::int32_t D88Image::GetCurrentDisk() const { return currentDisk; }

const char* D88Image::GetDiskName() const { return diskName; }

std::int32_t D88Image::GetMediaType() const { return mediaType; }

void D88Image::SetSectorRange(std::int32_t first, std::int32_t last) {
  firstSector = first;
  lastSector = last;
}

void D88Image::Fail(int reason) {
  if (error == 0) error = reason != 0 ? reason : EIO;
}

void D88Image::DropBlock() {
  blockStart = 0;
  blockLength = 0;
  indexStart = -1;
  index.clear();
}

// Reads up to `size` bytes at `at` straight from the file, never a byte at
// or past READ_LIMIT. Fewer bytes mean the end of the file; a failure is
// kept in `error` and reads nothing.
std::int32_t D88Image::ReadFromFile(std::int64_t at, void* out, std::int32_t size) {
  if (error != 0 || at < 0 || at >= READ_LIMIT) return 0;
  if (size > READ_LIMIT - at) size = static_cast<std::int32_t>(READ_LIMIT - at);
  errno = 0;
  if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0) {
    Fail(errno);
    return 0;
  }
  const std::size_t got = std::fread(out, 1, static_cast<std::size_t>(size), file);
  if (got < static_cast<std::size_t>(size) && std::ferror(file)) {
    Fail(errno);
    return 0;
  }
  return static_cast<std::int32_t>(got);
}

// Loads a whole block starting at `at`; false when the file has no byte
// there. Starting where the read is, rather than at a block boundary, keeps a
// track that straddles a boundary from costing a refill per sector.
bool D88Image::RefillBlock(std::int64_t at) {
  blockStart = at;
  blockLength = ReadFromFile(at, block, BLOCK_SIZE);
  return blockLength > 0;
}

std::int32_t D88Image::ReadAt(std::int64_t at, void* out, std::int32_t size) {
  auto* bytes = static_cast<std::uint8_t*>(out);
  std::int32_t done = 0;
  while (done < size) {
    if ((at < blockStart || at >= blockStart + blockLength) && !RefillBlock(at)) break;
    const auto offset = static_cast<std::int32_t>(at - blockStart);
    const std::int32_t available = blockLength - offset;
    const std::int32_t piece = size - done < available ? size - done : available;
    std::memcpy(bytes + done, block + offset, static_cast<std::size_t>(piece));
    done += piece;
    at += piece;
  }
  return error != 0 ? 0 : done;
}

bool D88Image::ReadFullyAt(std::int64_t at, void* out, std::int32_t size) {
  return ReadAt(at, out, size) == size;
}

// A far header is read on its own and remembered by its offset, so that walks
// from other tracks or disks along the same chain do not fetch it again.
bool D88Image::FetchRecord(std::int64_t at, bool far, SectorRecordInfo* record) {
  std::uint8_t header[SECTOR_HEADER_SIZE];
  const bool inBlock = at >= blockStart && at + SECTOR_HEADER_SIZE <= blockStart + blockLength;
  CachedHeader* slot = nullptr;
  if (!inBlock && far && at <= MAX_POSITION) {
    if (headerCache.empty()) headerCache.assign(HEADER_CACHE_SLOTS, CachedHeader{-1, {}, 0, 0});
    const auto home = static_cast<std::size_t>((static_cast<std::uint64_t>(at) * 0x9E3779B97F4A7C15u) >> 47);
    for (std::int32_t probe = 0; probe < HEADER_CACHE_PROBES; ++probe) {
      CachedHeader& candidate = headerCache[(home + static_cast<std::size_t>(probe)) % HEADER_CACHE_SLOTS];
      if (candidate.position == at) {
        SetId(record, candidate.id);
        record->count = candidate.count;
        record->dataLength = candidate.dataLength;
        record->dataPosition = at + SECTOR_HEADER_SIZE;
        return true;
      }
      if (candidate.position < 0) {
        slot = &candidate;
        break;
      }
    }
    // A full neighbourhood gives up its first entry.
    if (slot == nullptr) slot = &headerCache[home % HEADER_CACHE_SLOTS];
    if (ReadFromFile(at, header, SECTOR_HEADER_SIZE) != SECTOR_HEADER_SIZE) return false;
  } else if (!ReadFullyAt(at, header, SECTOR_HEADER_SIZE)) {
    return false;
  }
  SetId(record, header);
  record->count = ReadLe16(header + SECTOR_COUNT_FIELD);
  record->dataLength = ReadLe16(header + DATA_LENGTH_FIELD);
  record->dataPosition = at + SECTOR_HEADER_SIZE;
  if (slot != nullptr) {
    slot->position = static_cast<std::int32_t>(at);
    const std::uint8_t id[4] = {record->c, record->h, record->r, record->n};
    std::memcpy(slot->id, id, 4);
    slot->count = record->count;
    slot->dataLength = record->dataLength;
  }
  return true;
}

// Walks the track's records once, in stored order, up to the record whose
// count field says it is the last, a header cut short by the end of the file,
// or MAX_RECORDS_PER_WALK records. False when there is no stream, the index is
// out of range, the track is absent from the disk, or a read failed.
bool D88Image::IndexTrack(std::int32_t track) {
  if (file == nullptr || error != 0) return false;
  if (track < 0 || track >= TRACK_COUNT) return false;
  const std::int32_t offset = trackOffset[track];
  if (offset == 0 || offset > diskSize) return false;
  const std::int64_t start = static_cast<std::int64_t>(diskBase) + offset;
  if (start == indexStart) return true;

  indexStart = -1;
  index.clear();
  std::int64_t at = start;
  bool far = false;
  for (std::int32_t i = 0; i < MAX_RECORDS_PER_WALK; ++i) {
    SectorRecordInfo record;
    if (!FetchRecord(at, far, &record)) break;
    index.push_back(record);
    if (record.count == i + 1) break;
    far = record.dataLength >= FAR_RECORD_LENGTH;
    at = record.dataPosition + record.dataLength;
  }
  if (error != 0) {
    index.clear();
    return false;
  }
  indexStart = start;
  return true;
}

std::int32_t D88Image::ReadSector(std::int32_t track, std::int32_t c,
                                  std::int32_t h, std::int32_t r,
                                  std::int32_t n, void* buffer,
                                  std::int32_t capacity) {
  if (capacity <= 0 || !IndexTrack(track)) return 0;
  for (const SectorRecordInfo& record : index) {
    // A record whose count is 0 ends the search before its ID is compared.
    if (record.count == 0) return 0;
    if (record.c == c && record.h == h && record.r == r && record.n == n) {
      const std::int32_t wanted = record.dataLength < capacity ? record.dataLength : capacity;
      return ReadAt(record.dataPosition, buffer, wanted);
    }
  }
  return 0;
}

std::int32_t D88Image::ReadSectors(std::int32_t track, std::int32_t c,
                                   std::int32_t h, std::int32_t r,
                                   std::int32_t n, void* buffer,
                                   std::int32_t length) {
  if (length <= 0 || n < 0 || n > MAX_SIZE_CODE) return 0;
  const std::int32_t sectorSize = 128 << n;
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int32_t done = 0;
  while (done < length) {
    const std::int32_t left = length - done;
    const std::int32_t piece = sectorSize < left ? sectorSize : left;
    if (ReadSector(track, c, h, r, n, out + done, piece) < piece) return done;
    done += piece;
    // A sector was found, so c, h and r are byte values and track is below
    // TRACK_COUNT: none of these steps can overflow.
    if (r == lastSector) {
      track += 1;
      if (h == 0) {
        h = 1;
      } else {
        h = 0;
        c += 1;
      }
      r = firstSector;
    } else {
      r += 1;
    }
  }
  return done;
}

std::int32_t D88Image::ReadTrackIds(std::int32_t track, void* out,
                                    std::int32_t capacity) {
  if (!IndexTrack(track)) return 0;
  auto* ids = static_cast<std::uint8_t*>(out);
  std::int32_t written = 0;
  for (const SectorRecordInfo& record : index) {
    if (capacity - written < 4) break;
    const std::uint8_t id[4] = {record.c, record.h, record.r, record.n};
    std::memcpy(ids + written, id, 4);
    written += 4;
  }
  return written;
}

std::int32_t D88Image::ReadTrackRecords(std::int32_t track, SectorRecordInfo* out,
                                        std::int32_t capacity) {
  if (!IndexTrack(track)) return 0;
  std::int32_t listed = 0;
  for (const SectorRecordInfo& record : index) {
    if (listed >= capacity) break;
    out[listed++] = record;
  }
  return listed;
}
