#include "text/disk_words.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "text/messages.h"

namespace d88 {

// "1-16", "1 3 5", "2 4-9": runs of three or more consecutive values close up.
std::string NumberRanges(const std::vector<int>& values) {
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

namespace {

const char* Plural(std::int64_t count, const char* one, const char* many) { return count == 1 ? one : many; }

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
  return Format("warning: tracks %s: offsets lie %s%s", NumberRanges(warning.tracks).c_str(), what, consequence);
}

// " (N records like it)" after a warning of N of a kind; nothing for one.
std::string RecordsLikeIt(std::int32_t count, const char* what) {
  return count > 1 ? " (" + std::to_string(count) + " " + what + " like it)" : std::string();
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

}  // namespace d88
