#include "image/d88_image.h"

#include <sys/stat.h>

#include <cstring>
#include <limits>

namespace {

constexpr std::int32_t DISK_SIZE_FIELD = 0x1C;
constexpr std::int32_t MEDIA_TYPE_FIELD = 0x1B;
constexpr std::int32_t TRACK_TABLE_FIELD = 0x20;
constexpr std::int32_t DISK_NAME_SIZE = 16;
constexpr std::int32_t SECTOR_COUNT_FIELD = 0x04;
constexpr std::int32_t DATA_LENGTH_FIELD = 0x0E;

// A record's count field is 16 bits wide, so no consistent track holds more
// records than this; it also ends walks whose count fields never agree.
constexpr std::int32_t MAX_RECORDS_PER_WALK = 65535;

// 128 << n must fit in int32.
constexpr std::int32_t MAX_SIZE_CODE = 23;

constexpr std::int64_t MAX_POSITION = std::numeric_limits<std::int32_t>::max();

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
      position(0),
      blockStart(0),
      blockLength(0),
      block() {}

D88Image::~D88Image() { Close(); }

bool D88Image::Open(const char* path) {
  Close();
  if (path == nullptr) return true;

  file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  // The block buffer does the buffering: each refill is one read.
  std::setvbuf(file, nullptr, _IONBF, 0);
  // fopen accepts a directory on POSIX systems; only reading it fails.
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
    Close();
    return false;
  }
  ScanDisks();
  return true;
}

void D88Image::Close() {
  if (file != nullptr) std::fclose(file);
  file = nullptr;
  diskCount = 0;
  std::memset(diskOffset, 0, sizeof(diskOffset));
  std::memset(trackOffset, 0, sizeof(trackOffset));
  ResetCurrentDisk();
  DropBlock();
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
    if (!SeekTo(position) || !ReadFully(header, DISK_HEADER_SIZE)) break;
    diskOffset[diskCount] = static_cast<std::int32_t>(position);
    diskCount += 1;
    position += ReadLe32(header + DISK_SIZE_FIELD);
    if (position > MAX_POSITION) break;
  }
}

std::int32_t D88Image::GetDiskCount() const { return diskCount; }

bool D88Image::SelectDisk(std::int32_t index) {
  if (file == nullptr) return false;
  ResetCurrentDisk();
  if (index < 0 || index >= diskCount) return false;
  DropBlock();

  // The scan read this header once; a file that has shrunk since then must
  // not leave a half-loaded track table behind.
  std::uint8_t header[DISK_HEADER_SIZE];
  if (!SeekTo(diskOffset[index]) || !ReadFully(header, DISK_HEADER_SIZE)) {
    return false;
  }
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

bool D88Image::SeekTo(std::int64_t target) {
  if (target < 0 || target > MAX_POSITION) return false;
  position = target;
  return true;
}

void D88Image::DropBlock() {
  blockStart = 0;
  blockLength = 0;
}

// Loads a whole block starting at `position`; false when the file has no
// byte there. Starting where the read is, rather than at a block boundary,
// keeps a track that straddles a boundary from costing a refill per sector.
bool D88Image::RefillBlock() {
  DropBlock();
  if (std::fseek(file, static_cast<long>(position), SEEK_SET) != 0) return false;
  blockStart = position;
  blockLength = static_cast<std::int32_t>(std::fread(block, 1, BLOCK_SIZE, file));
  return position < blockStart + blockLength;
}

// Copies up to `size` bytes from `position` on; returns how many the file
// held.
std::int32_t D88Image::Read(void* out, std::int32_t size) {
  auto* bytes = static_cast<std::uint8_t*>(out);
  std::int32_t done = 0;
  while (done < size) {
    if ((position < blockStart || position >= blockStart + blockLength) && !RefillBlock()) break;
    const auto offset = static_cast<std::int32_t>(position - blockStart);
    const std::int32_t available = blockLength - offset;
    const std::int32_t piece = size - done < available ? size - done : available;
    std::memcpy(bytes + done, block + offset, static_cast<std::size_t>(piece));
    done += piece;
    position += piece;
  }
  return done;
}

bool D88Image::ReadFully(void* out, std::int32_t size) { return Read(out, size) == size; }

void D88Image::Skip(std::int32_t size) { position += size; }

// Positions the stream at the track's first record. False when there is no
// stream, the index is out of range, or the track is absent from the disk.
bool D88Image::SeekToTrack(std::int32_t track) {
  if (file == nullptr) return false;
  if (track < 0 || track >= TRACK_COUNT) return false;
  const std::int32_t offset = trackOffset[track];
  if (offset == 0 || offset > diskSize) return false;
  return SeekTo(static_cast<std::int64_t>(diskBase) + offset);
}

std::int32_t D88Image::ReadSector(std::int32_t track, std::int32_t c,
                                  std::int32_t h, std::int32_t r,
                                  std::int32_t n, void* buffer,
                                  std::int32_t capacity) {
  if (capacity <= 0 || !SeekToTrack(track)) return 0;

  std::uint8_t header[SECTOR_HEADER_SIZE];
  for (std::int32_t i = 0; i < MAX_RECORDS_PER_WALK; ++i) {
    // A header cut short by the end of the file ends the walk: what is left
    // in `header` belongs to an earlier record.
    if (!ReadFully(header, SECTOR_HEADER_SIZE)) return 0;
    const std::int32_t count = ReadLe16(header + SECTOR_COUNT_FIELD);
    const std::int32_t dataLength = ReadLe16(header + DATA_LENGTH_FIELD);
    if (count == 0) return 0;
    if (header[0] == c && header[1] == h && header[2] == r && header[3] == n) {
      const std::int32_t wanted = dataLength < capacity ? dataLength : capacity;
      return Read(buffer, wanted);
    }
    Skip(dataLength);
    if (i == count - 1) return 0;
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
  if (!SeekToTrack(track)) return 0;

  auto* ids = static_cast<std::uint8_t*>(out);
  std::uint8_t header[SECTOR_HEADER_SIZE];
  std::int32_t written = 0;
  for (std::int32_t i = 0; i < MAX_RECORDS_PER_WALK && capacity - written >= 4;
       ++i) {
    if (!ReadFully(header, SECTOR_HEADER_SIZE)) break;
    std::memcpy(ids + written, header, 4);
    written += 4;
    const std::int32_t count = ReadLe16(header + SECTOR_COUNT_FIELD);
    Skip(ReadLe16(header + DATA_LENGTH_FIELD));
    if (i == count - 1) break;
  }
  return written;
}
