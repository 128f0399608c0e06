// Cutting the output files, through the program as a process in a scratch
// folder: every byte of every file, the exact messages, and what happens
// when an output cannot be written.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder/d88_builder.h"
#include "tests/child_process.h"
#include "tests/expected_files.h"
#include "tests/expected_text.h"

namespace d88 {

namespace {

// Each test builds disk images in memory, writes the image to a file, runs the program on it as a
// child process, and compares what came out with known text and files. RunOn does the writing and
// the run for most tests, and ExpectFiles then checks the work folder. The image normally lies in
// a second folder, so the work folder holds just what the test planted and what the program left.
// Tests that need special conditions, such as another umask, a file size limit or a closed
// standard output, pass them through ChildOptions and skip where the system lacks them.
Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The map hands out its keys in ascending order, and ExpectFiles compares the result with ListDir
// as a list, so the order counts as well as the names.
std::vector<std::string> Names(const std::map<std::string, std::string>& files) {
  std::vector<std::string> names;
  for (const auto& entry : files) names.push_back(entry.first);
  return names;
}

// GoogleTest makes a new fixture object for each test, so both folders are new each time. Runs
// within one test share them, and later runs see the files of earlier ones.
class CuttingTest : public ::testing::Test {
 protected:
  // The name is fixed, so a second call in the same test replaces the first image. A failed write
  // is recorded but does not stop the test.
  std::string WriteImage(const Bytes& bytes) {
    const std::string path = input_ / "image.d88";
    EXPECT_TRUE(WriteBytes(path, bytes));
    return path;
  }

  // The options come by value, so setting the work folder here leaves the caller's copy as it was.
  // Whatever workDir the caller had set is replaced.
  ChildResult RunOn(const Bytes& bytes, ChildOptions options) {
    options.workDir = work_.path();
    return RunTool({WriteImage(bytes)}, options);
  }
  ChildResult RunOn(const Bytes& bytes) { return RunOn(bytes, {}); }

  // The folder holds exactly these files with exactly these bytes.
  void ExpectFiles(const std::map<std::string, std::string>& files) {
    // Comparing whole listings catches a surplus file, such as a temporary left behind, as well as
    // a missing one.
    EXPECT_EQ(ListDir(work_.path()), Names(files));
    for (const auto& [name, contents] : files) {
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing both binary contents; only the
      // file's name is shown.
      EXPECT_TRUE(ReadFileOrEmpty(work_ / name) == contents) << name << " differs";
    }
  }

  ScratchDir input_;
  ScratchDir work_;
};

TEST_F(CuttingTest, FullDiskAWritesItsSevenFiles) {
  // PROG gathers all 16 sectors of tracks 2 to 8, whose IDs run C 1 H 0,
  // C 1 H 1, C 2 H 0, ... C 4 H 0: a wrong turn of head or cylinder misses.
  const ChildResult run = RunOn(DiskA(1).Build());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, DISK_A_TEXT + DISK_A_CUTS);
  EXPECT_EQ(run.err, "");
  ExpectFiles(DiskAFiles(1));
}

TEST_F(CuttingTest, FullDiskBWritesVoiceAndMus03) {
  const ChildResult run = RunOn(DiskB(2).Build());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, DISK_B_TEXT + DISK_B_CUTS);
  EXPECT_EQ(run.err, "");
  ExpectFiles(DiskBFiles(2));
}

TEST_F(CuttingTest, PlansReadOnlyTheirOwnTracks) {
  // Disk B stands first in the image and the expected text starts with it, so the output must
  // follow the order of the disks in the image.
  const ChildResult run =
      RunOn(Concat({DiskB(2, DiskBPlanTracks()).Build(), DiskA(1, DiskAPlanTracks()).Build()}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, DISK_B_TEXT + DISK_B_CUTS + DISK_A_TEXT + DISK_A_CUTS);
  std::map<std::string, std::string> files = DiskAFiles(1);
  // merge leaves out any entry whose name is already in the map, so this sum is right only while
  // the two disks share no file name.
  files.merge(DiskBFiles(2));
  ExpectFiles(files);
}

TEST_F(CuttingTest, TheSameDiskTwiceWritesItsFilesTwiceAndTheLastStays) {
  const ChildResult run = RunOn(Concat({DiskA(1).Build(), DiskA(2).Build()}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, DISK_A_TEXT + DISK_A_CUTS + DISK_A_TEXT + DISK_A_CUTS);
  // Both disks write the same names, so the files expected are those built from the argument 2,
  // the later disk's.
  ExpectFiles(DiskAFiles(2));
}

TEST_F(CuttingTest, RunWhoseFirstSectorIsMissingWritesNoFileAndSaysWhichSector) {
  DiskBuilder disk = DiskA(1);
  // Track 36 is cylinder 36 / 2 = 18, head 36 % 2 = 0, the ID that the message below must give.
  disk.RemoveTrack(36);
  const ChildResult run = RunOn(disk.Build());
  // A file that cannot be started for want of its first sector is reported, but the run still
  // counts as a success.
  EXPECT_EQ(run.status, 0);
  // MUS00 gets no "cutting" line, since that line is for files whose cut begins; the other six
  // still follow in their usual order.
  EXPECT_EQ(run.out, DISK_A_TEXT +
                         "cutting ... PROG\ncutting ... MUS01\ncutting ... MUS02\n"
                         "cutting ... MUS05\ncutting ... MUS06\ncutting ... MUS07\n");
  EXPECT_EQ(run.err, "d88extract: MUS00: not written: track 36 (C 18, H 0, R 1) not found\n");
  std::map<std::string, std::string> files = DiskAFiles(1);
  files.erase("MUS00");
  ExpectFiles(files);
}

TEST_F(CuttingTest, AGapCostsOnlyItsOwnBytesAndIsNamed) {
  // The first disk fills the shared buffer with its PROG; the second disk's
  // PROG lacks R 6 of track 2 and holds R 7 of track 3 short: their bytes
  // (and no more) are zeros, never the first disk's, and every sector after
  // them is still read.
  DiskBuilder broken = DiskA(2);
  std::vector<SectorRecord>& track2 = *broken.Track(2);
  // Sector numbers start at 1 and vector positions at 0, so position 5 holds R 6. In the same way
  // position 6 of track 3 below holds R 7.
  track2.erase(track2.begin() + 5);  // R 6
  (*broken.Track(3))[6].data.resize(100);
  const ChildResult run = RunOn(Concat({DiskA(1).Build(), broken.Build()}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, DISK_A_TEXT + DISK_A_CUTS + DISK_A_TEXT + DISK_A_CUTS);
  // The notes on the damaged sectors come before the one on replaced files. PROG spans 7 tracks of
  // 16 sectors, which makes the 112 in the messages.
  EXPECT_EQ(run.err,
            "d88extract: PROG: 1 of 112 sectors missing (C 1 H 0 R 6): its 256 bytes are zeros\n"
            "d88extract: PROG: 1 of 112 sectors short (C 1 H 1 R 7: 100 of 256 bytes): the 156 bytes it lacks are "
            "zeros\n"
            "d88extract: disk 1: cuts PROG, MUS00, MUS01, MUS02, MUS05, MUS06, MUS07 again; they replace the files "
            "from disk 0\n");
  std::map<std::string, std::string> files = DiskAFiles(2);
  // PROG starts with track 2, so the lost R 6 covers bytes 1280 to 1535.
  files["PROG"].replace(5 * 256, 256, std::string(256, '\0'));
  // Track 3 follows the 16 sectors of track 2, so its R 7 is piece 22 and starts at byte 5632. Its
  // first 100 bytes are kept and the zeros run from 5732 to 5887.
  files["PROG"].replace((16 + 6) * 256 + 100, 156, std::string(156, '\0'));
  ExpectFiles(files);
}

TEST_F(CuttingTest, ExistingFilesAreReplacedNotAppendedTo) {
  // 40000 bytes are more than PROG's 28672, so writing over the old file without cutting it to
  // length would leave a tail of x. VOICE below covers the opposite case, an old file shorter than
  // the new one.
  ASSERT_TRUE(WriteBytes(work_ / "PROG", Bytes(40000, 'x')));
  ASSERT_TRUE(WriteBytes(work_ / "VOICE", Bytes(10, 'y')));
  const ChildResult run = RunOn(Concat({DiskA(1).Build(), DiskB(2).Build()}));
  EXPECT_EQ(run.status, 0);
  std::map<std::string, std::string> files = DiskAFiles(1);
  files.merge(DiskBFiles(2));
  ExpectFiles(files);
}

TEST_F(CuttingTest, NewFilesGetThePermissionsOfAPlainCreate) {
  // A negative mode is how the tests recognise a system without POSIX permission bits.
  if (FileMode(work_.path()) < 0) GTEST_SKIP() << "no permission bits on this system";
  // The masks must give 0644, 0600 and 0666. The runs share one work folder, so from the second on
  // VOICE already exists with the earlier mode, and the new file must not inherit it.
  for (int mask : {022, 077, 0}) {
    ChildOptions options;
    options.umask = mask;
    ASSERT_EQ(RunOn(DiskB(2).Build(), options).status, 0);
    EXPECT_EQ(FileMode(work_ / "VOICE"), 0666 & ~mask) << mask;
  }
}

TEST_F(CuttingTest, ReadOnlyFolderFailsEveryFileAndSaysWhy) {
  // Root may write anywhere, so the child drops to an unprivileged user, who
  // needs a copy of the program it can reach (the build folder may be private).
  if (!CanRunAsNobody()) GTEST_SKIP() << "no folder permission bits or other users on this system";
  // The unprivileged user must be able to enter this folder to reach both the program and the
  // image.
  SetMode(input_.path(), 0755);
  // Mode 0555 lets the child enter and list the folder but create nothing in it.
  SetMode(work_.path(), 0555);
  ChildOptions options;
  options.runAsNobody = true;
  options.binary = input_ / "d88extract";
  ASSERT_TRUE(WriteBytes(options.binary, ToBytes(ReadFileOrEmpty(ToolPath()))));
  // The copy was written as plain bytes and has no execute permission until it is set here.
  SetMode(options.binary, 0755);
  // This trial run separates a system that cannot start the copy at all from a real failure of the
  // test below.
  if (!CopyOfToolRuns(options.binary, options)) GTEST_SKIP() << "no program runs from " << input_.path() << " (noexec?)";
  const std::string image = WriteImage(DiskB(2).Build());
  // The mode is set outright so that the other user can read the image whatever umask the tests
  // run under.
  SetMode(image, 0644);
  options.workDir = work_.path();
  const ChildResult run = RunTool({image}, options);
  EXPECT_EQ(run.status, 1);
  // The "cutting" lines appear even for files that then fail; the failure shows in the status and
  // on standard error.
  EXPECT_EQ(run.out, DISK_B_TEXT + DISK_B_CUTS);
  EXPECT_EQ(run.err, "d88extract: VOICE: Permission denied\nd88extract: MUS03: Permission denied\n");
  EXPECT_TRUE(ListDir(work_.path()).empty());
}

TEST_F(CuttingTest, FailedWriteOrFlushLeavesTheEarlierFileIntactAndNoTemporary) {
  // Files may grow to 2000 bytes: PROG (28672) and MUS00-02 (4096) fail in
  // the write, VOICE and MUS03 of a second test in the flush.
  if (!CanLimitFileSize()) GTEST_SKIP() << "no file size limit to make writes fail on this system";
  ASSERT_TRUE(WriteBytes(work_ / "PROG", Bytes(100, 'x')));
  ChildOptions options;
  options.fileSizeLimit = 2000;
  ChildResult run = RunOn(DiskA(1).Build(), options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, DISK_A_TEXT + DISK_A_CUTS);
  EXPECT_EQ(run.err,
            "d88extract: PROG: File too large\nd88extract: MUS00: File too large\n"
            "d88extract: MUS01: File too large\nd88extract: MUS02: File too large\n");
  std::map<std::string, std::string> files = DiskAFiles(1);
  // The failed PROG must leave the planted 100 bytes as they were, while MUS00 to MUS02, which had
  // no earlier file, must not appear at all.
  files["PROG"] = std::string(100, 'x');
  files.erase("MUS00");
  files.erase("MUS01");
  files.erase("MUS02");
  ExpectFiles(files);

  // VOICE and MUS03 fit under the first limit, so it is lowered to make them fail too.
  options.fileSizeLimit = 200;
  run = RunOn(DiskB(2).Build(), options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "d88extract: VOICE: File too large\nd88extract: MUS03: File too large\n");
  // The folder still holds the first run's results. Expecting the same map again shows that the
  // second run added nothing and damaged nothing.
  ExpectFiles(files);
}

TEST_F(CuttingTest, FolderInTheWayOfAFileIsReportedAndTheWalkGoesOn) {
  ASSERT_TRUE(MakeFolder(work_ / "MUS01"));
  const ChildResult run = RunOn(DiskA(1).Build());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, DISK_A_TEXT + DISK_A_CUTS);
  EXPECT_EQ(run.err, "d88extract: MUS01: Is a directory\n");
  std::map<std::string, std::string> files = DiskAFiles(1);
  // The listing includes the folder under this name, so the map needs an entry for it. Its
  // contents stand for nothing, which is why only names are compared here and not through
  // ExpectFiles.
  files["MUS01"] = "";
  EXPECT_EQ(ListDir(work_.path()), Names(files));
  EXPECT_TRUE(IsFolder(work_ / "MUS01"));
  EXPECT_TRUE(ReadFileOrEmpty(work_ / "PROG") == DiskAFiles(1)["PROG"]);
}

TEST_F(CuttingTest, AReadOnlyFileAtTheNameFollowsTheSystemsRules) {
  // A rename replaces a read-only file on POSIX systems, where only the
  // folder's permissions count; Windows keeps it.
  ASSERT_TRUE(WriteBytes(work_ / "VOICE", Bytes(10, 'y')));
  ASSERT_TRUE(MakeReadOnly(work_ / "VOICE"));
  const ChildResult run = RunOn(DiskB(2).Build());
  EXPECT_EQ(run.out, DISK_B_TEXT + DISK_B_CUTS);
  std::map<std::string, std::string> files = DiskBFiles(2);
  // Permission bits serve as the sign of a POSIX system. There the planted file is replaced
  // without a word; otherwise it must survive with its ten bytes while MUS03 is still written.
  if (FileMode(work_.path()) >= 0) {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "d88extract: VOICE: Permission denied\n");
    files["VOICE"] = std::string(10, 'y');
  }
  ExpectFiles(files);
}

TEST_F(CuttingTest, MessagesAreTextWithTheSystemsLineEndsAndFilesAreBinary) {
  ChildOptions options;
  options.keepCarriageReturns = true;
  const ChildResult run = RunOn(DiskB(2).Build(), options);
  const std::string end = TextLineEnd();
  // Only the final line feed of DISK_B_TEXT is exchanged, so the text must have no other. The cut
  // lines are spelled out because each carries its own line end.
  EXPECT_EQ(run.out, DISK_B_TEXT.substr(0, DISK_B_TEXT.size() - 1) + end + "cutting ... VOICE" + end +
                         "cutting ... MUS03" + end);
  // On Windows a file written in text mode would gain a carriage return before every line feed
  // byte, and the exact comparison would fail.
  ExpectFiles(DiskBFiles(2));
}

TEST_F(CuttingTest, SymbolicLinkAtTheNameIsReplacedNotFollowed) {
  ScratchDir outside;
  ASSERT_TRUE(WriteBytes(outside / "target", Bytes(5, 'k')));
  if (!MakeSymbolicLink(outside / "target", work_ / "VOICE")) GTEST_SKIP() << "no symbolic links here";
  // This link points at nothing. Following it would create a file named "nothing" outside the work
  // folder, which the last listing would show.
  ASSERT_TRUE(MakeSymbolicLink(outside / "nothing", work_ / "MUS03"));
  const ChildResult run = RunOn(DiskB(2).Build());
  EXPECT_EQ(run.status, 0);
  ExpectFiles(DiskBFiles(2));
  EXPECT_TRUE(IsRegularFile(work_ / "VOICE"));
  EXPECT_EQ(ReadFileOrEmpty(outside / "target"), "kkkkk");
  EXPECT_EQ(ListDir(outside.path()), std::vector<std::string>{"target"});
}

TEST_F(CuttingTest, TheImageBeingReadIsNeverOverwritten) {
  const Bytes image = DiskA(1).Build();
  const std::string asRead(image.begin(), image.end());
  struct Case {
    const char* what;
    bool hardLink;
  } cases[] = {{"image named PROG", false}, {"PROG a hard link to the image", true}};
  for (const Case& c : cases) {
    // Each case gets its own folder, because the shared one would carry PROG and the MUS files
    // over to the next case.
    ScratchDir work;
    std::string path = work / "PROG";
    // In the first case PROG itself is the image; in the second the image lies in the input folder
    // and PROG is another name for the same file.
    ASSERT_TRUE(WriteBytes(c.hardLink ? input_ / "disk.d88" : path, image));
    if (c.hardLink) {
      ASSERT_TRUE(MakeHardLink(input_ / "disk.d88", path));
      path = input_ / "disk.d88";
    }
    // The hard link shares neither folder nor name with the path given, so comparing path text
    // would miss it. The first case passes a relative name.
    const ChildResult run = RunTool({c.hardLink ? path : "PROG"}, InDir(work.path()));
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.out, DISK_A_TEXT + DISK_A_CUTS) << c.what;
    EXPECT_EQ(run.err, "d88extract: PROG: is the image being read; not overwritten\n") << c.what;
    EXPECT_TRUE(ReadFileOrEmpty(work / "PROG") == asRead) << c.what;
    EXPECT_TRUE(ReadFileOrEmpty(work / "MUS07") == DiskAFiles(1)["MUS07"]) << c.what;
    // The seven are PROG, still the image, and the six MUS files; a temporary left from the
    // refused write would make eight.
    EXPECT_EQ(ListDir(work.path()).size(), 7u) << c.what;
  }
}

TEST_F(CuttingTest, UnwritableStandardOutputFailsTheRunButNotTheFiles) {
  if (!FileExists("/dev/full") || !CanRunInChild()) GTEST_SKIP() << "no /dev/full or closed stdout here";
  ChildOptions full;
  full.stdoutPath = "/dev/full";
  ChildOptions closed;
  // With descriptor 1 closed, POSIX gives that number to the next file opened. The byte check
  // below therefore also shows that no message text landed in an output file.
  closed.closeStdout = true;
  const struct {
    const char* what;
    ChildOptions options;
    std::string err;
  } cases[] = {{"/dev/full", full, "d88extract: write error: No space left on device\n"},
               {"closed", closed, "d88extract: write error: Bad file descriptor\n"}};
  for (const auto& c : cases) {
    const ChildResult run = RunOn(DiskB(2).Build(), c.options);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    ExpectFiles(DiskBFiles(2));
  }
}

}  // namespace

}  // namespace d88
