// The files a run of the program cuts, and the bare cut they are compared
// with: what the program cuts from an image in an archive must be what it
// cuts from the same image given bare, file for file. And the Disk A and
// Disk B the archive tests put in their archives.

#ifndef D88EXTRACT_TESTS_CUT_FILES_H_
#define D88EXTRACT_TESTS_CUT_FILES_H_

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder/d88_builder.h"
#include "tests/child_process.h"

namespace d88 {

inline const Bytes& DiskAImage() {
  static const Bytes image = DiskA(1).Build();
  return image;
}
inline const Bytes& DiskBImage() {
  static const Bytes image = DiskB(2).Build();
  return image;
}

using Files = std::map<std::string, std::string>;

// Every file in `dir`, by name.
inline Files FilesIn(const std::string& dir) {
  Files files;
  for (const std::string& name : ListDir(dir)) files[name] = ReadFileOrEmpty(dir + "/" + name);
  return files;
}

// The files the program cuts from `image` given bare, as a file of its own:
// what it must cut from any archive that holds the same image.
inline Files FilesCutFrom(const Bytes& image) {
  ScratchDir input;
  ScratchDir work;
  EXPECT_TRUE(WriteBytes(input / "bare.d88", image));
  EXPECT_EQ(RunTool({input / "bare.d88"}, InDir(work.path())).status, 0);
  return FilesIn(work.path());
}

// `dir` holds exactly the files of `expected`, byte for byte; a failure
// names the file that differs.
inline void ExpectSameFiles(const std::string& dir, const Files& expected, const std::string& what) {
  const Files cut = FilesIn(dir);
  std::vector<std::string> cutNames, expectedNames;
  for (const auto& entry : cut) cutNames.push_back(entry.first);
  for (const auto& entry : expected) expectedNames.push_back(entry.first);
  EXPECT_EQ(cutNames, expectedNames) << what;
  for (const auto& [name, bytes] : expected) {
    const auto found = cut.find(name);
    if (found == cut.end()) continue;
    EXPECT_TRUE(found->second == bytes) << what << ": " << name << " differs from the bare image's";
  }
}

}  // namespace d88

#endif  // D88EXTRACT_TESTS_CUT_FILES_H_
