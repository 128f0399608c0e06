// What a run is asked to do, as one value (Request), and the command line
// parsed into it once (ParseCommandLine). Every front end (the command
// line, the Windows double-click, the web page's core) builds a Request
// and hands it to the run loop (app/run.h); nothing builds an argv.

#ifndef D88EXTRACT_APP_REQUEST_H_
#define D88EXTRACT_APP_REQUEST_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "modes/view.h"
#include "system/env.h"

namespace d88 {

// --disk N or --disk MEMBER:N: disk N as the listing numbers them, of every
// image of the input or of the archive's member MEMBER alone (its name as
// it is shown, or as stored).
struct DiskChoice {
  bool given = false;
  bool memberGiven = false;
  std::string member;
  std::int32_t index = -1;
};

// The choice --disk's value `text` stands for; false when it is neither
// form (N a decimal number below 64).
bool ParseDiskChoice(const std::string& text, DiskChoice* choice);

// Where the files of a run go.
enum class Outputs {
  UNDER_DIRECTORY,  // under `directory` (the working directory when none)
  BESIDE_INPUT,     // --each only: each input's directory beside the input (a Windows double-click on several)
};

struct Request {
  Mode mode = Mode::CUT;
  std::vector<std::string> operands;  // as given: paths from where the run started, "-" for standard input
  // --each: several inputs, directories walked, each input's files in a
  // directory of its own named after it, each set apart (modes/output_place.h).
  // Without it, one operand, whose files go straight into the directory.
  bool each = false;
  std::optional<std::string> directory;  // -C; none: the working directory
  Outputs outputs = Outputs::UNDER_DIRECTORY;
  bool keepOld = false;                  // -k
  bool tracks = false;                   // --tracks, with a text listing
  // --json with a cut or split: after the run, a JSON report of it on
  // standard output (modes/json_report.h), the cut's own lines on
  // standard error meanwhile; the command line makes it the watcher.
  bool report = false;
  std::optional<std::string> charset;    // --charset
  DiskChoice disk;                       // --disk
  // One input cut: each further Disk A or Disk B set into "2", "3", ... as
  // --each does (a Windows double-click on several images).
  bool keepSetsApart = false;
  // One input cut: the caller says what came of it in its own words, so
  // the run leaves out where to read more when nothing was recognised.
  bool outcomeToldByCaller = false;
  // A cut or split: told of each set begun and what came of each file it
  // meant to write (modes/run_events.h), for a caller that reports them
  // itself; nullptr: no one. Not owned; it outlives the run.
  RunListener* listener = nullptr;
  // Who watches the run besides its view (modes/view.h RunWatcher: the
  // JSON report), told of sets, disks and files in the listener's place
  // (it tells the listener in turn); nullptr: no one. Not owned.
  RunWatcher* watcher = nullptr;
};

// Parses main's arguments into *request. False when the run ends here
// with *status: a usage error (said, with the usage), or --help or
// --version (written).
bool ParseCommandLine(int argc, char** argv, Env* env, Request* request, int* status);

// The usage after a usage error found once the command line is parsed
// (a --charset this system cannot convert into); *status is 1.
void UsageAfterAll(int argc, char** argv, Env* env);

}  // namespace d88

#endif  // D88EXTRACT_APP_REQUEST_H_
