#include "text/planned_run_words.h"

#include "text/messages.h"

namespace d88 {

namespace {

SectorLocation LocationOf(const SectorAddress& at) { return SectorLocation{at.c, at.h, at.r}; }

}  // namespace

std::vector<Reason> DescribePlannedRun(const PlannedRun& run, bool withRepairs) {
  std::vector<Reason> lines;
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
    for (MarkKind kind : kinds) byKind[static_cast<int>(kind)].push_back(LocationOf(marked.at));
    if (!kinds.empty() && kinds.front() == MarkKind::OTHER_STATUS) otherStatus.push_back(marked.status);
  }
  std::vector<MarkedSectors> doubtful;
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

}  // namespace d88
