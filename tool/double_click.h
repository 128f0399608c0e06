// A run started from Explorer: an image dropped on the program, or a
// double-click on it. Its console window is its own and closes the moment
// the program ends, and its working directory is nowhere the user chose.
//
// Such a run, when its command line is bare ("d88extract IMAGE", or nothing
// after the program's name), goes this way instead: IMAGE's files go into
// the directory beside it named after it ("game" for "game.d88"; one that is
// there already is used, a file of that name is an error), or with no image
// a few lines say how the program is used; then it says where the files
// went, and waits for Enter so that everything stays readable. Any option
// or a second operand, or a console shared with others (a command prompt, a
// script, a pipe), and nothing here applies.
//
// Errors are written as "d88extract: FILE: reason". Single-threaded.

#ifndef D88EXTRACT_TOOL_DOUBLE_CLICK_H_
#define D88EXTRACT_TOOL_DOUBLE_CLICK_H_

#include <optional>
#include <string>

#include "input/input.h"
#include "system/env.h"

struct DoubleClick {
  bool active = false;    // the bare command line, on a console of the program's own
  std::string image;      // the image given; empty when none was
  OpenedInput input;      // the image, opened once, for the run to read
  std::string directory;  // where its files go, there and ready; empty when not made
  bool failed = false;    // the directory could not be had, and the error is written
};

// Decides from the command line and `env` whether this is such a run and,
// for an image that opens, makes its directory (or takes the one there).
// The image is opened here, once, and the run reads what was opened. An
// image that does not open gets no directory, so that nothing is left
// behind; the run itself then says why it does not open.
DoubleClick PrepareDoubleClick(int argc, char** argv, Env* env);

// After the run that ended with `status`: says where the files went (status
// 0) or how the program is used (no image), then waits for Enter. Returns
// `status`.
int FinishDoubleClick(const DoubleClick& doubleClick, int status, Env* env);

// The program's own run over a command line, reading the input `opened`
// (its one operand, opened already) where that is not nullptr.
using RunFunction = int (*)(int argc, char** argv, Env* env, OpenedInput* opened);

// The whole of such a run: PrepareDoubleClick, `run` on "-C DIRECTORY --
// IMAGE" (or "-- IMAGE" for an image that does not open) with the image
// opened, FinishDoubleClick; its exit status. Nothing, and nothing done,
// when it is not such a run.
std::optional<int> RunDoubleClick(int argc, char** argv, Env* env, RunFunction run);

#endif  // D88EXTRACT_TOOL_DOUBLE_CLICK_H_
