// Runs started from Explorer, told by a console of the program's own: the
// files go beside the image into a directory named after it, the program
// says where or how it is used, and waits for Enter; any option, or a
// console shared with others, and the run is as ever.

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "builder/d88_builder.h"
#include "tests/child_process.h"
#include "tests/fault_env.h"
#include "app/command_line.h"

namespace d88 {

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
// put back afterwards.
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

// The window as a console that takes characters shows it (FaultEnv's
// console window): every line of the run in the order written, paths in
// Japanese too, and nothing left on the streams.
TEST(DoubleClickTest, TheWindowShowsEveryLineAndWhatCameOfEachImage) {
  const std::string diskJa = "\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF";  // "ディスク"
  const std::string pressEnter = "\nPress Enter to close this window.\n";
  // "Enter キーを押すとこのウィンドウを閉じます。"
  const std::string pressEnterJa =
      "\nEnter \xe3\x82\xad\xe3\x83\xbc\xe3\x82\x92\xe6\x8a\xbc\xe3\x81\x99\xe3\x81\xa8\xe3\x81\x93\xe3\x81\xae\xe3\x82"
      "\xa6\xe3\x82\xa3\xe3\x83\xb3\xe3\x83\x89\xe3\x82\xa6\xe3\x82\x92\xe9\x96\x89\xe3\x81\x98\xe3\x81\xbe\xe3\x81\x99"
      "\xe3\x80\x82\n";
  // "ファイルは次のフォルダーにあります: "
  const std::string filesAreInJa =
      "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe3\x81\xaf\xe6\xac\xa1\xe3\x81\xae\xe3\x83\x95\xe3\x82\xa9\xe3"
      "\x83\xab\xe3\x83\x80\xe3\x83\xbc\xe3\x81\xab\xe3\x81\x82\xe3\x82\x8a\xe3\x81\xbe\xe3\x81\x99: ";
  // " から切り出したファイルはありません: D88 ディスクが入っていません。"
  const std::string noDiskJa =
      " \xe3\x81\x8b\xe3\x82\x89\xe5\x88\x87\xe3\x82\x8a\xe5\x87\xba\xe3\x81\x97\xe3\x81\x9f\xe3\x83\x95\xe3\x82\xa1\xe3"
      "\x82\xa4\xe3\x83\xab\xe3\x81\xaf\xe3\x81\x82\xe3\x82\x8a\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93: D88 \xe3\x83\x87\xe3"
      "\x82\xa3\xe3\x82\xb9\xe3\x82\xaf\xe3\x81\x8c\xe5\x85\xa5\xe3\x81\xa3\xe3\x81\xa6\xe3\x81\x84\xe3\x81\xbe\xe3\x81"
      "\x9b\xe3\x82\x93\xe3\x80\x82\n";
  // "同じ名前のファイルがあるため、フォルダーを作れません"
  const std::string inTheWayJa =
      "\xe5\x90\x8c\xe3\x81\x98\xe5\x90\x8d\xe5\x89\x8d\xe3\x81\xae\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe3"
      "\x81\x8c\xe3\x81\x82\xe3\x82\x8b\xe3\x81\x9f\xe3\x82\x81\xe3\x80\x81\xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab\xe3\x83"
      "\x80\xe3\x83\xbc\xe3\x82\x92\xe4\xbd\x9c\xe3\x82\x8c\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93\n";
  // "d88extract は D88 ディスクイメージから"
  const std::string howToUseJa =
      "d88extract \xe3\x81\xaf D88 \xe3\x83\x87\xe3\x82\xa3\xe3\x82\xb9\xe3\x82\xaf\xe3\x82\xa4\xe3\x83\xa1\xe3\x83\xbc"
      "\xe3\x82\xb8\xe3\x81\x8b\xe3\x82\x89";
  // "Disk B を認識しました.": the run's own Japanese line, as characters.
  const std::string diskBLine = "Disk B \xe3\x82\x92\xe8\xaa\x8d\xe8\xad\x98\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x97\xe3\x81\x9f.\n";
  const Bytes notD88(600, 'x');
  const Bytes missing;  // not written
  const std::vector<std::string> filesA = {"MUS00", "MUS01", "MUS02", "MUS05", "MUS06", "MUS07", "PROG"};
  const std::vector<std::string> filesB = {"MUS03", "VOICE"};
  const std::vector<std::string> empty;
  const struct {
    const char* what;
    std::string language;                              // the desktop's
    std::vector<std::pair<std::string, Bytes>> images;  // dropped, in order, into the folder "ゲーム"
    std::vector<std::string> filesThere;                // plain files there first
    std::vector<std::string> foldersThere;              // empty folders there first
    int status;
    std::map<std::string, std::vector<std::string>> folders;  // every folder there after, with its files
    std::vector<std::string> shown;  // in this order; "F" stands for the folder's path
    std::vector<std::string> notShown;
  } cases[] = {
      {"a Japanese name", "", {{diskJa + ".d88", DiskB(2).Build()}}, {}, {}, 0, {{diskJa, filesB}},
       {diskBLine, "cutting ... VOICE\n", "The files are in F/" + diskJa + "\n", pressEnter}, {}},
      {"no extension", "", {{"GAME", DiskA(1).Build()}}, {}, {}, 0, {{"GAME-files", filesA}},
       {"cutting ... PROG\n", "The files are in F/GAME-files\n"}, {"in the way"}},
      {"no D88 disk", "", {{"notes.d88", notD88}}, {}, {}, 0, {},
       {"d88extract: F/notes.d88: not a D88 disk image: ",
        "\nNo file was cut from notes.d88: there is no D88 disk in it.\n", pressEnter},
       {"The files are in", "--list"}},
      {"no Disk A or Disk B", "", {{diskJa + ".d88", StandardDisk(3).Build()}}, {}, {}, 0, {},
       {"No file was cut from " + diskJa + ".d88: it holds D88 disks, but no Disk A or Disk B.\n", pressEnter},
       {"The files are in", "--list"}},
      {"nothing to cut into a folder there", "", {{"notes.d88", notD88}}, {}, {"notes"}, 0, {{"notes", empty}},
       {"No file was cut from notes.d88: there is no D88 disk in it.\n"}, {"The files are in"}},
      {"a file in the way", "", {{diskJa + ".d88", DiskB(2).Build()}}, {diskJa}, {}, 1, {},
       {"d88extract: F/" + diskJa + ": a file of that name is in the way\n", pressEnter}, {"cutting"}},
      {"several images", "",
       {{"a.d88", DiskB(2).Build()}, {"b.d88", notD88}, {"c", DiskA(1).Build()}, {"a.2d", DiskB(4).Build()}}, {}, {}, 0,
       {{"a", filesB}, {"a-2", filesB}, {"c-files", filesA}},
       {"The files are in F/a\n", "No file was cut from b.d88: there is no D88 disk in it.\n",
        "The files are in F/c-files\n", "The files are in F/a-2\n", pressEnter},
       {}},
      {"several, one holding two sets", "",
       {{"set.d88", Concat({DiskA(1).Build(), DiskB(2).Build(), DiskA(3).Build(), DiskB(4).Build()})},
        {"b.d88", DiskB(5).Build()}},
       {}, {}, 0,
       {{"set", {"2", "MUS00", "MUS01", "MUS02", "MUS03", "MUS05", "MUS06", "MUS07", "PROG", "VOICE"}},
        {"set/2", {"MUS00", "MUS01", "MUS02", "MUS03", "MUS05", "MUS06", "MUS07", "PROG", "VOICE"}},
        {"b", filesB}},
       {"The files are in F/set\n", "The files are in F/b\n", pressEnter},
       {"replace"}},
      {"several, one missing", "", {{"a.d88", DiskB(2).Build()}, {"gone.d88", missing}, {"c.d88", DiskA(1).Build()}},
       {}, {}, 1, {{"a", filesB}, {"c", filesA}},
       {"The files are in F/a\n", "d88extract: F/gone.d88: ", "No file was cut from gone.d88: it could not be read.\n",
        "The files are in F/c\n", pressEnter},
       {}},
      {"a Japanese desktop", "ja", {{diskJa + ".d88", DiskB(2).Build()}, {"notes.d88", notD88}}, {}, {}, 0,
       {{diskJa, filesB}}, {diskBLine, filesAreInJa + "F/" + diskJa + "\n", "notes.d88" + noDiskJa, pressEnterJa},
       {"The files are in", "Press Enter"}},
      {"a Japanese desktop, a file in the way", "ja", {{"game.d88", DiskB(2).Build()}}, {"game"}, {}, 1, {},
       {"d88extract: F/game: " + inTheWayJa, pressEnterJa}, {}},
      {"a Japanese desktop, no image", "ja", {}, {}, {}, 1, {}, {howToUseJa, pressEnterJa}, {"drag an image"}},
      {"an English desktop, no image", "en", {}, {}, {}, 1, {}, {"drag an image onto this program", pressEnter}, {}},
  };
  for (const auto& c : cases) {
    ScratchDir scratch;
    ScratchDir work;
    const std::string folder = scratch / "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0";  // "ゲーム"
    ASSERT_TRUE(MakeFolder(folder));
    std::vector<std::string> args;
    std::vector<std::string> entries;
    for (const auto& [name, bytes] : c.images) {
      args.push_back(folder + "/" + name);
      if (bytes.empty()) continue;
      // (The builder's WriteBytes takes no UTF-8 path on Windows.)
      ASSERT_TRUE(WriteFileBytes(folder + "/" + name, std::string(bytes.begin(), bytes.end())));
      entries.push_back(name);
    }
    for (const std::string& name : c.filesThere) {
      ASSERT_TRUE(WriteFileBytes(folder + "/" + name, "not a directory"));
      entries.push_back(name);
    }
    for (const std::string& name : c.foldersThere) ASSERT_TRUE(MakeFolder(folder + "/" + name));
    for (const auto& [name, files] : c.folders) {
      if (name.find('/') == std::string::npos) entries.push_back(name);
    }
    std::sort(entries.begin(), entries.end());
    FaultEnv env;
    env.ownConsole = true;
    env.consoleWindow = true;
    env.userLanguage = c.language;
    const Outcome run = RunIn(work.path(), env, args);

    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(env.waitsForEnter, 1) << c.what;
    EXPECT_EQ(run.out, "") << c.what;
    EXPECT_EQ(run.err, "") << c.what;
    const std::string shown = Lines(env.consoleShown);
    std::size_t from = 0;
    for (std::string part : c.shown) {
      const std::size_t at = part.find("F/");
      if (at != std::string::npos) part.replace(at, 1, folder);
      const std::size_t found = shown.find(part, from);
      EXPECT_NE(found, std::string::npos) << c.what << ": " << part << " not in, or out of order in\n" << shown;
      if (found != std::string::npos) from = found + part.size();
    }
    for (const std::string& part : c.notShown) {
      EXPECT_FALSE(Contains(shown, part)) << c.what << ": " << part << " in\n" << shown;
    }
    // One wait: the line asking for it is shown once.
    const std::string& asked = c.language == "ja" ? pressEnterJa : pressEnter;
    EXPECT_EQ(shown.find(asked), shown.rfind(asked)) << c.what;
    EXPECT_EQ(ListDir(folder), entries) << c.what;
    for (const auto& [name, files] : c.folders) EXPECT_EQ(ListDir(folder + "/" + name), files) << c.what << ": " << name;
    EXPECT_TRUE(ListDir(work.path()).empty()) << c.what;
  }
}

// With several images, a set directory ("2") that is a file or a link is
// refused, said in the window, and nothing is written through it; the next
// image is still cut beside itself.
TEST(DoubleClickTest, ASetDirectoryInTheWayIsRefusedAndTheNextImageCut) {
  const Bytes twoSets = Concat({DiskA(1).Build(), DiskB(2).Build(), DiskA(3).Build(), DiskB(4).Build()});
  const Bytes diskB = DiskB(5).Build();
  for (const bool link : {false, true}) {
    ScratchDir scratch;
    ScratchDir work;
    ScratchDir elsewhere;
    const std::string folder = scratch / "F";
    ASSERT_TRUE(MakeFolder(folder));
    ASSERT_TRUE(MakeFolder(folder + "/set"));
    ASSERT_TRUE(WriteFileBytes(folder + "/set.d88", std::string(twoSets.begin(), twoSets.end())));
    ASSERT_TRUE(WriteFileBytes(folder + "/b.d88", std::string(diskB.begin(), diskB.end())));
    if (link) {
      if (!MakeSymbolicLink(elsewhere.path(), folder + "/set/2")) GTEST_SKIP() << "no symbolic links here";
    } else {
      ASSERT_TRUE(WriteFileBytes(folder + "/set/2", "not a directory"));
    }
    FaultEnv env;
    env.ownConsole = true;
    env.consoleWindow = true;
    const Outcome run = RunIn(work.path(), env, {folder + "/set.d88", folder + "/b.d88"});
    EXPECT_EQ(run.status, 1) << link;
    const std::string shown = Lines(env.consoleShown);
    const std::string why = link ? "a symbolic link; not followed" : "a file of that name is in the way";
    EXPECT_TRUE(Contains(shown, "d88extract: " + folder + "/set/2: " + why + "\n")) << shown;
    EXPECT_TRUE(Contains(shown, "The files are in " + folder + "/b\n")) << shown;
    EXPECT_EQ(ListDir(folder + "/b"), (std::vector<std::string>{"MUS03", "VOICE"})) << link;
    EXPECT_TRUE(ListDir(elsewhere.path()).empty()) << link;
    EXPECT_TRUE(ListDir(work.path()).empty()) << link;
  }
}

// A folder dropped among the images is walked as --each walks one: each
// file in it, at any depth, is cut beside itself, and the window waits once.
TEST(DoubleClickTest, AFolderDroppedAmongTheImagesIsWalkedAndEachFileCutBesideItself) {
  ScratchDir scratch;
  ScratchDir work;
  const std::string folder = scratch / "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0";  // "ゲーム"
  ASSERT_TRUE(MakeFolder(folder));
  ASSERT_TRUE(MakeFolder(folder + "/sub"));
  const Bytes diskB = DiskB(2).Build();
  const Bytes diskA = DiskA(1).Build();
  ASSERT_TRUE(WriteFileBytes(folder + "/sub/a.d88", std::string(diskB.begin(), diskB.end())));
  ASSERT_TRUE(WriteFileBytes(folder + "/notes.d88", std::string(600, 'x')));
  ASSERT_TRUE(WriteFileBytes(scratch / "b.d88", std::string(diskA.begin(), diskA.end())));
  FaultEnv env;
  env.ownConsole = true;
  env.consoleWindow = true;
  const Outcome run = RunIn(work.path(), env, {folder, scratch / "b.d88"});
  EXPECT_EQ(run.status, 0) << env.consoleShown;
  EXPECT_EQ(env.waitsForEnter, 1);
  const std::string shown = Lines(env.consoleShown);
  EXPECT_TRUE(Contains(shown, "No file was cut from notes.d88: there is no D88 disk in it.\n")) << shown;
  EXPECT_TRUE(Contains(shown, "The files are in " + (scratch / "b") + "\n")) << shown;
  EXPECT_EQ(ListDir(folder), (std::vector<std::string>{"notes.d88", "sub"}));
  EXPECT_EQ(ListDir(folder + "/sub"), (std::vector<std::string>{"a", "a.d88"}));
  EXPECT_EQ(ListDir(folder + "/sub/a"), (std::vector<std::string>{"MUS03", "VOICE"}));
  EXPECT_EQ(ListDir(scratch / "b"), (std::vector<std::string>{"MUS00", "MUS01", "MUS02", "MUS05", "MUS06", "MUS07", "PROG"}));
  EXPECT_TRUE(ListDir(work.path()).empty());
}

// An image that does not open gets no directory; the run says why, and the
// window still waits so that it can be read.
// A cut that wrote some files and not others does not end as a full
// success does: the window says how many could not be written, in the
// desktop's language, and where the others are.
TEST(DoubleClickTest, ACutThatLeftFilesUnwrittenSaysSoNotThatAllIsWell) {
  // "1 個のファイルを書き出せませんでした。ほかのファイルは次のフォルダーにあります: "
  const std::string someNotWrittenJa =
      "1 \xe5\x80\x8b\xe3\x81\xae\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe3\x82\x92\xe6\x9b\xb8"
      "\xe3\x81\x8d\xe5\x87\xba\xe3\x81\x9b\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93\xe3\x81\xa7\xe3\x81\x97\xe3"
      "\x81\x9f\xe3\x80\x82\xe3\x81\xbb\xe3\x81\x8b\xe3\x81\xae\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83"
      "\xab\xe3\x81\xaf\xe6\xac\xa1\xe3\x81\xae\xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab\xe3\x83\x80\xe3\x83\xbc"
      "\xe3\x81\xab\xe3\x81\x82\xe3\x82\x8a\xe3\x81\xbe\xe3\x81\x99: ";
  const struct {
    const char* language;
    std::string said;  // before the directory's path
  } cases[] = {
      {"", "1 file could not be written; the others are in "},
      {"ja", someNotWrittenJa},
  };
  for (const auto& c : cases) {
    ScratchDir input;
    ScratchDir work;
    const std::string image = input / "game.d88";
    ASSERT_TRUE(WriteBytes(image, DiskB(2).Build()));
    FaultEnv env;
    env.ownConsole = true;
    env.userLanguage = c.language;
    // VOICE, the first file, cannot be written; MUS03 is.
    env.beforeStep = [](ReplaceStep step, int call) { return step == ReplaceStep::WRITE && call == 1 ? ENOSPC : 0; };
    const Outcome run = RunIn(work.path(), env, {image});
    EXPECT_EQ(run.status, 1) << c.language;
    EXPECT_EQ(ListDir(input / "game"), std::vector<std::string>{"MUS03"}) << c.language;
    EXPECT_TRUE(Contains(run.err, "d88extract: VOICE: ")) << c.language << run.err;
    EXPECT_TRUE(Contains(run.out, c.said + input / "game" + "\n")) << c.language << run.out;
    EXPECT_FALSE(Contains(run.out, "The files are in")) << c.language << run.out;
  }
}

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

namespace {

// Images of one name in one folder get their directories as --each names
// an input's: "g", "g-2", "g-3", ... and never one an earlier image of the
// run filled, however many there are (the name search once gave up after
// "g-1000" and put the next image's files into it again).
TEST(DoubleClickTest, ImagesOfOneNameNeverShareADirectoryHoweverMany) {
  ScratchDir scratch;
  ScratchDir work;
  const std::string folder = scratch / "many";
  ASSERT_TRUE(MakeFolder(folder));
  const Bytes diskB = DiskB(2, DiskBPlanTracks()).Build();
  constexpr int IMAGES = 1001;
  for (int i = 1; i <= IMAGES; ++i) {
    ASSERT_TRUE(WriteFileBytes(folder + "/g." + std::to_string(i), std::string(diskB.begin(), diskB.end())));
  }
  FaultEnv env;
  env.ownConsole = true;
  env.consoleWindow = true;
  const Outcome run = RunIn(work.path(), env, {folder});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string shown = Lines(env.consoleShown);
  std::vector<std::string> directories;
  for (const std::string& name : ListDir(folder)) {
    if (name.rfind("g.", 0) == 0) continue;
    directories.push_back(name);
    EXPECT_EQ(ListDir(folder + "/" + name), (std::vector<std::string>{"MUS03", "VOICE"})) << name;
  }
  EXPECT_EQ(directories.size(), static_cast<std::size_t>(IMAGES));
  for (const std::string& last : {std::string("g-1000"), std::string("g-1001")}) {
    const std::string line = "The files are in " + folder + "/" + last + "\n";
    const std::size_t at = shown.find(line);
    EXPECT_NE(at, std::string::npos) << line;
    EXPECT_EQ(shown.find(line, at + 1), std::string::npos) << line << " twice";
  }
}

}  // namespace

}  // namespace d88
