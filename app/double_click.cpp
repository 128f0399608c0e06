#include "app/double_click.h"

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "app/request.h"
#include "app/run.h"
#include "input/input.h"
#include "app/inputs.h"
#include "modes/output_place.h"
#include "modes/output_names.h"
#include "text/charset_policy.h"
#include "text/messages.h"

namespace d88 {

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

// The name of the directory beside `image` named after it: the image's
// name without its last extension; for a name with none, the name with
// "-files".
std::string DirectoryNameFor(const std::string& image, const char* separators) {
  const std::string name = image.substr(NameStart(image, separators));
  const std::string directory = WithoutExtension(name, separators);
  return directory == name ? name + "-files" : directory;
}

// The names handed out in each folder the run's images lie in, by the
// folder as written before the image's name.
using NamesByFolder = std::map<std::string, OutputDirectoryNames>;

// Has the directory for `image` ready: made (*made), or one there already
// taken; one an earlier image of the run put files in is passed over for
// "DIRECTORY-2", "-3", ..., as --each passes it over. Empty, after the
// error is written, when none can be had.
std::string ReadyDirectory(const std::string& image, Env* env, Language language, NamesByFolder* names,
                           bool* made) {
  const std::string folder = image.substr(0, NameStart(image, env->PathSeparators()));
  const std::string wanted = DirectoryNameFor(image, env->PathSeparators());
  const std::string name = (*names)[folder].TakeAnyKind(wanted);
  if (name.empty()) {
    ReportError(EscapeControls(folder + wanted), NO_FREE_NAME);
    return "";
  }
  const std::string directory = folder + name;
  const int error = env->MakeDirectory(directory.c_str());
  if (error == EEXIST && !env->IsDirectory(directory.c_str())) {
    ReportError(EscapeControls(directory), FileInTheWay(language));
    (*names)[folder].GiveBack(name);
    return "";
  }
  if (error != 0 && error != EEXIST) {
    ReportError(EscapeControls(directory), DescribeFailure(Failure::Code(error), env));
    (*names)[folder].GiveBack(name);
    return "";
  }
  *made = error == 0;
  return directory;
}

// Why an image that gave no file gave none.
NothingCut WhyNothing(const RunOutcome& report, int status) {
  // The lines above say why it could not be read.
  if (!report.opened || (status != 0 && !report.recognised)) return NothingCut::NOT_READ;
  if (report.withoutDisk == report.images) return NothingCut::NO_D88_DISK;
  if (!report.recognised) return NothingCut::NO_DISK_A_OR_B;
  return NothingCut::NOT_WRITTEN;
}

// One image: opened, its directory had, the run of it, and a line on what
// came of it; the run's exit status.
int CutBeside(const std::string& image, Env* env, Language language, bool several,
              NamesByFolder* names) {
  OpenedInput input = OpenInput(image.c_str(), env);
  // An image that does not open gets no directory, so that nothing is left
  // behind; the run itself then says why it does not open.
  bool made = false;
  std::string directory;
  if (input.opened()) {
    directory = ReadyDirectory(image, env, language, names, &made);
    if (directory.empty()) return 1;
  }
  Request request;
  request.operands = {image};
  if (!directory.empty()) request.directory = directory;
  request.charset = "UTF-8";
  // Several images are cut as --each cuts them, so that no set replaces
  // another.
  request.keepSetsApart = several;
  request.outcomeToldByCaller = true;
  CharsetPolicy text(env, "UTF-8");
  RunOutcome outcome;
  const int status = RunRequest(request, env, text, &input, &outcome);
  if (outcome.filesWritten > 0) {
    // Some files written and some not is not a full success.
    if (outcome.filesNotWritten > 0) {
      PrintSomeNotWritten(outcome.filesNotWritten, EscapeControls(directory), language);
    } else {
      PrintFilesAreIn(EscapeControls(directory), language);
    }
    return status;
  }
  // No file went there: the name is free for a later image.
  if (!directory.empty()) {
    (*names)[image.substr(0, NameStart(image, env->PathSeparators()))].GiveBack(
        directory.substr(NameStart(directory, env->PathSeparators())));
  }
  if (made) env->RemoveEmptyDirectory(directory.c_str());
  const std::string name = image.substr(NameStart(image, env->PathSeparators()));
  PrintNothingCut(EscapeControls(name), WhyNothing(outcome, status), language);
  return status;
}

}  // namespace

std::optional<int> RunDoubleClick(int argc, char** argv, Env* env) {
  if (!IsBare(argc, argv) || !env->HasOwnConsole()) return std::nullopt;
  const Language language = LanguageFor(env->UserInterfaceLanguage());
  WriteLinesToConsole(env);
  int status = 0;
  if (argc == 1) {
    PrintHowToUse(language);
    status = 1;
  }
  // The images, and what lies in a folder dropped among them, walked as
  // --each walks it (app/inputs.h): each file is cut beside itself.
  CharsetPolicy text(env, "UTF-8");
  std::vector<EachInput> inputs;
  if (!CollectInputs(std::vector<std::string>(argv + 1, argv + argc), nullptr, env, text, &inputs)) status = 1;
  NamesByFolder names;
  for (const EachInput& input : inputs) {
    if (input.link) {
      PrintInputSkippedLink(text.Path(stdout, input.path));
    } else if (CutBeside(input.path, env, language, inputs.size() > 1, &names) != 0) {
      status = 1;
    }
  }
  PrintPressEnter(language);
  env->WaitForEnter();
  WriteLinesToConsole(nullptr);
  return status;
}

int CutEachBeside(const std::vector<std::string>& paths, Env* env) {
  Request request;
  request.operands = paths;
  request.each = true;
  request.outputs = Outputs::BESIDE_INPUT;
  CharsetPolicy text(env, nullptr);
  return RunRequest(request, env, text);
}

}  // namespace d88
