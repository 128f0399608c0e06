// The program's entry: main's arguments parsed into a request
// (app/request.h) and run by the run loop (app/run.h), or, started from
// Explorer on Windows, the double-click run (app/double_click.h).
//
// RunCommandLine returns the exit status: 0 after a completed walk or
// listing, 1 on a usage error, an image that could not be opened or read,
// or an output that could not be written. It reaches the system only
// through `env`. Single-threaded; it may be called again.

#ifndef D88EXTRACT_APP_COMMAND_LINE_H_
#define D88EXTRACT_APP_COMMAND_LINE_H_

#include "system/env.h"

namespace d88 {

int RunCommandLine(int argc, char** argv, Env* env);

// RunCommandLine on this system's own Env.
int ExtractMain(int argc, char** argv);

}  // namespace d88

#endif  // D88EXTRACT_APP_COMMAND_LINE_H_
