#include "disk/disk_report.h"

#include <zlib.h>

#include <algorithm>
#include <utility>

#include "disk/plausible_disk.h"
#include "util/sha1.h"

namespace d88 {

namespace {

// Reads one disk into its report, in the order the listing says things.
class DiskReader {
 public:
  DiskReader(D88Image& image, std::uint8_t* buffer, DiskReport* report)
      : image_(image), buffer_(buffer), report_(*report) {}

  void Read(std::int32_t index, DiskReportWanted wanted);

 private:
  // Whether a read has failed; the report then ends.
  bool Failed() {
    if (image_.GetError() == 0) return false;
    report_.failure = ReportFailure::READ_FAILED;
    report_.error = image_.GetError();
    return true;
  }
  void ReadTrackTable(const std::uint8_t* header);
  void Recognise();
  ProbeAccount Account(const Signature& signature, const Probe& probe);
  void ReadFiles(bool hashes);
  void NoteOffsets();
  void NoteTrack(std::int32_t track, const TrackSummary& summary);
  void NoteRepairs(std::int32_t track, const TrackSummary& summary);
  void Warn(DiskWarning warning) { report_.warnings.push_back(std::move(warning)); }
  DiskWarning Warning(DiskWarningKind kind, std::int32_t track = 0) {
    DiskWarning warning;
    warning.kind = kind;
    warning.track = track;
    return warning;
  }

  D88Image& image_;
  std::uint8_t* buffer_;
  DiskReport& report_;
  std::uint32_t trackOffsets_[TRACK_COUNT] = {};
  std::int32_t tableEntries_ = TRACK_COUNT;

  // What the walks of the disk's tracks repaired: records read at 128 << N
  // and tracks whose counts were read swapped, each with where it was first.
  std::int32_t repairedRecords_ = 0;
  std::int32_t repairedTrack_ = 0;
  SectorRecordInfo firstRepaired_{};
  std::int32_t swappedTracks_ = 0;
  std::int32_t swappedTrack_ = 0;
  std::uint16_t swappedCount_ = 0;
};

void DiskReader::ReadTrackTable(const std::uint8_t* header) {
  tableEntries_ = TrackTableEntries(header);
  const std::int64_t fileSize = image_.GetImageSize();
  for (std::int32_t track = 0; track < TRACK_COUNT; ++track) {
    trackOffsets_[track] = track < tableEntries_ ? ReadLe32(header + TRACK_TABLE_FIELD + 4 * track) : 0;
    if (!IsWalked(PlaceOfTrack(trackOffsets_[track], report_.header.sizeField))) continue;
    ++report_.tracksPresent;
    if (fileSize < 0 || report_.header.offset + trackOffsets_[track] < fileSize) ++report_.tracksReadable;
  }
}

ProbeAccount DiskReader::Account(const Signature& signature, const Probe& probe) {
  ProbeAccount account{&signature, probe, ProbeOutcome::OTHER_BYTES};
  if (probe.got == 0) {
    SectorRecordInfo found;
    if (!IsWalked(PlaceOfTrack(trackOffsets_[0], report_.header.sizeField))) {
      account.outcome = ProbeOutcome::NO_TRACK_ZERO;
    } else if (image_.FindSector(0, 0, 0, signature.sector, 1, &found)) {
      account.outcome = ProbeOutcome::NO_BYTES;
    } else {
      account.outcome = ProbeOutcome::ABSENT;
    }
  } else if (probe.got < signature.offset + signature.length) {
    account.outcome = ProbeOutcome::TOO_SHORT;
  }
  return account;
}

void DiskReader::Recognise() {
  const Recognition seen = RecogniseDisk(image_, buffer_);
  report_.probed = true;
  report_.kind = seen.kind;
  if (seen.kind == DiskKind::NEITHER) {
    report_.probes.push_back(Account(DISK_A_SIGNATURE, seen.diskA));
    report_.probes.push_back(Account(DISK_B_SIGNATURE, seen.diskB));
  } else {
    report_.matched = seen.kind == DiskKind::DISK_A ? seen.diskA : seen.diskB;
  }
}

void DiskReader::ReadFiles(bool hashes) {
  PlannedCut cuts[MAX_PLANNED_CUTS];
  const std::int32_t count = PlanCuts(report_.kind, cuts);
  for (std::int32_t i = 0; i < count; ++i) {
    const PlannedCut& cut = cuts[i];
    if (cut.length == 0) continue;
    // Read as the cut reads it, so that both say the same.
    PlannedFile file;
    file.cut = cut;
    file.run = ReadPlannedRun(image_, cut, buffer_);
    if (hashes && file.run.AnyRead()) {
      const std::uint8_t* bytes = buffer_ + cut.skip;
      file.hashed = true;
      file.crc32 = static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes, static_cast<uInt>(cut.length)));
      file.sha1 = Sha1Hex(bytes, static_cast<std::size_t>(cut.length));
    }
    report_.files.push_back(std::move(file));
  }
}

void DiskReader::NoteOffsets() {
  const std::int64_t fileSize = image_.GetImageSize();
  DiskWarning pastOffsets = Warning(DiskWarningKind::OFFSETS_PAST_2GIB);
  DiskWarning pastSize = Warning(DiskWarningKind::OFFSETS_PAST_SIZE);
  DiskWarning pastFile = Warning(DiskWarningKind::OFFSETS_PAST_FILE);
  DiskWarning atDiskEnd = Warning(DiskWarningKind::OFFSETS_AT_DISK_END);
  for (std::int32_t track = 0; track < TRACK_COUNT; ++track) {
    const TrackPlace place = PlaceOfTrack(trackOffsets_[track], report_.header.sizeField);
    if (place == TrackPlace::PAST_OFFSETS) {
      pastOffsets.tracks.push_back(track);
    } else if (place == TrackPlace::PAST_DISK_SIZE) {
      pastSize.tracks.push_back(track);
    } else if (IsWalked(place) && fileSize >= 0 && report_.header.offset + trackOffsets_[track] >= fileSize) {
      pastFile.tracks.push_back(track);
    } else if (place == TrackPlace::AT_DISK_END) {
      atDiskEnd.tracks.push_back(track);
    }
  }
  for (DiskWarning* warning : {&pastOffsets, &pastSize, &pastFile, &atDiskEnd}) {
    if (warning->tracks.empty()) continue;
    warning->track = warning->tracks[0];
    warning->offset = trackOffsets_[warning->tracks[0]];
    warning->sizeField = report_.header.sizeField;
    Warn(std::move(*warning));
  }
}

// The damage a walk of one present track shows.
void DiskReader::NoteTrack(std::int32_t track, const TrackSummary& summary) {
  const std::int32_t count = summary.records;
  DiskWarning counts = Warning(DiskWarningKind::COUNTS_DISAGREE, track);
  const std::int32_t kept = summary.countValues < TrackSummary::KEPT_COUNTS ? summary.countValues
                                                                           : TrackSummary::KEPT_COUNTS;
  for (std::int32_t i = 0; i < kept; ++i) {
    if (summary.counts[i] != count) counts.counts.push_back(summary.counts[i]);
  }
  if (!counts.counts.empty()) {
    counts.count = count;
    counts.moreCounts = summary.countValues > TrackSummary::KEPT_COUNTS;
    Warn(std::move(counts));
  }
  if (summary.oddLengths > 0) {
    DiskWarning odd = Warning(DiskWarningKind::ODD_LENGTH, track);
    odd.record = summary.firstOdd;
    odd.count = summary.oddLengths;
    Warn(std::move(odd));
  }
  const std::int64_t fileSize = image_.GetImageSize();
  if (count == 0 || fileSize < 0) return;
  const SectorRecordInfo& last = summary.last;
  const std::int64_t end = last.dataPosition + last.dataLength;
  if (end > fileSize) {
    DiskWarning cut = Warning(DiskWarningKind::SECTOR_CUT_SHORT, track);
    cut.record = last;
    cut.held = fileSize > last.dataPosition ? fileSize - last.dataPosition : 0;
    Warn(std::move(cut));
  } else if (last.count != count && count < MAX_RECORDS_PER_WALK && end < fileSize &&
             end + SECTOR_HEADER_SIZE > fileSize) {
    DiskWarning cut = Warning(DiskWarningKind::HEADER_CUT_SHORT, track);
    cut.record = last;
    Warn(std::move(cut));
  }
}

void DiskReader::NoteRepairs(std::int32_t track, const TrackSummary& summary) {
  if (summary.repaired > 0 && repairedRecords_ == 0) {
    repairedTrack_ = track;
    firstRepaired_ = summary.firstRepaired;
  }
  repairedRecords_ += summary.repaired;
  if (summary.swappedCount != 0 && swappedTracks_++ == 0) {
    swappedTrack_ = track;
    swappedCount_ = summary.swappedCount;
  }
}

void DiskReader::Read(std::int32_t index, DiskReportWanted wanted) {
  report_.index = index;
  report_.header.offset = image_.GetDiskOffset(index);
  std::uint8_t header[DISK_HEADER_SIZE];
  // Selecting first leaves the header in the reader's cache, so the raw
  // copy costs no second read.
  if (!image_.SelectDisk(index) || !image_.ReadDiskHeader(index, header)) {
    if (!Failed()) report_.failure = ReportFailure::HEADER_LOST;
    return;
  }
  report_.header = FieldsOf(header, image_.GetDiskOffset(index));
  image_.SetSectorRange(1, 16);
  ReadTrackTable(header);
  TrackSummary summary;
  if (wanted.tracks) {
    // Each walk is summed up in its place in the report, not copied there.
    report_.tracks.reserve(TRACK_COUNT);
    for (std::int32_t track = 0; track < TRACK_COUNT; ++track) {
      report_.tracks.push_back({track, {}});
      if (!image_.SummarizeTrack(track, &report_.tracks.back().summary)) {
        report_.tracks.pop_back();
        if (Failed()) return;
      }
    }
  }
  Recognise();
  if (report_.kind != DiskKind::NEITHER) ReadFiles(wanted.hashes);
  if (Failed()) return;

  const DiskHeaderFields& fields = report_.header;
  const std::int64_t fileSize = image_.GetImageSize();
  if (fileSize >= 0 && fields.offset + fields.sizeField > fileSize) {
    DiskWarning truncated = Warning(DiskWarningKind::TRUNCATED);
    truncated.sizeField = fields.sizeField;
    const std::int64_t wholeFile = image_.GetFileSize();
    truncated.held = (wholeFile > fileSize ? wholeFile : fileSize) - fields.offset;
    truncated.readable = fileSize - fields.offset;
    Warn(std::move(truncated));
  }
  if (fields.sizeField == 0) Warn(Warning(DiskWarningKind::SIZE_FIELD_ZERO));
  NoteOffsets();
  std::int32_t marked = 0;
  std::int32_t inFm = 0;
  for (std::int32_t track = 0; track < TRACK_COUNT; ++track) {
    if (fileSize >= 0 && fields.offset + trackOffsets_[track] >= fileSize) continue;
    if (!image_.SummarizeTrack(track, &summary)) {
      if (Failed()) return;
      continue;
    }
    NoteTrack(track, summary);
    NoteRepairs(track, summary);
    marked += summary.marked;
    inFm += summary.inFm;
  }
  if (marked > 0) {
    DiskWarning warning = Warning(DiskWarningKind::RECORDS_MARKED);
    warning.count = marked;
    Warn(std::move(warning));
  }
  if (inFm > 0) {
    DiskWarning note = Warning(DiskWarningKind::RECORDS_IN_FM);
    note.count = inFm;
    Warn(std::move(note));
  }
  // The repairs the disk needed (image/d88_format.h).
  if (tableEntries_ < TRACK_COUNT) {
    DiskWarning table = Warning(DiskWarningKind::SHORT_TRACK_TABLE);
    table.count = tableEntries_;
    Warn(std::move(table));
  }
  if (repairedRecords_ > 0) {
    DiskWarning repaired = Warning(DiskWarningKind::LENGTH_FIELDS_READ_PAST, repairedTrack_);
    repaired.record = firstRepaired_;
    repaired.count = repairedRecords_;
    Warn(std::move(repaired));
  }
  if (swappedTracks_ > 0) {
    DiskWarning swapped = Warning(DiskWarningKind::COUNTS_SWAPPED, swappedTrack_);
    swapped.swappedCount = swappedCount_;
    swapped.count = swappedTracks_;
    Warn(std::move(swapped));
  }
}

// Where the disks the scan found stop being disks: the first disk after
// disk 0, and not a repeat of the one before it, from which on no disk has
// a plausible header (IsPlausibleDiskHeader) or is recognised; `count` when
// there is none.
std::int32_t FirstDiskOfTrailingBytes(D88Image& image, std::int32_t count) {
  std::uint8_t header[DISK_HEADER_SIZE];
  std::int32_t first = count;
  for (std::int32_t index = count - 1; index >= 1; --index) {
    // A disk the cut takes for Disk A or Disk B is one, whatever its header.
    if (!image.ReadDiskHeader(index, header) ||
        IsPlausibleDiskHeader(header, image.GetDiskOffset(index), image.GetImageSize()) ||
        IsRecognisedDisk(image, index)) {
      break;
    }
    if (image.GetDiskOffset(index) != image.GetDiskOffset(index - 1)) first = index;
  }
  return first;
}

}  // namespace

DiskHeaderFields FieldsOf(const std::uint8_t* header, std::int64_t offset) {
  DiskHeaderFields fields;
  fields.offset = offset;
  fields.sizeField = ReadLe32(header + DISK_SIZE_FIELD);
  while (fields.nameLength < DISK_NAME_SIZE && header[fields.nameLength] != 0) ++fields.nameLength;
  std::copy(header, header + DISK_NAME_SIZE, fields.name);
  fields.mediaType = header[MEDIA_TYPE_FIELD];
  fields.writeProtect = header[WRITE_PROTECT_FIELD];
  return fields;
}

DiskReport ReadDiskReport(D88Image& image, std::uint8_t* buffer, std::int32_t index, DiskReportWanted wanted) {
  DiskReport report;
  DiskReader(image, buffer, &report).Read(index, wanted);
  return report;
}

std::int32_t ListedDiskCount(D88Image& image) {
  const std::int32_t count = FirstDiskOfTrailingBytes(image, image.GetDiskCount());
  for (std::int32_t index = 1; index < count; ++index) {
    if (image.GetDiskOffset(index) == image.GetDiskOffset(index - 1)) return index;
  }
  return count;
}

ImageReport ReadImageReport(D88Image& image) {
  ImageReport report;
  const std::int32_t count = image.GetDiskCount();
  // Padding, or bytes that are no disk, after the last disk are not listed
  // as one; the cut's scan still takes them (it finds nothing in them).
  const std::int32_t trailing = FirstDiskOfTrailingBytes(image, count);
  if (image.GetError() != 0) {
    report.failed = true;
    return report;
  }
  const std::int64_t trailingFrom = image.GetDiskOffset(trailing < count ? trailing : 0);
  const bool padding = trailing < count && image.IsPaddingFrom(trailingFrom);
  if (image.GetError() != 0) {
    report.failed = true;
    return report;
  }
  report.listed = trailing;
  for (std::int32_t index = 1; index < trailing; ++index) {
    // A disk found again at the offset of the one before (a size field of
    // 0) is that disk again, in every later slot.
    if (image.GetDiskOffset(index) != image.GetDiskOffset(index - 1)) continue;
    ImageNote repeated;
    repeated.kind = ImageNoteKind::REPEATED_DISK;
    repeated.first = index;
    repeated.last = trailing - 1;
    repeated.of = index - 1;
    report.notes.push_back(repeated);
    report.listed = index;
    break;
  }
  if (trailing < count) {
    const std::int64_t fileSize = image.GetFileSize() >= 0 ? image.GetFileSize() : image.GetImageSize();
    ImageNote after;
    after.kind = ImageNoteKind::BYTES_AFTER_LAST_DISK;
    after.bytes = fileSize - trailingFrom;
    after.padding = padding;
    report.notes.push_back(after);
  }
  ImageNote past;
  past.kind = ImageNoteKind::DATA_PAST_LAST_DISK;
  if (image.HasDataAfterLastDisk(&past.from, &past.to)) report.notes.push_back(past);
  return report;
}

std::vector<NoDiskHeader> ReadNoDiskHeaders(D88Image& image) {
  std::vector<NoDiskHeader> headers;
  for (std::int32_t index = 0; index < image.GetDiskCount(); ++index) {
    if (index > 0 && image.GetDiskOffset(index) == image.GetDiskOffset(index - 1)) break;
    std::uint8_t header[DISK_HEADER_SIZE];
    if (!image.ReadDiskHeader(index, header)) break;
    NoDiskHeader found;
    found.fields = FieldsOf(header, image.GetDiskOffset(index));
    for (std::int32_t track = 0; track < TRACK_COUNT; ++track) {
      if (ReadLe32(header + TRACK_TABLE_FIELD + 4 * track) != 0) ++found.nonZeroTracks;
    }
    headers.push_back(found);
  }
  return headers;
}

}  // namespace d88
