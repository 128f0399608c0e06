#include "tool/double_click.h"

#include <cerrno>
#include <string>
#include <vector>

#include "tool/charset_policy.h"
#include "tool/collection.h"
#include "tool/messages.h"
#include "tool/output_names.h"

namespace {

// Nothing after the program's name, or only operands that are neither an
// option nor "-" (standard input, which nothing dropped on the program is).
bool IsBare(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '\0' || argv[i][0] == '-') return false;
  }
  return true;
}

// Where the name of the file `path` starts.
std::size_t NameStart(const std::string& path, const char* separators) {
  return path.find_last_of(separators) + 1;  // 0 when there is none
}

// The directory beside `image` named after it: the image's path without
// its name's last extension; for a name with none, which is the image's
// own, the name with "-files".
std::string DirectoryFor(const std::string& image, const char* separators) {
  const std::string directory = WithoutExtension(image, separators);
  return directory == image ? image + "-files" : directory;
}

// The same path, letters folded to one case: Windows takes "Game" and
// "game" for one name.
std::string Folded(std::string path) {
  for (char& c : path) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return path;
}

// The directories earlier images of the run put their files in.
struct TakenDirectories {
  std::vector<std::string> folded;
  bool Has(const std::string& directory) const {
    for (const std::string& made : folded) {
      if (made == Folded(directory)) return true;
    }
    return false;
  }
};

constexpr int MAX_NUMBERED_DIRECTORIES = 1000;

// Has the directory for `image` ready: made (*made), or one there already
// taken; one an earlier image of the run put files in is passed over for
// "DIRECTORY-2", "-3", ... Empty, after the error is written, when none
// can be had.
std::string ReadyDirectory(const std::string& image, Env* env, Language language, TakenDirectories* earlier,
                           bool* made) {
  const std::string base = DirectoryFor(image, env->PathSeparators());
  std::string directory = base;
  for (int number = 2; earlier->Has(directory) && number <= MAX_NUMBERED_DIRECTORIES; ++number) {
    directory = base + "-" + std::to_string(number);
  }
  const int error = env->MakeDirectory(directory.c_str());
  if (error == EEXIST && !env->IsDirectory(directory.c_str())) {
    ReportError(EscapeControls(directory), FileInTheWay(language));
    return "";
  }
  if (error != 0 && error != EEXIST) {
    ReportError(EscapeControls(directory), DescribeFailure(Failure::Code(error), env));
    return "";
  }
  *made = error == 0;
  return directory;
}

// Why an image that gave no file gave none.
NothingCut WhyNothing(const RunReport& report, int status) {
  // The lines above say why it could not be read.
  if (!report.opened || (status != 0 && !report.recognised)) return NothingCut::NOT_READ;
  if (report.withoutDisk == report.images) return NothingCut::NO_D88_DISK;
  if (!report.recognised) return NothingCut::NO_DISK_A_OR_B;
  return NothingCut::NOT_WRITTEN;
}

// One image: opened, its directory had, `run` on it, back to `start`, and
// a line on what came of it; the run's exit status.
int CutBeside(char* invoked, const std::string& image, const std::string& start, Env* env, RunFunction run,
              Language language, bool several, TakenDirectories* earlier) {
  OpenedInput input = OpenInput(image.c_str(), env);
  // An image that does not open gets no directory, so that nothing is left
  // behind; the run itself then says why it does not open.
  bool made = false;
  std::string directory;
  if (input.opened()) {
    directory = ReadyDirectory(image, env, language, earlier, &made);
    if (directory.empty()) return 1;
  }
  std::string directoryOption = "-C";
  std::string charsetOption = "--charset=UTF-8";
  std::string endOfOptions = "--";
  std::string imageOperand = image;
  std::vector<char*> arguments = {invoked};
  if (!directory.empty()) {
    arguments.push_back(directoryOption.data());
    arguments.push_back(directory.data());
  }
  arguments.push_back(charsetOption.data());
  arguments.push_back(endOfOptions.data());
  arguments.push_back(imageOperand.data());
  arguments.push_back(nullptr);
  RunReport report;
  // Several images are cut as --each cuts them, so that no set replaces
  // another.
  report.keepSetsApart = several;
  const int status = run(static_cast<int>(arguments.size() - 1), arguments.data(), env, &input, &report);
  // The run moved into the directory; the next image, and the directory's
  // removal (Windows removes no process's working directory), are had from
  // where the program started.
  if (!start.empty()) env->ChangeDirectory(start.c_str());
  if (report.filesWritten > 0) {
    earlier->folded.push_back(Folded(directory));
    PrintFilesAreIn(EscapeControls(directory), language);
    return status;
  }
  if (made) env->RemoveEmptyDirectory(directory.c_str());
  const std::string name = image.substr(NameStart(image, env->PathSeparators()));
  PrintNothingCut(EscapeControls(name), WhyNothing(report, status), language);
  return status;
}

}  // namespace

std::optional<int> RunDoubleClick(int argc, char** argv, Env* env, RunFunction run) {
  if (!IsBare(argc, argv) || !env->HasOwnConsole()) return std::nullopt;
  const Language language = LanguageFor(env->UserInterfaceLanguage());
  WriteLinesToConsole(env);
  int status = 0;
  if (argc == 1) {
    PrintHowToUse(language);
    status = 1;
  }
  // The images, and what lies in a folder dropped among them, walked as
  // --each walks it (tool/collection.h): each file is cut beside itself.
  CharsetPolicy text(env, "UTF-8");
  std::vector<EachInput> inputs;
  if (!CollectInputs(std::vector<std::string>(argv + 1, argv + argc), env, text, &inputs)) status = 1;
  const std::string start = env->CurrentDirectory();
  TakenDirectories taken;
  for (const EachInput& input : inputs) {
    if (input.link) {
      PrintInputSkippedLink(text.Path(stdout, input.path));
    } else if (CutBeside(argv[0], input.path, start, env, run, language, inputs.size() > 1, &taken) != 0) {
      status = 1;
    }
  }
  PrintPressEnter(language);
  env->WaitForEnter();
  WriteLinesToConsole(nullptr);
  return status;
}
