// The program as a process: command line, open failures and recognition of
// Disk A and Disk B, checked to the byte.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder/d88_builder.h"
#include "tests/child_process.h"
#include "tests/expected_text.h"
#include "app/command_line.h"

namespace d88 {

namespace {

// Runs the built program as a child process on images made in memory and compares its exit status,
// standard output and standard error with exact text. The fixture writes each image to one scratch
// folder and starts the program in another, so the input never lies among the program's outputs.
// The tests go from argument and open failures, which end with status 1, to images that open,
// which end with status 0 whatever is recognised in them. Most recognition images carry track 0
// alone, enough for the signatures to be probed.
class RecognitionTest : public ::testing::Test {
 protected:
  // Runs the program on an image of these bytes, in the scratch folder.
  ChildResult RunOn(const Bytes& bytes) {
    // The name is the same on each call, so a later image in a loop replaces the earlier one and a
    // test can predict the path shown in a message.
    const std::string path = input_ / "image.d88";
    EXPECT_TRUE(WriteBytes(path, bytes));
    return RunTool({path}, InDir(work_.path()));
  }

  ScratchDir input_;
  ScratchDir work_;
};

TEST_F(RecognitionTest, WrongArgumentCountPrintsUsageWithTheInvokedName) {
  // The program is started by its path, and the usage line repeats that path rather than a fixed
  // name.
  const std::string usage = "Usage: " + ToolPath() + " [d88file]\n";
  const std::string several = "; --each reads several, each into its own directory\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, usage},
      {{"a.d88", "b.d88"}, "d88extract: one image at a time (2 given)" + several + usage},
      {{"a", "b", "c"}, "d88extract: one image at a time (3 given)" + several + usage},
  };
  for (const auto& c : cases) {
    const ChildResult run = RunTool(c.args, InDir(work_.path()));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

TEST_F(RecognitionTest, NoArgumentVectorAtAllNamesTheProgram) {
  // An argument count of 0 can't come from an ordinary launch, so the entry point is called
  // directly in a child; with no argv[0] to repeat, the usage falls back to "d88extract".
  if (!CanRunInChild() || !ChildIsOwnProcess()) GTEST_SKIP() << "a process always has its name here";
  const ChildResult run = RunInChild(InDir(work_.path()), [] {
    char* argv[] = {nullptr};
    return ExtractMain(0, argv);
  });
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Usage: d88extract [d88file]\n");
}

TEST_F(RecognitionTest, UnopenableImageGivesTheOpenFailureMessageAndItsReason) {
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {{input_ / "missing.d88", "No such file or directory"}, {input_.path(), "Is a directory"}};
  for (const auto& c : cases) {
    const ChildResult run = RunTool({c.path}, InDir(work_.path()));
    EXPECT_EQ(run.status, 1) << c.path;
    EXPECT_EQ(run.out, "") << c.path;
    EXPECT_EQ(run.err, OPEN_FAILED_TEXT + "d88extract: " + c.path + ": " + c.reason + "\n") << c.path;
  }
}

TEST_F(RecognitionTest, ImagesWithoutARecognisedDiskAreWalkedInSilenceUnlessTheyHoldNoDiskAtAll) {
  // Must equal the path RunOn builds, since the expected messages quote it. The 687-byte case is
  // one byte short of the 688-byte header.
  const std::string path = input_ / "image.d88";
  const struct {
    Bytes image;
    std::string err;
  } cases[] = {
      {{}, "d88extract: " + path + ": not a D88 disk image: the file is empty\n"},
      {Bytes(687, 0), "d88extract: " + path + ": not a D88 disk image: the file holds 687 bytes, fewer than one disk "
                                               "header (688)\n"},
      {StandardDisk(1).Build(), ""},
      {Concat({StandardDisk(1).Build(), DiskBuilder("EMPTY").Build()}), ""},
  };
  for (const auto& c : cases) {
    const ChildResult run = RunOn(c.image);
    EXPECT_EQ(run.status, 0) << c.image.size();
    EXPECT_EQ(run.out, "") << c.image.size();
    EXPECT_EQ(run.err, c.err) << c.image.size();
  }
}

TEST_F(RecognitionTest, EachRecognisedDiskIsReportedInFileOrder) {
  // The two signatures sit in different sectors, R 2 and R 8, so one disk can hold both; Disk A
  // then wins and Disk B is not reported.
  DiskBuilder both = DiskA(3, {0});
  PutDiskBSignature(both);
  struct Case {
    const char* what;
    Bytes image;
    std::string out;
    std::string err;
  } cases[] = {
      {"Disk A", DiskA(1, {0}).Build(), DISK_A_TEXT, DISK_A_NOT_WRITTEN},
      {"Disk B", DiskB(2, {0}).Build(), DISK_B_TEXT, DISK_B_NOT_WRITTEN},
      {"both signatures: Disk A only", both.Build(), DISK_A_TEXT, DISK_A_NOT_WRITTEN},
      {"B, other, A", Concat({DiskB(2, {0}).Build(), StandardDisk(4, {0}).Build(), DiskA(1, {0}).Build()}),
       DISK_B_TEXT + DISK_A_TEXT, DISK_B_NOT_WRITTEN + DISK_A_NOT_WRITTEN},
      {"the same disk twice", Concat({DiskA(1, {0}).Build(), DiskA(1, {0}).Build()}), DISK_A_TEXT + DISK_A_TEXT,
       DISK_A_NOT_WRITTEN + DISK_A_NOT_WRITTEN},
  };
  for (const Case& c : cases) {
    const ChildResult run = RunOn(c.image);
    // Files that could not be written for want of their tracks are named on standard error but
    // leave the status at 0.
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.out, c.out) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
  }
}

// The true signatures are "SOUND ON" at offset 2 of R 2 and "33QQQQ3GG" at offset 11 of R 8. Each
// entry breaks one thing: letter case, a character, the length, the offset by one, or the sector.
TEST_F(RecognitionTest, SignaturesMatchByteForByte) {
  const struct {
    int sector;
    std::size_t offset;
    const char* text;
  } nearMisses[] = {
      {2, 2, "sound on"},  {2, 2, "SOUND 0N"},  {2, 1, "SOUND ON"},  {2, 3, "SOUND ON"}, {3, 2, "SOUND ON"},
      {8, 11, "33qqqq3gg"}, {8, 11, "33QQQQ3G"}, {8, 10, "33QQQQ3GG"}, {7, 11, "33QQQQ3GG"},
  };
  for (const auto& miss : nearMisses) {
    DiskBuilder disk = StandardDisk(1, {0});
    Bytes data = PatternSector(1, 0, miss.sector);
    // Copies the text without its terminating NUL, so the bytes around it stay pattern data.
    std::copy(miss.text, miss.text + std::string(miss.text).size(), data.begin() + static_cast<long>(miss.offset));
    disk.SetSectorData(0, miss.sector, data);
    const ChildResult run = RunOn(disk.Build());
    EXPECT_EQ(run.status, 0) << miss.text << " at R " << miss.sector << " offset " << miss.offset;
    EXPECT_EQ(run.out, "") << miss.text << " at R " << miss.sector << " offset " << miss.offset;
    EXPECT_EQ(run.err, "") << miss.text << " at R " << miss.sector << " offset " << miss.offset;
  }
}

// A signature counts only when the sector reaches its end: 2 + 8 = 10 bytes for R 2 and 11 + 9 =
// 20 for R 8. One byte less must fail even though the first disk left the missing character in the
// buffer. A second match shows as the disk's text printed twice.
TEST_F(RecognitionTest, OnlyBytesTheProbeDeliveredCanMatch) {
  // The first disk leaves its signature in the shared buffer; the second
  // disk's probe sector is absent or too short to hold the signature.
  auto shortened = [](DiskBuilder disk, int sector, std::size_t size) {
    Bytes data = PatternSector(0, 0, sector);
    data.resize(size);
    if (sector == 2) std::copy_n("SOUND ON", 8, data.begin() + 2);
    // At 19 bytes only 19 - 11 = 8 characters fit and the last G is left out; at 20 all nine do.
    // The size must be at least 11 here, as the subtraction is unsigned.
    if (sector == 8) std::copy_n("33QQQQ3GG", std::min<std::size_t>(9, size - 11), data.begin() + 11);
    disk.SetSectorData(0, sector, data);
    return disk.Build();
  };
  // Holds track 1 only, so the probe of track 0 delivers nothing over what the first disk left.
  const Bytes noTrackZero = StandardDisk(5, {1}).Build();
  struct Case {
    const char* what;
    Bytes image;
    std::string out;
  } cases[] = {
      {"A, then no track 0", Concat({DiskA(1, {0}).Build(), noTrackZero}), DISK_A_TEXT},
      {"B, then no track 0", Concat({DiskB(2, {0}).Build(), noTrackZero}), DISK_B_TEXT},
      {"A, then R 2 of 9 bytes", Concat({DiskA(1, {0}).Build(), shortened(StandardDisk(5, {0}), 2, 9)}), DISK_A_TEXT},
      {"A, then R 2 of 10 bytes", Concat({DiskA(1, {0}).Build(), shortened(StandardDisk(5, {0}), 2, 10)}),
       DISK_A_TEXT + DISK_A_TEXT},
      {"B, then R 8 of 19 bytes", Concat({DiskB(2, {0}).Build(), shortened(StandardDisk(5, {0}), 8, 19)}), DISK_B_TEXT},
      {"B, then R 8 of 20 bytes", Concat({DiskB(2, {0}).Build(), shortened(StandardDisk(5, {0}), 8, 20)}),
       DISK_B_TEXT + DISK_B_TEXT},
  };
  for (const Case& c : cases) {
    const ChildResult run = RunOn(c.image);
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.out, c.out) << c.what;
  }
}

}  // namespace

}  // namespace d88
