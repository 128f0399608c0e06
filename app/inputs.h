// The inputs of a run of several (--each, several images dropped on the
// Windows program): images, archives and the files of directories walked,
// and the output directory they go under. The run itself is the run
// loop's (app/run.h); where each input's files go is modes/output_place.h.
//
// A directory given is walked, every level, in name order (byte order);
// what it holds is taken as inputs in that order. A symbolic link inside it
// (to a file or a directory, inside the tree or out of it) is not followed
// and is told as passed over: whether it leaves the tree cannot be told
// without following it, and one that loops would never end. What is given
// on the command line itself is opened as named, a link too. Standard
// input ("-") is read once; named again, it is refused (app/run.cpp).
// Single-threaded.

#ifndef D88EXTRACT_APP_INPUTS_H_
#define D88EXTRACT_APP_INPUTS_H_

#include <memory>
#include <string>
#include <vector>

#include "system/env.h"
#include "text/charset_policy.h"

namespace d88 {

struct EachInput {
  std::string path;         // as given, from the working directory the run started in
  bool link = false;        // a symbolic link met inside a walked directory: passed over
  std::string outputBase;   // where its directory is made, from where the run started;
                            // empty: the working directory at the start
};

// The inputs `operands` stand for, in order (see above). A directory that
// cannot be read is said on standard error and makes the result false;
// the inputs found are still given. The directory `outputDirectory` (-C's,
// or "." for the working directory; nullptr for none), met inside a
// directory walked, is passed over in silence: what a run before wrote
// there is never read as an input.
bool CollectInputs(const std::vector<std::string>& operands, const char* outputDirectory, Env* env,
                   CharsetPolicy& text, std::vector<EachInput>* inputs);

// The directory `path` is in ("." for a bare name), for an input whose
// directory goes beside it (a Windows double-click on several images).
std::string DirectoryOf(const std::string& path, const char* separators);

// Makes `directory` and its parents where they are missing, as unzip -d and
// 7z -o do; 0, or the errno value of the one that could not be made.
int MakeDirectories(const std::string& directory, Env* env);

// The output directory `directory`, made first where missing, and into
// *full its full path; nullptr, said, when it cannot be had (*failed).
// An empty `directory` is the working directory, `start`: nullptr, and
// not failed.
std::unique_ptr<Directory> OpenOutputDirectory(const std::string& directory, const std::string& start, Env* env,
                                               CharsetPolicy& text, std::string* full, bool* failed);

}  // namespace d88

#endif  // D88EXTRACT_APP_INPUTS_H_
