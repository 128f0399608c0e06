/*
 * Prints the text listing of a disk image and also supplies its lines to callers that want them as
 * data. ListImage first lets NoteImage decide how many disks are real, then runs one DiskLister
 * over them and prints the notes last. For each disk the lister reads the header and track table,
 * tries to recognise the disk, plans its files and then walks the tracks for damage. Its output
 * passes through one Print method, which either writes to standard output or collects lines. Read
 * errors are kept by the image object, so they are checked after groups of reads.
 */
#include "tool/listing.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tool/planned_run.h"
#include "tool/plans.h"
#include "input/raw_image.h"
#include "tool/messages.h"
#include "tool/plans.h"
#include "tool/plausible_disk.h"

namespace {

const char* Plural(std::int64_t count, const char* one, const char* many) { return count == 1 ? one : many; }

// "1-16", "1 3 5", "2 4-9": runs of three or more consecutive values close up.
std::string Ranges(const std::vector<int>& values) {
  std::string out;
  // Values are taken in the order given, not sorted, so the result also shows the order of sectors
  // on the track. A repeated value starts a new run, as it is not one more than its neighbour.
  for (std::size_t i = 0; i < values.size();) {
    std::size_t j = i;
    while (j + 1 < values.size() && values[j + 1] == values[j] + 1) ++j;
    if (!out.empty()) out += ' ';
    // A pair stays as two numbers, the second handled in the next round: 1 2 4 5 6 gives "1 2
    // 4-6".
    if (j >= i + 2) {
      out += std::to_string(values[i]) + "-" + std::to_string(values[j]);
      i = j + 1;
    } else {
      out += std::to_string(values[i]);
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string MediaName(std::uint8_t type) {
  switch (type) {
    case 0x00:
      return "2D";
    case 0x10:
      return "2DD";
    case 0x20:
      return "2HD";
    case 0x30:
      return "1D";
    case 0x40:
      return "1DD";
    // An unknown type is no error; its byte is shown instead, as in 0x50.
    default: {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "0x%02X", type);
      return hex;
    }
  }
}

namespace {

// Upper-case pairs with a space between, such as "41 42"; no space before the first.
std::string Hex(const std::uint8_t* bytes, std::int32_t size) {
  std::string out;
  for (std::int32_t i = 0; i < size; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof(hex), i == 0 ? "%02X" : " %02X", bytes[i]);
    out += hex;
  }
  return out;
}

// Printable ASCII as is, anything else as a dot.
std::string Visible(const std::uint8_t* bytes, std::int32_t size) {
  std::string out;
  for (std::int32_t i = 0; i < size; ++i) out += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
  return out;
}

std::string Id(const SectorRecordInfo& record) {
  char id[32];
  std::snprintf(id, sizeof(id), "C %u H %u R %u N %u", record.c, record.h, record.r, record.n);
  return id;
}

// The state of one disk's listing. List refills the track table and resets the repair counts at
// its start, so one object can list the disks of an image in turn.
class DiskLister {
 public:
  DiskLister(D88Image& image, std::uint8_t* buffer, Env* env, CharsetPolicy& text, const char* path)
      : image_(image), buffer_(buffer), env_(env), text_(text), path_(path) {}

  // Reports the error at every call while it stands, so a caller must return on true and not ask
  // again, or the message appears twice.
  bool ReadFailed() {
    if (image_.GetError() == 0) return false;
    ReportError(path_, DescribeFailure(Failure::Code(image_.GetError()), env_));
    return true;
  }

  // False after a failed read.
  bool List(std::int32_t index, bool withTracks);

  // What List writes goes into `lines`, one entry a line, instead of
  // standard output (nullptr: standard output again).
  void CaptureInto(std::vector<std::string>* lines) { capture_ = lines; }

 private:
  void Print(const char* format, ...);
  void ListTrackRecords(std::int32_t track, const TrackSummary& summary);
  void ExplainProbe(const Signature& signature, const Probe& probe);
  void ListCuts(DiskKind kind);
  void WarnAboutTrack(std::int32_t track, const TrackSummary& summary);
  void WarnAboutOffsets(const char* what, const std::vector<int>& tracks, const char* consequence);
  void NoteRepairs(std::int32_t track, const TrackSummary& summary);
  void ListRepairs();

  D88Image& image_;
  std::uint8_t* buffer_;
  Env* env_;
  CharsetPolicy& text_;
  const char* path_;
  // Filled by List before ExplainProbe and WarnAboutOffsets use it; entries past the end of a
  // short table are held as 0.
  std::uint32_t trackOffsets_[TRACK_COUNT] = {};
  std::uint32_t sizeField_ = 0;
  std::int32_t tableEntries_ = TRACK_COUNT;

  // What the walks of the disk's tracks repaired: records read at 128 << N
  // and tracks whose counts were read swapped, each with where it was first.
  std::int32_t repairedRecords_ = 0;
  std::int32_t repairedTrack_ = 0;
  SectorRecordInfo firstRepaired_{};
  std::int32_t swappedTracks_ = 0;
  std::int32_t swappedTrack_ = 0;
  // The count as it stands in the record, before its bytes are swapped.
  std::uint16_t swappedCount_ = 0;
  std::vector<std::string>* capture_ = nullptr;
  std::string partial_;  // a captured line not ended yet
};

void DiskLister::Print(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  if (capture_ == nullptr) {
    std::vprintf(format, arguments);
    va_end(arguments);
    return;
  }
  std::va_list again;
  // Formatting uses up a va_list and the text is formatted twice, once to measure it and once to
  // write it, so the second pass needs its own copy.
  va_copy(again, arguments);
  const int size = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  if (size > 0) {
    // vsnprintf needs room for its terminator; the resize below takes that byte off again.
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(size));
    partial_ += text;
    // Only complete lines are handed over. List often builds one in several calls: "...,
    // write-protect 0x00, " waits in partial_ until "80 tracks present" and its newline arrive,
    // and the two become one entry.
    for (std::size_t end; (end = partial_.find('\n')) != std::string::npos;) {
      capture_->push_back(partial_.substr(0, end));
      partial_.erase(0, end + 1);
    }
  }
  va_end(again);
}

void DiskLister::NoteRepairs(std::int32_t track, const TrackSummary& summary) {
  // The zero test has to come before the count is raised, as it is what marks the first track with
  // a repair.
  if (summary.repaired > 0 && repairedRecords_ == 0) {
    repairedTrack_ = track;
    firstRepaired_ = summary.firstRepaired;
  }
  repairedRecords_ += summary.repaired;
  // The counter goes up for each swapped track, but the old value is compared, so the body runs
  // for the first one only.
  if (summary.swappedCount != 0 && swappedTracks_++ == 0) {
    swappedTrack_ = track;
    swappedCount_ = summary.swappedCount;
  }
}

// One line for each repair the disk needed (image/d88_format.h).
void DiskLister::ListRepairs() {
  if (tableEntries_ < TRACK_COUNT) {
    Print("  repaired: the track table has %d entries (the first track starts at 0x%X); entries %d-%d are "
                "record bytes, not offsets\n",
                static_cast<int>(tableEntries_), SHORT_TRACK_TABLE_END, static_cast<int>(tableEntries_),
                static_cast<int>(TRACK_COUNT - 1));
  }
  if (repairedRecords_ > 0) {
    const SectorRecordInfo& record = firstRepaired_;
    // The length used follows from N: with N 1 it is 128 << 1 = 256 bytes, whatever the field
    // holds.
    Print("  repaired: track %d: sector %s holds %u in its data length field; read at 128 << N = %u bytes",
                static_cast<int>(repairedTrack_), Id(record).c_str(), record.lengthField, record.dataLength);
    // The total includes the record just named.
    if (repairedRecords_ > 1) Print(" (%d records like it)", static_cast<int>(repairedRecords_));
    Print("\n");
  }
  if (swappedTracks_ > 0) {
    // Both forms are shown: a stored 0x1000 is read as 16.
    Print("  repaired: track %d: count fields stored big-endian (0x%04X), read as %u",
                static_cast<int>(swappedTrack_), swappedCount_, SwappedCount(swappedCount_));
    if (swappedTracks_ > 1) Print(" (%d tracks like it)", static_cast<int>(swappedTracks_));
    Print("\n");
  }
}

void DiskLister::ListTrackRecords(std::int32_t track, const TrackSummary& summary) {
  // Even tracks are head 0 and odd ones head 1, so track 5 is C 2, H 1.
  Print("  track %d (C %d, H %d): %d %s", static_cast<int>(track), static_cast<int>(track >> 1),
              static_cast<int>(track & 1), static_cast<int>(summary.records),
              Plural(summary.records, "record", "records"));
  const std::vector<SectorRecordInfo>& shown = summary.first;
  // The short form is for a track whose records all carry its own C and H and share one N; then
  // the R values alone say everything. One record that differs brings out the full IDs.
  bool compact = !shown.empty();
  std::vector<int> sectors;
  for (const SectorRecordInfo& record : shown) {
    compact = compact && record.c == (track >> 1) && record.h == (track & 1) && record.n == shown[0].n;
    sectors.push_back(record.r);
  }
  if (compact) {
    Print(", R %s, N %u", Ranges(sectors).c_str(), shown[0].n);
  } else if (!shown.empty()) {
    // Runs of one ID close up, as "C/H/R/N xK".
    Print(", C/H/R/N:");
    for (std::size_t i = 0; i < shown.size();) {
      const SectorRecordInfo& record = shown[i];
      std::size_t j = i + 1;
      // Only neighbours with the same ID are joined; the same ID further on is printed again.
      // Three in a row read "0/0/1/1 x3".
      while (j < shown.size() && shown[j].c == record.c && shown[j].h == record.h && shown[j].r == record.r &&
             shown[j].n == record.n) {
        ++j;
      }
      Print(" %u/%u/%u/%u", record.c, record.h, record.r, record.n);
      if (j - i > 1) Print(" x%d", static_cast<int>(j - i));
      i = j;
    }
  }
  // The summary keeps details of just the first records but counts them all.
  const std::int32_t more = summary.records - static_cast<std::int32_t>(shown.size());
  if (more > 0) Print(", ... and %d more %s", static_cast<int>(more), Plural(more, "record", "records"));
  // What the drive said of each record it marked, and FM, by place.
  std::string marks;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const std::string words = RecordMarks(shown[i].status, shown[i].deleted, shown[i].density);
    if (words.empty()) continue;
    // The place counts from 1 among the records shown, and tells apart records that share an R.
    marks += (marks.empty() ? "; marked: " : ", ") + std::string("#") + std::to_string(i + 1) + " R " +
             std::to_string(shown[i].r) + " " + words;
  }
  // Ends the track's line, also when there are no marks to add.
  Print("%s\n", marks.c_str());
}

// Why a probe did not match, in one line.
void DiskLister::ExplainProbe(const Signature& signature, const Probe& probe) {
  // One past the last byte of the signature, so the sector must deliver at least this many.
  const std::int32_t needed = signature.offset + signature.length;
  // The line is left open and each branch below completes it. JsonListing finds it by its four
  // spaces, the disk's name and the colon, so that beginning must stay as it is.
  Print("    %s: the probe sector (track 0, C 0 H 0 R %d N 1)", signature.disk, static_cast<int>(signature.sector));
  if (probe.got == 0) {
    // Without a track 0 there is no record to look for, so this is settled first.
    if (!IsWalked(PlaceOfTrack(trackOffsets_[0], sizeField_))) {
      Print(" is absent: there is no track 0\n");
      return;
    }
    // A record the search reaches, with this ID and no data?
    SectorRecordInfo found;
    if (image_.FindSector(0, 0, 0, signature.sector, 1, &found)) {
      Print(" delivered 0 bytes; the signature needs %d\n", static_cast<int>(needed));
    } else {
      Print(" is absent\n");
    }
  } else if (probe.got < needed) {
    Print(" delivered %d %s; the signature needs %d\n", static_cast<int>(probe.got),
                Plural(probe.got, "byte", "bytes"), static_cast<int>(needed));
  } else {
    const auto* expected = reinterpret_cast<const std::uint8_t*>(signature.text);
    // Shows the bytes both as characters and in hex, since Visible turns every unprintable byte
    // into the same dot.
    Print(" holds \"%s\" (%s) at bytes %d-%d, not \"%s\" (%s)\n",
                Visible(probe.bytes + signature.offset, signature.length).c_str(),
                Hex(probe.bytes + signature.offset, signature.length).c_str(), static_cast<int>(signature.offset),
                static_cast<int>(needed - 1), signature.text, Hex(expected, signature.length).c_str());
  }
}

void DiskLister::ListCuts(DiskKind kind) {
  PlannedCut cuts[MAX_PLANNED_CUTS];
  const std::int32_t count = PlanCuts(kind, cuts);
  for (std::int32_t i = 0; i < count; ++i) {
    const PlannedCut& cut = cuts[i];
    // A planned cut of length 0 makes no file; JsonListing::Files skips it too.
    if (cut.length == 0) continue;
    // Read as the cut reads it, so that both say the same.
    const PlannedRun run = ReadPlannedRun(image_, cut, buffer_);
    if (!run.AnyRead()) {
      Print("    %-5s  not written: nothing could be read from its first sector (track %d, C %d H %d R %d N 1)\n",
                  cut.name, static_cast<int>(cut.track), static_cast<int>(cut.c), static_cast<int>(cut.h),
                  static_cast<int>(cut.r));
      continue;
    }
    // bytesRead includes the bytes before the file's start, so they count here as well: with a
    // skip of 256 and a length of 1000, the run must reach 1256.
    if (run.bytesRead < cut.skip + cut.length) {
      Print("    %-5s  %5d bytes; only %d could be read, the rest would be zeros\n", cut.name,
                  static_cast<int>(cut.length), static_cast<int>(run.bytesRead));
    } else {
      Print("    %-5s  %5d bytes\n", cut.name, static_cast<int>(cut.length));
    }
    for (const std::string& warning : DescribePlannedRun(run, false)) Print("           %s\n", warning.c_str());
  }
}

// The damage a walk of one present track shows.
void DiskLister::WarnAboutTrack(std::int32_t track, const TrackSummary& summary) {
  const std::int32_t count = summary.records;
  std::vector<unsigned> counts;
  // countValues can be higher than the number of values stored, so the loop is held to what the
  // array contains.
  const std::int32_t kept = summary.countValues < TrackSummary::KEPT_COUNTS ? summary.countValues
                                                                           : TrackSummary::KEPT_COUNTS;
  for (std::int32_t i = 0; i < kept; ++i) {
    // Values that agree with the walk are dropped; 16 records with count fields of 16 and 17 give
    // "count fields say 17".
    if (summary.counts[i] != count) counts.push_back(summary.counts[i]);
  }
  if (!counts.empty()) {
    std::string says;
    for (std::size_t i = 0; i < counts.size() && i < 4; ++i) says += (i == 0 ? "" : ", ") + std::to_string(counts[i]);
    // The dots tell that there were more values, either beyond the four printed or beyond those
    // the summary kept.
    if (counts.size() > 4 || summary.countValues > TrackSummary::KEPT_COUNTS) says += ", ...";
    Print("  warning: track %d: %d %s found, but count fields say %s\n", static_cast<int>(track),
                static_cast<int>(count), Plural(count, "record", "records"), says.c_str());
  }
  if (summary.oddLengths > 0) {
    const SectorRecordInfo& record = summary.firstOdd;
    Print("  warning: track %d: sector %s holds %u data bytes, not 128 << N", static_cast<int>(track),
                Id(record).c_str(), record.dataLength);
    // N comes from the disk and can be any value there, so the shift is done only for a size code
    // within range.
    if (record.n <= MAX_SIZE_CODE) Print(" = %u", 128u << record.n);
    if (summary.oddLengths > 1) Print(" (%d records like it)", static_cast<int>(summary.oddLengths));
    Print("\n");
  }
  const std::int64_t fileSize = image_.GetImageSize();
  // Without a record `last` describes nothing, and without a file size there is no end to compare
  // with.
  if (count == 0 || fileSize < 0) return;
  const SectorRecordInfo& last = summary.last;
  const std::int64_t end = last.dataPosition + last.dataLength;
  if (end > fileSize) {
    // Data that starts at 1000 in a file of 1100 bytes has 100 bytes there; if it starts at or
    // past the end, the answer is 0 and not a negative number.
    const std::int64_t there = fileSize > last.dataPosition ? fileSize - last.dataPosition : 0;
    Print("  warning: track %d: sector %s is cut short by the end of the file (%" PRId64 " of %u data bytes)\n",
                static_cast<int>(track), Id(last).c_str(), there, last.dataLength);
  } else if (last.count != count && count < MAX_RECORDS_PER_WALK && end < fileSize &&
             end + SECTOR_HEADER_SIZE > fileSize) {
    Print("  warning: track %d: the record header after sector %s is cut short by the end of the file\n",
                static_cast<int>(track), Id(last).c_str());
  }
}

void DiskLister::WarnAboutOffsets(const char* what, const std::vector<int>& tracks, const char* consequence) {
  if (tracks.empty()) return;
  // A single track gets its offset printed too; several are closed up into ranges without offsets.
  if (tracks.size() == 1) {
    Print("  warning: track %d: offset %u lies %s%s\n", tracks[0], trackOffsets_[tracks[0]], what, consequence);
  } else {
    Print("  warning: tracks %s: offsets lie %s%s\n", Ranges(tracks).c_str(), what, consequence);
  }
}

bool DiskLister::List(std::int32_t index, bool withTracks) {
  std::uint8_t header[DISK_HEADER_SIZE];
  // Selecting first leaves the header in the reader's cache, so the raw copy
  // costs no second read.
  if (!image_.SelectDisk(index) || !image_.ReadDiskHeader(index, header)) {
    // A failed read has its own message; otherwise the header could not be had for another reason,
    // and that is reported here.
    if (ReadFailed()) return false;
    ReportError(path_, DiskHeaderLost(index));
    return false;
  }
  image_.SetSectorRange(1, 16);
  const std::int64_t offset = image_.GetDiskOffset(index);
  const std::int64_t fileSize = image_.GetImageSize();
  sizeField_ = ReadLe32(header + DISK_SIZE_FIELD);
  std::size_t nameLength = 0;
  while (nameLength < DISK_NAME_SIZE && header[nameLength] != 0) ++nameLength;

  std::int32_t present = 0;
  std::int32_t readable = 0;
  // Needed by the loop below, which must know where the table ends before it takes an entry for an
  // offset.
  tableEntries_ = TrackTableEntries(header);
  // Earlier disks went through the same object. The details of the first repair need no reset, as
  // they are read only when these counts are above 0.
  repairedRecords_ = 0;
  swappedTracks_ = 0;
  for (std::int32_t track = 0; track < TRACK_COUNT; ++track) {
    // Bytes past a short table belong to records. Taken as 0 they count as absent tracks and raise
    // no false warning about offsets.
    trackOffsets_[track] = track < tableEntries_ ? ReadLe32(header + TRACK_TABLE_FIELD + 4 * track) : 0;
    if (!IsWalked(PlaceOfTrack(trackOffsets_[track], sizeField_))) continue;
    ++present;
    // With an unknown file size each present track counts as readable.
    if (fileSize < 0 || offset + trackOffsets_[track] < fileSize) ++readable;
  }
  // Ends without a newline; the track count below completes the line.
  Print("disk %d: offset %" PRId64 ", size %u, name \"%s\", media %s, write-protect 0x%02X, ",
              static_cast<int>(index), offset, sizeField_, text_.Name(stdout, header, nameLength).c_str(),
              MediaName(header[MEDIA_TYPE_FIELD]).c_str(), header[WRITE_PROTECT_FIELD]);
  if (readable == present) {
    Print("%d %s present\n", static_cast<int>(present), Plural(present, "track", "tracks"));
  } else {
    Print("%d %s in the table, %d readable\n", static_cast<int>(present), Plural(present, "track", "tracks"),
                static_cast<int>(readable));
  }
  TrackSummary summary;
  if (withTracks) {
    for (std::int32_t track = 0; track < TRACK_COUNT; ++track) {
      // False means either an absent track or a failed read, so the error has to be asked for.
      if (!image_.SummarizeTrack(track, &summary)) {
        if (ReadFailed()) return false;
        continue;
      }
      ListTrackRecords(track, summary);
    }
  }

  const Recognition seen = RecogniseDisk(image_, buffer_);
  if (seen.kind == DiskKind::NEITHER) {
    Print("  not recognised\n");
    ExplainProbe(DISK_A_SIGNATURE, seen.diskA);
    ExplainProbe(DISK_B_SIGNATURE, seen.diskB);
  } else {
    Print("  %s\n", seen.kind == DiskKind::DISK_A ? DISK_A_SIGNATURE.disk : DISK_B_SIGNATURE.disk);
    ListCuts(seen.kind);
  }
  // One check for all reads of the recognition and the planned files, made before the warnings so
  // that none is drawn from a broken read.
  if (ReadFailed()) return false;

  const std::int64_t wholeFile = image_.GetFileSize();
  // A disk at offset 1000 with a size field of 500 in a file of 1400 bytes is truncated: the file
  // holds 400 of it. The sum is 64-bit, so a large size field cannot wrap.
  if (fileSize >= 0 && offset + sizeField_ > fileSize) {
    if (wholeFile > fileSize) {
      Print("  warning: truncated: the size field says %u, the file holds %" PRId64 ", of which %" PRId64
                  " lie below 2 GiB, where reading stops\n",
                  sizeField_, wholeFile - offset, fileSize - offset);
    } else {
      Print("  warning: truncated: the size field says %u, the file holds %" PRId64 "\n", sizeField_,
                  fileSize - offset);
    }
  }
  if (sizeField_ == 0) Print("  warning: size field 0: the same disk is found again in every later slot\n");
  std::vector<int> pastOffsets;
  std::vector<int> pastSize;
  std::vector<int> pastFile;
  std::vector<int> atDiskEnd;
  // Each track goes into one list at most, and the order decides which. A track both at the end of
  // the disk and past the end of the file is reported as past the file, because nothing can be
  // read there.
  for (std::int32_t track = 0; track < TRACK_COUNT; ++track) {
    const TrackPlace place = PlaceOfTrack(trackOffsets_[track], sizeField_);
    if (place == TrackPlace::PAST_OFFSETS) {
      pastOffsets.push_back(track);
    } else if (place == TrackPlace::PAST_DISK_SIZE) {
      pastSize.push_back(track);
    } else if (IsWalked(place) && fileSize >= 0 && offset + trackOffsets_[track] >= fileSize) {
      pastFile.push_back(track);
    } else if (place == TrackPlace::AT_DISK_END) {
      atDiskEnd.push_back(track);
    }
  }
  char sizeText[48];
  std::snprintf(sizeText, sizeof(sizeText), "past the disk size (%u)", sizeField_);
  WarnAboutOffsets("past 2 GiB, beyond what an offset can reach", pastOffsets, "; counted as absent");
  WarnAboutOffsets(sizeText, pastSize, "; counted as absent");
  WarnAboutOffsets("past the end of the file", pastFile, "");
  WarnAboutOffsets("at the end of the disk", atDiskEnd, "; its records are read from what follows the disk");
  std::int32_t marked = 0;
  std::int32_t inFm = 0;
  for (std::int32_t track = 0; track < TRACK_COUNT; ++track) {
    // These tracks were reported above, and there is nothing in them to walk.
    if (fileSize >= 0 && offset + trackOffsets_[track] >= fileSize) continue;
    if (!image_.SummarizeTrack(track, &summary)) {
      if (ReadFailed()) return false;
      continue;
    }
    WarnAboutTrack(track, summary);
    NoteRepairs(track, summary);
    marked += summary.marked;
    inFm += summary.inFm;
  }
  if (marked > 0) {
    Print("  warning: %d %s marked by the drive (a status or a deleted-data mark); %s bytes may be wrong\n",
                static_cast<int>(marked), marked == 1 ? "record is" : "records are", marked == 1 ? "its" : "their");
  }
  if (inFm > 0) {
    Print("  note: %d %s stored in FM (single density)\n", static_cast<int>(inFm),
                inFm == 1 ? "record is" : "records are");
  }
  // Must follow the loop, where NoteRepairs gathers the totals.
  ListRepairs();
  return true;
}

// Where the disks the scan found stop being disks: the first disk after
// disk 0, and not a repeat of the one before it, from which on no disk has
// a plausible header (IsPlausibleDiskHeader) or is recognised; `count` when
// there is none.
std::int32_t FirstDiskOfTrailingBytes(D88Image& image, std::int32_t count) {
  std::uint8_t header[DISK_HEADER_SIZE];
  std::int32_t first = count;
  // Goes backwards and stops at the first real disk, so an implausible header between two good
  // disks does not end the list. With four disks of which 2 and 3 are implausible, the result is
  // 2. Disk 0 is never tested. A failed header read also stops the walk, so callers that care must
  // check the image's error.
  for (std::int32_t index = count - 1; index >= 1; --index) {
    // A disk the cut takes for Disk A or Disk B is one, whatever its header.
    if (!image.ReadDiskHeader(index, header) ||
        IsPlausibleDiskHeader(header, image.GetDiskOffset(index), image.GetImageSize()) ||
        IsRecognisedDisk(image, index)) {
      break;
    }
    // A slot that repeats the one before it cannot be where the trailing bytes begin; the boundary
    // moves on to the first slot at that offset.
    if (image.GetDiskOffset(index) != image.GetDiskOffset(index - 1)) first = index;
  }
  return first;
}

// In place of the disks of an image that holds none: why, then the fields
// of each header the scan found.
void ListNotD88(D88Image& image, CharsetPolicy& text, const std::string& why) {
  std::printf("%s\n", why.c_str());
  for (std::int32_t index = 0; index < image.GetDiskCount(); ++index) {
    // Slots that repeat an offset would print the same header again.
    if (index > 0 && image.GetDiskOffset(index) == image.GetDiskOffset(index - 1)) break;
    std::uint8_t header[DISK_HEADER_SIZE];
    if (!image.ReadDiskHeader(index, header)) break;
    std::size_t nameLength = 0;
    while (nameLength < DISK_NAME_SIZE && header[nameLength] != 0) ++nameLength;
    std::int32_t tracks = 0;
    for (std::int32_t track = 0; track < TRACK_COUNT; ++track) {
      // Counts every entry that is not 0, without asking where it points, so it can differ from
      // the track count that List gives.
      if (ReadLe32(header + TRACK_TABLE_FIELD + 4 * track) != 0) ++tracks;
    }
    std::printf("  header at offset %d: size %u, name \"%s\", media %s, write-protect 0x%02X, %d non-zero track %s\n",
                static_cast<int>(image.GetDiskOffset(index)), ReadLe32(header + DISK_SIZE_FIELD),
                text.Name(stdout, header, nameLength).c_str(), MediaName(header[MEDIA_TYPE_FIELD]).c_str(),
                header[WRITE_PROTECT_FIELD], static_cast<int>(tracks), Plural(tracks, "offset", "offsets"));
  }
}

}  // namespace

// Gives the same number as NoteImage's `listed`, without the notes. The two must stay in step, or
// a disk number would be accepted in one place and not in the other. Read errors are left for the
// caller to check.
std::int32_t ListedDiskCount(D88Image& image) {
  const std::int32_t count = FirstDiskOfTrailingBytes(image, image.GetDiskCount());
  for (std::int32_t index = 1; index < count; ++index) {
    if (image.GetDiskOffset(index) == image.GetDiskOffset(index - 1)) return index;
  }
  return count;
}

bool NoteImage(D88Image& image, std::int32_t* listed, std::vector<std::string>* notes) {
  const std::int32_t count = image.GetDiskCount();
  // Padding, or bytes that are no disk, after the last disk are not listed
  // as one; the cut's scan still takes them (it finds nothing in them).
  const std::int32_t trailing = FirstDiskOfTrailingBytes(image, count);
  // A failed read ends the search early and makes its result meaningless.
  if (image.GetError() != 0) return false;
  // Index 0 is just a valid slot to ask for when nothing trails; the value is not used then.
  const std::int64_t trailingFrom = image.GetDiskOffset(trailing < count ? trailing : 0);
  const bool padding = trailing < count && image.IsPaddingFrom(trailingFrom);
  // Looking for padding reads the file again and can fail in its own right.
  if (image.GetError() != 0) return false;
  char line[160];
  *listed = trailing;
  for (std::int32_t index = 1; index < trailing; ++index) {
    // A disk found again at the offset of the one before (a size field of
    // 0) is that disk again, in every later slot.
    if (image.GetDiskOffset(index) != image.GetDiskOffset(index - 1)) continue;
    if (index == trailing - 1) {
      std::snprintf(line, sizeof(line), "disk %d: the same disk as disk %d again", static_cast<int>(index),
                    static_cast<int>(index - 1));
    } else {
      // With 64 slots and a size field of 0 in disk 3, the first repeat is 4: the note says "disks
      // 4-63: the same disk as disk 3 again" and `listed` becomes 4, so disks 0 to 3 are listed.
      std::snprintf(line, sizeof(line), "disks %d-%d: the same disk as disk %d again", static_cast<int>(index),
                    static_cast<int>(trailing - 1), static_cast<int>(index - 1));
    }
    notes->push_back(line);
    *listed = index;
    break;
  }
  if (trailing < count) {
    // A negative file size means it is not known, and the image size is used instead.
    const std::int64_t fileSize = image.GetFileSize() >= 0 ? image.GetFileSize() : image.GetImageSize();
    std::snprintf(line, sizeof(line), "%" PRId64 " bytes after the last disk (%s)", fileSize - trailingFrom,
                  padding ? "padding" : "no plausible disk header");
    notes->push_back(line);
  }
  std::int64_t from = 0;
  std::int64_t to = 0;
  if (image.HasDataAfterLastDisk(&from, &to)) {
    std::snprintf(line, sizeof(line), "warning: more data after the 64th disk, from offset %" PRId64 " to %" PRId64
                  " (ignored)", from, to);
    notes->push_back(line);
  }
  return true;
}

bool ListImage(D88Image& image, std::uint8_t* buffer, Env* env, CharsetPolicy& text, const char* path,
               bool withTracks, const std::string& notD88, std::int32_t onlyDisk) {
  DiskLister lister(image, buffer, env, text, path);
  if (lister.ReadFailed()) return false;
  std::int32_t count = image.GetDiskCount();
  // Too short a file is an answer, not a failure, so the result is true.
  if (count == 0) {
    std::printf("no disk: the file is shorter than one disk header (%d bytes)\n", static_cast<int>(DISK_HEADER_SIZE));
    return true;
  }
  if (!notD88.empty()) {
    ListNotD88(image, text, notD88);
    return true;
  }
  std::vector<std::string> notes;
  // Comes before the disks are listed because it lowers count to those worth listing; its notes
  // wait until after them.
  const bool noted = NoteImage(image, &count, &notes);
  if (lister.ReadFailed() || !noted) return false;
  // A number past the last disk prints nothing and still returns true. The notes are left out too,
  // since they are about the image as a whole.
  if (onlyDisk >= 0) return onlyDisk >= count || lister.List(onlyDisk, withTracks);
  for (std::int32_t index = 0; index < count; ++index) {
    if (!lister.List(index, withTracks)) return false;
  }
  for (const std::string& note : notes) std::printf("%s\n", note.c_str());
  return true;
}

// Uses a new lister for each call and adds to `lines` without clearing it. After a failed read,
// the complete lines stay there and an unfinished one is lost with the lister.
bool DescribeDisk(D88Image& image, std::uint8_t* buffer, Env* env, CharsetPolicy& text, const char* path,
                  std::int32_t index, std::vector<std::string>* lines) {
  DiskLister lister(image, buffer, env, text, path);
  lister.CaptureInto(lines);
  return lister.List(index, false);
}

void ListRaw2DImage() {
  std::printf("raw 2D image: %lld bytes, read as one disk of %d tracks of %d sectors of %d bytes\n",
              static_cast<long long>(RAW_2D_SIZE), static_cast<int>(RAW_2D_TRACKS), static_cast<int>(RAW_2D_SECTORS),
              static_cast<int>(RAW_2D_SECTOR_SIZE));
}

void ListMember(const std::string& shownName, std::int64_t size, const std::string& failure, bool opened) {
  std::printf("member \"%s\": ", shownName.c_str());
  // A failure takes precedence: its words replace the size, even for a member that was opened as
  // an archive.
  if (!failure.empty()) {
    std::printf("%s\n", failure.c_str());
  } else if (opened) {
    std::printf("%lld bytes, an archive; its members follow\n", static_cast<long long>(size));
  } else {
    std::printf("%lld bytes\n", static_cast<long long>(size));
  }
}

void ListDamage(const std::string& words) { std::printf("damage: %s\n", words.c_str()); }
