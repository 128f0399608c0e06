// Several inputs in one run (--each), one disk (--disk), every disk split
// into a file of its own (--split), and the names and places they get:
// through the program as a process in scratch folders.

#include <archive.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/double_click.h"
#include "app/run.h"
#include "modes/json_report.h"
#include "builder/archive_builder.h"
#include "builder/d88_builder.h"
#include "app/inputs.h"
#include "modes/output_place.h"
#include "modes/output_names.h"
#include "system/env.h"
#include "tests/child_process.h"
#include "tests/expected_files.h"
#include "tests/expected_text.h"

namespace d88 {

namespace {

using Files = std::map<std::string, std::string>;

// map::insert leaves a name that is already there as it is, so where two parts share a name the
// earlier part wins. The disks merged under one directory here have different file names, as PROG
// of Disk A and VOICE of Disk B, so the order does not matter.
Files Merged(std::initializer_list<Files> parts) {
  Files out;
  for (const Files& part : parts) out.insert(part.begin(), part.end());
  return out;
}

Bytes Zip(const std::vector<ArchiveEntry>& entries) {
  return WriteArchive(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, entries);
}

// Every file under `dir`, by its path from there ("game/2/PROG").
Files Tree(const std::string& dir, const std::string& prefix = "") {
  // A folder adds no entry of its own, so an empty one leaves no trace in the result. Tests that
  // must show that no folder was made look at ListDir as well.
  Files files;
  for (const std::string& name : ListDir(dir)) {
    const std::string path = dir + "/" + name;
    if (IsFolder(path)) {
      // The prefix is handed down whole, so the names that come back already start at the top
      // folder: for game/2/PROG the calls get "", "game/" and "game/2/", and the last one forms
      // the full key.
      for (const auto& [inner, bytes] : Tree(path, prefix + name + "/")) files[inner] = bytes;
    } else {
      files[prefix + name] = ReadFileOrEmpty(path);
    }
  }
  return files;
}

// The directory is put before the name as it stands, so it must end in a slash: "c/2/" and PROG
// give c/2/PROG, the form that Tree returns.
Files Under(const std::string& directory, const Files& files) {
  Files out;
  for (const auto& [name, bytes] : files) out[directory + name] = bytes;
  return out;
}

// GoogleTest makes a new fixture object for each test, so a test starts with two folders of its
// own. Images go into input_ and the program mostly runs in work_, which keeps what a run wrote
// apart from what it read: an empty work_ then means that nothing was written.
class CollectionTest : public ::testing::Test {
 protected:
  // ASSERT_TRUE returns from the function it stands in, and so must be in one that returns void. A
  // failed write ends this helper and marks the test as failed, but the test body goes on.
  void Write(const std::string& path, const Bytes& bytes) { ASSERT_TRUE(WriteBytes(input_ / path, bytes)); }
  void Folder(const std::string& path) { ASSERT_TRUE(MakeFolder(input_ / path)); }

  ScratchDir input_;
  ScratchDir work_;
};

// The argument of DiskA and DiskB ties a disk to its expected files, DiskA(3) to DiskAFiles(3), so
// a file that came from the wrong disk or landed in the wrong set shows as a difference.
TEST_F(CollectionTest, ATreeOfInputsWithKSetsGivesKSetDirectoriesOfTheirFiles) {
  // Walked in name order: a/game.d88 (A B A B: two sets), b/game.d88 (one
  // set, into game-2/), c.zip (A in one member, A in the next: two sets),
  // d/notes.txt (nothing), e/ (empty).
  Folder("in");
  Folder("in/a");
  Folder("in/b");
  Folder("in/d");
  Folder("in/e");
  // The third disk is a second Disk A, which the first set already has, so it opens set 2, and the
  // Disk B after it joins that set.
  Write("in/a/game.d88", Concat({DiskA(1).Build(), DiskB(2).Build(), DiskA(3).Build(), DiskB(4).Build()}));
  Write("in/b/game.d88", DiskB(5).Build());
  // The members are counted as one run of disks, A, A, B: the A of y.d88 opens set 2 although it
  // is the first disk of its own member.
  Write("in/c.zip", Zip({{"x.d88", DiskA(6).Build()}, {"y.d88", Concat({DiskA(7).Build(), DiskB(8).Build()})}}));
  Write("in/d/notes.txt", Bytes(100, 'x'));
  const ChildResult run = RunTool({"--each", input_ / "in", "-C", "out"}, InDir(work_.path()));
  EXPECT_EQ(run.status, 0) << run.err;
  // The first set lies directly in the input's directory and the second in a folder 2 below it.
  // b/game.d88 has the same stem as a/game.d88, so its directory gets a number.
  const Files expected = Merged({Under("game/", Merged({DiskAFiles(1), DiskBFiles(2)})),
                                 Under("game/2/", Merged({DiskAFiles(3), DiskBFiles(4)})),
                                 Under("game-2/", DiskBFiles(5)), Under("c/", DiskAFiles(6)),
                                 Under("c/2/", Merged({DiskAFiles(7), DiskBFiles(8)}))});
  const Files written = Tree(work_ / "out");
  // Equal sizes and a match for each expected name together mean that the trees are equal. The
  // comparison stays in a bool so that a failure prints the name rather than a file's bytes; count
  // comes first because at throws on a missing name.
  EXPECT_EQ(written.size(), expected.size());
  for (const auto& [name, bytes] : expected) EXPECT_TRUE(written.count(name) && written.at(name) == bytes) << name;
  // No directory is made for notes.txt, which holds no disk, nor for the empty folder e.
  EXPECT_EQ(ListDir(work_ / "out"), (std::vector<std::string>{"c", "game", "game-2"}));
  const std::string in = input_ / "in";
  // A Disk A gives seven files (PROG and six MUS files) and a Disk B two, so two sets of both make
  // 2 * (7 + 2) = 18. For c.zip it is 7 + 7 + 2 = 16.
  EXPECT_NE(run.out.find(in + "/a/game.d88: 18 files in out/game/, 2 sets (out/game/2/)\n"), std::string::npos);
  EXPECT_NE(run.out.find(in + "/b/game.d88: 2 files in out/game-2/\n"), std::string::npos);
  EXPECT_NE(run.out.find(in + "/c.zip: 16 files in out/c/, 2 sets (out/c/2/)\n"), std::string::npos);
  EXPECT_NE(run.out.find(in + "/d/notes.txt: no Disk A or Disk B\n"), std::string::npos);
  // The cut's own lines are as a single run gives them, and no name is
  // said to be cut again: the sets are kept apart.
  EXPECT_EQ(run.out.rfind(DISK_A_TEXT + DISK_A_CUTS + DISK_B_TEXT + DISK_B_CUTS + DISK_A_TEXT, 0), 0u);
  // The whole of standard error is compared, so the refused file must be the sole thing said
  // there. It does not spoil the run, which ends with status 0.
  EXPECT_EQ(run.err, "d88extract: " + in + "/d/notes.txt: not a D88 disk image: the file holds 100 bytes, fewer than one disk header (688)\n");
}

TEST_F(CollectionTest, InputsThatAllFailOrHoldNothingAreSaidToAtTheEnd) {
  // 700 bytes are more than the 688 of a disk header, so the file is not turned away for its
  // length but for what its header says.
  Write("notes.txt", Bytes(700, 0));
  // The last line depends on whether at least one input could be read: if so it says that no disk
  // was held, if not that none could be read. The status is 1 as soon as one input fails to open,
  // while a readable file without a disk leaves it 0.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string lastLine;
  } cases[] = {
      {{"-e", input_ / "missing1", input_ / "missing2"}, 1, "d88extract: none of the 2 inputs could be read\n"},
      {{"-e", input_ / "notes.txt"}, 0, "d88extract: the one input held no Disk A or Disk B\n"},
      {{"-e", input_ / "notes.txt", input_ / "missing1"}, 1,
       "d88extract: none of the 2 inputs held a Disk A or Disk B\n"},
  };
  for (const auto& c : cases) {
    const ChildResult run = RunTool(c.args, InDir(work_.path()));
    EXPECT_EQ(run.status, c.status) << c.args[1];
    // Without this check the subtraction below would wrap around for a short message and substr
    // would throw. Just the end is compared, since lines about the single inputs come before it.
    ASSERT_GE(run.err.size(), c.lastLine.size());
    EXPECT_EQ(run.err.substr(run.err.size() - c.lastLine.size()), c.lastLine) << run.err;
    EXPECT_TRUE(ListDir(work_.path()).empty()) << c.args[1];
  }
}

// The output directory is the run's, not an input's: when it cannot be had
// the one line that says why ends the run, and no input is read.
TEST_F(CollectionTest, AnOutputDirectoryThatCannotBeHadEndsTheRun) {
  Write("game.d88", DiskB(1).Build());
  // The same file serves both cases: as the output directory itself, and as the parent of one that
  // would have to be made.
  ASSERT_TRUE(WriteBytes(work_ / "afile", Bytes(10, 'x')));
  for (const std::string directory : {"afile", "afile/out"}) {
    // missing.d88 is there to give itself away: were the inputs tried, its failed open would add a
    // second line, and the good image would add text to standard output.
    const ChildResult run = RunTool({"-e", "-C", directory, input_ / "game.d88", input_ / "missing.d88"},
                                    InDir(work_.path()));
    EXPECT_EQ(run.status, 1) << directory;
    EXPECT_EQ(run.out, "") << directory;
    // rfind with position 0 can match nowhere but at the start, so a result of 0 means that the
    // text begins with these words. The reason after them is left open.
    EXPECT_EQ(run.err.rfind("d88extract: " + directory + ": ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(ListDir(work_.path()), std::vector<std::string>{"afile"});
  }
}

// Standard input gives its bytes once; named again, it is refused.
TEST_F(CollectionTest, StandardInputNamedTwiceIsReadOnce) {
  Write("game.d88", DiskB(1).Build());
  ChildOptions options = InDir(work_.path());
  // The image arrives through standard input, which the argument - stands for. Having no file name
  // to go by, its output directory is called stdin.
  options.stdinPath = input_ / "game.d88";
  const ChildResult run = RunTool({"-e", "-", "-"}, options);
  // The second - counts as a failed input and sets the status to 1, yet the files of the first are
  // written in full.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("d88extract: -: standard input is read once; given again\n"), std::string::npos) << run.err;
  // The line ends before and after pin down a line of its own; a lone dash and colon could also be
  // found inside another message.
  EXPECT_NE(run.out.find("\n-: not read\n"), std::string::npos) << run.out;
  EXPECT_EQ(Tree(work_ / "stdin"), DiskBFiles(1));
}

TEST_F(CollectionTest, NamesOfInputsAreMadeDistinctSafeAndShortEnough) {
  // The name in use is 250 bytes long, 254 with its extension, which fits the 255 bytes that
  // common file systems allow. The 300 bytes are just a supply to cut it from.
  const std::string longName(300, 'n');
  Folder("x");
  Write("game.d88", DiskB(1).Build());
  Write("x/game.d88", DiskB(2).Build());
  Write("GAME.zip", Zip({{"g.d88", DiskB(3).Build()}}));
  Write("..d88", DiskB(4).Build());
  Write(longName.substr(0, 250) + ".d88", DiskB(5).Build());
  // A file that stands where a directory would go is passed over, never replaced.
  ASSERT_TRUE(WriteBytes(work_ / "game-2", Bytes{'k'}));
  // Names are given out in the order of the arguments. x/game.d88 finds game taken and game-2
  // occupied by a file, and becomes game-3. GAME.zip differs from game in case alone, counts as
  // the same name, and goes on to GAME-4. ..d88 leaves a single dot as its stem, which would mean
  // the current folder, and becomes _.
  const ChildResult run = RunTool({"-e", input_ / "game.d88", input_ / "x/game.d88", input_ / "GAME.zip",
                                   input_ / "..d88", input_ / (longName.substr(0, 250) + ".d88")},
                                  InDir(work_.path()));
  EXPECT_EQ(run.status, 0) << run.err;
  // The list is in byte order: capitals come before the underscore, and that before small letters.
  EXPECT_EQ(ListDir(work_.path()),
            (std::vector<std::string>{"GAME-4", "_", "game", "game-2", "game-3", longName.substr(0, 250)}));
  EXPECT_EQ(ReadFileOrEmpty(work_ / "game-2"), "k");
  EXPECT_EQ(Tree(work_ / "game-3"), DiskBFiles(2));
  EXPECT_EQ(Tree(work_ / "GAME-4"), DiskBFiles(3));
  EXPECT_EQ(Tree(work_ / "_"), DiskBFiles(4));
}

TEST_F(CollectionTest, ADirectoryOfTheOutputTreeThatIsALinkIsNotFollowed) {
  ScratchDir elsewhere;
  // Two Disk Bs make two sets, so the run needs a folder 2, which the second half of the test
  // turns into a link.
  Write("game.d88", Concat({DiskB(1).Build(), DiskB(2).Build()}));
  if (!MakeSymbolicLink(elsewhere.path(), work_ / "game")) GTEST_SKIP() << "no symbolic links here";
  // "game" is a link: the input goes into game-2/ instead.
  const ChildResult passed = RunTool({"-e", input_ / "game.d88"}, InDir(work_.path()));
  EXPECT_EQ(passed.status, 0) << passed.err;
  EXPECT_TRUE(ListDir(elsewhere.path()).empty());
  EXPECT_EQ(Tree(work_ / "game-2"), Merged({DiskBFiles(1), Under("2/", DiskBFiles(2))}));
  // A set directory that is a link is refused, and the set is not cut.
  ASSERT_TRUE(MakeFolder(work_ / "again"));
  // A real folder named game is used as it is, unlike a link or a file of that name, so the run
  // gets as far as the folder 2 inside it.
  ASSERT_TRUE(MakeFolder(work_ / "again/game"));
  ASSERT_TRUE(MakeSymbolicLink(elsewhere.path(), work_ / "again/game/2"));
  const ChildResult refused = RunTool({"-e", "-C", "again", input_ / "game.d88"}, InDir(work_.path()));
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("d88extract: again/game/2: a symbolic link; not followed\n"), std::string::npos)
      << refused.err;
  EXPECT_TRUE(ListDir(elsewhere.path()).empty());
  // The first set is written although the second is refused, and it stays. The 2 in the list is
  // the link itself.
  EXPECT_EQ(ListDir(work_ / "again/game"), (std::vector<std::string>{"2", "MUS03", "VOICE"}));
}

TEST_F(CollectionTest, TheOutputDirectoryInsideAWalkedTreeIsNotRead) {
  // A run before left a disk of its own in the output directory, which
  // lies in the tree walked: -C's, or the working directory without -C.
  Folder("a");
  Folder("b");
  Write("a/game.d88", DiskB(1).Build());
  Write("b/game.d88", DiskB(1).Build());
  // The first case names its output directory with -C; the second runs inside the walked folder b,
  // so the working directory is the output. They use separate folders so that neither walks over
  // what the other left.
  const struct {
    std::vector<std::string> args;
    std::string workDir;
    std::string output;
    std::string shown;
  } cases[] = {
      {{"-e", "-C", input_ / "a/out", input_ / "a"}, work_.path(), input_ / "a/out", input_ / "a/out/game/"},
      {{"-e", input_ / "b"}, input_ / "b/here", input_ / "b/here", "game/"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(MakeFolder(c.output));
    // The leftover is a Disk A while the image to be cut is a Disk B. If the walk read it, Disk A
    // text would turn up in the output and a second directory beside game.
    ASSERT_TRUE(WriteBytes(c.output + "/game-disk0.d88", DiskA(2).Build()));
    const ChildResult run = RunTool(c.args, InDir(c.workDir));
    EXPECT_EQ(run.status, 0) << run.err;
    // The last argument is the walked folder, so this spells the path as the walk found it. The
    // whole output is compared, which leaves no room for a line about the leftover.
    EXPECT_EQ(run.out, DISK_B_TEXT + DISK_B_CUTS + c.args.back() + "/game.d88: 2 files in " + c.shown + "\n");
    EXPECT_EQ(ListDir(c.output), (std::vector<std::string>{"game", "game-disk0.d88"}));
  }
}

TEST_F(CollectionTest, ALinkInsideAWalkedDirectoryIsPassedOver) {
  Folder("in");
  // This image lies beside the walked folder, so the link is the one way by which the walk could
  // come to it.
  Write("outside.d88", DiskB(1).Build());
  Write("in/real.d88", DiskB(2).Build());
  if (!MakeSymbolicLink(input_ / "outside.d88", input_ / "in/link.d88")) GTEST_SKIP() << "no symbolic links here";
  const ChildResult run = RunTool({"-e", input_ / "in"}, InDir(work_.path()));
  // Passing over a link is reported but is no failure.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(input_ / "in/link.d88: a symbolic link inside the directory; not followed\n"),
            std::string::npos);
  EXPECT_EQ(ListDir(work_.path()), (std::vector<std::string>{"real"}));
}

TEST_F(CollectionTest, OneDiskIsCutOrListedAlone) {
  Write("game.d88", Concat({DiskA(1).Build(), DiskB(2).Build(), DiskA(3).Build()}));
  Write("games.zip", Zip({{"one.d88", DiskA(4).Build()}, {"two.d88", Concat({DiskA(5).Build(), DiskB(6).Build()})}}));
  // Disks count from 0, so 1 is the second disk. With an archive, MEMBER:N picks the member as
  // well; a bare 0 for games.zip must leave the files of DiskA(5), the first disk of two.d88, and
  // not those of DiskA(4) in one.d88.
  const struct {
    std::vector<std::string> args;
    Files files;
  } cases[] = {
      {{"--disk", "1", input_ / "game.d88"}, DiskBFiles(2)},
      {{"--disk=2", input_ / "game.d88"}, DiskAFiles(3)},
      {{"--disk", "two.d88:1", input_ / "games.zip"}, DiskBFiles(6)},
      {{"--disk", "0", input_ / "games.zip"}, DiskAFiles(5)},
  };
  for (const auto& c : cases) {
    // A folder of its own for each case: files from the one before would otherwise stand in the
    // tree and fail the exact comparison.
    ScratchDir out;
    const ChildResult run = RunTool(c.args, InDir(out.path()));
    EXPECT_EQ(run.status, 0) << c.args[1] << run.err;
    EXPECT_EQ(Tree(out.path()), c.files) << c.args[1];
  }
  const ChildResult listed = RunTool({"-l", "--disk", "1", input_ / "game.d88"}, InDir(work_.path()));
  EXPECT_EQ(listed.status, 0);
  // The chosen disk keeps the number it has in the image and is not counted anew from 0.
  EXPECT_EQ(listed.out.rfind("disk 1: offset ", 0), 0u) << listed.out;
  EXPECT_EQ(listed.out.find("disk 0:"), std::string::npos);
  EXPECT_EQ(listed.out.find("disk 2:"), std::string::npos);
  const struct {
    std::string choice;
    std::string err;
  } missing[] = {
      {"3", "d88extract: " + input_ / "game.d88" + ": no disk 3: the image holds 3 disks, from disk 0\n"},
      {"nothere.d88:0", "d88extract: " + input_ / "games.zip" + ": no member named nothere.d88 (--disk)\n"},
  };
  for (const auto& c : missing) {
    // The input follows from the choice: game.d88 holds disks 0 to 2, so 3 is the first number
    // past its end, and a member name needs an archive.
    const std::string input = input_ / (c.choice == "3" ? "game.d88" : "games.zip");
    const ChildResult run = RunTool({"--disk", c.choice, input}, InDir(work_.path()));
    EXPECT_EQ(run.status, 1) << c.choice;
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(ListDir(work_.path()).empty());
  }
}

TEST_F(CollectionTest, AMemberIsChosenByItsNameWhereverStandardErrorGoes) {
  if (!HasLocales()) GTEST_SKIP() << "no C.UTF-8 locale here";
  // "ゲーム.d88" stored in Shift_JIS, chosen by its name in the locale's
  // UTF-8, with standard error a pipe, where names are shown as stored.
  Write("games.zip", Zip({{"\x83Q\x81[\x83\x80.d88", DiskB(1).Build()}, {"other.d88", DiskA(2).Build()}}));
  // The locale says how the bytes of the argument are to be read. The stored name has quite other
  // bytes, so a plain comparison of the two could not match.
  ChildOptions options = InDir(work_.path());
  options.environment = {"LC_ALL=C.UTF-8"};
  const ChildResult run =
      RunTool({"--disk", "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.d88:0", input_ / "games.zip"}, options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tree(work_.path()), DiskBFiles(1));
  // A name that is not there is said as any other text is: its control
  // bytes escaped.
  const ChildResult missing = RunTool({"--disk", "\x1B[2J:0", input_ / "games.zip"}, options);
  EXPECT_EQ(missing.status, 1);
  // The number is what follows the colon. The name before it is an escape byte and [2J, of which
  // just the control byte is turned into four visible characters.
  EXPECT_EQ(missing.err, "d88extract: " + input_ / "games.zip" + ": no member named \\x1B[2J (--disk)\n");
}

TEST_F(CollectionTest, SplitDisksCutToTheFilesOfTheWhole) {
  // The disks are kept apart before they are joined, so each split file can be compared with its
  // source. The third is neither Disk A nor Disk B and is still split off: splitting does not
  // depend on what a disk holds.
  const Bytes disks[] = {DiskA(1).Build(), DiskB(2).Build(), StandardDisk(3, {0, 1}).Build(), DiskA(4).Build()};
  Write("game.d88", Concat({disks[0], disks[1], disks[2], disks[3]}));
  const ChildResult split = RunTool({"--split", input_ / "game.d88"}, InDir(work_.path()));
  EXPECT_EQ(split.status, 0) << split.err;
  std::vector<std::string> names;
  std::string lines;
  std::size_t offset = 0;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "game-disk" + std::to_string(i) + ".d88";
    names.push_back(name);
    EXPECT_TRUE(ReadFileOrEmpty(work_ / name) == std::string(disks[i].begin(), disks[i].end())) << name;
    // offset still counts the bytes of the disks before this one. It is moved on after the line is
    // built, so disk 0 starts at 0 and disk 1 at the size of disk 0.
    lines += "split ... " + name + " (disk " + std::to_string(i) + ", " + std::to_string(disks[i].size()) +
             " bytes from offset " + std::to_string(offset) + ")\n";
    offset += disks[i].size();
  }
  EXPECT_EQ(ListDir(work_.path()), names);
  EXPECT_EQ(split.out, lines);
  EXPECT_EQ(split.err, "");

  // The split files, cut one by one, give what a cut of the whole gives.
  ScratchDir whole;
  // Disks 0 and 3 are both Disk A and write the same file names. The pieces are therefore cut in
  // disk order into one folder, so that a later file takes the place of an earlier one as it does
  // in the cut of the whole.
  const ChildResult cut = RunTool({input_ / "game.d88"}, InDir(whole.path()));
  ScratchDir pieces;
  std::string piecesOut;
  for (const std::string& name : names) piecesOut += RunTool({work_ / name}, InDir(pieces.path())).out;
  EXPECT_EQ(Tree(pieces.path()), Tree(whole.path()));
  EXPECT_EQ(piecesOut, cut.out);

  // Never over the input, whatever name it goes by.
  ScratchDir again;
  // A hard link makes the input and the name that disk 1 would get the same file. The two paths
  // differ, so the program must tell by the file and not by its name. Where no link can be made,
  // the test ends here with what it has shown.
  if (!MakeHardLink(input_ / "game.d88", again / "game-disk1.d88")) return;
  const ChildResult self = RunTool({"--split", input_ / "game.d88"}, InDir(again.path()));
  EXPECT_EQ(self.status, 1);
  EXPECT_EQ(self.err, "d88extract: game-disk1.d88: is the image being read; not overwritten\n");
  EXPECT_TRUE(ReadFileOrEmpty(input_ / "game.d88") == ReadFileOrEmpty(again / "game-disk1.d88"));
  // Refusing one file does not stop the others: disks 0, 2 and 3 are written beside the link,
  // which makes four names.
  EXPECT_EQ(ListDir(again.path()).size(), 4u);
}

TEST_F(CollectionTest, EachSplitsIntoTheInputsOwnDirectories) {
  Write("a.d88", Concat({DiskA(1).Build(), DiskB(2).Build()}));
  Write("b.zip", Zip({{"inner/b one.d88", DiskB(3).Build()}}));
  // The directory is named after the input, the split file after the image in it: b.zip gives the
  // folder b, and its member inner/b one.d88 the file b one-disk0.d88, without the member's
  // folder.
  const ChildResult run = RunTool({"-e", "--split", input_ / "a.d88", input_ / "b.zip"}, InDir(work_.path()));
  EXPECT_EQ(run.status, 0) << run.err;
  // Two disks from a.d88 and one from b.zip make three files, which rules out a stray file outside
  // the two folders.
  EXPECT_EQ(Tree(work_.path()).size(), 3u);
  EXPECT_EQ(ListDir(work_ / "a"), (std::vector<std::string>{"a-disk0.d88", "a-disk1.d88"}));
  EXPECT_EQ(ListDir(work_ / "b"), (std::vector<std::string>{"b one-disk0.d88"}));
  EXPECT_NE(run.out.find(input_ / "a.d88: 2 disks split into a/\n"), std::string::npos) << run.out;
}

// Members of one name in different folders of an archive: the second's
// files are named apart, so that no split file replaces another.
TEST_F(CollectionTest, ImagesOfOneNameAreSplitIntoFilesOfTheirOwn) {
  const Bytes first = DiskB(1).Build();
  const Bytes second = DiskA(2).Build();
  // The stems a and A differ in case alone and count as the same, so the second gets a 2 before
  // the disk's ending. On a file system that ignores case they would be one file.
  Write("set.zip", Zip({{"x/a.d88", first}, {"y/A.d88", second}}));
  const ChildResult run = RunTool({"--split", input_ / "set.zip"}, InDir(work_.path()));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ListDir(work_.path()), (std::vector<std::string>{"A-2-disk0.d88", "a-disk0.d88"}));
  EXPECT_EQ(ReadFileOrEmpty(work_ / "a-disk0.d88"), std::string(first.begin(), first.end()));
  EXPECT_EQ(ReadFileOrEmpty(work_ / "A-2-disk0.d88"), std::string(second.begin(), second.end()));
}

// Names too long for a split file's name are cut, and still named apart:
// one name twice, and two that differ only past the cut.
TEST_F(CollectionTest, LongNamesOfImagesAreSplitIntoFilesOfTheirOwn) {
  const Bytes first = DiskB(1).Build();
  const Bytes second = DiskA(2).Build();
  const std::string longName(35, 'n');
  for (const auto& names : {std::pair<std::string, std::string>{"x/" + longName, "y/" + longName},
                            std::pair<std::string, std::string>{longName + "1", longName + "2"}}) {
    // Each pair gets a fresh output folder, while set.zip in input_ is overwritten, so the count
    // of files below belongs to one run.
    ScratchDir work;
    Write("set.zip", Zip({{names.first + ".d88", first}, {names.second + ".d88", second}}));
    const ChildResult run = RunTool({"--split", input_ / "set.zip"}, InDir(work.path()));
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> written = ListDir(work.path());
    // A single file would mean that one disk replaced the other. The check is fatal because
    // comparing the contents makes no sense without both.
    ASSERT_EQ(written.size(), 2u) << names.second << ": " << run.out;
    std::vector<std::string> contents;
    for (const std::string& name : written) {
      EXPECT_LE(name.size(), MAX_FILE_NAME) << name;
      contents.push_back(ReadFileOrEmpty(work / name));
    }
    // The test does not lay down which shortened name goes to which disk. Sorting both lists by
    // content lets them be compared without regard to the names.
    std::sort(contents.begin(), contents.end());
    std::vector<std::string> expected = {std::string(first.begin(), first.end()), std::string(second.begin(), second.end())};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(contents, expected) << names.second;
  }
}

TEST_F(CollectionTest, ImagesDroppedTogetherAreEachCutBesideThemselves) {
  if (!CanRunInChild()) GTEST_SKIP() << "no way to run a piece of the program here";
  Folder("one");
  Folder("two");
  Write("one/game.d88", Concat({DiskB(1).Build(), DiskB(2).Build()}));
  Write("two/game.zip", Zip({{"g.d88", DiskA(3).Build()}}));
  Write("two/notes.txt", Bytes(10, 'x'));
  const std::vector<std::string> dropped = {input_ / "one/game.d88", input_ / "two"};
  const ChildResult run = RunInChild(InDir(work_.path()), [&] {
    // As a run of the program starts its system layer before anything else.
    Env::Default()->Start();
    const int status = CutEachBeside(dropped, Env::Default());
    Env::Default()->Finish();
    return status;
  });
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tree(input_ / "one"), Merged({{{"game.d88", ReadFileOrEmpty(input_ / "one/game.d88")}},
                                          Under("game/", DiskBFiles(1)), Under("game/2/", DiskBFiles(2))}));
  EXPECT_EQ(Tree(input_ / "two/game"), DiskAFiles(3));
  EXPECT_EQ(ListDir(input_ / "two"), (std::vector<std::string>{"game", "game.zip", "notes.txt"}));
  EXPECT_TRUE(ListDir(work_.path()).empty());
}

// A request's listener is told of each set begun and what came of every
// file, with its set and size, after what the run says of it: written,
// then kept by -k.
TEST_F(CollectionTest, TheRunTellsItsListenerOfEachSetAndFile) {
  if (!CanRunInChild()) GTEST_SKIP() << "no way to run a piece of the program here";
  Write("game.d88", Concat({DiskB(1).Build(), DiskB(2).Build()}));
  struct Told : RunListener {
    std::string lines;
    void Set(const SetBegun& set) override {
      lines += "set " + std::to_string(set.set) + " in " + set.inputDirectory + "\n";
    }
    void File(const FileDone& done) override {
      lines += done.name + " set " + std::to_string(done.set) + ", " + std::to_string(done.size) + " bytes, " +
               (done.outcome == FileOutcome::WRITTEN ? "written" : done.outcome == FileOutcome::KEPT ? "kept" : "?") +
               "\n";
    }
  };
  for (const bool keepOld : {false, true}) {
    const ChildResult run = RunInChild(InDir(work_.path()), [&] {
      Env* env = Env::Default();
      env->Start();
      Told told;
      Request request;
      request.operands = {input_ / "game.d88"};
      request.each = true;
      request.directory = "out";
      request.keepOld = keepOld;
      request.listener = &told;
      CharsetPolicy text(env, nullptr);
      const int status = RunRequest(request, env, text);
      std::fflush(stdout);
      std::fprintf(stderr, "told:\n%s", told.lines.c_str());
      return status;
    });
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string outcome = keepOld ? "kept" : "written";
    std::string told = "told:\n";
    for (const char* set : {"1", "2"}) {
      told += std::string("set ") + set + " in out/game\n";
      told += std::string("VOICE set ") + set + ", 256 bytes, " + outcome + "\n";
      told += std::string("MUS03 set ") + set + ", 2048 bytes, " + outcome + "\n";
    }
    ASSERT_GE(run.err.size(), told.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - told.size()), told) << run.err;
    EXPECT_EQ(Tree(work_ / "out/game"), Merged({DiskBFiles(1), Under("2/", DiskBFiles(2))}));
  }
}

// A report that watches a cut whose lines stay on standard output (the
// web page's core) leaves both streams and the files as a cut without
// --json makes them, and its document is the very one --json writes.
TEST_F(CollectionTest, AReportMadeBesideTheCutLeavesTheCutAsItIs) {
  if (!CanRunInChild()) GTEST_SKIP() << "no way to run a piece of the program here";
  Write("game.d88", Concat({DiskB(1).Build(), DiskB(2).Build()}));
  const auto cut = [&](bool report, const std::string& directory) {
    return RunInChild(InDir(work_.path()), [&] {
      Env* env = Env::Default();
      env->Start();
      Request request;
      request.operands = {input_ / "game.d88"};
      request.directory = directory;
      CharsetPolicy text(env, nullptr);
      std::string document;
      int status;
      if (report) {
        JsonReport made(Mode::CUT, false, stdout, image, cutBuffer, env, text, nullptr);
        request.watcher = &made;
        status = RunRequest(request, env, text);
        document = made.Document(status);
      } else {
        status = RunRequest(request, env, text);
      }
      std::fflush(stdout);
      std::fflush(stderr);
      return report && !WriteBytes(work_ / "document.json", Bytes(document.begin(), document.end())) ? 2 : status;
    });
  };
  const ChildResult plain = cut(false, "plain");
  const ChildResult reported = cut(true, "reported");
  EXPECT_EQ(reported.status, plain.status);
  EXPECT_EQ(reported.out, plain.out);
  EXPECT_EQ(reported.err, plain.err);
  EXPECT_NE(plain.err, "") << "a cut that says something on standard error";
  EXPECT_EQ(Tree(work_ / "reported"), Tree(work_ / "plain"));
  const ChildResult json = RunTool({"--json", "-C", "tool", input_ / "game.d88"}, InDir(work_.path()));
  EXPECT_EQ(json.status, plain.status);
  EXPECT_EQ(ReadFileOrEmpty(work_ / "document.json"), json.out);
}

// Outputs are placed through the directory a request names, never by
// moving the process into it: a second run in the same process starts
// where the first did, and its files go where it says.
TEST_F(CollectionTest, TwoRunsInOneProcessDoNotSeeEachOthersDirectories) {
  if (!CanRunInChild()) GTEST_SKIP() << "no way to run a piece of the program here";
  Write("a.d88", DiskB(1).Build());
  Write("b.d88", DiskB(2).Build());
  const ChildResult run = RunInChild(InDir(work_.path()), [&] {
    Env* env = Env::Default();
    env->Start();
    const std::string start = env->CurrentDirectory();
    CharsetPolicy text(env, nullptr);
    Request first;
    first.operands = {input_ / "a.d88"};
    first.directory = "out";
    Request second;
    second.operands = {input_ / "b.d88"};
    second.each = true;
    const int status = RunRequest(first, env, text) | RunRequest(second, env, text);
    return env->CurrentDirectory() == start ? status : 2;
  });
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tree(work_ / "out"), DiskBFiles(1));
  EXPECT_EQ(Tree(work_ / "b"), DiskBFiles(2));
  EXPECT_EQ(ListDir(work_.path()), (std::vector<std::string>{"b", "out"}));
}

TEST_F(CollectionTest, TheSystemListsADirectoryAndTellsALinkFromWhatItPointsAt) {
  std::unique_ptr<Env> env = NewSystemEnv(nullptr);
  Folder("tree");
  Folder("tree/inner");
  Write("tree/file.d88", Bytes{1});
  // The link points at a folder, so KindOf would answer DIRECTORY if it followed it. Where links
  // cannot be made, the parts about it are left out and the rest is still checked.
  const bool links = MakeSymbolicLink(input_ / "tree/inner", input_ / "tree/link");
  std::vector<std::string> names;
  EXPECT_EQ(env->ListDirectory((input_ / "tree").c_str(), &names), 0);
  // The entries may come in whatever order the system gives, so they are sorted before the
  // comparison. The entries . and .. must not be among them. link sorts last, which is why it can
  // be appended to the expected names.
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {"file.d88", "inner"};
  if (links) expected.push_back("link");
  EXPECT_EQ(names, expected);
  EXPECT_EQ(env->KindOf((input_ / "tree/file.d88").c_str()), Env::EntryKind::REGULAR);
  EXPECT_EQ(env->KindOf((input_ / "tree/inner").c_str()), Env::EntryKind::DIRECTORY);
  EXPECT_EQ(env->KindOf((input_ / "tree/none").c_str()), Env::EntryKind::NONE);
  if (links) {
    EXPECT_EQ(env->KindOf((input_ / "tree/link").c_str()), Env::EntryKind::LINK);
  }
  // Zero means success; asking for the entries of a plain file has to give an error.
  EXPECT_NE(env->ListDirectory((input_ / "tree/file.d88").c_str(), &names), 0);
  // The working directory belongs to the whole process, so it is noted here and put back at the
  // end. Later tests in the same process would otherwise start in this test's scratch folder.
  const std::string start = env->CurrentDirectory();
  ASSERT_FALSE(start.empty());
  ASSERT_EQ(env->ChangeDirectory((input_ / "tree/inner").c_str()), 0);
  EXPECT_NE(env->CurrentDirectory(), start);
  // From tree/inner the path ../file.d88 leads to tree/file.d88, so relative paths follow the
  // change.
  EXPECT_EQ(env->KindOf("../file.d88"), Env::EntryKind::REGULAR);
  ASSERT_EQ(env->ChangeDirectory(start.c_str()), 0);
  EXPECT_EQ(env->CurrentDirectory(), start);
}

TEST(OutputNamesTest, NamesAreOneSafeComponentOfBoundedLength) {
  // One extension at most is removed, so game.tar.gz keeps .tar, and a leading dot starts no
  // extension, so .d88 stays whole. A device name is matched as a whole word up to the first dot:
  // nul.txt becomes nul_.txt, but console is left alone. In "game. " the final dot and space each
  // turn into an underscore.
  const struct {
    std::string input;
    std::string name;
  } cases[] = {
      {"game.d88", "game"},        {"dir/game.tar.gz", "game.tar"}, {"game", "game"},
      {".d88", ".d88"},            {"..d88", "_"},                   {"a:b*c?.d88", "a_b_c_"},
      {"dir/", "dir"},             {"-", "stdin"},                   {"tab\there.d88", "tab_here"},
      // Names Windows would take for a device, or without their last characters.
      {"CON.d88", "CON_"},         {"dir/nul.txt.d88", "nul_.txt"},  {"com1.d88", "com1_"},
      {"com0.d88", "com0"},        {"console.d88", "console"},       {"game. .d88", "game__"},
  };
  for (const auto& c : cases) EXPECT_EQ(OutputNameFor(c.input, "/"), c.name) << c.input;
  // The second argument lists the characters that separate folders. The backslash has to be among
  // them for dir to be dropped here.
  EXPECT_EQ(OutputNameFor("dir\\game.d88", "/\\"), "game");
  // Cut at a character boundary: 254 bytes of 'a' then a 3-byte character.
  const std::string cut = SafeComponent(std::string(254, 'a') + "\xe3\x81\x82");
  // The input is 257 bytes long. The last character goes as a whole, since a part of its three
  // bytes would not be valid UTF-8.
  EXPECT_EQ(cut, std::string(254, 'a'));
  EXPECT_EQ(SafeComponent(std::string(300, 'a')).size(), MAX_COMPONENT);
  // The ending -disk12.d88 is 11 bytes long and is kept in full. The stem gives way, since the
  // number is what tells the split files of one image apart.
  EXPECT_EQ(SplitFileName(std::string(60, 'g'), 12), std::string(MAX_FILE_NAME - 11, 'g') + "-disk12.d88");
  // The first set has no folder of its own and so an empty name; a later one is named by its
  // number.
  EXPECT_EQ(SetDirectoryName(1), "");
  EXPECT_EQ(SetDirectoryName(3), "3");
}

}  // namespace

}  // namespace d88
