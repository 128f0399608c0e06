#include "modes/output_place.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "modes/cut.h"
#include "modes/output_names.h"
#include "text/messages.h"

namespace d88 {

namespace {

std::string Joined(const std::string& directory, const std::string& name, const char* separators) {
  if (directory.empty()) return name;
  return std::strchr(separators, directory.back()) != nullptr ? directory + name : directory + "/" + name;
}

}  // namespace

// Where one input's files go: its directory in the output directory, and
// the set directories in it, each had only as a real directory.
OutputPlace::OutputPlace(Env* env, CharsetPolicy& text, const Directory* base, const std::string& shownBase,
                         const std::string& wanted, OutputDirectoryNames* names)
    : env_(env), text_(text), base_(base), shownBase_(shownBase), wanted_(wanted), names_(names) {}

OutputPlace OutputPlace::Made(Env* env, CharsetPolicy& text, const Directory* directory, const std::string& shown) {
  OutputPlace place(env, text, directory, shown, ".", nullptr);
  place.directory_ = ".";
  place.made_ = true;
  return place;
}

bool OutputPlace::BeforeCut(DiskKind kind, Cutter& cutter) {
  bool& cut = kind == DiskKind::DISK_A ? cutA_ : cutB_;
  if (set_ == 0 || cut) {
    if (!EnterSet(set_ + 1)) return false;
    cutter.ForgetNamesCut();
    cutter.WriteInto(Current());
    cutA_ = cutB_ = false;
  }
  cut = true;
  return true;
}

bool OutputPlace::EnterSet(std::int32_t set) {
  if (directory_.empty()) directory_ = names_->Take(wanted_, env_, base_);
  if (directory_.empty()) {
    ReportError(text_.Path(stderr, Joined(shownBase_, wanted_, "/")), NO_FREE_NAME);
    return false;
  }
  if (!made_ && input_ == nullptr) {
    input_ = Enter(base_, directory_, Shown());
    if (input_ == nullptr) return false;
  }
  setDirectory_.reset();
  if (set > 1) {
    setDirectory_ = Enter(made_ ? base_ : input_.get(), SetDirectoryName(set), Joined(Shown(), SetDirectoryName(set), "/"));
    if (setDirectory_ == nullptr) return false;
  }
  set_ = set;
  return true;
}

const Directory* OutputPlace::Current() const {
  if (setDirectory_ != nullptr) return setDirectory_.get();
  return made_ ? base_ : input_.get();
}

std::string OutputPlace::Shown() const { return directory_ == "." ? shownBase_ : Joined(shownBase_, directory_, "/"); }

std::string OutputPlace::Relative() const {
  const std::string input = made_ || directory_ == "." ? "" : directory_;
  if (set_ <= 1) return input;
  return input.empty() ? SetDirectoryName(set_) : input + "/" + SetDirectoryName(set_);
}

bool OutputPlace::Failed(const std::string& shown, int error) {
  if (error == 0) return false;
  ReportError(text_.Path(stderr, shown), DescribeFailure(Failure::Code(error), env_));
  return true;
}

std::unique_ptr<Directory> OutputPlace::Enter(const Directory* parent, const std::string& name,
                                              const std::string& shown) {
  Env::EntryKind kind = env_->KindIn(parent, name.c_str());
  if (kind == Env::EntryKind::NONE) {
    const int error = env_->MakeDirectoryIn(parent, name.c_str());
    if (error != 0 && error != EEXIST) {
      Failed(shown, error);
      return nullptr;
    }
    kind = env_->KindIn(parent, name.c_str());
  }
  if (kind != Env::EntryKind::DIRECTORY) {
    ReportError(text_.Path(stderr, shown), kind == Env::EntryKind::LINK ? DIRECTORY_IS_LINK : FILE_IN_THE_WAY);
    return nullptr;
  }
  int error = 0;
  std::unique_ptr<Directory> directory = env_->OpenDirectory(parent, name.c_str(), false, &error);
  if (directory == nullptr) Failed(shown, error);
  return directory;
}

}  // namespace d88
