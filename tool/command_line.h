// The command line: options, usage, help, and the dispatch to the cut or
// the listing of one image.
//
// RunCommandLine takes main's arguments and returns the exit status: 0
// after a completed walk or listing, 1 on a usage error, an image that could
// not be opened or read, or an output that could not be written. It uses the
// program's one reader `image` and one shared buffer `cutBuffer`, and reaches
// the system only through `env`. Single-threaded; it may be called again.

#ifndef D88EXTRACT_TOOL_COMMAND_LINE_H_
#define D88EXTRACT_TOOL_COMMAND_LINE_H_

#include <cstdint>

#include "image/d88_image.h"
#include "system/env.h"
#include "tool/plans.h"

extern D88Image image;
extern std::uint8_t cutBuffer[CUT_BUFFER_SIZE];

int RunCommandLine(int argc, char** argv, Env* env);

// RunCommandLine on this system's own Env.
int ExtractMain(int argc, char** argv);

#endif  // D88EXTRACT_TOOL_COMMAND_LINE_H_
