#include "tool/double_click.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "tool/messages.h"
#include "tool/output_names.h"

namespace {

// Nothing after the program's name, or one operand that is neither an
// option nor "-" (standard input, which nothing dropped on the program is).
bool IsBare(int argc, char** argv) {
  if (argc == 1) return true;
  return argc == 2 && argv[1][0] != '\0' && argv[1][0] != '-';
}

}  // namespace

DoubleClick PrepareDoubleClick(int argc, char** argv, Env* env) {
  DoubleClick doubleClick;
  if (!IsBare(argc, argv) || !env->HasOwnConsole()) return doubleClick;
  doubleClick.active = true;
  if (argc == 1) return doubleClick;
  doubleClick.image = argv[1];
  doubleClick.input = OpenInput(argv[1], env);
  if (!doubleClick.input.opened()) return doubleClick;
  // The directory beside the image named after it; a name with no
  // extension is the image itself.
  const std::string directory = WithoutExtension(doubleClick.image, env->PathSeparators());
  const int error = env->MakeDirectory(directory.c_str());
  if (error == EEXIST && !env->IsDirectory(directory.c_str())) {
    ReportError(EscapeControls(directory), FILE_IN_THE_WAY);
    doubleClick.failed = true;
  } else if (error != 0 && error != EEXIST) {
    ReportError(EscapeControls(directory), DescribeFailure(Failure::Code(error), env));
    doubleClick.failed = true;
  } else {
    doubleClick.directory = directory;
  }
  return doubleClick;
}

int FinishDoubleClick(const DoubleClick& doubleClick, int status, Env* env) {
  if (doubleClick.image.empty()) {
    PrintHowToUse();
  } else if (status == 0 && !doubleClick.directory.empty()) {
    PrintFilesAreIn(doubleClick.directory);
  }
  PrintPressEnter();
  env->WaitForEnter();
  return status;
}

std::optional<int> RunDoubleClick(int argc, char** argv, Env* env, RunFunction run) {
  DoubleClick doubleClick = PrepareDoubleClick(argc, argv, env);
  if (!doubleClick.active) return std::nullopt;
  int status = 1;
  if (!doubleClick.image.empty() && !doubleClick.failed) {
    std::string directoryOption = "-C";
    std::string endOfOptions = "--";
    std::string directory = doubleClick.directory;
    std::string image = doubleClick.image;
    std::vector<char*> arguments = {argv[0]};
    if (!directory.empty()) {
      arguments.push_back(directoryOption.data());
      arguments.push_back(directory.data());
    }
    arguments.push_back(endOfOptions.data());
    arguments.push_back(image.data());
    arguments.push_back(nullptr);
    status = run(static_cast<int>(arguments.size() - 1), arguments.data(), env, &doubleClick.input);
  }
  return FinishDoubleClick(doubleClick, status, env);
}
