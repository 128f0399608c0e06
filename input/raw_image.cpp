#include "input/raw_image.h"

#include <cstring>
#include <utility>

#include "image/d88_format.h"
#include "util/coding.h"

namespace d88 {

namespace {

constexpr std::int32_t RECORD_SIZE = SECTOR_HEADER_SIZE + RAW_2D_SECTOR_SIZE;
constexpr std::int32_t TRACK_SIZE = RAW_2D_SECTORS * RECORD_SIZE;
constexpr std::int64_t D88_SIZE = DISK_HEADER_SIZE + std::int64_t{RAW_2D_TRACKS} * TRACK_SIZE;
constexpr std::uint8_t MEDIA_2D = 0x00;

// The raw sectors, read through as the D88 image they stand for.
class Raw2DSource : public Source {
 public:
  explicit Raw2DSource(std::unique_ptr<Source> raw) : raw_(std::move(raw)) {
    header_[MEDIA_TYPE_FIELD] = MEDIA_2D;
    EncodeLe32(header_ + DISK_SIZE_FIELD, static_cast<std::uint32_t>(D88_SIZE));
    for (std::int32_t track = 0; track < RAW_2D_TRACKS; ++track) {
      EncodeLe32(header_ + TRACK_TABLE_FIELD + 4 * track, static_cast<std::uint32_t>(DISK_HEADER_SIZE + track * TRACK_SIZE));
    }
  }

  // Fills `out` in pieces that end where disk header, sector header or sector data ends, so one
  // read may span many records. Gives fewer bytes at the image's end, 0 past it, and -1 when a raw
  // read fails, even after earlier pieces were filled.
  std::int32_t Read(std::int64_t offset, void* out, std::int32_t size) override {
    if (offset >= D88_SIZE || size <= 0) return 0;
    const std::int64_t wanted = D88_SIZE - offset < size ? D88_SIZE - offset : size;
    auto* into = static_cast<std::uint8_t*>(out);
    std::int64_t done = 0;
    while (done < wanted) {
      const std::int64_t at = offset + done;
      const std::int64_t left = wanted - done;
      if (at < DISK_HEADER_SIZE) {
        const std::int64_t piece = DISK_HEADER_SIZE - at < left ? DISK_HEADER_SIZE - at : left;
        std::memcpy(into + done, header_ + at, static_cast<std::size_t>(piece));
        done += piece;
        continue;
      }
      const std::int64_t record = (at - DISK_HEADER_SIZE) / RECORD_SIZE;
      const std::int64_t within = (at - DISK_HEADER_SIZE) % RECORD_SIZE;
      if (within < SECTOR_HEADER_SIZE) {
        std::uint8_t recordHeader[SECTOR_HEADER_SIZE];
        RecordHeader(record, recordHeader);
        const std::int64_t piece = SECTOR_HEADER_SIZE - within < left ? SECTOR_HEADER_SIZE - within : left;
        std::memcpy(into + done, recordHeader + within, static_cast<std::size_t>(piece));
        done += piece;
        continue;
      }
      const std::int64_t piece = RECORD_SIZE - within < left ? RECORD_SIZE - within : left;
      // The raw file has no sector headers, so they are left out of the offset: data byte 5 of
      // record 3 is at 3 * RAW_2D_SECTOR_SIZE + 5.
      const std::int32_t got = raw_->Read(record * RAW_2D_SECTOR_SIZE + within - SECTOR_HEADER_SIZE, into + done,
                                          static_cast<std::int32_t>(piece));
      if (got < 0) return -1;
      done += got;
      // The raw file ended early (it changed after it was looked at).
      if (got < piece) break;
    }
    return static_cast<std::int32_t>(done);
  }

  std::int64_t Size() override { return D88_SIZE; }
  int Error() const override { return raw_->Error(); }

 private:
  static void RecordHeader(std::int64_t record, std::uint8_t* header) {
    std::memset(header, 0, SECTOR_HEADER_SIZE);
    const auto track = static_cast<std::int32_t>(record / RAW_2D_SECTORS);
    header[0] = static_cast<std::uint8_t>(track / 2);
    header[1] = static_cast<std::uint8_t>(track % 2);
    header[2] = static_cast<std::uint8_t>(record % RAW_2D_SECTORS + 1);
    header[3] = 1;
    EncodeLe16(header + SECTOR_COUNT_FIELD, RAW_2D_SECTORS);
    EncodeLe16(header + DATA_LENGTH_FIELD, RAW_2D_SECTOR_SIZE);
  }

  std::unique_ptr<Source> raw_;
  std::uint8_t header_[DISK_HEADER_SIZE] = {};
};

}  // namespace

std::unique_ptr<Source> PresentRaw2DAsD88(std::unique_ptr<Source> source, bool* raw2D) {
  *raw2D = false;
  if (source == nullptr || source->Size() != RAW_2D_SIZE) return source;
  std::uint8_t header[DISK_HEADER_SIZE];
  if (source->Read(0, header, DISK_HEADER_SIZE) != DISK_HEADER_SIZE) return source;
  const HeaderDoubts doubts = DoubtHeader(header, RAW_2D_SIZE);
  // A header that gives the file's own size, or is plausible otherwise, marks a real D88 that
  // happens to be as long as a raw image.
  if (doubts.sizeField == RAW_2D_SIZE || doubts.Plausible()) return source;
  *raw2D = true;
  return std::make_unique<Raw2DSource>(std::move(source));
}

}  // namespace d88
