/*
 * Gathers the inputs of a run and works through them one at a time, each with its own place for
 * output. CollectInputs flattens the operands into a list, which RunEach takes in order. For each
 * input the cutter and splitter call back into an OutputPlace just before they write, so its
 * directories are made only once there is something to put in them. All of this shares the
 * process's working directory: output goes into whichever directory was entered last, and relative
 * paths hold only from the starting directory, so each step that leaves it must be followed by a
 * return.
 */
#include "tool/collection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "input/input.h"
#include "tool/command_line.h"
#include "tool/cut.h"
#include "tool/json_listing.h"
#include "tool/messages.h"
#include "tool/output_names.h"
#include "tool/split.h"

namespace {

// No second separator is added: "out/" and "a" give "out/a", as "out" and "a" do.
std::string Joined(const std::string& directory, const std::string& name, const char* separators) {
  if (directory.empty()) return name;
  return std::strchr(separators, directory.back()) != nullptr ? directory + name : directory + "/" + name;
}

// The full path of the directory `path`, as the system gives it once
// entered; empty when it cannot be entered. The working directory is
// `start` afterwards.
std::string EnteredPath(const std::string& path, const std::string& start, Env* env) {
  // Going in and asking the system lets two spellings of one directory, such as "out" and "./out",
  // be compared as strings.
  if (env->ChangeDirectory(path.c_str()) != 0) return std::string();
  std::string full = env->CurrentDirectory();
  env->ChangeDirectory(start.c_str());
  return full;
}

// What a walk leaves out: the output directory (its full path; empty for
// none), so that what a run before wrote there is never read as an input.
struct WalkBounds {
  std::string output;
  std::string start;
};

// Goes depth first. A directory that cannot be listed is reported and makes the result false, but
// its siblings are still walked. Links are never followed, only listed so that RunEach can say
// they were passed over; entries of other kinds are dropped.
bool Walk(const std::string& directory, const WalkBounds& bounds, Env* env, CharsetPolicy& text,
          std::vector<EachInput>* inputs) {
  std::vector<std::string> names;
  const int error = env->ListDirectory(directory.c_str(), &names);
  if (error != 0) {
    ReportError(text.Path(stderr, directory), DescribeFailure(Failure::Code(error), env));
    return false;
  }
  // The order here decides the order in which inputs are run and output names are handed out, so
  // it must not hang on how the system lists entries.
  std::sort(names.begin(), names.end());
  bool walked = true;
  for (const std::string& name : names) {
    EachInput input;
    input.path = Joined(directory, name, env->PathSeparators());
    const Env::EntryKind kind = env->KindOf(input.path.c_str());
    if (kind == Env::EntryKind::DIRECTORY) {
      // The test for an empty output matters: a directory that cannot be entered also gives an
      // empty path, and would match it and be skipped without its error.
      if (!bounds.output.empty() && EnteredPath(input.path, bounds.start, env) == bounds.output) continue;
      // Walk stands left of && so that it still runs after an earlier failure.
      walked = Walk(input.path, bounds, env, text, inputs) && walked;
    } else if (kind == Env::EntryKind::LINK || kind == Env::EntryKind::REGULAR) {
      input.link = kind == Env::EntryKind::LINK;
      inputs->push_back(input);
    }
  }
  return walked;
}

}  // namespace

// Where one input's files go: its directory under the output directory,
// and the set directories in it, each entered only as a real directory.
OutputPlace::OutputPlace(Env* env, CharsetPolicy& text, const std::string& base, const std::string& shownBase,
                         const std::string& wanted, OutputDirectoryNames* names)
    : env_(env), text_(text), base_(base), shownBase_(shownBase), wanted_(wanted), names_(names) {}

// For a directory that is already settled. With directory_ set to ".", EnterSet never reaches
// names_, which is null here.
OutputPlace OutputPlace::Made(Env* env, CharsetPolicy& text, const std::string& directory, const std::string& shown) {
  OutputPlace place(env, text, directory, shown, ".", nullptr);
  place.directory_ = ".";
  return place;
}

// A set holds at most one disk of each kind, so a kind seen again starts the next set. Cuts of A,
// B, A, B give two sets of A and B; A, A, B gives A alone, then A and B. When the set cannot be
// entered, nothing is marked as cut and set_ stays as it was.
bool OutputPlace::BeforeCut(DiskKind kind, Cutter& cutter) {
  bool& cut = kind == DiskKind::DISK_A ? cutA_ : cutB_;
  if (set_ == 0 || cut) {
    if (!EnterSet(set_ + 1)) return false;
    cutter.ForgetNamesCut();
    cutA_ = cutB_ = false;
  }
  cut = true;
  return true;
}

// Starts from the base every time, since the names below are relative and the last set may have
// left the working directory deeper. Set 1 is the input's directory itself; set 2 and later are
// directories inside it. The name is taken once and kept, so all sets of an input stay together.
bool OutputPlace::EnterSet(std::int32_t set) {
  if (Failed(base_, env_->ChangeDirectory(base_.c_str()))) return false;
  if (directory_.empty()) directory_ = names_->Take(wanted_, env_);
  if (directory_.empty()) {
    ReportError(text_.Path(stderr, Joined(shownBase_, wanted_, "/")), NO_FREE_NAME);
    return false;
  }
  if (!Enter(directory_, Shown())) return false;
  if (set > 1 && !Enter(SetDirectoryName(set), Joined(Shown(), SetDirectoryName(set), "/"))) return false;
  set_ = set;
  return true;
}

std::string OutputPlace::Shown() const { return directory_ == "." ? shownBase_ : Joined(shownBase_, directory_, "/"); }

bool OutputPlace::Failed(const std::string& shown, int error) {
  if (error == 0) return false;
  ReportError(text_.Path(stderr, shown), DescribeFailure(Failure::Code(error), env_));
  return true;
}

bool OutputPlace::Enter(const std::string& name, const std::string& shown) {
  Env::EntryKind kind = env_->KindOf(name.c_str());
  if (kind == Env::EntryKind::NONE) {
    const int error = env_->MakeDirectory(name.c_str());
    // EEXIST means something took the name after KindOf looked. The kind is asked again, so a file
    // or link found there is refused below.
    if (error != 0 && error != EEXIST) return !Failed(shown, error);
    kind = env_->KindOf(name.c_str());
  }
  if (kind != Env::EntryKind::DIRECTORY) {
    ReportError(text_.Path(stderr, shown), kind == Env::EntryKind::LINK ? DIRECTORY_IS_LINK : FILE_IN_THE_WAY);
    return false;
  }
  return !Failed(shown, env_->ChangeDirectory(name.c_str()));
}

namespace {

// The full path of `directory` (from `start`), made first where missing;
// empty, said, when it cannot be had.
std::string FullPath(const std::string& directory, const std::string& start, Env* env, CharsetPolicy& text) {
  // Without a directory given, output goes where the run started.
  if (directory.empty()) return start;
  int error = MakeDirectories(directory, env);
  if (error == 0) error = env->ChangeDirectory(directory.c_str());
  std::string full = error == 0 ? env->CurrentDirectory() : std::string();
  if (error != 0) ReportError(text.Path(stderr, directory), DescribeFailure(Failure::Code(error), env));
  if (error == 0 && full.empty()) ReportError(text.Path(stderr, directory), OUTPUT_DIRECTORY_UNKNOWN);
  env->ChangeDirectory(start.c_str());
  return full;
}

}  // namespace

std::string DirectoryOf(const std::string& path, const char* separators) {
  const std::size_t end = path.find_last_of(separators);
  if (end == std::string::npos) return ".";
  // A separator at the very start is kept: "/a.d88" gives "/", where cutting before it would leave
  // an empty path. "x/a.d88" gives "x".
  return end == 0 ? path.substr(0, 1) : path.substr(0, end);
}

bool CollectInputs(const std::vector<std::string>& operands, const char* outputDirectory, Env* env,
                   CharsetPolicy& text, std::vector<EachInput>* inputs) {
  WalkBounds bounds;
  bounds.start = env->CurrentDirectory();
  // Without a known start there would be no way back, so the output directory is not entered. One
  // that does not exist yet gives an empty path, and the walk leaves nothing out.
  if (outputDirectory != nullptr && !bounds.start.empty()) {
    bounds.output = EnteredPath(outputDirectory, bounds.start, env);
  }
  bool collected = true;
  for (const std::string& operand : operands) {
    // "-" means standard input even where a directory has that name. An operand that is not a
    // directory goes in unchecked, with link false, so a link named outright is opened.
    if (operand != "-" && env->IsDirectory(operand.c_str())) {
      collected = Walk(operand, bounds, env, text, inputs) && collected;
    } else {
      inputs->push_back(EachInput{operand, false, std::string()});
    }
  }
  return collected;
}

// Returns 0 only when no input failed and standard output was written in full. Links are neither
// counted as taken nor treated as failures.
int RunEach(const std::vector<EachInput>& inputs, const RunChoices& choices, D88Image& reader, std::uint8_t* buffer,
            Env* env, CharsetPolicy& text) {
  const std::string start = env->CurrentDirectory();
  if (start.empty()) {
    ReportProblem(OUTPUT_DIRECTORY_UNKNOWN);
    return 1;
  }
  const bool writes = !choices.list;
  bool failed = false;
  std::int32_t notRead = 0;
  std::int32_t yielded = 0;
  std::int32_t taken = 0;
  bool standardInputRead = false;
  // The names handed out under each output directory, by its full path.
  std::map<std::string, OutputDirectoryNames> names;
  // Keyed by the directory as given, while names is keyed by its full path, so two spellings of
  // one directory share the names already handed out.
  std::map<std::string, std::string> fullPaths;
  std::unique_ptr<JsonListing> json;
  if (choices.json) {
    json = std::make_unique<JsonListing>(reader, buffer, env, text);
    json->Begin();
  }
  for (const EachInput& input : inputs) {
    const std::string shownOut = text.Path(stdout, input.path);
    if (input.link) {
      if (json != nullptr) {
        json->BeginInput(input.path);
        json->InputPassedOver(PassedOver(MemberKind::SYMBOLIC_LINK));
        json->EndInput();
      } else {
        PrintInputSkippedLink(shownOut);
      }
      continue;
    }
    ++taken;
    const std::string path = text.Path(stderr, input.path);
    auto known = fullPaths.find(input.outputBase);
    if (known == fullPaths.end()) {
      // A listing writes nothing anywhere.
      const std::string full = writes ? FullPath(input.outputBase, start, env, text) : start;
      known = fullPaths.emplace(input.outputBase, full).first;
    }
    const std::string& base = known->second;
    if (base.empty()) {
      // The output directory failed (said): no input is read, as none
      // could be written.
      FinishStandardOutput();
      return 1;
    }
    if (json != nullptr) json->BeginInput(input.path);
    // Standard input is read once: what a second read gives is not it.
    const bool again = input.path == "-" && standardInputRead;
    standardInputRead = standardInputRead || input.path == "-";
    OpenedInput opened = again ? OpenedInput() : OpenInput(input.path.c_str(), env);
    if (!opened.opened()) {
      text.WriteLine(stderr, OPEN_FAILED_MESSAGE);
      const std::string reason = again ? STANDARD_INPUT_GIVEN_AGAIN : DescribeFailure(opened.failure, env);
      ReportError(path, reason);
      if (json != nullptr) {
        json->InputFailed(reason);
        json->EndInput();
      }
      if (!choices.list) PrintInputNotRead(shownOut);
      ++notRead;
      failed = true;
      continue;
    }
    if (choices.list && json == nullptr) PrintInputListed(shownOut);
    OutputPlace place(env, text, base, input.outputBase, OutputNameFor(input.path, env->PathSeparators()),
                      &names[base]);
    Cutter cutter(reader, buffer, env, text, opened.identity, choices.keepOld);
    // Both callbacks hold references to locals of this pass, so place and cutter must outlive the
    // work done through them. Splitting enters only set 1, so all split files of an input share
    // one directory.
    cutter.BeforeEachCut([&](DiskKind kind) { return place.BeforeCut(kind, cutter); });
    Splitter splitter(reader, env, opened.identity, choices.keepOld, [&] { return place.EnterSet(1); });
    ImageWork work(reader, buffer, env, text, choices, cutter, json.get(), choices.split ? &splitter : nullptr);
    ImagesSeen seen;
    // Finish is skipped when the walk failed.
    const bool walked = WalkInput(opened, input.path, path, work, env, text, &seen) && work.Finish(path);
    // The reader serves every input, while opened ends with this pass, so the reader is given
    // nullptr first.
    reader.Open(nullptr);
    // Cutting leaves the working directory inside the output; the next input's relative path needs
    // the start again.
    env->ChangeDirectory(start.c_str());
    if (json != nullptr) json->EndInput();
    failed = failed || !walked;
    if (choices.list) continue;
    if (choices.split && splitter.FilesWritten() > 0) {
      PrintInputSplit(shownOut, splitter.FilesWritten(), text.Path(stdout, place.Shown()));
      ++yielded;
    } else if (!choices.split && place.Sets() > 0) {
      PrintInputCut(shownOut, cutter.FilesWritten(), place.Sets(), text.Path(stdout, place.Shown()));
      ++yielded;
    } else if (seen.opened == 0 && !walked) {
      // Counts as not read only when no image was opened at all. An input that broke later, with
      // nothing written, is shown as empty but still fails the run.
      PrintInputNotRead(shownOut);
      ++notRead;
    } else {
      PrintInputEmpty(shownOut, choices.split);
    }
  }
  if (json != nullptr) json->End();
  // Three inputs all unread get the first message; two unread and one empty get the second when
  // not listing. When only links were found, neither these nor the last applies.
  if (taken > 0 && notRead == taken) {
    ReportProblem(NoInputRead(taken));
  } else if (!choices.list && taken > 0 && yielded == 0) {
    ReportProblem(NoInputHeldDisks(taken));
  } else if (taken == 0 && inputs.empty()) {
    ReportProblem(NO_INPUT_FOUND);
  }
  const bool outputWritten = FinishStandardOutput();
  return outputWritten && !failed ? 0 : 1;
}

// A walk that failed in part does not stop the run; it only turns the status to 1. The bases are
// filled in here because CollectInputs leaves them empty.
int CutEachBeside(const std::vector<std::string>& paths, Env* env) {
  CharsetPolicy text(env, nullptr);
  std::vector<EachInput> inputs;
  const bool collected = CollectInputs(paths, nullptr, env, text, &inputs);
  for (EachInput& input : inputs) input.outputBase = DirectoryOf(input.path, env->PathSeparators());
  const int status = RunEach(inputs, RunChoices(), image, cutBuffer, env, text);
  return collected ? status : 1;
}
