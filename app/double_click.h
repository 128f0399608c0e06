// A run started from Explorer: images dropped on the program, a
// double-click on one, or several chosen with "Open with". Its console
// window is its own and closes the moment the program ends, and its working
// directory is nowhere the user chose.
//
// Such a run, when its command line is bare (only operands, none of them an
// option or "-", or nothing after the program's name), goes this way
// instead: a folder among the operands is walked as --each walks one
// (app/inputs.h), and each image's files go into the directory beside
// it named after it ("game" for "game.d88", "GAME-files" for "GAME"; one
// that is there already is used, unless an earlier image of the run put
// files in it: then "game-2", "game-3", ..., named as --each names an
// input's directory (modes/output_names.h OutputDirectoryNames), and refused
// as --each refuses when no name is free; a file of that name is an
// error), and after each image one line
// says where its files went or, in plain words, why it gave none; a
// directory made for an image that gave none is removed again. With no image
// a few lines say how the program is used. Then it waits, once, for Enter
// so that everything stays readable. Every line goes to the console as
// characters, so that paths in any language read right, and the window's own
// words are Japanese on a Japanese desktop. Any option, or a console shared
// with others (a command prompt, a script, a pipe), and nothing here applies.
//
// Errors are written as "d88extract: FILE: reason". Single-threaded.

#ifndef D88EXTRACT_APP_DOUBLE_CLICK_H_
#define D88EXTRACT_APP_DOUBLE_CLICK_H_

#include <optional>
#include <string>
#include <vector>

#include "system/env.h"

namespace d88 {

// The whole of such a run: for each image in turn, it is opened, its
// directory had, and the run loop (app/run.h) called on a request of that
// one image with its files into that directory, in UTF-8; then the
// waiting. Its exit status: 1 when any image failed, 0 otherwise.
// Nothing, and nothing done, when it is not such a run.
std::optional<int> RunDoubleClick(int argc, char** argv, Env* env);

// Several images dropped on the program at once, cut as --each cuts them,
// each input into the directory beside it named after it
// ("C:\\games\\game.d88" into "C:\\games\\game\\"): a directory among
// them is walked, each file in it cut beside itself. The exit status, as
// --each's. REQUIRES: env->Start() was called (as RunCommandLine does first).
int CutEachBeside(const std::vector<std::string>& paths, Env* env);

}  // namespace d88

#endif  // D88EXTRACT_APP_DOUBLE_CLICK_H_
