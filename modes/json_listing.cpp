#include "modes/json_listing.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "image/d88_format.h"
#include "modes/listing.h"
#include "text/catalog.h"
#include "text/disk_words.h"
#include "text/messages.h"
#include "text/planned_run_words.h"
#include "util/json.h"
#include "util/utf8.h"

namespace d88 {

namespace {

std::string Quoted(const std::string& text) { return "\"" + JsonText(text) + "\""; }

// Texts (strings, or reasons) as a JSON array of strings.
template <typename Text>
std::string Strings(const std::vector<Text>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i == 0 ? "" : ", ") + Quoted(items[i]);
  return out + "]";
}

// Words of the catalog as the page renders them: {"kind": KEY, "values":
// {NAME: text, or the words of another entry}}.
std::string WordsJson(const Words& words) {
  std::string out = "{\"kind\": " + Quoted(EntryFor(words.id).key) + ", \"values\": {";
  for (std::size_t i = 0; i < words.values.size(); ++i) {
    const WordsValue& value = words.values[i];
    out += (i == 0 ? "" : ", ") + Quoted(value.name) + ": " +
           (value.words.empty() ? Quoted(value.text) : WordsJson(value.words[0]));
  }
  return out + "}}";
}

std::string WordsArray(const std::vector<Words>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i == 0 ? "" : ", ") + WordsJson(items[i]);
  return out + "]";
}

std::string Address(const SectorAddress& at) {
  char text[96];
  std::snprintf(text, sizeof(text), "{\"track\": %d, \"c\": %d, \"h\": %d, \"r\": %d", static_cast<int>(at.track),
                static_cast<int>(at.c), static_cast<int>(at.h), static_cast<int>(at.r));
  return text;
}

// Beside the names of the archives a member lies in, when one of them is
// no UTF-8 as written (bytes that did not convert), the bytes of each.
std::string WithinBytes(const std::vector<MemberName>& outers, const std::vector<std::string>& written) {
  bool whole = true;
  for (const std::string& name : written) whole = whole && IsUtf8Text(name);
  if (whole) return "";
  std::string out = ", \"withinBytes\": [";
  for (std::size_t i = 0; i < outers.size(); ++i) out += (i == 0 ? "\"" : ", \"") + HexBytes(outers[i].name) + "\"";
  return out + "]";
}

}  // namespace

JsonListing::JsonListing(D88Image& image, std::uint8_t* buffer, Env* env, CharsetPolicy& /*text*/)
    : image_(image), buffer_(buffer), env_(env) {}

const char* JsonListing::Next(bool* first) const {
  const bool wasFirst = *first;
  *first = false;
  return wasFirst ? "" : ",";
}

void JsonListing::Begin() { std::printf("{\"program\": \"%s\", \"format\": 1, \"inputs\": [", PROGRAM_NAME); }

void JsonListing::BeginInput(const std::string& path) {
  std::printf("%s\n  {\"path\": %s", Next(&firstInput_), Quoted(path).c_str());
  // A path that is no UTF-8 (a POSIX one is any bytes) has its bytes beside.
  if (!IsUtf8Text(path)) std::printf(", \"pathBytes\": \"%s\"", HexBytes(path).c_str());
  firstImage_ = true;
  inImages_ = false;
  pendingMember_ = false;
}

const char* JsonListing::NextImage() {
  if (!inImages_) std::printf(", \"images\": [");
  inImages_ = true;
  return Next(&firstImage_);
}

void JsonListing::CloseImages() {
  if (pendingMember_) {
    // A member read as no image (an empty one is still listed).
    std::printf("%s\n    {\"member\": %s}", NextImage(), member_.c_str());
    pendingMember_ = false;
  }
}

void JsonListing::Damage(const std::string& words) {
  CloseImages();
  std::printf("%s\n    {\"damage\": %s}", NextImage(), Quoted(words).c_str());
}

void JsonListing::InputFailed(const std::string& reason) {
  CloseImages();
  if (inImages_) std::printf("]");
  inImages_ = false;
  firstImage_ = true;
  std::printf(", \"error\": %s", Quoted(reason).c_str());
}

void JsonListing::InputPassedOver(const std::string& why) { std::printf(", \"passedOver\": %s", Quoted(why).c_str()); }

// The first is said: what follows it (a member --disk names not found in an
// archive that broke) comes of it.
void JsonListing::InputError(const std::string& reason) {
  if (inputError_.empty()) inputError_ = reason;
}

void JsonListing::EndInput() {
  CloseImages();
  std::printf("%s", inImages_ ? "]" : ", \"images\": []");
  if (!inputError_.empty()) std::printf(", \"error\": %s", Quoted(inputError_).c_str());
  std::printf("}");
  inImages_ = false;
  inputError_.clear();
}

void JsonListing::End() { std::printf("\n]}\n"); }

std::string JsonListing::Utf8Name(const std::uint8_t* bytes, std::size_t size) {
  if (!triedConverter_) {
    triedConverter_ = true;
    Failure failure;
    toUtf8_ = env_->NewConverter("UTF-8", &failure);
  }
  std::string out;
  if (toUtf8_ != nullptr && toUtf8_->Convert(bytes, size, &out)) return out;
  // What does not convert as a whole keeps its ASCII; each other byte is
  // U+FFFD (JsonText), the hex beside it telling what it was.
  out.clear();
  for (std::size_t i = 0; i < size; ++i) out += bytes[i] < 0x80 ? static_cast<char>(bytes[i]) : '\xFF';
  return out;
}

std::string JsonListing::Utf8Name(const std::string& name, bool isUtf8) {
  return isUtf8 ? name : Utf8Name(reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
}

void JsonListing::Member(const ArchiveMember& member, const std::string& failure, const std::string& passedOver) {
  CloseImages();
  std::vector<std::string> within;
  for (const MemberName& outer : member.within) {
    within.push_back(outer.place > 0 ? MemberPlace(outer.place) : Utf8Name(outer.name, outer.isUtf8));
  }
  const std::string name = member.namePlace > 0 ? MemberPlace(member.namePlace) : Utf8Name(member.name, member.nameIsUtf8);
  member_ = "{\"name\": " + Quoted(name) + ", \"stored\": \"" + HexBytes(member.name) + "\", \"within\": " +
            Strings(within) + WithinBytes(member.within, within) + ", \"size\": " + std::to_string(member.size);
  if (!failure.empty()) member_ += ", \"error\": " + Quoted(failure);
  if (!passedOver.empty()) member_ += ", \"passedOver\": " + Quoted(passedOver);
  if (member.opened) member_ += ", \"archive\": true";
  member_ += "}";
  pendingMember_ = true;
}

void JsonListing::BeginImage(const ImageOfInput& taken) {
  std::printf("%s\n    {\"member\": %s, \"raw2D\": %s", NextImage(), pendingMember_ ? member_.c_str() : "null",
              taken.raw2D ? "true" : "false");
  pendingMember_ = false;
}

void JsonListing::ImageFailed(const ImageOfInput& taken, const std::string& reason) {
  BeginImage(taken);
  std::printf(", \"error\": %s, \"disks\": []}", Quoted(reason).c_str());
}

bool JsonListing::Image(const ImageOfInput& taken, std::int32_t onlyDisk) {
  bool failed = image_.GetError() != 0;
  if (failed) {
    const Reason reason = DescribeFailure(Failure::Code(image_.GetError()), env_);
    ReportError(taken.subject, reason);
    ImageFailed(taken, reason);
    return false;
  }
  BeginImage(taken);
  if (!taken.notD88.empty()) {
    std::printf(", \"notD88\": %s, \"disks\": []}", Quoted(taken.notD88).c_str());
    return true;
  }
  const ImageReport whole = ReadImageReport(image_);
  if (whole.failed) {
    const Reason reason = DescribeFailure(Failure::Code(image_.GetError()), env_);
    ReportError(taken.subject, reason);
    std::printf(", \"error\": %s, \"disks\": []}", Quoted(reason).c_str());
    return false;
  }
  std::vector<Words> noteWords;
  std::vector<std::string> notes;
  for (const ImageNote& note : whole.notes) {
    noteWords.push_back(ImageNoteWords(note));
    notes.push_back(Say(noteWords.back()));
  }
  const std::int32_t count = whole.listed;
  std::printf(", \"warnings\": %s, \"disks\": [", Strings(notes).c_str());
  bool firstDisk = true;
  for (std::int32_t index = 0; index < count && !failed; ++index) {
    if (onlyDisk >= 0 && index != onlyDisk) continue;
    std::printf("%s\n      ", Next(&firstDisk));
    Disk(taken, index, &failed);
  }
  std::printf("], \"warningKinds\": %s}", WordsArray(noteWords).c_str());
  return !failed;
}

void JsonListing::Disk(const ImageOfInput& taken, std::int32_t index, bool* failed) {
  DiskReportWanted wanted;
  wanted.hashes = true;
  const DiskReport report = ReadDiskReport(image_, buffer_, index, wanted);
  if (!report.Complete()) {
    ReportError(taken.subject, DiskFailureText(report, env_));
    *failed = true;
  }
  const DiskHeaderFields& header = report.header;
  std::printf("{\"index\": %d, \"offset\": %d, \"size\": %u, \"name\": %s, \"stored\": \"%s\", \"media\": %s, "
              "\"mediaByte\": %u, \"writeProtect\": %u",
              static_cast<int>(index), static_cast<int>(header.offset), header.sizeField,
              Quoted(Utf8Name(header.name, header.nameLength)).c_str(), HexBytes(header.name, header.nameLength).c_str(),
              Quoted(MediaName(header.mediaType)).c_str(), header.mediaType, header.writeProtect);
  std::vector<Words> warningWords;
  std::vector<std::string> warnings;
  for (const DiskWarning& warning : report.warnings) {
    warningWords.push_back(DiskWarningWords(warning));
    warnings.push_back(Say(warningWords.back()));
  }
  if (*failed) {
    std::printf(", \"takenFor\": null, \"why\": [], \"warnings\": %s, \"files\": [], \"whyKinds\": [], "
                "\"warningKinds\": %s}",
                Strings(warnings).c_str(), WordsArray(warningWords).c_str());
    return;
  }
  std::vector<Words> whyWords;
  for (const ProbeAccount& probe : report.probes) whyWords.push_back(ProbeWords(probe));
  if (report.kind != DiskKind::NEITHER) {
    whyWords.push_back(SignatureWords(report.kind == DiskKind::DISK_A ? DISK_A_SIGNATURE : DISK_B_SIGNATURE));
  }
  std::vector<std::string> why;
  for (const Words& words : whyWords) why.push_back(Say(words));
  std::printf(", \"takenFor\": %s, \"why\": %s, \"warnings\": %s, \"files\": [",
              report.kind == DiskKind::NEITHER ? "null" : Quoted(report.kind == DiskKind::DISK_A ? "Disk A" : "Disk B").c_str(),
              Strings(why).c_str(), Strings(warnings).c_str());
  Files(report.files);
  std::printf("], \"whyKinds\": %s, \"warningKinds\": %s}", WordsArray(whyWords).c_str(),
              WordsArray(warningWords).c_str());
}

void JsonListing::Files(const std::vector<PlannedFile>& files) {
  bool first = true;
  for (const PlannedFile& file : files) {
    const PlannedCut& cut = file.cut;
    const PlannedRun& run = file.run;
    std::printf("%s\n        {\"name\": \"%s\", \"written\": %s, \"size\": %d", Next(&first), cut.name,
                run.AnyRead() ? "true" : "false", static_cast<int>(cut.length));
    if (file.hashed) {
      std::printf(", \"bytesRead\": %d, \"crc32\": \"%08lx\", \"sha1\": \"%s\"",
                  static_cast<int>(run.bytesRead < cut.skip ? 0 : run.bytesRead - cut.skip),
                  static_cast<unsigned long>(file.crc32), file.sha1.c_str());
    }
    std::string missing;
    for (const SectorAddress& at : run.missing) missing += (missing.empty() ? "" : ", ") + Address(at) + "}";
    std::string shortOnes;
    for (const PlannedRun::Short& piece : run.shortSectors) {
      shortOnes += (shortOnes.empty() ? "" : ", ") + Address(piece.at) + ", \"got\": " + std::to_string(piece.got) +
                   ", \"piece\": " + std::to_string(piece.piece) + "}";
    }
    std::string flagged;
    for (const PlannedRun::Marked& mark : run.marked) {
      flagged += (flagged.empty() ? "" : ", ") + Address(mark.at) + ", \"status\": " + std::to_string(mark.status) +
                 ", \"deleted\": " + std::to_string(mark.deleted) + ", \"density\": " + std::to_string(mark.density) +
                 ", \"marks\": " + Quoted(RecordMarks(mark.status, mark.deleted, mark.density)) + "}";
    }
    // The words, and beside them the same items as catalog entries, for a
    // reader that says them in its own language.
    const std::vector<Reason> warnings = DescribePlannedRun(run, false);
    std::vector<Words> kinds;
    for (const Reason& warning : warnings) {
      Words words{warning.id, {}};
      for (const MessageValue& value : warning.values) words.values.push_back(WordsValue{value.name, value.text, {}});
      kinds.push_back(words);
    }
    std::printf(", \"missing\": [%s], \"short\": [%s], \"flagged\": [%s], \"warnings\": %s, \"warningKinds\": %s}",
                missing.c_str(), shortOnes.c_str(), flagged.c_str(),
                Strings(std::vector<std::string>(warnings.begin(), warnings.end())).c_str(), WordsArray(kinds).c_str());
  }
}

}  // namespace d88
