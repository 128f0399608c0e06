// A run started from Explorer: images dropped on the program, a
// double-click on one, or several chosen with "Open with". Its console
// window is its own and closes the moment the program ends, and its working
// directory is nowhere the user chose.
//
// Such a run, when its command line is bare (only operands, none of them an
// option or "-", or nothing after the program's name), goes this way
// instead: a folder among the operands is walked as --each walks one
// (tool/collection.h), and each image's files go into the directory beside
// it named after it ("game" for "game.d88", "GAME-files" for "GAME"; one
// that is there already is used, unless an earlier image of the run put
// files in it: then "game-2"; a file of that name is an error), and after
// each image one line
// says where its files went or, in plain words, why it gave none; a
// directory made for an image that gave none is removed again. With no image
// a few lines say how the program is used. Then it waits, once, for Enter
// so that everything stays readable. Every line goes to the console as
// characters, so that paths in any language read right, and the window's own
// words are Japanese on a Japanese desktop. Any option, or a console shared
// with others (a command prompt, a script, a pipe), and nothing here applies.
//
// Errors are written as "d88extract: FILE: reason". Single-threaded.

#ifndef D88EXTRACT_TOOL_DOUBLE_CLICK_H_
#define D88EXTRACT_TOOL_DOUBLE_CLICK_H_

#include <cstdint>
#include <optional>

#include "input/input.h"
#include "system/env.h"

// What a run of one image came to, for a caller that says it in its own
// words; and how the caller asks it to cut.
struct RunReport {
  bool keepSetsApart = false;     // asked: every further set into "2", "3", ... as --each does
  bool opened = false;            // the image opened
  std::int32_t images = 0;        // images read in it (an archive's members)
  std::int32_t withoutDisk = 0;   // of them, those that held no D88 disk
  bool recognised = false;        // a Disk A or Disk B was found
  std::int32_t filesWritten = 0;  // files written
};

// The program's own run over a command line, reading the input `opened`
// (its one operand, opened already) where that is not nullptr. With a
// `report` it fills it in and leaves out what it would say about what it
// found for a console user (where to read more).
using RunFunction = int (*)(int argc, char** argv, Env* env, OpenedInput* opened, RunReport* report);

// The whole of such a run: for each image in turn, it is opened, its
// directory made, and `run` called on "-C DIRECTORY --charset=UTF-8 --
// IMAGE" (or "--charset=UTF-8 -- IMAGE" for an image that does not open)
// with the image opened; then the waiting. Its exit status: 1 when any
// image failed, 0 otherwise. Nothing, and nothing done, when it is not such
// a run.
std::optional<int> RunDoubleClick(int argc, char** argv, Env* env, RunFunction run);

#endif  // D88EXTRACT_TOOL_DOUBLE_CLICK_H_
