// Runs started from Explorer, told by a console of the program's own: the
// files go beside the image into a directory named after it, the program
// says where or how it is used, and waits for Enter; any option, or a
// console shared with others, and the run is as ever.

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "builder/d88_builder.h"
#include "tests/child_process.h"
#include "tests/fault_env.h"
#include "tool/command_line.h"

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Text as a test compares it: with the line ends of every system as "\n".
std::string Lines(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// RunCommandLine in this process from `workDir`, with the working directory
// put back afterwards (it is changed by the run's -C).
Outcome RunIn(const std::string& workDir, FaultEnv& env, std::vector<std::string> args) {
  std::error_code error;
  const std::filesystem::path saved = std::filesystem::current_path(error);
  std::filesystem::current_path(std::filesystem::u8path(workDir), error);
  EXPECT_FALSE(error) << workDir;
  args.insert(args.begin(), "d88extract");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  Outcome outcome;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  outcome.status = RunCommandLine(static_cast<int>(args.size()), argv.data(), &env);
  outcome.out = Lines(testing::internal::GetCapturedStdout());
  outcome.err = Lines(testing::internal::GetCapturedStderr());
  std::filesystem::current_path(saved, error);
  return outcome;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(DoubleClickTest, TheBareCommandLineOnItsOwnConsoleCutsBesideTheImageAndWaits) {
  const std::string pressEnter = "\nPress Enter to close this window.\n";
  const std::vector<std::string> cut = {"MUS03", "VOICE"};
  const std::vector<std::string> none;
  enum Beside { NOTHING, DIRECTORY, FILE };
  const struct {
    const char* what;
    bool ownConsole;
    std::vector<std::string> args;  // "IMAGE" stands for the image's path
    Beside beside;                  // what stands at the image's directory + "game" first
    int status;
    std::vector<std::string> besideFiles;  // in that directory, when it is one
    std::vector<std::string> workFiles;    // in the working directory
    int waits;
    std::vector<std::string> outParts;  // "DIR" stands for the directory's path
    std::string err;
  } cases[] = {
      {"own console", true, {"IMAGE"}, NOTHING, 0, cut, none, 1,
       {"cutting ... VOICE", "The files are in DIR\n" + pressEnter}, ""},
      {"a directory there", true, {"IMAGE"}, DIRECTORY, 0, cut, none, 1, {"The files are in DIR\n"}, ""},
      {"a file there", true, {"IMAGE"}, FILE, 1, none, none, 1, {pressEnter},
       "d88extract: DIR: a file of that name is in the way\n"},
      {"no image", true, {}, NOTHING, 1, none, none, 1, {"drag an image onto this program", "--help", pressEnter}, ""},
      {"--list", true, {"--list", "IMAGE"}, NOTHING, 0, none, none, 0, {"Disk B"}, ""},
      {"--", true, {"--", "IMAGE"}, NOTHING, 0, none, cut, 0, {"cutting ... VOICE"}, ""},
      {"shared console", false, {"IMAGE"}, NOTHING, 0, none, cut, 0, {"cutting ... VOICE"}, ""},
      {"shared console, no image", false, {}, NOTHING, 1, none, none, 0, {}, "Usage: d88extract [d88file]\n"},
  };
  for (const auto& c : cases) {
    ScratchDir input;
    ScratchDir work;
    const std::string image = input / "game.d88";
    const std::string directory = input / "game";
    ASSERT_TRUE(WriteBytes(image, DiskB(2).Build()));
    if (c.beside == DIRECTORY) {
      ASSERT_TRUE(MakeFolder(directory));
    } else if (c.beside == FILE) {
      ASSERT_TRUE(WriteFileBytes(directory, "not a directory"));
    }
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
      if (arg == "IMAGE") arg = image;
    }
    FaultEnv env;
    env.ownConsole = c.ownConsole;
    const Outcome run = RunIn(work.path(), env, args);

    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(env.waitsForEnter, c.waits) << c.what;
    for (std::string part : c.outParts) {
      const std::size_t at = part.find("DIR");
      if (at != std::string::npos) part.replace(at, 3, directory);
      EXPECT_TRUE(Contains(run.out, part)) << c.what << ": " << part << " not in\n" << run.out;
    }
    if (c.waits == 0) {
      EXPECT_FALSE(Contains(run.out, "Press Enter")) << c.what;
    }
    std::string err = c.err;
    const std::size_t at = err.find("DIR");
    if (at != std::string::npos) err.replace(at, 3, directory);
    EXPECT_EQ(run.err, err) << c.what;
    if (c.beside == FILE) {
      EXPECT_EQ(ReadFileOrEmpty(directory), "not a directory") << c.what;
    } else if (c.besideFiles.empty() && c.beside == NOTHING) {
      EXPECT_FALSE(FileExists(directory)) << c.what;
    } else {
      EXPECT_EQ(ListDir(directory), c.besideFiles) << c.what;
    }
    EXPECT_EQ(ListDir(work.path()), c.workFiles) << c.what;
  }
}

// An image that does not open gets no directory; the run says why, and the
// window still waits so that it can be read.
TEST(DoubleClickTest, AnImageThatDoesNotOpenLeavesNoDirectoryAndWaits) {
  ScratchDir input;
  ScratchDir work;
  FaultEnv env;
  env.ownConsole = true;
  const Outcome run = RunIn(work.path(), env, {input / "missing.d88"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(env.waitsForEnter, 1);
  EXPECT_TRUE(Contains(run.err, "d88extract: " + (input / "missing.d88") + ": ")) << run.err;
  EXPECT_TRUE(Contains(run.out, "Press Enter to close this window.")) << run.out;
  EXPECT_FALSE(Contains(run.out, "The files are in")) << run.out;
  EXPECT_TRUE(ListDir(input.path()).empty());
  EXPECT_TRUE(ListDir(work.path()).empty());
}

// The image is opened once: what the decision opened is what the run reads
// (served once here, so a second open would find no such file).
TEST(DoubleClickTest, TheImageIsOpenedOnceForTheDecisionAndTheRun) {
  ScratchDir work;
  FaultEnv env;
  env.ownConsole = true;
  env.ServeImage(std::make_unique<FaultSource>(DiskB(2).Build()));
  const Outcome run = RunIn(work.path(), env, {work / "game.d88"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ListDir(work / "game"), (std::vector<std::string>{"MUS03", "VOICE"}));
}

}  // namespace
