#include "tool/listing.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tool/extract.h"
#include "tool/plans.h"
#include "tool/platform.h"

namespace {

constexpr std::uint32_t MAX_OFFSET = 0x7FFFFFFF;

// The records of the track being looked at; large enough for any walk.
SectorRecordInfo records[MAX_RECORDS_PER_WALK];

const char* Plural(std::int64_t count, const char* one, const char* many) { return count == 1 ? one : many; }

// "1-16", "1 3 5", "2 4-9": runs of three or more consecutive values close up.
std::string Ranges(const std::vector<int>& values) {
  std::string out;
  for (std::size_t i = 0; i < values.size();) {
    std::size_t j = i;
    while (j + 1 < values.size() && values[j + 1] == values[j] + 1) ++j;
    if (!out.empty()) out += ' ';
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
    default: {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "0x%02X", type);
      return hex;
    }
  }
}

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

// What the reader takes a track table entry for.
bool TrackPresent(std::uint32_t offset, std::uint32_t sizeField) {
  const std::uint32_t size = sizeField > MAX_OFFSET ? MAX_OFFSET : sizeField;
  return offset != 0 && offset <= MAX_OFFSET && offset <= size;
}

void ListTrackRecords(std::int32_t track, std::int32_t count) {
  std::printf("  track %d (%d.%d): %d %s", static_cast<int>(track), static_cast<int>(track >> 1),
              static_cast<int>(track & 1), static_cast<int>(count), Plural(count, "record", "records"));
  bool compact = count > 0;
  std::vector<int> sectors;
  for (std::int32_t i = 0; i < count; ++i) {
    const SectorRecordInfo& record = records[i];
    compact = compact && record.c == (track >> 1) && record.h == (track & 1) && record.n == records[0].n;
    sectors.push_back(record.r);
  }
  if (compact) {
    std::printf(", R %s, N %u\n", Ranges(sectors).c_str(), records[0].n);
    return;
  }
  std::printf("%s", count > 0 ? ", C/H/R/N:" : "\n");
  for (std::int32_t i = 0; i < count; ++i) {
    std::printf(" %u/%u/%u/%u", records[i].c, records[i].h, records[i].r, records[i].n);
  }
  if (count > 0) std::printf("\n");
}

// Why a probe did not match, in one line.
void ExplainProbe(const Signature& signature, std::uint32_t trackZeroOffset, std::uint32_t sizeField) {
  const std::int32_t got = ReadProbe(signature);
  const std::int32_t needed = signature.offset + signature.length;
  std::printf("    %s: the probe sector (track 0, C 0 H 0 R %d N 1)", signature.disk, static_cast<int>(signature.sector));
  if (got == 0) {
    if (!TrackPresent(trackZeroOffset, sizeField)) {
      std::printf(" is absent: there is no track 0\n");
      return;
    }
    // A record the search reaches, with this ID and no data?
    const std::int32_t count = image.ReadTrackRecords(0, records, MAX_RECORDS_PER_WALK);
    for (std::int32_t i = 0; i < count && records[i].count != 0; ++i) {
      const SectorRecordInfo& record = records[i];
      if (record.c == 0 && record.h == 0 && record.r == signature.sector && record.n == 1) {
        std::printf(" delivered 0 bytes; the signature needs %d\n", static_cast<int>(needed));
        return;
      }
    }
    std::printf(" is absent\n");
  } else if (got < needed) {
    std::printf(" delivered %d %s; the signature needs %d\n", static_cast<int>(got), Plural(got, "byte", "bytes"),
                static_cast<int>(needed));
  } else {
    const auto* expected = reinterpret_cast<const std::uint8_t*>(signature.text);
    std::printf(" holds \"%s\" (%s) at bytes %d-%d, not \"%s\" (%s)\n",
                Visible(cutBuffer + signature.offset, signature.length).c_str(),
                Hex(cutBuffer + signature.offset, signature.length).c_str(), static_cast<int>(signature.offset),
                static_cast<int>(needed - 1), signature.text, Hex(expected, signature.length).c_str());
  }
}

void ListCuts(DiskKind kind) {
  PlannedCut cuts[MAX_PLANNED_CUTS];
  const std::int32_t count = PlanCuts(kind, cuts);
  for (std::int32_t i = 0; i < count; ++i) {
    const PlannedCut& cut = cuts[i];
    if (cut.length == 0) continue;
    const std::int32_t got = image.ReadSectors(cut.track, cut.c, cut.h, cut.r, 1, cutBuffer, cut.length);
    if (got == 0) {
      std::printf("    %-5s  not written: nothing could be read from its first sector (track %d, C %d H %d R %d N 1)\n",
                  cut.name, static_cast<int>(cut.track), static_cast<int>(cut.c), static_cast<int>(cut.h),
                  static_cast<int>(cut.r));
    } else if (got < cut.length) {
      std::printf("    %-5s  %5d bytes; only %d could be read, the rest would be zeros\n", cut.name,
                  static_cast<int>(cut.length), static_cast<int>(got));
    } else {
      std::printf("    %-5s  %5d bytes\n", cut.name, static_cast<int>(cut.length));
    }
  }
}

// The damage a walk of one present track shows.
void WarnAboutTrack(std::int32_t track, std::int32_t count) {
  const std::int64_t fileSize = image.GetImageSize();
  std::vector<unsigned> counts;
  std::int32_t oddLengths = 0;
  std::int32_t firstOdd = -1;
  for (std::int32_t i = 0; i < count; ++i) {
    const SectorRecordInfo& record = records[i];
    if (record.count != count) {
      bool seen = false;
      for (unsigned value : counts) seen = seen || value == record.count;
      if (!seen) counts.push_back(record.count);
    }
    if (record.n > 23 || record.dataLength != (128u << record.n)) {
      if (firstOdd < 0) firstOdd = i;
      ++oddLengths;
    }
  }
  if (!counts.empty()) {
    std::string says;
    for (std::size_t i = 0; i < counts.size() && i < 4; ++i) says += (i == 0 ? "" : ", ") + std::to_string(counts[i]);
    if (counts.size() > 4) says += ", ...";
    std::printf("  warning: track %d: %d %s found, but count fields say %s\n", static_cast<int>(track),
                static_cast<int>(count), Plural(count, "record", "records"), says.c_str());
  }
  if (firstOdd >= 0) {
    const SectorRecordInfo& record = records[firstOdd];
    std::printf("  warning: track %d: sector %s holds %u data bytes, not 128 << N", static_cast<int>(track),
                Id(record).c_str(), record.dataLength);
    if (record.n <= 23) std::printf(" = %u", 128u << record.n);
    if (oddLengths > 1) std::printf(" (%d records like it)", static_cast<int>(oddLengths));
    std::printf("\n");
  }
  if (count == 0 || fileSize < 0) return;
  const SectorRecordInfo& last = records[count - 1];
  const std::int64_t end = last.dataPosition + last.dataLength;
  if (end > fileSize) {
    const std::int64_t there = fileSize > last.dataPosition ? fileSize - last.dataPosition : 0;
    std::printf("  warning: track %d: sector %s is cut short by the end of the file (%" PRId64 " of %u data bytes)\n",
                static_cast<int>(track), Id(last).c_str(), there, last.dataLength);
  } else if (last.count != count && count < MAX_RECORDS_PER_WALK && end < fileSize &&
             end + SECTOR_HEADER_SIZE > fileSize) {
    std::printf("  warning: track %d: the record header after sector %s is cut short by the end of the file\n",
                static_cast<int>(track), Id(last).c_str());
  }
}

void WarnAboutOffsets(const char* what, const std::vector<int>& tracks, std::uint32_t offset, const char* consequence) {
  if (tracks.empty()) return;
  if (tracks.size() == 1) {
    std::printf("  warning: track %d: offset %u lies %s%s\n", tracks[0], offset, what, consequence);
  } else {
    std::printf("  warning: tracks %s: offsets lie %s%s\n", Ranges(tracks).c_str(), what, consequence);
  }
}

bool ListDisk(const char* path, std::int32_t index, bool withTracks) {
  std::uint8_t header[DISK_HEADER_SIZE];
  // Selecting first leaves the header in the reader's block, so the raw copy
  // costs no second read.
  if (!image.SelectDisk(index) || !image.ReadDiskHeader(index, header)) return !ImageReadFailed(path);
  image.SetSectorRange(1, 16);
  const std::int64_t offset = image.GetDiskOffset(index);
  const std::uint32_t sizeField = ReadLe32(header + DISK_SIZE_FIELD);
  std::size_t nameLength = 0;
  while (nameLength < DISK_NAME_SIZE && header[nameLength] != 0) ++nameLength;

  std::uint32_t trackOffsets[TRACK_COUNT];
  std::int32_t present = 0;
  for (std::int32_t track = 0; track < TRACK_COUNT; ++track) {
    trackOffsets[track] = ReadLe32(header + TRACK_TABLE_FIELD + 4 * track);
    if (TrackPresent(trackOffsets[track], sizeField)) ++present;
  }
  std::printf("disk %d: offset %" PRId64 ", size %u, name \"%s\", media %s, write-protect 0x%02X, %d %s present\n",
              static_cast<int>(index), offset, sizeField, DiskNameText(header, nameLength).c_str(),
              MediaName(header[MEDIA_TYPE_FIELD]).c_str(), header[WRITE_PROTECT_FIELD], static_cast<int>(present),
              Plural(present, "track", "tracks"));
  if (withTracks) {
    for (std::int32_t track = 0; track < TRACK_COUNT; ++track) {
      if (!TrackPresent(trackOffsets[track], sizeField)) continue;
      ListTrackRecords(track, image.ReadTrackRecords(track, records, MAX_RECORDS_PER_WALK));
      if (ImageReadFailed(path)) return false;
    }
  }

  const DiskKind kind = RecogniseCurrentDisk();
  if (kind == DiskKind::NEITHER) {
    std::printf("  not recognised\n");
    ExplainProbe(DISK_A_SIGNATURE, trackOffsets[0], sizeField);
    ExplainProbe(DISK_B_SIGNATURE, trackOffsets[0], sizeField);
  } else {
    std::printf("  %s\n", kind == DiskKind::DISK_A ? DISK_A_SIGNATURE.disk : DISK_B_SIGNATURE.disk);
    ListCuts(kind);
  }
  if (ImageReadFailed(path)) return false;

  const std::int64_t fileSize = image.GetImageSize();
  if (fileSize >= 0 && offset + sizeField > fileSize) {
    std::printf("  warning: truncated: the size field says %u, the file holds %" PRId64 "\n", sizeField,
                fileSize - offset);
  }
  if (sizeField == 0) std::printf("  warning: size field 0: the same disk is found again in every later slot\n");
  std::vector<int> pastSize;
  std::vector<int> pastFile;
  for (std::int32_t track = 0; track < TRACK_COUNT; ++track) {
    const std::uint32_t field = trackOffsets[track];
    if (field == 0) continue;
    if (!TrackPresent(field, sizeField)) {
      pastSize.push_back(track);
    } else if (fileSize >= 0 && offset + field >= fileSize) {
      pastFile.push_back(track);
    }
  }
  char sizeText[48];
  std::snprintf(sizeText, sizeof(sizeText), "past the disk size (%u)", sizeField);
  WarnAboutOffsets(sizeText, pastSize, pastSize.empty() ? 0 : trackOffsets[pastSize[0]], "; counted as absent");
  WarnAboutOffsets("past the end of the file", pastFile, pastFile.empty() ? 0 : trackOffsets[pastFile[0]], "");
  for (std::int32_t track = 0; track < TRACK_COUNT; ++track) {
    const std::uint32_t field = trackOffsets[track];
    if (!TrackPresent(field, sizeField) || (fileSize >= 0 && offset + field >= fileSize)) continue;
    WarnAboutTrack(track, image.ReadTrackRecords(track, records, MAX_RECORDS_PER_WALK));
    if (ImageReadFailed(path)) return false;
  }
  return true;
}

}  // namespace

bool ListImage(const char* path, bool withTracks) {
  if (ImageReadFailed(path)) return false;
  const std::int32_t count = image.GetDiskCount();
  if (count == 0) {
    std::printf("no disk: the file is shorter than one disk header (%d bytes)\n", static_cast<int>(DISK_HEADER_SIZE));
    return true;
  }
  for (std::int32_t index = 0; index < count; ++index) {
    if (!ListDisk(path, index, withTracks)) return false;
  }
  if (ImageGoesOnAfterTheLastDisk()) {
    std::printf("warning: more data after the 64th disk, from offset %" PRId64 " to %" PRId64 " (ignored)\n",
                image.GetNextDiskOffset(), image.GetImageSize());
  }
  return true;
}
