#include "app/command_line.h"

#include <optional>

#include "app/double_click.h"
#include "app/request.h"
#include "app/run.h"
#include "modes/json_report.h"
#include "text/charset_policy.h"
#include "text/messages.h"

namespace d88 {

namespace {

// The command line parsed and run; its exit status.
int RunParsed(int argc, char** argv, Env* env) {
  Request request;
  int status = 1;
  if (!ParseCommandLine(argc, argv, env, &request, &status)) return status;
  CharsetPolicy text(env, request.charset ? request.charset->c_str() : nullptr);
  std::string reason;
  if (!text.CharsetUsable(&reason)) {
    ReportError("--charset", EscapeControls(*request.charset) + ": " + reason);
    UsageAfterAll(argc, argv, env);
    return 1;
  }
  if (!request.report) return RunRequest(request, env, text);
  // A JSON report of the cut: the cut's lines go to standard error while
  // the report lives, and the document follows the run, with its status.
  JsonReport report(request.mode, request.each, stderr, image, cutBuffer, env, text, request.listener);
  request.watcher = &report;
  status = RunRequest(request, env, text);
  report.Write(status);
  return FinishStandardOutput() ? status : 1;
}

}  // namespace

int RunCommandLine(int argc, char** argv, Env* env) {
  env->Start();
  // Started from Explorer: the files go beside the image, and the window waits.
  std::optional<int> status = RunDoubleClick(argc, argv, env);
  if (!status) status = RunParsed(argc, argv, env);
  env->Finish();
  return *status;
}

int ExtractMain(int argc, char** argv) { return RunCommandLine(argc, argv, Env::Default()); }

}  // namespace d88
