// Fuzzes the reader. The input is an image file; its bytes, read from the
// end, also choose the calls made on every disk: addresses, size codes,
// capacities and lengths, edge values among them. Every call must stay
// inside the buffer it is given (ASan watches) and report no more than it
// was allowed to write.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "image/d88_image.h"
#include "system/env.h"

namespace d88 {

namespace {

constexpr std::int32_t MAX_DATA_LENGTH = 65535;     // a record's data length field
constexpr std::int32_t MAX_RUN_ALLOCATION = 1 << 18;  // bounds the fuzzer's own buffers
constexpr int MAX_CALLS = 24;

void Check(bool condition) {
  if (!condition) std::abort();
}

std::int32_t PickInt(FuzzedDataProvider& params) {
  static const std::int32_t edges[] = {std::numeric_limits<std::int32_t>::min(), -65536, -256, -1, 0, 1, 2, 4,
                                       15, 16, 17, 23, 24, 31, 32, 163, 164, 255, 256, 4096, 65535,
                                       std::numeric_limits<std::int32_t>::max()};
  switch (params.ConsumeIntegralInRange(0, 3)) {
    case 0: return params.PickValueInArray(edges);
    case 1: return params.ConsumeIntegralInRange<std::int32_t>(0, 255);
    case 2: return params.ConsumeIntegralInRange<std::int32_t>(-4, 300);
    default: return params.ConsumeIntegral<std::int32_t>();
  }
}

// A buffer of exactly `size` bytes (none for sizes of 0 or less), so that
// ASan sees any write past it.
std::unique_ptr<std::uint8_t[]> ExactBuffer(std::int32_t size) {
  return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[size > 0 ? static_cast<std::size_t>(size) : 0]);
}

// What a walk of a track sees must not depend on what walks came before it
// (summed-up walks are kept and joined, repairs by what a walk did before):
// the summary of `track` after every track of the disk was summed up, in
// order, is the summary a fresh reader gives.
void CheckKeptSummary(D88Image& image, const std::string& path, std::int32_t disk, std::int32_t track) {
  TrackSummary kept;
  for (std::int32_t k = 0; k < TRACK_COUNT; ++k) image.SummarizeTrack(k, &kept);
  const bool walked = image.SummarizeTrack(track, &kept);
  D88Image fresh;
  Check(fresh.Open(Env::Default()->OpenImage(path.c_str()).source) && fresh.SelectDisk(disk));
  TrackSummary alone;
  Check(fresh.SummarizeTrack(track, &alone) == walked);
  if (!walked) return;
  Check(kept.records == alone.records && kept.repaired == alone.repaired && kept.oddLengths == alone.oddLengths &&
        kept.swappedCount == alone.swappedCount && kept.countValues == alone.countValues &&
        kept.first.size() == alone.first.size());
  if (kept.records > 0) {
    Check(kept.last.dataPosition == alone.last.dataPosition && kept.last.dataLength == alone.last.dataLength);
  }
}

void DriveDisk(D88Image& image, FuzzedDataProvider& params) {
  if (params.ConsumeBool()) {
    image.SetSectorRange(1, 16);
  } else {
    image.SetSectorRange(PickInt(params), PickInt(params));
  }
  const int calls = params.ConsumeIntegralInRange(1, 4);
  for (int call = 0; call < calls; ++call) {
    const std::int32_t track = PickInt(params), c = PickInt(params), h = PickInt(params), r = PickInt(params),
                       n = PickInt(params);
    switch (params.ConsumeIntegralInRange(0, 2)) {
      case 0: {
        // No sector holds more than its 16-bit data length.
        const std::int32_t capacity = PickInt(params);
        const std::int32_t allowed = capacity < MAX_DATA_LENGTH ? capacity : MAX_DATA_LENGTH;
        auto buffer = ExactBuffer(allowed);
        const std::int32_t got = image.ReadSector(track, c, h, r, n, buffer.get(), capacity);
        Check(got >= 0 && got <= (allowed > 0 ? allowed : 0));
        break;
      }
      case 1: {
        std::int32_t length = PickInt(params);
        if (length > MAX_RUN_ALLOCATION) length = MAX_RUN_ALLOCATION;
        auto buffer = ExactBuffer(length);
        const std::int32_t got = image.ReadSectors(track, c, h, r, n, buffer.get(), length);
        Check(got >= 0 && got <= (length > 0 ? length : 0));
        // A sum of whole pieces: all of it, or whole sectors.
        if (got != length && got != 0) Check(n >= 0 && n <= 23 && got % (128 << n) == 0);
        break;
      }
      default: {
        const std::int32_t capacity = PickInt(params);
        const std::int32_t allowed = capacity < 4 * MAX_DATA_LENGTH ? capacity : 4 * MAX_DATA_LENGTH;
        auto buffer = ExactBuffer(allowed);
        const std::int32_t got = image.ReadTrackIds(track, buffer.get(), capacity);
        Check(got >= 0 && got <= (allowed > 0 ? allowed : 0) && got % 4 == 0);
        break;
      }
    }
  }
}

}  // namespace

}  // namespace d88

using namespace d88;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = FuzzScratchDir() + "/image.d88";
  // One reader for the whole run, so every Open also replaces an open image.
  static D88Image image;
  WriteInput(path, data, size);
  FuzzedDataProvider params(data, size);

  // Through the system layer, as the program opens an image.
  Check(image.Open(Env::Default()->OpenImage(path.c_str()).source));
  const std::int32_t count = image.GetDiskCount();
  Check(count >= 0 && count <= MAX_DISKS);
  Check(count == 0 || size >= static_cast<std::size_t>(DISK_HEADER_SIZE));
  Check(image.GetCurrentDisk() == -1);

  int calls = 0;
  for (std::int32_t disk = 0; disk < count && calls < MAX_CALLS; ++disk, calls += 4) {
    Check(image.SelectDisk(disk));
    Check(image.GetCurrentDisk() == disk);
    Check(std::strlen(image.GetDiskName()) <= 16);
    Check(image.GetMediaType() >= 0 && image.GetMediaType() <= 255);
    DriveDisk(image, params);
    if (params.ConsumeIntegralInRange(0, 7) == 0) {
      CheckKeptSummary(image, path, disk, params.ConsumeIntegralInRange<std::int32_t>(0, TRACK_COUNT - 1));
    }
  }

  // No current disk, then a closed reader: nothing can be read.
  const std::int32_t outside = PickInt(params);
  if (outside < 0 || outside >= count) {
    Check(!image.SelectDisk(outside));
    Check(image.GetCurrentDisk() == -1);
    std::uint8_t sector[256];
    Check(image.ReadSector(PickInt(params), PickInt(params), PickInt(params), PickInt(params), 1, sector, 256) == 0);
  }
  if (params.ConsumeBool()) {
    Check(image.Open());
    Check(!image.SelectDisk(0));
  }
  return 0;
}
