// The names a run makes from its inputs for what it writes: the directory
// an input's files go into ("game" for "game.d88", the rule the Windows
// double-click follows too), the directory of each further set of disks in
// it ("2", "3", ...), and the names of split-out disks.
//
// Every name made here is one path component the file system takes: no
// separator ('/' or '\'), no control byte and none of the characters
// Windows refuses (each replaced by '_'), no trailing dot or space (each
// '_'), no device name of Windows ("CON" is "CON_", "nul.txt" "nul_.txt"),
// never "", "." or "..", and cut
// at a character boundary to the most bytes a component may hold. The same
// input gives the same names on every system.

#ifndef D88EXTRACT_MODES_OUTPUT_NAMES_H_
#define D88EXTRACT_MODES_OUTPUT_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "system/env.h"

namespace d88 {

// The most bytes of a directory name made from an input (most file systems
// take 255 per component).
constexpr std::size_t MAX_COMPONENT = 255;

// The most bytes of a file name the program writes whole (Env::ReplaceFile).
constexpr std::size_t MAX_FILE_NAME = 40;

// `name` with its ASCII letters in lower case, as names are compared where
// case does not tell them apart (Windows, macOS).
std::string FoldedName(const std::string& name);

// `path` without its name's last extension ("dir/game" for "dir/game.d88");
// a name with none, or only a leading dot (".d88"), is kept whole.
std::string WithoutExtension(const std::string& path, const char* separators);

// `name` as one safe component of at most `limit` bytes (see above).
std::string SafeComponent(const std::string& name, std::size_t limit = MAX_COMPONENT);

// The name of the directory an input's files go into: its file name
// without the last extension, as a safe component. "-" (standard input)
// is "stdin".
std::string OutputNameFor(const std::string& inputPath, const char* separators);

// Where set `set` (from 1) of an input goes inside the input's directory:
// "" for the first, "2", "3", ... after it.
std::string SetDirectoryName(std::int32_t set);

// "game-disk0.d88": disk `index` of an image whose output name is `base`,
// cut to MAX_FILE_NAME bytes.
std::string SplitFileName(const std::string& base, std::int32_t index);

// The bytes of a base name SplitFileName keeps for every disk's number:
// what two names must differ in to give no split file the same name.
std::size_t SplitBaseKept();

// `wanted` for `number` 1; after it "NAME-2", "NAME-3", ...: `wanted` cut
// (SafeComponent) so that the name with its number holds at most `limit`
// bytes.
std::string NumberedName(const std::string& wanted, std::int32_t number, std::size_t limit);

// Hands out the directory names of one run's inputs under one directory:
// the name wanted, else "NAME-2", "NAME-3", ... Names handed out before in
// the run are not given again (letters compared without case, as Windows
// and macOS do, so that every system gives the same names); nor is one at
// which something other than a directory stands in the directory they go in
// (a file, a symbolic link: none is followed or replaced).
// After MAX_NAME_TRIES names none of which is free, none is given ("").
class OutputDirectoryNames {
 public:
  static constexpr std::int32_t MAX_NAME_TRIES = 10000;
  // Looks at each name in `under` (nullptr: the working directory).
  std::string Take(const std::string& wanted, Env* env, const Directory* under);
  // The same, whatever stands at the name (the caller looks), so that a
  // name is passed over only when handed out before.
  std::string TakeAnyKind(const std::string& wanted);
  // `name`, handed out before, may be handed out again (its input wrote
  // nothing there).
  void GiveBack(const std::string& name);

 private:
  template <typename Usable>
  std::string Next(const std::string& wanted, Usable usable);

  std::vector<std::string> taken_;  // case-folded
};

}  // namespace d88

#endif  // D88EXTRACT_MODES_OUTPUT_NAMES_H_
