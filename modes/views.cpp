#include <memory>
#include <optional>

#include "modes/output_place.h"
#include "modes/json_listing.h"
#include "modes/listing.h"
#include "modes/split.h"
#include "modes/view.h"
#include "text/member_words.h"
#include "text/messages.h"

namespace d88 {

namespace {

// What the text views (cut, split, text listing) say alike of the inputs
// of a run that tells each.
class TextView : public View {
 public:
  TextView(const ViewSetup& setup, CharsetPolicy& text) : setup_(setup), text_(text) {}

  void InputPassedOver(const d88::InputPassedOver& passed) override { PrintInputSkippedLink(passed.shownOnStdout); }

 protected:
  const ViewSetup setup_;
  CharsetPolicy& text_;
};

// The cut and the split: what each input yielded, told after it.
class WritingView : public TextView {
 public:
  using TextView::TextView;

  bool Writes() const override { return true; }

  void InputNotOpened(const d88::InputNotOpened& notOpened) override {
    if (setup_.tellEachInput) PrintInputNotRead(notOpened.shownOnStdout);
  }

  void InputFinished(const d88::InputFinished& finished) override {
    place_ = nullptr;
    if (!setup_.tellEachInput) return;
    switch (finished.outcome) {
      case InputOutcome::YIELDED:
        Told(finished);
        break;
      case InputOutcome::NOT_READ:
        PrintInputNotRead(finished.shownOnStdout);
        break;
      default:
        PrintInputEmpty(finished.shownOnStdout, setup_.mode == Mode::SPLIT);
        break;
    }
  }

 protected:
  // A file of the input, in the set it went into, to whoever listens.
  void Tell(FileDone done) {
    if (setup_.listener == nullptr) return;
    if (place_ != nullptr) {
      done.set = place_->Sets();
      done.directory = place_->Relative();
    }
    setup_.listener->File(done);
  }

  void TellDisk(DiskTaken taken) {
    if (setup_.listener == nullptr) return;
    if (place_ != nullptr) taken.set = place_->Sets();
    setup_.listener->Disk(taken);
  }

  // After `place` was asked for a set, which it had before as set
  // `before`: a new one, to whoever listens.
  void TellSet(const OutputPlace& place, std::int32_t before) {
    if (setup_.listener == nullptr || place.Sets() == before) return;
    setup_.listener->Set(SetBegun{place.Sets(), place.Shown()});
  }

  OutputPlace* place_ = nullptr;  // the input's, while it is read

  // The line of an input that yielded files.
  virtual void Told(const d88::InputFinished& finished) = 0;

  // NOT_READ when nothing of the input could be read, else NOTHING_CUT.
  static InputOutcome Unyielded(const d88::InputFinished& finished) {
    return finished.images == 0 && finished.failed ? InputOutcome::NOT_READ : InputOutcome::NOTHING_CUT;
  }
};

class CutView : public WritingView {
 public:
  CutView(const ViewSetup& setup, D88Image& image, std::uint8_t* buffer, Env* env, CharsetPolicy& text)
      : WritingView(setup, text), image_(image), buffer_(buffer), env_(env) {}

  void InputOpened(const d88::InputOpened& opened, OutputPlace* place, const Directory* into) override {
    place_ = place;
    cutter_ = std::make_unique<Cutter>(image_, buffer_, env_, text_, opened.identity, setup_.keepOld);
    cutter_->WriteInto(into);
    cutter_->OnEachFile([this](const FileDone& done) { Tell(done); });
    cutter_->OnEachDisk([this](const DiskTaken& taken) { TellDisk(taken); });
    if (place != nullptr) {
      Cutter* cutter = cutter_.get();
      cutter_->BeforeEachCut([this, place, cutter](DiskKind kind) {
        const std::int32_t before = place->Sets();
        const bool entered = place->BeforeCut(kind, *cutter);
        TellSet(*place, before);
        return entered;
      });
    }
  }

  bool Image(const ImageOfInput& taken, std::int32_t onlyDisk) override {
    cutter_->WalkOnlyDisk(onlyDisk);
    return cutter_->CutImage(taken.subject, taken.memberShown);
  }

  void Conclude(d88::InputFinished* finished) override {
    finished->filesWritten = cutter_->FilesWritten();
    finished->filesNotWritten = cutter_->FilesNotWritten();
    finished->recognised = cutter_->Recognised();
    if (place_ != nullptr) {
      finished->sets = place_->Sets();
      if (setup_.tellEachInput) finished->directoryShown = text_.Path(CutLines(), place_->Shown());
    }
    const bool yielded = place_ != nullptr ? finished->sets > 0 : finished->filesWritten > 0;
    finished->outcome = yielded ? InputOutcome::YIELDED : Unyielded(*finished);
  }

  void InputFinished(const d88::InputFinished& finished) override {
    WritingView::InputFinished(finished);
    // Images that held no disk at all have each been said to be none.
    const bool onlyNonDisks = finished.images > 0 && finished.withoutDisk == finished.images;
    if (setup_.sayWhereToReadMore && !finished.failed && !finished.recognised && !onlyNonDisks &&
        env_->IsTerminal(stderr)) {
      ReportError(finished.shownOnStderr, NothingRecognised());
    }
  }

 protected:
  void Told(const d88::InputFinished& finished) override {
    PrintInputCut(finished.shownOnStdout, finished.filesWritten, finished.sets, finished.directoryShown);
  }

 private:
  D88Image& image_;
  std::uint8_t* buffer_;
  Env* env_;
  std::unique_ptr<Cutter> cutter_;
};

class SplitView : public WritingView {
 public:
  SplitView(const ViewSetup& setup, D88Image& image, Env* env, CharsetPolicy& text)
      : WritingView(setup, text), image_(image), env_(env) {}

  void InputOpened(const d88::InputOpened& opened, OutputPlace* place, const Directory* into) override {
    place_ = place;
    std::function<bool()> enter = [] { return true; };
    if (place != nullptr) {
      enter = [this, place] {
        const std::int32_t before = place->Sets();
        const bool entered = place->EnterSet(1);
        TellSet(*place, before);
        if (entered) splitter_->WriteInto(place->Current());
        return entered;
      };
    }
    splitter_ = std::make_unique<Splitter>(image_, env_, opened.identity, setup_.keepOld, std::move(enter));
    splitter_->WriteInto(into);
    splitter_->OnEachFile([this](const FileDone& done) { Tell(done); });
  }

  bool Image(const ImageOfInput& taken, std::int32_t onlyDisk) override { return splitter_->Split(taken, onlyDisk); }

  void Conclude(d88::InputFinished* finished) override {
    finished->filesWritten = splitter_->FilesWritten();
    finished->filesNotWritten = splitter_->FilesNotWritten();
    if (place_ != nullptr) {
      finished->sets = place_->Sets();
      if (setup_.tellEachInput && finished->filesWritten > 0) {
        finished->directoryShown = text_.Path(CutLines(), place_->Shown());
      }
    }
    finished->outcome = finished->filesWritten > 0 ? InputOutcome::YIELDED : Unyielded(*finished);
  }

 protected:
  void Told(const d88::InputFinished& finished) override {
    PrintInputSplit(finished.shownOnStdout, finished.filesWritten, finished.directoryShown);
  }

 private:
  D88Image& image_;
  Env* env_;
  std::unique_ptr<Splitter> splitter_;
};

class ListingView : public TextView {
 public:
  ListingView(const ViewSetup& setup, D88Image& image, std::uint8_t* buffer, Env* env, CharsetPolicy& text)
      : TextView(setup, text), image_(image), buffer_(buffer), env_(env) {}

  bool Writes() const override { return false; }

  void InputOpened(const d88::InputOpened& opened, OutputPlace*, const Directory*) override {
    if (setup_.tellEachInput) PrintInputListed(opened.shownOnStdout);
  }

  void Member(const MemberMet& met) override {
    ListMember(met.shownOnStdout, met.member.size, MemberFailureWords(met.member, env_), met.member.opened);
  }

  void PassedOver(const MemberMet& met) override { ListMember(met.shownOnStdout, 0, d88::PassedOver(met.member.kind), false); }

  void Damage(const ArchiveDamage& damage) override { const NameForm onStdout = NamesOn(text_, stdout);
    ListDamage(MemberInside(damage.member, onStdout) + DamageWords(damage.member, onStdout, env_).text); }

  void ImageOpened(const ImageOfInput& taken) override {
    if (taken.raw2D) ListRaw2DImage();
  }

  bool Image(const ImageOfInput& taken, std::int32_t onlyDisk) override {
    return ListImage(image_, buffer_, env_, text_, taken.subject.c_str(), setup_.tracks, taken.notD88, onlyDisk);
  }

  void Conclude(d88::InputFinished* finished) override { finished->outcome = InputOutcome::LISTED; }

 private:
  D88Image& image_;
  std::uint8_t* buffer_;
  Env* env_;
};

class JsonView : public View {
 public:
  JsonView(D88Image& image, std::uint8_t* buffer, Env* env, CharsetPolicy& text)
      : env_(env), json_(image, buffer, env, text) {}

  bool Writes() const override { return false; }
  void InputBegun(const d88::InputBegun& begun) override {
    Begin();
    json_.BeginInput(begun.operand);
  }

  void InputNotOpened(const d88::InputNotOpened& notOpened) override {
    json_.InputFailed(notOpened.givenAgain ? STANDARD_INPUT_GIVEN_AGAIN : DescribeFailure(notOpened.failure, env_));
    json_.EndInput();
  }

  void InputPassedOver(const d88::InputPassedOver& passed) override {
    Begin();
    json_.BeginInput(passed.operand);
    json_.InputPassedOver(d88::PassedOver(passed.why));
    json_.EndInput();
  }

  void Member(const MemberMet& met) override { json_.Member(met.member, MemberFailureWords(met.member, env_)); }
  void PassedOver(const MemberMet& met) override { json_.Member(met.member, "", d88::PassedOver(met.member.kind)); }

  void Damage(const ArchiveDamage& damage) override {
    const NameForm inUtf8 = [this](const std::string& name, bool isUtf8) { return json_.Utf8Name(name, isUtf8); };
    json_.Damage(MemberInside(damage.member, inUtf8) + DamageWords(damage.member, inUtf8, env_).text);
  }

  bool Image(const ImageOfInput& taken, std::int32_t onlyDisk) override { return json_.Image(taken, onlyDisk); }
  void Refused(const ImageRefused& refused, const std::string& reason) override {
    json_.ImageFailed(refused.image, reason);
  }
  void InputFailed(const std::string& reason) override { json_.InputError(reason); }
  void Conclude(d88::InputFinished* finished) override { finished->outcome = InputOutcome::LISTED; }
  void InputFinished(const d88::InputFinished&) override { json_.EndInput(); }
  void RunFinished() override {
    Begin();
    json_.End();
  }

 private:
  // The document begins with the first input, so that a run that ends
  // before it reads one (a usage error found late) writes none.
  void Begin() {
    if (begun_) return;
    begun_ = true;
    json_.Begin();
  }

  Env* env_;
  bool begun_ = false;
  JsonListing json_;
};

}  // namespace

std::unique_ptr<View> NewView(const ViewSetup& setup, D88Image& image, std::uint8_t* buffer, Env* env,
                              CharsetPolicy& text) {
  switch (setup.mode) {
    case Mode::SPLIT:
      return std::make_unique<SplitView>(setup, image, env, text);
    case Mode::LIST:
      return std::make_unique<ListingView>(setup, image, buffer, env, text);
    case Mode::LIST_JSON:
      return std::make_unique<JsonView>(image, buffer, env, text);
    case Mode::CUT:
      break;
  }
  return std::make_unique<CutView>(setup, image, buffer, env, text);
}

}  // namespace d88
