#include "app/inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "text/messages.h"

namespace d88 {

namespace {

std::string Joined(const std::string& directory, const std::string& name, const char* separators) {
  if (directory.empty()) return name;
  return std::strchr(separators, directory.back()) != nullptr ? directory + name : directory + "/" + name;
}

// What a walk leaves out: the output directory (its full path; empty for
// none), so that what a run before wrote there is never read as an input.
struct WalkBounds {
  std::string output;
  std::string start;
};

bool Walk(const std::string& directory, const WalkBounds& bounds, Env* env, CharsetPolicy& text,
          std::vector<EachInput>* inputs) {
  std::vector<std::string> names;
  const int error = env->ListDirectory(directory.c_str(), &names);
  if (error != 0) {
    ReportError(text.Path(stderr, directory), DescribeFailure(Failure::Code(error), env));
    return false;
  }
  std::sort(names.begin(), names.end());
  bool walked = true;
  for (const std::string& name : names) {
    EachInput input;
    input.path = Joined(directory, name, env->PathSeparators());
    const Env::EntryKind kind = env->KindOf(input.path.c_str());
    if (kind == Env::EntryKind::DIRECTORY) {
      if (!bounds.output.empty() && env->FullPathOf(input.path.c_str()) == bounds.output) continue;
      walked = Walk(input.path, bounds, env, text, inputs) && walked;
    } else if (kind == Env::EntryKind::LINK || kind == Env::EntryKind::REGULAR) {
      input.link = kind == Env::EntryKind::LINK;
      inputs->push_back(input);
    }
  }
  return walked;
}

}  // namespace

int MakeDirectories(const std::string& directory, Env* env) {
  if (env->IsDirectory(directory.c_str())) return 0;
  const char* separators = env->PathSeparators();
  for (std::size_t end = directory.find_first_not_of(separators); end != std::string::npos;) {
    end = directory.find_first_of(separators, end);
    const std::string part = directory.substr(0, end);
    const int error = env->MakeDirectory(part.c_str());
    // A file in the way of a parent says so on every system (Windows would
    // say the path is not found).
    if (error == EEXIST && end != std::string::npos && !env->IsDirectory(part.c_str())) return ENOTDIR;
    // A drive ("C:") or a share cannot be made, but is there.
    if (error != 0 && error != EEXIST && !env->IsDirectory(part.c_str())) return error;
    if (end != std::string::npos) end = directory.find_first_not_of(separators, end);
  }
  return 0;
}

std::unique_ptr<Directory> OpenOutputDirectory(const std::string& directory, const std::string& start, Env* env,
                                               CharsetPolicy& text, std::string* full, bool* failed) {
  *failed = false;
  if (directory.empty()) {
    *full = start;
    return nullptr;
  }
  int error = MakeDirectories(directory, env);
  std::unique_ptr<Directory> opened;
  if (error == 0) opened = env->OpenDirectory(nullptr, directory.c_str(), true, &error);
  if (opened == nullptr) {
    ReportError(text.Path(stderr, directory), DescribeFailure(Failure::Code(error), env));
    *failed = true;
    return nullptr;
  }
  *full = env->FullPathOf(directory.c_str());
  if (full->empty()) {
    ReportError(text.Path(stderr, directory), OUTPUT_DIRECTORY_UNKNOWN);
    *failed = true;
    return nullptr;
  }
  return opened;
}

std::string DirectoryOf(const std::string& path, const char* separators) {
  const std::size_t end = path.find_last_of(separators);
  if (end == std::string::npos) return ".";
  return end == 0 ? path.substr(0, 1) : path.substr(0, end);
}

bool CollectInputs(const std::vector<std::string>& operands, const char* outputDirectory, Env* env,
                   CharsetPolicy& text, std::vector<EachInput>* inputs) {
  WalkBounds bounds;
  bounds.start = env->CurrentDirectory();
  if (outputDirectory != nullptr && !bounds.start.empty()) {
    bounds.output = env->FullPathOf(outputDirectory);
  }
  bool collected = true;
  for (const std::string& operand : operands) {
    if (operand != "-" && env->IsDirectory(operand.c_str())) {
      collected = Walk(operand, bounds, env, text, inputs) && collected;
    } else {
      inputs->push_back(EachInput{operand, false, std::string()});
    }
  }
  return collected;
}

}  // namespace d88
