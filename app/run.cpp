#include "app/run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "disk/disk_report.h"
#include "app/inputs.h"
#include "modes/output_place.h"
#include "modes/listing.h"
#include "modes/output_names.h"
#include "text/member_words.h"
#include "text/messages.h"
#include "text/plausible_disk_words.h"

namespace d88 {

D88Image image;
std::uint8_t cutBuffer[CUT_BUFFER_SIZE];

namespace {

// How many images an input held, and how many of them held no D88 disk.
struct ImagesSeen {
  std::int32_t opened = 0;
  std::int32_t withoutDisk = 0;
};

// One input's walk: its images handed to the view, with --disk asked of
// each.
class InputWalk {
 public:
  InputWalk(const Request& request, View& view, Env* env, CharsetPolicy& text)
      : disk_(request.disk), view_(view), env_(env), text_(text) {}

  // Every image of the opened input (the image itself, or each member of
  // an archive in order), its operand `argument` shown as `path`; false
  // when an image could not be read, an output not written, the archive
  // broke, or the member --disk chose is not in it (each said).
  bool Walk(OpenedInput& input, const std::string& argument, const std::string& path) {
    bool walked;
    if (input.archive != nullptr) {
      walked = WalkMembers(*input.archive, path);
    } else {
      const std::string notD88 = OpenImage(std::move(input.source), path);
      walked = Take(ImageOfInput{path, "", "", false, OutputNameFor(argument, env_->PathSeparators()), input.raw2D,
                                 notD88});
    }
    if (!disk_.memberGiven || memberFound_) return walked;
    Broke(path, NoSuchMember(text_.Path(stderr, disk_.member)));
    return false;
  }

  const ImagesSeen& Seen() const { return seen_; }

 private:
  // Opens `source` in the reader, saying in every mode when it holds no D88
  // disk at all; why it holds none, empty when it holds one.
  std::string OpenImage(std::unique_ptr<Source> source, const std::string& subject) {
    image.Open(std::move(source));
    seen_.opened += 1;
    const Reason why = WhyNotD88(image);
    if (!why.empty()) {
      seen_.withoutDisk += 1;
      ReportError(subject, why);
    }
    return why;
  }

  // What the split files of a member are named after: its name's last part
  // without its extension; in a name stored in Shift_JIS, which no file
  // system's names are sure to take, each byte past ASCII is '_'.
  static std::string MemberOutputName(const ArchiveMember& member) {
    std::string name = member.name;
    if (!member.nameIsUtf8) {
      for (char& c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) c = '_';
      }
    }
    return OutputNameFor(name, "/\\");
  }

  bool WalkMembers(ArchiveReader& archive, const std::string& path) {
    bool walked = true;
    ArchiveMember member;
    InputFailure failure;
    const NameForm onStderr = NamesOn(text_, stderr);
    const NameForm onStdout = NamesOn(text_, stdout);
    while (archive.Next(&member, &failure)) {
      const std::string subject = path + ": " + MemberShown(member, onStderr);
      // What is said of the archive it lies in names that archive.
      const std::string within = MemberInside(member, onStderr);
      const std::string archiveName = path + (within.empty() ? "" : ": " + within.substr(0, within.size() - 2));
      if (!member.warning.empty()) ReportError(subject, ArchiveWarning(member.warning));
      if (member.kind == MemberKind::ARCHIVE_DAMAGE || member.kind == MemberKind::DAMAGED_HEADER) {
        view_.Damage(ArchiveDamage{member});
        ReportError(archiveName, DamageWords(member, onStderr, env_));
        walked = false;
        continue;
      }
      if (member.kind != MemberKind::REGULAR) {
        // A cut passes them in silence: they hold no image of their own.
        view_.PassedOver(MemberMet{member, MemberShown(member, onStdout)});
        continue;
      }
      const Reason reason = MemberFailureWords(member, env_);
      view_.Member(MemberMet{member, MemberShown(member, onStdout)});
      if (!reason.empty()) {
        ReportError(subject, reason);
        walked = false;
        continue;
      }
      // Its members come next.
      if (member.opened) continue;
      const std::string notD88 = OpenImage(std::move(member.source), subject);
      const bool done = Take(ImageOfInput{subject, MemberShown(member, onStderr), member.name, member.nameIsUtf8,
                                          MemberOutputName(member), member.raw2D, notD88});
      walked = walked && done;
    }
    if (failure.failed()) {
      Broke(path, DescribeFailure(failure, env_));
      walked = false;
    }
    return walked;
  }

  // The image open in the reader, to the view, with --disk asked of it.
  bool Take(const ImageOfInput& taken) {
    view_.ImageOpened(taken);
    if (!disk_.given) return view_.Image(taken, -1);
    if (disk_.memberGiven) {
      // The name as typed, in the locale's character set, shown as the
      // member's name is shown on standard error, whatever that is.
      const std::string typed = text_.Path(stderr, disk_.member);
      if (taken.memberShown.empty()) {
        ImageRefused refused{taken};
        refused.memberNotNamed = true;
        return Refuse(refused, NoSuchMember(typed));
      }
      if (taken.memberShown != typed && taken.memberShown != disk_.member && taken.memberName != disk_.member) {
        return true;
      }
      memberFound_ = true;
    }
    const std::int32_t count = taken.notD88.empty() && image.GetError() == 0 ? ListedDiskCount(image) : 0;
    if (disk_.index >= count) return Refuse(ImageRefused{taken, false, disk_.index, count}, NoSuchDisk(disk_.index, count));
    return view_.Image(taken, disk_.index);
  }

  // Says `reason` for the image, to the view too; false.
  bool Refuse(const ImageRefused& refused, const Reason& reason) {
    ReportError(refused.image.subject, reason);
    view_.Refused(refused, reason);
    memberFound_ = true;  // said
    return false;
  }

  void Broke(const std::string& path, const Reason& reason) {
    ReportError(path, reason);
    view_.InputFailed(reason);
  }

  const DiskChoice& disk_;
  View& view_;
  Env* env_;
  CharsetPolicy& text_;
  ImagesSeen seen_;
  bool memberFound_ = false;
};

// The run of one request.
class Run {
 public:
  Run(const Request& request, Env* env, CharsetPolicy& text) : request_(request), env_(env), text_(text) {}

  int Execute(OpenedInput* opened, RunOutcome* outcome) {
    if (request_.each) return ExecuteEach();
    return ExecuteOne(opened, outcome);
  }

 private:
  ViewSetup Setup() const {
    ViewSetup setup;
    setup.mode = request_.mode;
    setup.tracks = request_.tracks;
    setup.keepOld = request_.keepOld;
    setup.tellEachInput = request_.each;
    setup.sayWhereToReadMore = !request_.each && !request_.outcomeToldByCaller;
    setup.listener = request_.watcher != nullptr ? request_.watcher : request_.listener;
    return setup;
  }

  // The view of the request's mode, watched where the request says so.
  std::unique_ptr<View> MakeView() const {
    std::unique_ptr<View> view = NewView(Setup(), image, cutBuffer, env_, text_);
    return request_.watcher != nullptr ? request_.watcher->Watch(std::move(view)) : std::move(view);
  }

  // The input, its images walked through the view; what came of it.
  InputFinished WalkOne(View& view, OpenedInput& input, const std::string& operand, const std::string& path,
                        const std::string& shownOut, OutputPlace* place, const Directory* into) {
    view.InputOpened(InputOpened{operand, path, shownOut, input.identity}, place, into);
    InputWalk walk(request_, view, env_, text_);
    const bool walked = walk.Walk(input, operand, path);
    image.Open(nullptr);
    InputFinished finished;
    finished.operand = operand;
    finished.shownOnStderr = path;
    finished.shownOnStdout = shownOut;
    finished.images = walk.Seen().opened;
    finished.withoutDisk = walk.Seen().withoutDisk;
    finished.failed = !walked;
    view.Conclude(&finished);
    return finished;
  }

  void NotOpened(View& view, const InputNotOpened& notOpened) {
    text_.WriteLine(stderr, OPEN_FAILED_MESSAGE);
    ReportError(notOpened.shownOnStderr,
                notOpened.givenAgain ? STANDARD_INPUT_GIVEN_AGAIN : DescribeFailure(notOpened.failure, env_));
    view.InputBegun(InputBegun{notOpened.operand, notOpened.shownOnStderr, notOpened.shownOnStdout});
    view.InputNotOpened(notOpened);
  }

  // A collection of one: its files straight into the directory.
  int ExecuteOne(OpenedInput* given, RunOutcome* outcome) {
    std::unique_ptr<View> view = MakeView();
    view->RunBegun();
    const std::string& operand = request_.operands.front();
    const std::string path = text_.Path(stderr, operand);
    OpenedInput input = given != nullptr ? std::move(*given) : OpenInput(operand.c_str(), env_);
    if (!input.opened()) {
      NotOpened(*view, InputNotOpened{operand, path, "", input.failure, false});
      view->RunFinished();
      FinishStandardOutput();
      return 1;
    }
    if (outcome != nullptr) outcome->opened = true;
    // The files go into -C's directory, reached through, never entered.
    std::unique_ptr<Directory> output;
    if (request_.directory) {
      const std::string& directory = *request_.directory;
      if (directory.empty()) {
        ReportError("-C", DIRECTORY_NAME_EMPTY);
        return 1;
      }
      // A listing writes nothing: it neither makes nor needs the directory.
      int error = view->Writes() ? MakeDirectories(directory, env_) : 0;
      if (error == 0 && view->Writes()) output = env_->OpenDirectory(nullptr, directory.c_str(), true, &error);
      if (error != 0) {
        ReportError(text_.Path(stderr, directory), DescribeFailure(Failure::Code(error), env_));
        return 1;
      }
    }
    std::optional<OutputPlace> sets;
    if (request_.keepSetsApart && request_.mode == Mode::CUT) {
      sets.emplace(OutputPlace::Made(env_, text_, output.get(),
                                     text_.Path(stderr, request_.directory ? *request_.directory : ".")));
    }
    view->InputBegun(InputBegun{operand, path, ""});
    const InputFinished finished = WalkOne(*view, input, operand, path, "", sets ? &*sets : nullptr, output.get());
    view->InputFinished(finished);
    view->RunFinished();
    if (outcome != nullptr) {
      outcome->images = finished.images;
      outcome->withoutDisk = finished.withoutDisk;
      outcome->recognised = finished.recognised;
      outcome->filesWritten = finished.filesWritten;
      outcome->filesNotWritten = finished.filesNotWritten;
    }
    const bool outputWritten = FinishStandardOutput();
    return outputWritten && !finished.failed ? 0 : 1;
  }

  // The inputs of --each, each into a directory of its own.
  int ExecuteEach() {
    if (request_.directory && request_.directory->empty()) {
      ReportError("-C", DIRECTORY_NAME_EMPTY);
      return 1;
    }
    std::vector<EachInput> inputs;
    const bool beside = request_.outputs == Outputs::BESIDE_INPUT;
    const char* outputDirectory = beside ? nullptr : request_.directory ? request_.directory->c_str() : ".";
    const bool collected = CollectInputs(request_.operands, outputDirectory, env_, text_, &inputs);
    for (EachInput& input : inputs) {
      if (beside) {
        input.outputBase = DirectoryOf(input.path, env_->PathSeparators());
      } else if (request_.directory) {
        input.outputBase = *request_.directory;
      }
    }
    const int status = EachInputs(inputs);
    return collected ? status : 1;
  }

  int EachInputs(const std::vector<EachInput>& inputs) {
    const std::string start = env_->CurrentDirectory();
    if (start.empty()) {
      ReportProblem(OUTPUT_DIRECTORY_UNKNOWN);
      return 1;
    }
    std::unique_ptr<View> view = MakeView();
    const bool writes = view->Writes();
    bool failed = false;
    std::int32_t notRead = 0;
    std::int32_t yielded = 0;
    std::int32_t taken = 0;
    bool standardInputRead = false;
    // The names handed out under each output directory, by its full path.
    std::map<std::string, OutputDirectoryNames> names;
    // Each output directory as given: its full path, and the directory open.
    struct Output {
      std::string full;
      std::unique_ptr<Directory> directory;
    };
    std::map<std::string, Output> outputs;
    view->RunBegun();
    for (const EachInput& input : inputs) {
      const std::string shownOut = text_.Path(CutLines(), input.path);
      if (input.link) {
        view->InputPassedOver(InputPassedOver{input.path, shownOut, MemberKind::SYMBOLIC_LINK});
        continue;
      }
      ++taken;
      const std::string path = text_.Path(stderr, input.path);
      auto known = outputs.find(input.outputBase);
      bool failedHere = false;
      if (known == outputs.end()) {
        // A listing writes nothing anywhere.
        Output output;
        if (writes) {
          output.directory = OpenOutputDirectory(input.outputBase, start, env_, text_, &output.full, &failedHere);
        } else {
          output.full = start;
        }
        known = outputs.emplace(input.outputBase, std::move(output)).first;
      }
      const std::string& base = known->second.full;
      if (failedHere) {
        // The output directory failed (said): no input is read, as none
        // could be written.
        FinishStandardOutput();
        return 1;
      }
      // Standard input is read once: what a second read gives is not it.
      const bool again = input.path == "-" && standardInputRead;
      standardInputRead = standardInputRead || input.path == "-";
      OpenedInput opened = again ? OpenedInput() : OpenInput(input.path.c_str(), env_);
      if (!opened.opened()) {
        NotOpened(*view, InputNotOpened{input.path, path, shownOut, opened.failure, again});
        ++notRead;
        failed = true;
        continue;
      }
      view->InputBegun(InputBegun{input.path, path, shownOut});
      OutputPlace place(env_, text_, known->second.directory.get(), input.outputBase,
                        OutputNameFor(input.path, env_->PathSeparators()), &names[base]);
      const InputFinished finished = WalkOne(*view, opened, input.path, path, shownOut, &place, nullptr);
      view->InputFinished(finished);
      failed = failed || finished.failed;
      if (finished.outcome == InputOutcome::YIELDED) ++yielded;
      if (finished.outcome == InputOutcome::NOT_READ) ++notRead;
    }
    view->RunFinished();
    if (taken > 0 && notRead == taken) {
      ReportProblem(NoInputRead(taken));
    } else if (writes && taken > 0 && yielded == 0) {
      ReportProblem(NoInputHeldDisks(taken));
    } else if (taken == 0 && inputs.empty()) {
      ReportProblem(NO_INPUT_FOUND);
    }
    const bool outputWritten = FinishStandardOutput();
    return outputWritten && !failed ? 0 : 1;
  }

  const Request& request_;
  Env* env_;
  CharsetPolicy& text_;
};

// Memory kept back for a run that runs out: the first allocation that
// fails gives it back, so that the failure can still be raised and said (a
// std::bad_alloc is itself allocated, and where the C++ runtime could not
// set its own reserve aside at start, none would be).
void* memoryKeptBack = nullptr;
constexpr std::size_t MEMORY_KEPT_BACK = 64 * 1024;

void GiveBackKeptMemory() {
  std::free(memoryKeptBack);
  memoryKeptBack = nullptr;
  // The next failure throws.
  std::set_new_handler(nullptr);
}

}  // namespace

int RunRequest(const Request& request, Env* env, CharsetPolicy& text, OpenedInput* opened, RunOutcome* outcome) {
  // Memory that cannot be had ends the run with an error, never an abort:
  // the byte cache stays small, and what the reader learns or the listing
  // writes is needed whole.
  if (memoryKeptBack == nullptr) memoryKeptBack = std::malloc(MEMORY_KEPT_BACK);
  if (memoryKeptBack == nullptr) {
    // Not even that: nothing can be raised or built, so it is said plainly.
    std::fprintf(stderr, "%s: %s\n", PROGRAM_NAME, std::strerror(ENOMEM));
    return 1;
  }
  std::set_new_handler(GiveBackKeptMemory);
  try {
    return Run(request, env, text).Execute(opened, outcome);
  } catch (const std::bad_alloc&) {
    ReportProblem(DescribeFailure(Failure::Code(ENOMEM), env));
    image.Open(nullptr);
    return 1;
  }
}

}  // namespace d88
