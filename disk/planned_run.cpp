#include "disk/planned_run.h"

#include <cstring>

namespace d88 {

PlannedRun ReadPlannedRun(D88Image& image, const PlannedCut& cut, std::uint8_t* buffer) {
  PlannedRun run;
  const std::int32_t wanted = cut.skip + cut.length;
  if (cut.n < 0 || cut.n > MAX_SIZE_CODE) return run;
  const std::int32_t sectorSize = 128 << cut.n;
  image.PrefetchRun(cut.track, cut.r, cut.n, wanted);
  SectorAddress at{cut.track, cut.c, cut.h, cut.r};
  for (std::int32_t done = 0; done < wanted && image.GetError() == 0; done += sectorSize) {
    const std::int32_t piece = sectorSize < wanted - done ? sectorSize : wanted - done;
    ++run.sectors;
    SectorRecordInfo record;
    D88Image::Copies copies;
    // An address no record can have (past the last track, an ID byte
    // past 255) finds nothing, and is not stepped on from, so that no step
    // overflows.
    const bool findable = at.track >= 0 && at.track < TRACK_COUNT && ((at.c | at.h | at.r) & ~0xFF) == 0;
    if (!findable || !image.FindSector(at.track, at.c, at.h, at.r, cut.n, &record, &copies)) {
      run.missing.push_back(at);
      run.missingBytes += piece;
      std::memset(buffer + done, 0, static_cast<std::size_t>(piece));
    } else {
      std::int32_t got = image.ReadRecordData(record, buffer + done, piece);
      if (got < 0) got = 0;
      run.bytesRead += got;
      if (got < piece) {
        run.shortSectors.push_back({at, got, piece});
        std::memset(buffer + done + got, 0, static_cast<std::size_t>(piece - got));
      }
      if (record.Flagged() || record.density == FM_DENSITY) {
        run.marked.push_back({at, record.status, record.deleted, record.density});
      }
      if (copies.count > 1) run.duplicates.push_back({at, copies});
      if (record.Repaired() && run.repairedCount++ < 16) run.repaired.push_back(record);
    }
    if (findable) image.AdvanceSector(&at.track, &at.c, &at.h, &at.r);
  }
  return run;
}

}  // namespace d88
