// Where one input's files go when a run keeps inputs and sets apart
// (--each, several images dropped on the Windows program): a directory of
// its own, so that no input's files and no set's files replace another's.
//
// Input "game.d88" goes into "game/" under its output directory (the
// working directory, or -C DIR), made when the first file is written: an
// input that yields nothing leaves no directory. Another input of the same
// name in the run gets "game-2/", and so on (modes/output_names.h). Within
// an input (an archive's members taken together) a Disk A or a Disk B that
// comes after one of its own kind was cut starts a new set: A B A B are
// two sets, A A B too; set 1 goes into "game/", set 2 into "game/2/", and
// so on. With --split, every disk file of the input goes into "game/".
//
// Nothing is written through a symbolic link: an output directory, or a
// set directory in it, that is a link, or a file, is refused, and each
// file is written whole or not at all, never over the input (modes/cut.h).
// Single-threaded.

#ifndef D88EXTRACT_MODES_OUTPUT_PLACE_H_
#define D88EXTRACT_MODES_OUTPUT_PLACE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "disk/plans.h"
#include "system/env.h"
#include "text/charset_policy.h"

namespace d88 {

class Cutter;
class OutputDirectoryNames;

// Where one input's files go, had as its cut needs them: its directory
// (named `wanted`, or the next free name, in `base`), made when set 1 is
// begun, and set N's "N" in it, each opened once and written into through
// the Env (Current), never entered as the working directory. Only a real
// directory is taken: a link or a file where one should be is refused,
// said.
class OutputPlace {
 public:
  // `base`: the output directory, open (nullptr: the working directory;
  // not owned, it outlives the place), shown as `shownBase`.
  OutputPlace(Env* env, CharsetPolicy& text, const Directory* base, const std::string& shownBase,
              const std::string& wanted, OutputDirectoryNames* names);
  // The place of an input whose directory is made already: `directory`
  // (as `base` above), shown as `shown` (a Windows double-click on several
  // images).
  static OutputPlace Made(Env* env, CharsetPolicy& text, const Directory* directory, const std::string& shown);

  // Before a recognised disk of `kind` is cut: a new set, begun, when one
  // of its kind was cut already, and the cutter's files sent into it;
  // false, said, when it cannot be had.
  bool BeforeCut(DiskKind kind, Cutter& cutter);
  // Has set `set`'s directory ready as Current.
  bool EnterSet(std::int32_t set);

  // Where the current set's files go (nullptr: the working directory).
  const Directory* Current() const;
  std::int32_t Sets() const { return set_; }
  std::string Shown() const;
  // Where the current set's files go, relative to the output directory,
  // with '/' between parts: "game", "game/2"; empty for the output
  // directory itself (Made's set 1), "2" for its set 2.
  std::string Relative() const;

 private:
  bool Failed(const std::string& shown, int error);
  // The directory `name` in `parent`, made where missing; nullptr, said,
  // when it cannot be had.
  std::unique_ptr<Directory> Enter(const Directory* parent, const std::string& name, const std::string& shown);

  Env* env_;
  CharsetPolicy& text_;
  const Directory* base_;
  std::string shownBase_;
  std::string wanted_;
  OutputDirectoryNames* names_;
  std::string directory_;
  bool made_ = false;                    // the input's directory is base_ itself
  std::unique_ptr<Directory> input_;     // the input's directory, once had
  std::unique_ptr<Directory> setDirectory_;  // set N's, N > 1
  std::int32_t set_ = 0;
  bool cutA_ = false;
  bool cutB_ = false;
};

}  // namespace d88

#endif  // D88EXTRACT_MODES_OUTPUT_PLACE_H_
