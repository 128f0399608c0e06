/*
 * Turns a planned cut into bytes plus an account of what went wrong, then turns that account into
 * warning lines. ReadPlannedRun walks the addresses one sector at a time and files each finding in
 * the PlannedRun under the address it was read at. DescribePlannedRun touches neither image nor
 * buffer: it works from that record alone, so it can be called at any time after the read.
 */
#include "tool/planned_run.h"

#include <cstring>

#include "tool/messages.h"

PlannedRun ReadPlannedRun(D88Image& image, const PlannedCut& cut, std::uint8_t* buffer) {
  PlannedRun run;
  const std::int32_t wanted = cut.skip + cut.length;
  // Checked before the shift below, which needs a size code in range. The run returned is empty
  // and the buffer untouched, so AnyRead() is false.
  if (cut.n < 0 || cut.n > MAX_SIZE_CODE) return run;
  const std::int32_t sectorSize = 128 << cut.n;
  image.PrefetchRun(cut.track, cut.r, cut.n, wanted);
  SectorAddress at{cut.track, cut.c, cut.h, cut.r};
  // An image error ends the walk early; run.sectors then counts only the sectors reached.
  for (std::int32_t done = 0; done < wanted && image.GetError() == 0; done += sectorSize) {
    // The last piece may be part of a sector: with N 1 and 300 bytes wanted, the pieces are 256
    // and 44.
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
      // A failed read counts as zero bytes, so the sector is listed as short and its whole piece
      // is zeroed.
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
      // The count rises for every repaired record, while only the first 16 are kept.
      if (record.Repaired() && run.repairedCount++ < 16) run.repaired.push_back(record);
    }
    // Runs after a missing sector too, which is how the walk gets past a gap. An address that is
    // not findable stays put, so each remaining piece is reported missing at that same address.
    if (findable) image.AdvanceSector(&at.track, &at.c, &at.h, &at.r);
  }
  return run;
}

namespace {

SectorLocation LocationOf(const SectorAddress& at) { return SectorLocation{at.c, at.h, at.r}; }

}  // namespace

std::vector<std::string> DescribePlannedRun(const PlannedRun& run, bool withRepairs) {
  std::vector<std::string> lines;
  if (withRepairs && run.repairedCount > 0) lines.push_back(ReadPastLengthFields(run.repaired, run.repairedCount));
  if (!run.missing.empty()) {
    std::vector<SectorLocation> where;
    for (const SectorAddress& at : run.missing) where.push_back(LocationOf(at));
    lines.push_back(SectorsMissing(where, run.sectors, run.missingBytes));
  }
  if (!run.shortSectors.empty()) {
    std::vector<ShortSector> where;
    for (const PlannedRun::Short& piece : run.shortSectors) where.push_back({LocationOf(piece.at), piece.got, piece.piece});
    lines.push_back(SectorsShort(where, run.sectors));
  }
  // The marks, kind by kind: the doubtful ones on one line, FM on its own.
  std::vector<SectorLocation> byKind[static_cast<int>(MarkKind::KINDS)];
  std::vector<std::uint8_t> otherStatus;
  std::vector<MarkKind> kinds;
  for (const PlannedRun::Marked& marked : run.marked) {
    kinds = MarkKindsOf(marked.status, marked.deleted, marked.density);
    // A record goes into the list of each kind it is given, so one sector can be named more than
    // once.
    for (MarkKind kind : kinds) byKind[static_cast<int>(kind)].push_back(LocationOf(marked.at));
    if (!kinds.empty() && kinds.front() == MarkKind::OTHER_STATUS) otherStatus.push_back(marked.status);
  }
  std::vector<MarkedSectors> doubtful;
  // Relies on the enum's order: every kind numbered below FM is treated as doubtful.
  for (int kind = 0; kind < static_cast<int>(MarkKind::FM); ++kind) {
    if (!byKind[kind].empty()) doubtful.push_back({static_cast<MarkKind>(kind), byKind[kind]});
  }
  if (!doubtful.empty()) lines.push_back(SectorsMarked(doubtful, otherStatus));
  const std::vector<SectorLocation>& fm = byKind[static_cast<int>(MarkKind::FM)];
  if (!fm.empty()) lines.push_back(SectorsInFm(fm));
  for (const PlannedRun::Duplicate& duplicate : run.duplicates) {
    const bool everyMarked = duplicate.copies.taken == 1 && duplicate.copies.first.Flagged();
    lines.push_back(SectorCopiesTaken(LocationOf(duplicate.at), duplicate.copies.first.n, duplicate.copies.count,
                                      duplicate.copies.taken, everyMarked));
  }
  return lines;
}
