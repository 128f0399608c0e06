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

#include <string>

#include "image/d88_image.h"
#include "input/input.h"
#include "tool/charset_policy.h"
#include "tool/image_work.h"
#include "system/env.h"
#include "tool/plans.h"

extern D88Image image;
extern std::uint8_t cutBuffer[CUT_BUFFER_SIZE];

int RunCommandLine(int argc, char** argv, Env* env);

// How many images a walk opened, and how many of them held no D88 disk.
struct ImagesSeen {
  std::int32_t opened = 0;
  std::int32_t withoutDisk = 0;
};

// Does `work` on every image of the opened input (the image itself, or each
// member of an archive in order), its operand `argument` shown as `path`;
// false when an image could not be read, an output not written, or the
// archive broke (each said).
bool WalkInput(OpenedInput& input, const std::string& argument, const std::string& path, ImageWork& work, Env* env,
               CharsetPolicy& text, ImagesSeen* seen);

// Makes `directory` and its parents where they are missing, as unzip -d and
// 7z -o do; 0, or the errno value of the one that could not be made.
int MakeDirectories(const std::string& directory, Env* env);

// RunCommandLine on this system's own Env.
int ExtractMain(int argc, char** argv);

#endif  // D88EXTRACT_TOOL_COMMAND_LINE_H_
