#include "modes/listing.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "input/raw_image.h"
#include "text/disk_words.h"
#include "text/messages.h"
#include "text/planned_run_words.h"

namespace d88 {

namespace {

const char* Plural(std::int64_t count, const char* one, const char* many) { return count == 1 ? one : many; }

// `text` as one line of standard output, after `indent`.
void PrintIndented(const char* indent, const std::string& text) {
  std::fputs(indent, stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::putchar('\n');
}

void PrintTrackRecords(std::int32_t track, const TrackSummary& summary) {
  std::printf("  track %d (C %d, H %d): %d %s", static_cast<int>(track), static_cast<int>(track >> 1),
              static_cast<int>(track & 1), static_cast<int>(summary.records),
              Plural(summary.records, "record", "records"));
  const std::vector<SectorRecordInfo>& shown = summary.first;
  bool compact = !shown.empty();
  std::vector<int> sectors;
  for (const SectorRecordInfo& record : shown) {
    compact = compact && record.c == (track >> 1) && record.h == (track & 1) && record.n == shown[0].n;
    sectors.push_back(record.r);
  }
  if (compact) {
    std::printf(", R %s, N %u", NumberRanges(sectors).c_str(), shown[0].n);
  } else if (!shown.empty()) {
    // Runs of one ID close up, as "C/H/R/N xK".
    std::printf(", C/H/R/N:");
    for (std::size_t i = 0; i < shown.size();) {
      const SectorRecordInfo& record = shown[i];
      std::size_t j = i + 1;
      while (j < shown.size() && shown[j].c == record.c && shown[j].h == record.h && shown[j].r == record.r &&
             shown[j].n == record.n) {
        ++j;
      }
      std::printf(" %u/%u/%u/%u", record.c, record.h, record.r, record.n);
      if (j - i > 1) std::printf(" x%d", static_cast<int>(j - i));
      i = j;
    }
  }
  const std::int32_t more = summary.records - static_cast<std::int32_t>(shown.size());
  if (more > 0) std::printf(", ... and %d more %s", static_cast<int>(more), Plural(more, "record", "records"));
  // What the drive said of each record it marked, and FM, by place.
  std::string marks;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const std::string words = RecordMarks(shown[i].status, shown[i].deleted, shown[i].density);
    if (words.empty()) continue;
    marks += (marks.empty() ? "; marked: " : ", ") + std::string("#") + std::to_string(i + 1) + " R " +
             std::to_string(shown[i].r) + " " + words;
  }
  std::printf("%s\n", marks.c_str());
}

void PrintFile(const PlannedFile& file) {
  const PlannedCut& cut = file.cut;
  if (!file.run.AnyRead()) {
    std::printf("    %-5s  not written: nothing could be read from its first sector (track %d, C %d H %d R %d N 1)\n",
                cut.name, static_cast<int>(cut.track), static_cast<int>(cut.c), static_cast<int>(cut.h),
                static_cast<int>(cut.r));
    return;
  }
  if (file.run.bytesRead < cut.skip + cut.length) {
    std::printf("    %-5s  %5d bytes; only %d could be read, the rest would be zeros\n", cut.name,
                static_cast<int>(cut.length), static_cast<int>(file.run.bytesRead));
  } else {
    std::printf("    %-5s  %5d bytes\n", cut.name, static_cast<int>(cut.length));
  }
  for (const std::string& warning : DescribePlannedRun(file.run, false)) std::printf("           %s\n", warning.c_str());
}

// A disk's block of the listing, as far as its report was read.
void PrintDisk(const DiskReport& report, CharsetPolicy& text, bool withTracks) {
  const DiskHeaderFields& header = report.header;
  std::printf("disk %d: offset %" PRId64 ", size %u, name \"%s\", media %s, write-protect 0x%02X, ",
              static_cast<int>(report.index), header.offset, header.sizeField,
              text.Name(stdout, header.name, header.nameLength).c_str(), MediaName(header.mediaType).c_str(),
              header.writeProtect);
  const std::int32_t present = report.tracksPresent;
  if (report.tracksReadable == present) {
    std::printf("%d %s present\n", static_cast<int>(present), Plural(present, "track", "tracks"));
  } else {
    std::printf("%d %s in the table, %d readable\n", static_cast<int>(present), Plural(present, "track", "tracks"),
                static_cast<int>(report.tracksReadable));
  }
  if (withTracks) {
    for (const DiskReport::Track& track : report.tracks) PrintTrackRecords(track.track, track.summary);
  }
  if (!report.probed) return;
  if (report.kind == DiskKind::NEITHER) {
    std::printf("  not recognised\n");
    for (const ProbeAccount& probe : report.probes) PrintIndented("    ", ProbeText(probe));
  } else {
    std::printf("  %s\n", report.kind == DiskKind::DISK_A ? DISK_A_SIGNATURE.disk : DISK_B_SIGNATURE.disk);
    for (const PlannedFile& file : report.files) PrintFile(file);
  }
  for (const DiskWarning& warning : report.warnings) PrintIndented("  ", DiskWarningText(warning));
}

// In place of the disks of an image that holds none: why, then the fields
// of each header the scan found.
void ListNotD88(D88Image& image, CharsetPolicy& text, const std::string& why) {
  std::printf("%s\n", why.c_str());
  for (const NoDiskHeader& found : ReadNoDiskHeaders(image)) {
    const DiskHeaderFields& header = found.fields;
    std::printf("  header at offset %d: size %u, name \"%s\", media %s, write-protect 0x%02X, %d non-zero track %s\n",
                static_cast<int>(header.offset), header.sizeField, text.Name(stdout, header.name, header.nameLength).c_str(),
                MediaName(header.mediaType).c_str(), header.writeProtect, static_cast<int>(found.nonZeroTracks),
                Plural(found.nonZeroTracks, "offset", "offsets"));
  }
}

}  // namespace

bool NoteImage(D88Image& image, std::int32_t* listed, std::vector<std::string>* notes) {
  const ImageReport report = ReadImageReport(image);
  if (report.failed) return false;
  *listed = report.listed;
  for (const ImageNote& note : report.notes) notes->push_back(ImageNoteText(note));
  return true;
}

bool ListImage(D88Image& image, std::uint8_t* buffer, Env* env, CharsetPolicy& text, const char* path,
               bool withTracks, const std::string& notD88, std::int32_t onlyDisk) {
  if (image.GetError() != 0) {
    ReportError(path, DescribeFailure(Failure::Code(image.GetError()), env));
    return false;
  }
  if (image.GetDiskCount() == 0) {
    std::printf("no disk: the file is shorter than one disk header (%d bytes)\n", static_cast<int>(DISK_HEADER_SIZE));
    return true;
  }
  if (!notD88.empty()) {
    ListNotD88(image, text, notD88);
    return true;
  }
  const ImageReport whole = ReadImageReport(image);
  if (whole.failed) {
    ReportError(path, DescribeFailure(Failure::Code(image.GetError()), env));
    return false;
  }
  DiskReportWanted wanted;
  wanted.tracks = withTracks;
  const auto listDisk = [&](std::int32_t index) {
    const DiskReport report = ReadDiskReport(image, buffer, index, wanted);
    PrintDisk(report, text, withTracks);
    if (report.Complete()) return true;
    ReportError(path, DiskFailureText(report, env));
    return false;
  };
  if (onlyDisk >= 0) return onlyDisk >= whole.listed || listDisk(onlyDisk);
  for (std::int32_t index = 0; index < whole.listed; ++index) {
    if (!listDisk(index)) return false;
  }
  for (const ImageNote& note : whole.notes) std::printf("%s\n", ImageNoteText(note).c_str());
  return true;
}

void ListRaw2DImage() {
  std::printf("raw 2D image: %lld bytes, read as one disk of %d tracks of %d sectors of %d bytes\n",
              static_cast<long long>(RAW_2D_SIZE), static_cast<int>(RAW_2D_TRACKS), static_cast<int>(RAW_2D_SECTORS),
              static_cast<int>(RAW_2D_SECTOR_SIZE));
}

void ListMember(const std::string& shownName, std::int64_t size, const std::string& failure, bool opened) {
  std::printf("member \"%s\": ", shownName.c_str());
  if (!failure.empty()) {
    std::printf("%s\n", failure.c_str());
  } else if (opened) {
    std::printf("%lld bytes, an archive; its members follow\n", static_cast<long long>(size));
  } else {
    std::printf("%lld bytes\n", static_cast<long long>(size));
  }
}

void ListDamage(const std::string& words) { std::printf("damage: %s\n", words.c_str()); }

}  // namespace d88
