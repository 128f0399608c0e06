#include "text/disk_words.h"

#include <cstdio>
#include <string>
#include <utility>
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

std::string HexNumber(unsigned value, const char* format) {
  char hex[16];
  std::snprintf(hex, sizeof(hex), format, value);
  return hex;
}

template <typename Number>
WordsValue Value(const char* name, Number number) {
  return {name, std::to_string(number), {}};
}

WordsValue Text(const char* name, std::string text) { return {name, std::move(text), {}}; }

WordsValue Entry(const char* name, Words words) { return {name, "", {std::move(words)}}; }

// The probe sector's words and its values, shared by every probe.
Words ProbeSector(MessageId id, const Signature& signature) {
  return {id,
          {Text("DISK", signature.disk),
           Entry("SECTOR", {MessageId::PROBE_SECTOR, {Value("R", static_cast<int>(signature.sector))}})}};
}

// "track 5: offset N lies", "tracks 1-3: offsets lie".
WordsValue OffsetsWhere(const DiskWarning& warning) {
  if (warning.tracks.size() == 1) {
    return Entry("WHERE", {MessageId::TRACK_OFFSET, {Value("TRACK", warning.tracks[0]), Value("OFFSET", warning.offset)}});
  }
  return Entry("WHERE", {MessageId::TRACKS_OFFSETS, {Text("TRACKS", NumberRanges(warning.tracks))}});
}

// " (N records like it)" after a warning of N of a kind; nothing for one.
WordsValue LikeIt(std::int32_t count, MessageId what) {
  if (count <= 1) return Text("LIKE", "");
  return Entry("LIKE", {what, {Value("COUNT", count)}});
}

// The record's C, H, R and N, and the warning's track.
std::vector<WordsValue> Sector(const DiskWarning& warning) {
  const SectorRecordInfo& record = warning.record;
  return {Value("TRACK", static_cast<int>(warning.track)), Value("C", record.c), Value("H", record.h),
          Value("R", record.r), Value("N", record.n)};
}

Words With(Words words, std::vector<WordsValue> more) {
  for (WordsValue& value : more) words.values.push_back(std::move(value));
  return words;
}

}  // namespace

std::string Say(const Words& words, Language language) {
  std::vector<MessageValue> values;
  for (const WordsValue& value : words.values) {
    values.push_back({value.name, value.words.empty() ? value.text : Say(value.words[0], language)});
  }
  const MessageEntry& entry = EntryFor(words.id);
  return RenderFormat(language == Language::JAPANESE ? entry.japanese : entry.english, values);
}

Words ProbeWords(const ProbeAccount& account) {
  const Signature& signature = *account.signature;
  const Probe& probe = account.probe;
  const std::int32_t needed = signature.offset + signature.length;
  switch (account.outcome) {
    case ProbeOutcome::NO_TRACK_ZERO:
      return ProbeSector(MessageId::PROBE_NO_TRACK_ZERO, signature);
    case ProbeOutcome::ABSENT:
      return ProbeSector(MessageId::PROBE_ABSENT, signature);
    case ProbeOutcome::NO_BYTES:
      return With(ProbeSector(MessageId::PROBE_NO_BYTES, signature), {Value("NEEDED", needed)});
    case ProbeOutcome::TOO_SHORT:
      return With(ProbeSector(MessageId::PROBE_TOO_SHORT, signature),
                  {Value("GOT", static_cast<int>(probe.got)), Value("NEEDED", needed)});
    case ProbeOutcome::OTHER_BYTES:
      break;
  }
  const auto* expected = reinterpret_cast<const std::uint8_t*>(signature.text);
  return With(ProbeSector(MessageId::PROBE_OTHER_BYTES, signature),
              {Text("SEEN", Visible(probe.bytes + signature.offset, signature.length)),
               Text("SEEN_HEX", Hex(probe.bytes + signature.offset, signature.length)),
               Value("FROM", static_cast<int>(signature.offset)), Value("TO", static_cast<int>(needed - 1)),
               Text("WANTED", signature.text), Text("WANTED_HEX", Hex(expected, signature.length))});
}

std::string ProbeText(const ProbeAccount& account) { return Say(ProbeWords(account)); }

Words SignatureWords(const Signature& signature) {
  return With(ProbeSector(MessageId::PROBE_FOUND, signature),
              {Text("WANTED", signature.text), Value("FROM", static_cast<int>(signature.offset)),
               Value("TO", static_cast<int>(signature.offset + signature.length - 1))});
}

Words DiskWarningWords(const DiskWarning& warning) {
  const SectorRecordInfo& record = warning.record;
  switch (warning.kind) {
    case DiskWarningKind::TRUNCATED:
      if (warning.held > warning.readable) {
        return {MessageId::DISK_TRUNCATED_AT_2GIB,
                {Value("SIZE", warning.sizeField), Value("HELD", warning.held), Value("READABLE", warning.readable)}};
      }
      return {MessageId::DISK_TRUNCATED, {Value("SIZE", warning.sizeField), Value("HELD", warning.readable)}};
    case DiskWarningKind::SIZE_FIELD_ZERO:
      return {MessageId::SIZE_FIELD_ZERO, {}};
    case DiskWarningKind::OFFSETS_PAST_2GIB:
      return {MessageId::OFFSETS_PAST_2GIB, {OffsetsWhere(warning)}};
    case DiskWarningKind::OFFSETS_PAST_SIZE:
      return {MessageId::OFFSETS_PAST_SIZE, {OffsetsWhere(warning), Value("SIZE", warning.sizeField)}};
    case DiskWarningKind::OFFSETS_PAST_FILE:
      return {MessageId::OFFSETS_PAST_FILE, {OffsetsWhere(warning)}};
    case DiskWarningKind::OFFSETS_AT_DISK_END:
      return {MessageId::OFFSETS_AT_DISK_END, {OffsetsWhere(warning)}};
    case DiskWarningKind::COUNTS_DISAGREE: {
      std::string says;
      for (std::size_t i = 0; i < warning.counts.size() && i < 4; ++i) {
        says += (i == 0 ? "" : ", ") + std::to_string(warning.counts[i]);
      }
      if (warning.counts.size() > 4 || warning.moreCounts) says += ", ...";
      return {MessageId::COUNTS_DISAGREE,
              {Value("TRACK", static_cast<int>(warning.track)), Value("N", static_cast<int>(warning.count)),
               Text("SAYS", says)}};
    }
    case DiskWarningKind::ODD_LENGTH:
      return With({MessageId::ODD_LENGTH, Sector(warning)},
                  {Value("LENGTH", record.dataLength),
                   record.n <= MAX_SIZE_CODE
                       ? Entry("EXPECTED", {MessageId::SIZE_EQUALS, {Value("SIZE", 128u << record.n)}})
                       : Text("EXPECTED", ""),
                   LikeIt(warning.count, MessageId::RECORDS_LIKE_IT)});
    case DiskWarningKind::SECTOR_CUT_SHORT:
      return With({MessageId::SECTOR_CUT_SHORT, Sector(warning)},
                  {Value("HELD", warning.held), Value("LENGTH", record.dataLength)});
    case DiskWarningKind::HEADER_CUT_SHORT:
      return {MessageId::HEADER_CUT_SHORT, Sector(warning)};
    case DiskWarningKind::RECORDS_MARKED:
      return {MessageId::RECORDS_MARKED, {Value("N", static_cast<int>(warning.count))}};
    case DiskWarningKind::RECORDS_IN_FM:
      return {MessageId::RECORDS_IN_FM, {Value("N", static_cast<int>(warning.count))}};
    case DiskWarningKind::SHORT_TRACK_TABLE:
      return {MessageId::SHORT_TRACK_TABLE,
              {Value("N", static_cast<int>(warning.count)), Text("START", HexNumber(SHORT_TRACK_TABLE_END, "%X")),
               Value("LAST", static_cast<int>(TRACK_COUNT - 1))}};
    case DiskWarningKind::LENGTH_FIELDS_READ_PAST:
      return With({MessageId::LENGTH_FIELDS_READ_PAST, Sector(warning)},
                  {Value("FIELD", record.lengthField), Value("LENGTH", record.dataLength),
                   LikeIt(warning.count, MessageId::RECORDS_LIKE_IT)});
    case DiskWarningKind::COUNTS_SWAPPED:
      return {MessageId::COUNTS_SWAPPED,
              {Value("TRACK", static_cast<int>(warning.track)), Text("STORED", HexNumber(warning.swappedCount, "%04X")),
               Value("COUNT", SwappedCount(warning.swappedCount)), LikeIt(warning.count, MessageId::TRACKS_LIKE_IT)}};
  }
  return {MessageId::SIZE_FIELD_ZERO, {}};
}

std::string DiskWarningText(const DiskWarning& warning) { return Say(DiskWarningWords(warning)); }

Words ImageNoteWords(const ImageNote& note) {
  switch (note.kind) {
    case ImageNoteKind::REPEATED_DISK:
      if (note.first == note.last) {
        return {MessageId::REPEATED_DISK, {Value("N", static_cast<int>(note.first)), Value("OF", static_cast<int>(note.of))}};
      }
      return {MessageId::REPEATED_DISKS,
              {Value("FIRST", static_cast<int>(note.first)), Value("LAST", static_cast<int>(note.last)),
               Value("OF", static_cast<int>(note.of))}};
    case ImageNoteKind::BYTES_AFTER_LAST_DISK:
      return {note.padding ? MessageId::BYTES_AFTER_PADDING : MessageId::BYTES_AFTER_NO_HEADER,
              {Value("N", note.bytes)}};
    case ImageNoteKind::DATA_PAST_LAST_DISK:
      return {MessageId::DATA_PAST_LAST_DISK, {Value("FROM", note.from), Value("TO", note.to)}};
  }
  return {MessageId::BYTES_AFTER_PADDING, {Value("N", note.bytes)}};
}

std::string ImageNoteText(const ImageNote& note) { return Say(ImageNoteWords(note)); }

Reason DiskFailureText(const DiskReport& report, Env* env) {
  if (report.failure == ReportFailure::HEADER_LOST) return DiskHeaderLost(report.index);
  return DescribeFailure(Failure::Code(report.error), env);
}

}  // namespace d88
