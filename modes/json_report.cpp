#include "modes/json_report.h"

#include <zlib.h>

#include <cstdio>
#include <utility>

#include "util/json.h"
#include "util/sha1.h"
#include "util/utf8.h"

namespace d88 {

namespace {

std::string Quoted(const std::string& text) { return "\"" + JsonText(text) + "\""; }

std::string MessageObject(const SaidMessage& message) {
  std::string values;
  for (const MessageValue& value : message.reason.values) {
    values += (values.empty() ? "" : ", ") + Quoted(value.name) + ": " + Quoted(value.text);
  }
  return "{\"kind\": " + Quoted(EntryFor(message.reason.id).key) + ", \"severity\": \"" +
         SeverityKey(message.severity) + "\", \"subject\": " + Quoted(message.subject) + ", \"values\": {" + values +
         "}, \"text\": " + Quoted(message.line) + "}";
}

std::string Array(const std::vector<std::string>& items, const char* indent) {
  if (items.empty()) return "[]";
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i == 0 ? "\n" : ",\n") + std::string(indent) + items[i];
  return out + "]";
}

const char* FileOutcomeKey(const FileDone& done) {
  switch (done.outcome) {
    case FileOutcome::WRITTEN: return done.replaces ? "replaced" : "written";
    case FileOutcome::KEPT: return "kept";
    case FileOutcome::NOT_WRITTEN:
    case FileOutcome::NOT_READ: break;
  }
  return "not-written";
}

}  // namespace

// The view the run is handed: each event to the report, then to the view
// that does the work.
class ReportingView : public View {
 public:
  ReportingView(JsonReport& report, std::unique_ptr<View> inner) : report_(report), inner_(std::move(inner)) {}

  bool Writes() const override { return inner_->Writes(); }
  void RunBegun() override { inner_->RunBegun(); }
  void InputBegun(const d88::InputBegun& begun) override {
    report_.Begin(begun.operand);
    inner_->InputBegun(begun);
  }
  void InputNotOpened(const d88::InputNotOpened& notOpened) override {
    report_.NotOpened();
    inner_->InputNotOpened(notOpened);
  }
  void InputPassedOver(const d88::InputPassedOver& passed) override {
    report_.PassedOver(passed.operand);
    inner_->InputPassedOver(passed);
  }
  void InputOpened(const d88::InputOpened& opened, OutputPlace* place, const Directory* into) override {
    report_.Opened();
    inner_->InputOpened(opened, place, into);
  }
  void Member(const MemberMet& met) override {
    report_.MemberMet(met.member);
    inner_->Member(met);
  }
  void PassedOver(const MemberMet& met) override { inner_->PassedOver(met); }
  void Damage(const ArchiveDamage& damage) override { inner_->Damage(damage); }
  void ImageOpened(const ImageOfInput& taken) override {
    report_.ImageMet(taken);
    inner_->ImageOpened(taken);
  }
  bool Image(const ImageOfInput& taken, std::int32_t onlyDisk) override { return inner_->Image(taken, onlyDisk); }
  void Refused(const ImageRefused& refused, const std::string& reason) override { inner_->Refused(refused, reason); }
  void InputFailed(const std::string& reason) override { inner_->InputFailed(reason); }
  void Conclude(d88::InputFinished* finished) override { inner_->Conclude(finished); }
  void InputFinished(const d88::InputFinished& finished) override {
    inner_->InputFinished(finished);
    // What the view said of the input last (where to read more) is the input's.
    report_.Finish(finished);
  }
  void RunFinished() override { inner_->RunFinished(); }

 private:
  JsonReport& report_;
  std::unique_ptr<View> inner_;
};

JsonReport::JsonReport(Mode mode, bool each, std::FILE* cutLines, D88Image& image, std::uint8_t* buffer, Env* env,
                       CharsetPolicy& text, RunListener* next)
    : mode_(mode), each_(each), next_(next), names_(image, buffer, env, text) {
  ObserveMessages(this);
  SendCutLinesTo(cutLines);
}

JsonReport::~JsonReport() {
  ObserveMessages(nullptr);
  SendCutLinesTo(stdout);
}

std::unique_ptr<View> JsonReport::Watch(std::unique_ptr<View> inner) {
  return std::make_unique<ReportingView>(*this, std::move(inner));
}

JsonReport::Input* JsonReport::Current() { return inInput_ && !inputs_.empty() ? &inputs_.back() : nullptr; }

void JsonReport::Begin(const std::string& operand) {
  Input input;
  input.path = operand;
  inputs_.push_back(std::move(input));
  inInput_ = true;
  lastMessage_.clear();
  member_.clear();
  imageMember_ = "null";
}

void JsonReport::Opened() {
  // What was said before it (a directory walked, the output directory) is
  // the run's.
  runMessages_.insert(runMessages_.end(), unclaimed_.begin(), unclaimed_.end());
  unclaimed_.clear();
}

void JsonReport::NotOpened() {
  // The run says why before it tells the view.
  Input& input = inputs_.back();
  input.messages.insert(input.messages.end(), unclaimed_.begin(), unclaimed_.end());
  unclaimed_.clear();
  input.outcome = "not-read";
  inInput_ = false;
}

void JsonReport::PassedOver(const std::string& operand) {
  Opened();
  Begin(operand);
  inputs_.back().outcome = "passed-over";
  inInput_ = false;
}

void JsonReport::MemberMet(const ArchiveMember& member) {
  std::vector<std::string> within;
  for (const MemberName& outer : member.within) {
    within.push_back(Quoted(outer.place > 0 ? MemberPlace(outer.place) : names_.Utf8Name(outer.name, outer.isUtf8)));
  }
  std::string withinJson;
  for (const std::string& name : within) withinJson += (withinJson.empty() ? "" : ", ") + name;
  const std::string name =
      member.namePlace > 0 ? MemberPlace(member.namePlace) : names_.Utf8Name(member.name, member.nameIsUtf8);
  member_ = "{\"name\": " + Quoted(name) + ", \"stored\": \"" + HexBytes(member.name) + "\", \"within\": [" + withinJson +
            "]}";
}

void JsonReport::ImageMet(const ImageOfInput& taken) {
  imageMember_ = taken.memberShown.empty() || member_.empty() ? "null" : member_;
}

void JsonReport::Finish(const InputFinished& finished) {
  Input* input = Current();
  if (input == nullptr) return;
  input->sets = finished.sets;
  if (!each_) {
    input->hasDirectory = true;
    input->directory = ".";
  }
  switch (finished.outcome) {
    case InputOutcome::YIELDED: input->outcome = mode_ == Mode::SPLIT ? "split" : "cut"; break;
    case InputOutcome::NOT_READ: input->outcome = "not-read"; break;
    default:
      if ((finished.recognised || mode_ == Mode::SPLIT) && !input->files.empty()) {
        input->outcome = "nothing-written";
      } else if (finished.images > 0 && finished.withoutDisk == finished.images) {
        input->outcome = "no-d88-disk";
      } else {
        input->outcome = "nothing-recognised";
      }
      break;
  }
  inInput_ = false;
}

void JsonReport::Set(const SetBegun& begun) {
  if (next_ != nullptr) next_->Set(begun);
}

void JsonReport::Disk(const DiskTaken& taken) {
  if (next_ != nullptr) next_->Disk(taken);
  AddDisk(taken);
}

void JsonReport::AddDisk(const DiskTaken& taken) {
  Input* input = Current();
  if (input == nullptr) return;
  const char* kind = taken.kind == DiskKind::DISK_A ? "\"Disk A\"" : taken.kind == DiskKind::DISK_B ? "\"Disk B\"" : "null";
  input->disks.push_back("{\"member\": " + imageMember_ + ", \"index\": " + std::to_string(taken.index) +
                         ", \"takenFor\": " + kind + ", \"set\": " + std::to_string(taken.set) + "}");
}

void JsonReport::File(const FileDone& done) {
  if (next_ != nullptr) next_->File(done);
  Input* input = Current();
  if (input == nullptr) return;
  // A split writes disks whole: each file is its disk.
  if (mode_ == Mode::SPLIT) AddDisk(DiskTaken{done.disk, DiskKind::NEITHER, done.set});
  if (each_ && !input->hasDirectory && !done.directory.empty()) {
    input->hasDirectory = true;
    input->directory = done.directory.substr(0, done.directory.find('/'));
  }
  Input::FileEntry entry;
  entry.path = done.directory.empty() ? done.name : done.directory + "/" + done.name;
  entry.written = done.outcome == FileOutcome::WRITTEN;
  entry.json = "{\"path\": " + Quoted(entry.path) + ", \"name\": " + Quoted(done.name) +
               ", \"set\": " + std::to_string(done.set) +
               ", \"disk\": " + std::to_string(input->disks.empty() ? 0 : input->disks.size() - 1) +
               ", \"outcome\": \"" + FileOutcomeKey(done) + "\", \"size\": " + std::to_string(done.size);
  if (entry.written && done.bytes != nullptr) {
    const auto size = static_cast<std::size_t>(done.size);
    char crc[9];
    std::snprintf(crc, sizeof(crc), "%08lx",
                  static_cast<unsigned long>(crc32(crc32(0L, Z_NULL, 0), done.bytes, static_cast<uInt>(size))));
    entry.json += std::string(", \"crc32\": \"") + crc + "\", \"sha1\": \"" + Sha1Hex(done.bytes, size) + "\"";
  } else if (!entry.written) {
    // What was said of it just before.
    entry.why = lastMessage_;
  }
  if (done.replaces) {
    for (Input::FileEntry& earlier : input->files) {
      if (earlier.path == entry.path && earlier.written) earlier.replacedLater = true;
    }
  }
  input->files.push_back(std::move(entry));
}

void JsonReport::Said(const SaidMessage& message) {
  const std::string object = MessageObject(message);
  Input* input = Current();
  if (input == nullptr) {
    unclaimed_.push_back(object);
    return;
  }
  input->messages.push_back(object);
  lastMessage_ = object;
}

std::string JsonReport::Document(int status) {
  runMessages_.insert(runMessages_.end(), unclaimed_.begin(), unclaimed_.end());
  unclaimed_.clear();
  std::vector<std::string> inputs;
  for (const Input& input : inputs_) {
    std::vector<std::string> files;
    for (const Input::FileEntry& file : input.files) {
      files.push_back(file.json + (file.replacedLater ? ", \"replacedLater\": true" : "") +
                      (file.why.empty() ? "" : ", \"why\": " + file.why) + "}");
    }
    std::string object = "{\"path\": " + Quoted(input.path);
    if (!IsUtf8Text(input.path)) object += ", \"pathHex\": \"" + HexBytes(input.path) + "\"";
    object += ", \"outcome\": \"" + (input.outcome.empty() ? std::string("not-read") : input.outcome) + "\"";
    if (input.hasDirectory) object += ", \"directory\": " + Quoted(input.directory);
    object += ", \"sets\": " + std::to_string(input.sets) + ",\n     \"disks\": " + Array(input.disks, "       ") +
              ",\n     \"files\": " + Array(files, "       ") +
              ",\n     \"messages\": " + Array(input.messages, "       ") + "}";
    inputs.push_back(object);
  }
  const std::string document = std::string("{\"program\": \"d88extract\", \"format\": 1, \"mode\": \"") +
                               (mode_ == Mode::SPLIT ? "split" : "cut") + "\", \"status\": " +
                               std::to_string(status) + ",\n \"inputs\": " + Array(inputs, "   ") +
                               ",\n \"messages\": " + Array(runMessages_, "   ") + "}\n";
  return document;
}

void JsonReport::Write(int status) {
  const std::string document = Document(status);
  std::fwrite(document.data(), 1, document.size(), stdout);
}

}  // namespace d88
