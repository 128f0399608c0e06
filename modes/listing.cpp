#include "modes/listing.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "input/raw_image.h"
#include "text/messages.h"
#include "text/planned_run_words.h"

namespace {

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
    default: {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "0x%02X", type);
      return hex;
    }
  }
}

namespace {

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

// printf's format into a string; formatted once, where it fits a line's
// buffer (every line of the listing does).
std::string Format(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::va_list again;
  va_copy(again, arguments);
  char line[256];
  const int size = std::vsnprintf(line, sizeof(line), format, arguments);
  va_end(arguments);
  std::string text;
  if (size > 0 && static_cast<std::size_t>(size) < sizeof(line)) {
    text.assign(line, static_cast<std::size_t>(size));
  } else if (size > 0) {
    text.assign(static_cast<std::size_t>(size) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(size));
  }
  va_end(again);
  return text;
}

std::string OffsetsText(const DiskWarning& warning, const char* what, const char* consequence) {
  if (warning.tracks.size() == 1) {
    return Format("warning: track %d: offset %u lies %s%s", warning.tracks[0], warning.offset, what, consequence);
  }
  return Format("warning: tracks %s: offsets lie %s%s", Ranges(warning.tracks).c_str(), what, consequence);
}

// " (N records like it)" after a warning of N of a kind; nothing for one.
std::string RecordsLikeIt(std::int32_t count, const char* what) {
  return count > 1 ? " (" + std::to_string(count) + " " + what + " like it)" : std::string();
}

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
    std::printf(", R %s, N %u", Ranges(sectors).c_str(), shown[0].n);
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

std::string ProbeText(const ProbeAccount& account) {
  const Signature& signature = *account.signature;
  const Probe& probe = account.probe;
  const std::int32_t needed = signature.offset + signature.length;
  std::string out = Format("%s: the probe sector (track 0, C 0 H 0 R %d N 1)", signature.disk,
                           static_cast<int>(signature.sector));
  switch (account.outcome) {
    case ProbeOutcome::NO_TRACK_ZERO:
      return out + " is absent: there is no track 0";
    case ProbeOutcome::ABSENT:
      return out + " is absent";
    case ProbeOutcome::NO_BYTES:
      return out + Format(" delivered 0 bytes; the signature needs %d", static_cast<int>(needed));
    case ProbeOutcome::TOO_SHORT:
      return out + Format(" delivered %d %s; the signature needs %d", static_cast<int>(probe.got),
                          Plural(probe.got, "byte", "bytes"), static_cast<int>(needed));
    case ProbeOutcome::OTHER_BYTES:
      break;
  }
  const auto* expected = reinterpret_cast<const std::uint8_t*>(signature.text);
  return out + Format(" holds \"%s\" (%s) at bytes %d-%d, not \"%s\" (%s)",
                      Visible(probe.bytes + signature.offset, signature.length).c_str(),
                      Hex(probe.bytes + signature.offset, signature.length).c_str(), static_cast<int>(signature.offset),
                      static_cast<int>(needed - 1), signature.text, Hex(expected, signature.length).c_str());
}

std::string DiskWarningText(const DiskWarning& warning) {
  const SectorRecordInfo& record = warning.record;
  switch (warning.kind) {
    case DiskWarningKind::TRUNCATED:
      if (warning.held > warning.readable) {
        return Format("warning: truncated: the size field says %u, the file holds %" PRId64 ", of which %" PRId64
                      " lie below 2 GiB, where reading stops",
                      warning.sizeField, warning.held, warning.readable);
      }
      return Format("warning: truncated: the size field says %u, the file holds %" PRId64, warning.sizeField,
                    warning.readable);
    case DiskWarningKind::SIZE_FIELD_ZERO:
      return "warning: size field 0: the same disk is found again in every later slot";
    case DiskWarningKind::OFFSETS_PAST_2GIB:
      return OffsetsText(warning, "past 2 GiB, beyond what an offset can reach", "; counted as absent");
    case DiskWarningKind::OFFSETS_PAST_SIZE:
      return OffsetsText(warning, Format("past the disk size (%u)", warning.sizeField).c_str(), "; counted as absent");
    case DiskWarningKind::OFFSETS_PAST_FILE:
      return OffsetsText(warning, "past the end of the file", "");
    case DiskWarningKind::OFFSETS_AT_DISK_END:
      return OffsetsText(warning, "at the end of the disk", "; its records are read from what follows the disk");
    case DiskWarningKind::COUNTS_DISAGREE: {
      std::string says;
      for (std::size_t i = 0; i < warning.counts.size() && i < 4; ++i) {
        says += (i == 0 ? "" : ", ") + std::to_string(warning.counts[i]);
      }
      if (warning.counts.size() > 4 || warning.moreCounts) says += ", ...";
      return Format("warning: track %d: %d %s found, but count fields say %s", static_cast<int>(warning.track),
                    static_cast<int>(warning.count), Plural(warning.count, "record", "records"), says.c_str());
    }
    case DiskWarningKind::ODD_LENGTH: {
      std::string out = Format("warning: track %d: sector C %u H %u R %u N %u holds %u data bytes, not 128 << N",
                               static_cast<int>(warning.track), record.c, record.h, record.r, record.n,
                               record.dataLength);
      if (record.n <= MAX_SIZE_CODE) out += " = " + std::to_string(128u << record.n);
      return out + RecordsLikeIt(warning.count, "records");
    }
    case DiskWarningKind::SECTOR_CUT_SHORT:
      return Format("warning: track %d: sector C %u H %u R %u N %u is cut short by the end of the file (%" PRId64
                    " of %u data bytes)",
                    static_cast<int>(warning.track), record.c, record.h, record.r, record.n, warning.held,
                    record.dataLength);
    case DiskWarningKind::HEADER_CUT_SHORT:
      return Format("warning: track %d: the record header after sector C %u H %u R %u N %u is cut short by the end of "
                    "the file",
                    static_cast<int>(warning.track), record.c, record.h, record.r, record.n);
    case DiskWarningKind::RECORDS_MARKED:
      return Format("warning: %d %s marked by the drive (a status or a deleted-data mark); %s bytes may be wrong",
                    static_cast<int>(warning.count), warning.count == 1 ? "record is" : "records are",
                    warning.count == 1 ? "its" : "their");
    case DiskWarningKind::RECORDS_IN_FM:
      return Format("note: %d %s stored in FM (single density)", static_cast<int>(warning.count),
                    warning.count == 1 ? "record is" : "records are");
    case DiskWarningKind::SHORT_TRACK_TABLE:
      return Format("repaired: the track table has %d entries (the first track starts at 0x%X); entries %d-%d are "
                    "record bytes, not offsets",
                    static_cast<int>(warning.count), SHORT_TRACK_TABLE_END, static_cast<int>(warning.count),
                    static_cast<int>(TRACK_COUNT - 1));
    case DiskWarningKind::LENGTH_FIELDS_READ_PAST:
      return Format("repaired: track %d: sector C %u H %u R %u N %u holds %u in its data length field; read at "
                    "128 << N = %u bytes",
                    static_cast<int>(warning.track), record.c, record.h, record.r, record.n, record.lengthField,
                    record.dataLength) +
             RecordsLikeIt(warning.count, "records");
    case DiskWarningKind::COUNTS_SWAPPED:
      return Format("repaired: track %d: count fields stored big-endian (0x%04X), read as %u",
                    static_cast<int>(warning.track), warning.swappedCount, SwappedCount(warning.swappedCount)) +
             RecordsLikeIt(warning.count, "tracks");
  }
  return "";
}

std::string ImageNoteText(const ImageNote& note) {
  switch (note.kind) {
    case ImageNoteKind::REPEATED_DISK:
      if (note.first == note.last) {
        return Format("disk %d: the same disk as disk %d again", static_cast<int>(note.first), static_cast<int>(note.of));
      }
      return Format("disks %d-%d: the same disk as disk %d again", static_cast<int>(note.first),
                    static_cast<int>(note.last), static_cast<int>(note.of));
    case ImageNoteKind::BYTES_AFTER_LAST_DISK:
      return Format("%" PRId64 " bytes after the last disk (%s)", note.bytes,
                    note.padding ? "padding" : "no plausible disk header");
    case ImageNoteKind::DATA_PAST_LAST_DISK:
      return Format("warning: more data after the 64th disk, from offset %" PRId64 " to %" PRId64 " (ignored)",
                    note.from, note.to);
  }
  return "";
}

Reason DiskFailureText(const DiskReport& report, Env* env) {
  if (report.failure == ReportFailure::HEADER_LOST) return DiskHeaderLost(report.index);
  return DescribeFailure(Failure::Code(report.error), env);
}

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
