// What the reader and the listing say of odd images: a file that shrinks
// under the walk, sizes and offsets past 2 GiB, names that hold the escape
// characters, a text conversion or a library the system cannot give, and a
// first run.

#include <archive.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder/archive_builder.h"
#include "builder/d88_builder.h"
#include "image/d88_image.h"
#include "tests/child_process.h"
#include "tests/expected_text.h"
#include "tests/fault_env.h"

namespace d88 {

namespace {

// Runs the program under conditions ordinary files seldom give and compares its exit status and
// messages. Tests of system failures set them in a FaultEnv, hand it a FaultSource as the image
// and then call RunWithEnv; the others write a real file, sparse where it must pass 2 GiB, and
// call RunTool. Faults and the image must be set before the run they are meant for, and a fault
// stays set when the same environment serves another image. Where child processes or large sparse
// files are not to be had, the tests concerned skip themselves.
TEST(ShrinkingImageTest, ADiskWhoseHeaderIsGoneWhenItsTurnComesFailsTheRun) {
  if (!CanRunInChild()) GTEST_SKIP() << "no child processes to run the program in here";
  // Full disks, so that the walk of the first lets the cached headers of
  // the others go before their turn comes.
  const Bytes disk = DiskA(1).Build();
  for (const char* mode : {"cut", "list"}) {
    ScratchDir work;
    FaultEnv env;
    // Built anew for each mode, since the source is handed over to the environment and shrinks
    // during the run.
    auto source = std::make_unique<FaultSource>(Concat({disk, disk, disk}));
    // The scan sees all three disks; when disk 1's turn comes, the file
    // ends inside it.
    const auto second = static_cast<std::int64_t>(disk.size());
    // A full disk is 688 + 80 * 16 * 272 = 348,848 bytes, so the file shrinks to 348,948 and disk
    // 1 keeps 100 bytes, too few for its 688-byte header. The second read there is the one that
    // counts: the first belongs to the scan, which must still find the disk.
    source->ShrinkWhenRead(second, 2, second + 100);
    env.ServeImage(std::move(source));
    std::vector<std::string> args = {"image.d88"};
    if (std::string(mode) == "list") args.insert(args.begin(), "--list");
    const ChildResult run = RunWithEnv(env, work, args);
    EXPECT_EQ(run.status, 1) << mode;
    EXPECT_NE(run.err.find("d88extract: image.d88: disk 1: its header can no longer be read; the file has changed\n"),
              std::string::npos)
        << mode << ": " << run.err;
  }
}

TEST(TextConversionTest, AConversionTheSystemCannotOpenIsSaidOnceAndTextGoesOutAsStored) {
  if (!CanRunInChild()) GTEST_SKIP() << "no child processes to run the program in here";
  ScratchDir work;
  FaultEnv env;
  env.terminal = true;
  env.converterFailure = EMFILE;
  // Two Disk Bs give the program Japanese text twice, so a message repeated for each disk would
  // show.
  env.ServeImage(std::make_unique<FaultSource>(Concat({DiskB(2, DiskBPlanTracks()).Build(), DiskB(3, DiskBPlanTracks()).Build()})));
  const ChildResult run = RunWithEnv(env, work, {"image.d88"});
  EXPECT_EQ(run.status, 0);
  // The same text a piped run gives: a failed conversion changes no byte of it and loses neither
  // disk.
  EXPECT_EQ(run.out, DISK_B_TEXT + DISK_B_CUTS + DISK_B_TEXT + DISK_B_CUTS);
  EXPECT_EQ(run.err.find("d88extract: UTF-8: no conversion from Shift_JIS (Too many open files); Japanese text is "
                         "written as stored\n"),
            0u)
      << run.err;
  // The message starts at 0 and "no conversion" at 19, after "d88extract: UTF-8: ". Searching from
  // 20 passes over that one and finds only a repeat.
  EXPECT_EQ(run.err.find("no conversion", 20), std::string::npos) << "said more than once: " << run.err;
}

TEST(ArchiveLibraryTest, AnArchiveWithoutLibarchiveFailsToOpenAndABareImageNeedsNone) {
  if (!CanRunInChild()) GTEST_SKIP() << "no child processes to run the program in here";
  const std::string missing = "libarchive.so.13: cannot open shared object file: No such file or directory";
  ScratchDir work;
  FaultEnv env;
  env.libarchiveFailure = missing;
  env.ServeImage(std::make_unique<FaultSource>(
      WriteArchive(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, {{"A.d88", DiskA(1).Build()}})));
  ChildResult run = RunWithEnv(env, work, {"set.zip"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, OPEN_FAILED_TEXT + "d88extract: set.zip: " + missing + "\n");
  // The failure comes before anything is written to the working folder.
  EXPECT_EQ(ListDir(work.path()), std::vector<std::string>{});

  // The library failure is still set in `env`; only the image changes. The success below therefore
  // shows that a bare image never asks for libarchive.
  env.ServeImage(std::make_unique<FaultSource>(DiskA(1).Build()));
  run = RunWithEnv(env, work, {"image.d88"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, DISK_A_TEXT + DISK_A_CUTS);
  EXPECT_EQ(run.err, "");
}

TEST(ArchiveLibraryTest, AnArchiveLibarchiveCannotStartOnFailsAndIsNeverReadAsABareImage) {
  if (!CanRunInChild()) GTEST_SKIP() << "no child processes to run the program in here";
  ScratchDir work;
  FaultEnv env;
  // Unlike a missing library, this is libarchive failing to get memory when it is asked to start,
  // so the reason expected is the system's text for ENOMEM.
  env.libarchiveCannotAllocate = true;
  env.ServeImage(std::make_unique<FaultSource>(
      WriteArchive(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, {{"A.d88", DiskA(1).Build()}})));
  const ChildResult run = RunWithEnv(env, work, {"set.zip"});
  // An input taken for a bare image that is no D88 disk ends with status 0, so falling back to
  // that reading would turn this failure into a success.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, OPEN_FAILED_TEXT + "d88extract: set.zip: " + std::strerror(ENOMEM) + "\n");
}

TEST(ListingTest, NamesEscapeTheirEscapeCharacters) {
  ScratchDir input;
  ScratchDir work;
  ASSERT_TRUE(WriteBytes(input / "image.d88", StandardDisk(1, {0}).SetName("a\\x81\"b").Build()));
  const ChildResult run = RunTool({"--list", input / "image.d88"}, InDir(work.path()));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.find("disk 0: offset 0, size "), 0u);
  EXPECT_NE(run.out.find(", name \"a\\\\x81\\\"b\", "), std::string::npos) << run.out;
}

// A listing writes nothing, so -C is no concern of it in any mode: a
// directory that is not there is neither made nor needed, and the listing
// is the one given without -C.
TEST(ListingTest, AListingNeitherMakesNorNeedsTheOutputDirectory) {
  ScratchDir input;
  ScratchDir work;
  ASSERT_TRUE(WriteBytes(input / "image.d88", DiskB(2).Build()));
  const std::string missing = input / "missing";
  for (const std::vector<std::string>& mode : std::vector<std::vector<std::string>>{
           {"--list"}, {"--list", "--json"}, {"--each", "--list"}, {"--each", "--list", "--json"}}) {
    std::vector<std::string> plain = mode;
    plain.push_back(input / "image.d88");
    std::vector<std::string> elsewhere = mode;
    for (const std::string& word : {std::string("-C"), missing, input / "image.d88"}) elsewhere.push_back(word);
    const ChildResult expected = RunTool(plain, InDir(work.path()));
    const ChildResult run = RunTool(elsewhere, InDir(work.path()));
    EXPECT_EQ(run.status, 0) << mode.back();
    EXPECT_EQ(run.err, "") << mode.back();
    EXPECT_EQ(run.out, expected.out) << mode.back();
    EXPECT_NE(run.out, "") << mode.back();
    EXPECT_FALSE(FileExists(missing)) << mode.back();
    EXPECT_TRUE(ListDir(work.path()).empty()) << mode.back();
  }
}

// Sixty-five empty disks of 30,000,000 bytes each in a sparse 3 GiB file.
bool WriteSixtyFiveDisks(const std::string& path) {
  std::vector<Piece> pieces;
  for (int k = 0; k < 65; ++k) {
    // Each size field says 30,000,000 though only the header is written; the gaps stay holes. Disk
    // 64, the last by index, starts at 1,920,000,000, still below 2 GiB.
    pieces.push_back({std::int64_t{k} * 30000000, DiskBuilder("BIG").SetDiskSizeField(30000000).Build()});
  }
  return WriteSparse(path, pieces, std::int64_t{3} << 30);
}

TEST(SizePastTwoGiBTest, DataAfterTheSixtyFourthDiskIsToldWhereverItLies) {
  ScratchDir input;
  const std::string path = input / "big.d88";
  if (!WriteSixtyFiveDisks(path)) GTEST_SKIP() << "no sparse file of 3 GiB here";
  // The range starts where the 64th disk ends, 64 * 30,000,000, and runs to the end of the file, 3
  // * 2^30 = 3,221,225,472. Its two ends lie on either side of 2 GiB, so the second does not fit a
  // signed 32-bit number.
  const std::string said = "more data after the 64th disk, from offset 1920000000 to 3221225472 (ignored)\n";
  ScratchDir work;
  ChildResult run = RunTool({path}, InDir(work.path()));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "d88extract: " + path + ": " + said);
  // Cutting says this on standard error after the path; the listing has it as a warning on
  // standard output.
  run = RunTool({"--list", path}, InDir(work.path()));
  EXPECT_NE(run.out.find("warning: " + said), std::string::npos);
}

TEST(SizePastTwoGiBTest, ATruncationPastTwoGiBSaysWhatTheFileHoldsAndWhatIsRead) {
  // One disk of 300,000,000 bytes starting 100 bytes short of 2 GiB... as
  // disk 1 after a disk that reaches there.
  ScratchDir input;
  const std::string path = input / "past.d88";
  // 2,147,383,648, which leaves 100,000 bytes of the second disk below 2 GiB. The first disk's
  // size field reaches exactly here, so the walk finds the second one next.
  const std::int64_t second = (std::int64_t{1} << 31) - 100000;
  const std::vector<Piece> pieces = {
      {0, DiskBuilder("FIRST").SetDiskSizeField(static_cast<std::uint32_t>(second)).Build()},
      // A disk whose first track is in the file: a disk cut short, not bytes
      // that are no disk.
      {second, DiskBuilder("SECOND").SetTrack(0, StandardTrack(1, 0)).SetDiskSizeField(300000000).Build()}};
  if (!WriteSparse(path, pieces, second + 200000000)) GTEST_SKIP() << "no sparse file past 2 GiB here";
  ScratchDir work;
  const ChildResult run = RunTool({"--list", path}, InDir(work.path()));
  EXPECT_EQ(run.status, 0);
  // Three different numbers: the size field's 300,000,000, the 200,000,000 bytes from the disk's
  // start to the end of the file, and the 100,000 of those that can be read.
  EXPECT_NE(run.out.find("  warning: truncated: the size field says 300000000, the file holds 200000000, of which "
                         "100000 lie below 2 GiB, where reading stops\n"),
            std::string::npos)
      << run.out;
}

TEST(FirstRunTest, ATerminalIsToldMoreThanAPipe) {
  if (!CanRunInChild()) GTEST_SKIP() << "no child processes to run the program in here";
  const std::string usage = "Usage: d88extract [d88file]\n";
  const std::string more = "Try 'd88extract --help' for more information.\n";
  const std::string nothing = "d88extract: image.d88: no Disk A or Disk B in it; 'd88extract --list' tells what each disk is\n";
  const struct {
    std::vector<std::string> args;
    bool terminal;
    int status;
    std::string err;
  } cases[] = {
      {{}, true, 1, usage + more},
      {{}, false, 1, usage},
      {{"-x", "image.d88"}, true, 1, "d88extract: unknown option '-x'\n" + usage + more},
      {{"image.d88"}, true, 0, nothing},
      {{"image.d88"}, false, 0, ""},
      {{"--list", "image.d88"}, true, 0, ""},
  };
  // The image is one track of a disk that is neither Disk A nor Disk B. Wrong usage gives status 1
  // and finding nothing to cut gives 0, on a terminal or not; the terminal only adds the hints. A
  // listing gets no hint, as it is what the hint points to.
  for (const auto& c : cases) {
    ScratchDir work;
    FaultEnv env;
    env.terminal = c.terminal;
    env.ServeImage(std::make_unique<FaultSource>(StandardDisk(1, {0}).Build()));
    const ChildResult run = RunWithEnv(env, work, c.args);
    // `args` may be empty, so its first element is read only after that check.
    const std::string what = (c.args.empty() ? std::string("no operand") : c.args[0]) + (c.terminal ? " on a terminal" : "");
    EXPECT_EQ(run.status, c.status) << what;
    EXPECT_EQ(run.err, c.err) << what;
  }
}

TEST(FirstRunTest, OptionsMayFollowTheImageAndAnEmptyDirectoryNameIsSaidSo) {
  ScratchDir input;
  ScratchDir work;
  ASSERT_TRUE(WriteBytes(input / "image.d88", DiskB(2, DiskBPlanTracks()).Build()));
  // Made beforehand, because a -C directory that is missing fails the run. The name "out" given
  // below is relative to the working folder.
  ASSERT_TRUE(MakeFolder(work / "out"));
  ChildResult run = RunTool({input / "image.d88", "-C", "out"}, InDir(work.path()));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, DISK_B_TEXT + DISK_B_CUTS);
  EXPECT_EQ(ListDir(work / "out"), (std::vector<std::string>{"MUS03", "VOICE"}));
  // The empty name gets a message of its own instead of the system's error for a path that does
  // not exist.
  run = RunTool({"-C", "", input / "image.d88"}, InDir(work.path()));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "d88extract: -C: the directory name is empty\n");
}

TEST(ListingTest, ATruncatedDiskSaysHowManyOfItsTracksCanBeRead) {
  ScratchDir input;
  ScratchDir work;
  Bytes image = StandardDisk(1).Build();
  // The file ends inside track 22: tracks 23-79 start past its end.
  image.resize(DISK_HEADER_SIZE + 22 * 16 * 272 + 100);
  ASSERT_TRUE(WriteBytes(input / "image.d88", image));
  const ChildResult run = RunTool({"--list", input / "image.d88"}, InDir(work.path()));
  EXPECT_EQ(run.status, 0);
  // The two counts differ on purpose: the table still names all 80 tracks, whatever the file
  // holds.
  EXPECT_NE(run.out.find(", 80 tracks in the table, 23 readable\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  warning: tracks 23-79: offsets lie past the end of the file\n"), std::string::npos) << run.out;
}

}  // namespace

}  // namespace d88
