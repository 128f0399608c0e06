// The command line: options and their errors, the listing of an image with
// known damage, -C, messages in the terminal's encoding, and the warnings
// that keep a run from losing files silently.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder/d88_builder.h"
#include "image/d88_image.h"
#include "tests/child_process.h"
#include "tests/expected_text.h"

namespace d88 {

namespace {

// The short usage, which follows an option error. It stands alone when no option was wrong but no
// image was named, as after a bare -l. ToolPath() is in it because the program prints the path it
// was started by.
const std::string USAGE = "Usage: " + ToolPath() + " [d88file]\n";
// This goes before the usage when two images are named without --each.
const std::string TWO_GIVEN = "d88extract: one image at a time (2 given); --each reads several, each into its own directory\n";

// Images go into input_ and the program runs in work_, both new for each test, so an empty work_
// shows that a run wrote nothing. Some tests put the image into work_ instead, to name it by a
// relative path.
class CommandLineTest : public ::testing::Test {
 protected:
  // Because of the default name, a second call in one test replaces the first image unless it
  // gives a name of its own.
  std::string WriteImage(const Bytes& bytes, const std::string& name = "image.d88") {
    const std::string path = input_ / name;
    // ASSERT_TRUE cannot stand here: it returns without a value, and this function has to return
    // the path.
    EXPECT_TRUE(WriteBytes(path, bytes));
    return path;
  }

  ScratchDir input_;
  ScratchDir work_;
};

TEST_F(CommandLineTest, OptionErrorsSayWhatWasWrongThenGiveTheUsage) {
  const std::string image = WriteImage(DiskB(2).Build());
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-x", image}, "d88extract: unknown option '-x'\n" + USAGE},
      {{"--list", "-xl", image}, "d88extract: unknown option '-x'\n" + USAGE},
      {{"--list", "-lC"}, "d88extract: option '-C' needs a directory\n" + USAGE},
      {{"--bogus", image}, "d88extract: unknown option '--bogus'\n" + USAGE},
      {{"--list=yes", image}, "d88extract: option '--list' takes no value\n" + USAGE},
      {{"-C"}, "d88extract: option '-C' needs a directory\n" + USAGE},
      {{image, "--directory"}, "d88extract: option '--directory' needs a directory\n" + USAGE},
      {{"--directory"}, "d88extract: option '--directory' needs a directory\n" + USAGE},
      {{"--charset"}, "d88extract: option '--charset' needs a character set name\n" + USAGE},
      {{"--charset=NO-SUCH-SET", image}, "d88extract: --charset: NO-SUCH-SET: unknown character set\n" + USAGE},
      {{"--charset=", image}, "d88extract: --charset: : the character set name is empty\n" + USAGE},
      {{"--charset=UTF-16LE", image}, "d88extract: --charset: UTF-16LE: ASCII text would not stay as it is\n" + USAGE},
      {{"-t", image}, "d88extract: --tracks works only with --list\n" + USAGE},
      {{"-l"}, USAGE},
      {{"-l", image, image}, TWO_GIVEN + USAGE},
      {{image, "-l", image}, TWO_GIVEN + USAGE},
      {{"--json"}, USAGE},
      {{"--split", "-l", image}, "d88extract: --split writes files, --list none: not both\n" + USAGE},
      {{"--disk", "x", image}, "d88extract: --disk: x: not a disk number (N, or MEMBER:N, N from 0 to 63)\n" + USAGE},
      {{"--disk=64", image}, "d88extract: --disk: 64: not a disk number (N, or MEMBER:N, N from 0 to 63)\n" + USAGE},
      {{"--disk=:1", image}, "d88extract: --disk: :1: not a disk number (N, or MEMBER:N, N from 0 to 63)\n" + USAGE},
      {{image, "--disk"}, "d88extract: option '--disk' needs a disk number\n" + USAGE},
      {{"-C", work_.path()}, USAGE},
  };
  for (const auto& c : cases) {
    const ChildResult run = RunTool(c.args, InDir(work_.path()));
    EXPECT_EQ(run.status, 1) << c.args[0];
    EXPECT_EQ(run.out, "") << c.args[0];
    EXPECT_EQ(run.err, c.err) << c.args[0];
    EXPECT_TRUE(ListDir(work_.path()).empty()) << c.args[0];
  }
}

TEST_F(CommandLineTest, ACharsetThatLacksTheJapaneseTextSaysSoOnce) {
  // Both disks have Japanese lines that ASCII cannot hold, so a message for each such line would
  // appear more than once. The lines come out in their stored bytes, and the status stays 0.
  const std::string image = WriteImage(Concat({DiskA(1).Build(), DiskB(2).Build()}));
  const ChildResult run = RunTool({"--charset=ASCII", image}, InDir(work_.path()));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, DISK_A_TEXT + DISK_A_CUTS + DISK_B_TEXT + DISK_B_CUTS);
  EXPECT_EQ(run.err, "d88extract: ASCII: cannot hold the Japanese text; it is written as stored\n");
}

TEST_F(CommandLineTest, HelpAndVersionGoToStandardOutput) {
  for (const char* help : {"--help", "-h"}) {
    const ChildResult run = RunTool({help}, InDir(work_.path()));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // The help starts with a fuller usage line than the one after an error, and goes to standard
    // output because it was asked for.
    EXPECT_EQ(run.out.rfind("Usage: " + ToolPath() + " [OPTION]... d88file\n", 0), 0u);
    // Pieces are looked for rather than the whole text, so the wording between them can change
    // without breaking the test.
    for (const char* text : {"--list", "--tracks", "--directory=DIR", "--keep-old-files", "--help", "--version",
                             "\n  0 ", "\n  1 ", "An archive (zip, LHA, 7z, tar)", "Files of the same names are replaced",
                             "'man d88extract'"}) {
      EXPECT_NE(run.out.find(text), std::string::npos) << text;
    }
  }
  for (const char* version : {"--version", "-V"}) {
    const ChildResult run = RunTool({version}, InDir(work_.path()));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "d88extract 1.0\n");
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(CommandLineTest, AnImageNamedLikeAnOptionIsReachedAfterDashDashOrAsDotSlash) {
  // The file lies in work_ and can be named without a folder. A full path would not begin with a
  // dash and would show nothing.
  ASSERT_TRUE(WriteBytes(work_ / "-l", DiskB(2).Build()));
  // The -- ends the options, and ./-l does not begin with a dash. The second round writes over the
  // files of the first and still says nothing, as replacing is the default.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--", "-l"}, {"./-l"}}) {
    const ChildResult run = RunTool(args, InDir(work_.path()));
    EXPECT_EQ(run.status, 0) << args[0];
    EXPECT_EQ(run.out, DISK_B_TEXT + DISK_B_CUTS) << args[0];
    EXPECT_EQ(run.err, "") << args[0];
  }
}

TEST_F(CommandLineTest, DirectoryOptionCutsIntoTheFolderAndReadsTheImageFromWhereItStarted) {
  // The image is named relative to work_, while the files go into work_/out. Were the name looked
  // up after a change of directory, it would be sought in out and not found.
  ASSERT_TRUE(WriteBytes(work_ / "image.d88", DiskB(2).Build()));
  ASSERT_TRUE(MakeFolder(work_ / "out"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-C", "out", "image.d88"}, {"--directory=out", "image.d88"}}) {
    const ChildResult run = RunTool(args, InDir(work_.path()));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, DISK_B_TEXT + DISK_B_CUTS);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ListDir(work_ / "out"), (std::vector<std::string>{"MUS03", "VOICE"}));
  }
  // Nothing may have been cut beside the image, so work_ holds just what the test put there.
  EXPECT_EQ(ListDir(work_.path()), (std::vector<std::string>{"image.d88", "out"}));

  // A directory that is missing is made, with its parents.
  ScratchDir elsewhere;
  // Two levels are missing, new and deeper, so making the last one alone would fail.
  const ChildResult made = RunTool({"-C", elsewhere / "new/deeper", work_ / "image.d88"}, InDir(work_.path()));
  EXPECT_EQ(made.status, 0);
  EXPECT_EQ(made.err, "");
  EXPECT_EQ(ListDir(elsewhere / "new/deeper"), (std::vector<std::string>{"MUS03", "VOICE"}));

  const struct {
    std::string dir;
    std::string reason;
  } unusable[] = {{"image.d88/sub", "Not a directory"}, {"image.d88", "Not a directory"}};
  // A plain file cannot be a directory, nor have one below it; both give the same reason. The
  // output directory is settled first: although the image is good, nothing about it is printed.
  for (const auto& c : unusable) {
    const ChildResult run = RunTool({"-C", c.dir, "image.d88"}, InDir(work_.path()));
    EXPECT_EQ(run.status, 1) << c.dir;
    EXPECT_EQ(run.out, "") << c.dir;
    EXPECT_EQ(run.err, "d88extract: " + c.dir + ": " + c.reason + "\n") << c.dir;
    EXPECT_EQ(ListDir(work_.path()), (std::vector<std::string>{"image.d88", "out"}));
  }
}

TEST_F(CommandLineTest, ImageNamesInAnyLanguageAreOpened) {
  const std::string japanese = input_ / "\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF.d88";  // "ディスク.d88"
  const Bytes bytes = DiskB(2).Build();
  ASSERT_TRUE(WriteFileBytes(japanese, std::string(bytes.begin(), bytes.end())));
  // Opening has to work with whatever locale the child gets, as none is set for this run.
  ChildResult run = RunTool({japanese}, InDir(work_.path()));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, DISK_B_TEXT + DISK_B_CUTS);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ListDir(work_.path()), (std::vector<std::string>{"MUS03", "VOICE"}));

  // In a file, the path is in Shift_JIS as the rest of the line is, so
  // that one conversion reads the whole log; what Shift_JIS lacks is
  // escaped.
  const struct {
    // name is the UTF-8 given on the command line, shown what standard error must hold. The first
    // character has a two-byte form in Shift_JIS; the second has none, and each of its four bytes
    // is written as an escape.
    std::string name;
    std::string shown;
  } missing[] = {
      {"\xE6\x97\xA0.d88", "\x9D\xD9.d88"},                           // "无.d88"
      {"\xF0\x9F\x92\xBE.d88", "\\xF0\\x9F\\x92\\xBE.d88"},  // a floppy disk's emoji
  };
  for (const auto& c : missing) {
    ChildOptions options = InDir(work_.path());
    // The locale makes the argument UTF-8. It does not make the message UTF-8, since standard
    // error is no terminal here.
    options.environment = {"LC_ALL=C.UTF-8"};
    run = RunTool({input_ / c.name}, options);
    EXPECT_EQ(run.status, 1);
    // input_ / c.shown is no path to open; it just puts the expected spelling of the name behind
    // the folder.
    EXPECT_EQ(run.err, OPEN_FAILED_TEXT + "d88extract: " + (input_ / c.shown) + ": No such file or directory\n");
  }
}

TEST_F(CommandLineTest, ControlCharactersInTypedNamesAreEscapedInMessages) {
  // An escape sequence and a line end in the image's name, -C's and
  // --charset's: none reaches the terminal as it is.
  ASSERT_TRUE(WriteBytes(work_ / "image.d88", DiskB(2).Build()));
  // The charset argument is written in two pieces because a hex escape takes in as many hex digits
  // as follow, and the b would become part of it. The reason after the last colon is left out of
  // errStart, so that just the escaping is tested.
  const struct {
    std::vector<std::string> args;
    std::string errStart;
  } cases[] = {
      {{"no\x1B[31mfile\n"}, OPEN_FAILED_TEXT + "d88extract: no\\x1B[31mfile\\x0A: "},
      {{"-C", "image.d88/d\x1B[1m", "image.d88"}, "d88extract: image.d88/d\\x1B[1m: "},
      {{"--charset=a\x1B" "b", "image.d88"}, "d88extract: --charset: a\\x1Bb: "},
  };
  for (const auto& c : cases) {
    const ChildResult run = RunTool(c.args, InDir(work_.path()));
    EXPECT_EQ(run.status, 1) << c.errStart;
    EXPECT_EQ(run.err.substr(0, c.errStart.size()), c.errStart) << run.err;
    // The search covers the whole text, so a raw escape byte in the part that errStart leaves out
    // fails too.
    EXPECT_EQ(run.err.find('\x1B'), std::string::npos) << run.err;
  }
}

TEST_F(CommandLineTest, AnUnreadableImageSaysPermissionDenied) {
  // Root can read a file whatever its mode, so the program must run as another user, and switching
  // to one takes root. Without both, the test is skipped.
  if (!CanRunAsNobody() || !RunningAsRoot()) GTEST_SKIP() << "no unprivileged user to run as here";
  const std::string image = WriteImage(DiskB(2).Build());
  // The folder must let the other user pass to the image, and work_ must let it write. Otherwise
  // the run could fail for a reason other than the image's own mode of 0.
  SetMode(input_.path(), 0755);
  SetMode(image, 0);
  SetMode(work_.path(), 0777);
  ChildOptions options = InDir(work_.path());
  options.runAsNobody = true;
  // The program is copied into input_, which that user can enter; the folders that lead to
  // ToolPath() may be closed to it.
  options.binary = input_ / "d88extract";
  // WriteBytes takes Bytes while the file is read as a string, so the lambda turns one into the
  // other.
  ASSERT_TRUE(WriteBytes(options.binary, [] {
    const std::string program = ReadFileOrEmpty(ToolPath());
    return Bytes(program.begin(), program.end());
  }()));
  SetMode(options.binary, 0755);
  // The scratch folder may be on a file system mounted so that programs do not run from it. That
  // says nothing about the message under test, so the test is skipped.
  if (!CopyOfToolRuns(options.binary, options)) GTEST_SKIP() << "no program runs from " << input_.path() << " (noexec?)";
  const ChildResult run = RunTool({image}, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, OPEN_FAILED_TEXT + "d88extract: " + image + ": Permission denied\n");
}

// --- The listing ------------------------------------------------------------

// Disk A with damage of every kind a listing names, a disk that is neither
// (with a Shift_JIS name), and a Disk B that the end of the file cuts short.
struct DamagedImage {
  Bytes bytes;
  // The sizes also give offsets: disk 1 starts at firstSize and disk 2 at firstSize + secondSize.
  std::size_t firstSize;
  std::size_t secondSize;
  // What the third disk's size field says, against the bytes of it that the file still has in
  // thirdHeld. The listing reports the two together as truncated.
  std::size_t thirdSize;
  std::size_t thirdHeld;
};

// Track t is cylinder t / 2 and head t % 2, which links the track numbers here with the C and H in
// ExpectedListing: track 2 is C 1 H 0, track 36 is C 18 H 0 and track 79 is C 39 H 1.
DamagedImage BuildDamagedImage() {
  DiskBuilder first = DiskA(1);
  first.SetMediaType(0x20).SetWriteProtect(0x10);
  // Track 36 holds the first sector of MUS00, so without it that file has nothing to start with
  // and is not written.
  first.RemoveTrack(36);
  // A reference, so that the erase changes the disk itself; a copy would leave it whole.
  std::vector<SectorRecord>& track2 = *first.Track(2);
  // R 1 is at index 0, hence index 5 for R 6. The next two changes give R 3 of track 50 half its
  // 256 bytes, and the first record of track 60 a count of 20 where 16 records stand.
  track2.erase(track2.begin() + 5);  // R 6: PROG stops after 5 sectors
  (*first.Track(50))[2].data.resize(128);
  (*first.Track(60))[0].count = 20;
  // 4000000000 fits an unsigned 32-bit field but is above 2^31 = 2147483648, so the listing warns
  // and counts the track as absent.
  first.SetTrackOffsetField(100, 4000000000u);

  DiskBuilder second = StandardDisk(2, {0, 1});
  // Three kana of one byte, a kanji of two, then 0xFF, which begins no Shift_JIS character, and an
  // exclamation mark. One bad byte must be escaped without spoiling the characters around it.
  second.SetName("\xC3\xBD\xC4\x8A\xBF\xFF!");
  Bytes r2 = PatternSector(2, 0, 2);
  // The eight bytes go to places 2 to 9, where Disk A's signature is looked for, and differ from
  // it in the sixth: x (78) for a space (20).
  std::copy_n("SOUNDxON", 8, r2.begin() + 2);
  second.SetSectorData(0, 2, r2);
  std::vector<SectorRecord>& track0 = *second.Track(0);
  // R 8 is the sector by which a Disk B is recognised. So each kind is ruled out for a reason of
  // its own, one by content and one by absence.
  track0.erase(track0.begin() + 7);  // R 8

  const Bytes a = first.Build();
  const Bytes b = second.Build();
  Bytes c = DiskB(3, DiskBPlanTracks()).Build();
  // Taken before the cut, as the size field in the header still has this value. A record is 16
  // bytes of header and 256 of data, 272 together. The new length keeps the disk header (688), two
  // tracks of 16 records (8704), four records (1088) and 116 bytes of the fifth, its header and
  // 100 data bytes: 10596 in all.
  const std::size_t thirdSize = c.size();
  // The end of the file falls 100 bytes into the data of track 79's R 5.
  c.resize(DISK_HEADER_SIZE + 2 * 16 * 272 + 4 * 272 + 16 + 100);
  // The values follow the order of the struct's fields. c.size() is by now the shortened length,
  // which goes into thirdHeld.
  return {Concat({a, b, c}), a.size(), b.size(), thirdSize, c.size()};
}

// secondName is passed in because it is the one part that depends on the character set. The sizes
// and offsets of the disks come from the built image and need not be worked out here.
std::string ExpectedListing(const DamagedImage& image, const std::string& secondName) {
  const std::string first = std::to_string(image.firstSize);
  const std::string second = std::to_string(image.secondSize);
  // PROG has 112 sectors of 256 bytes, 28672; one is lost, which leaves 28416. MUS03 has eight,
  // 2048 bytes: four whole ones and 100 bytes of the fifth give 4 * 256 + 100 = 1124, and the 768
  // of three missing sectors and the 156 that the short one lacks make up the rest. A disk's
  // warnings come after its files.
  return "disk 0: offset 0, size " + first + ", name \"DISK A\", media 2HD, write-protect 0x10, 79 tracks present\n"
         "  Disk A\n"
         "    PROG   28672 bytes; only 28416 could be read, the rest would be zeros\n"
         "           1 of 112 sectors missing (C 1 H 0 R 6): its 256 bytes are zeros\n"
         "    MUS00  not written: nothing could be read from its first sector (track 36, C 18 H 0 R 1 N 1)\n"
         "    MUS01   4096 bytes\n"
         "    MUS02   4096 bytes\n"
         "    MUS05   1024 bytes\n"
         "    MUS06   1024 bytes\n"
         "    MUS07   1024 bytes\n"
         "  warning: track 100: offset 4000000000 lies past 2 GiB, beyond what an offset can reach; counted as absent\n"
         "  warning: track 50: sector C 25 H 0 R 3 N 1 holds 128 data bytes, not 128 << N = 256\n"
         "  warning: track 60: 16 records found, but count fields say 20\n"
         "disk 1: offset " + first + ", size " + second + ", name \"" + secondName +
         "\", media 2D, write-protect 0x00, 2 tracks present\n"
         "  not recognised\n"
         "    Disk A: the probe sector (track 0, C 0 H 0 R 2 N 1) holds \"SOUNDxON\" (53 4F 55 4E 44 78 4F 4E) at "
         "bytes 2-9, not \"SOUND ON\" (53 4F 55 4E 44 20 4F 4E)\n"
         "    Disk B: the probe sector (track 0, C 0 H 0 R 8 N 1) is absent\n"
         "disk 2: offset " + std::to_string(image.firstSize + image.secondSize) + ", size " +
         std::to_string(image.thirdSize) + ", name \"DISK B\", media 2D, write-protect 0x00, 3 tracks present\n"
         "  Disk B\n"
         "    VOICE    256 bytes\n"
         "    MUS03   2048 bytes; only 1124 could be read, the rest would be zeros\n"
         "           3 of 8 sectors missing (C 39 H 1 R 6-8): their 768 bytes are zeros\n"
         "           1 of 8 sectors short (C 39 H 1 R 5: 100 of 256 bytes): the 156 bytes it lacks are zeros\n"
         "  warning: truncated: the size field says " + std::to_string(image.thirdSize) + ", the file holds " +
         std::to_string(image.thirdHeld) + "\n"
         "  warning: track 79: 5 records found, but count fields say 16\n"
         "  warning: track 79: sector C 39 H 1 R 5 N 1 is cut short by the end of the file (100 of 256 data bytes)\n";
}

TEST_F(CommandLineTest, ListingNamesWhatEachDiskIsAndItsDamageAndWritesNothing) {
  const DamagedImage damaged = BuildDamagedImage();
  const std::string image = WriteImage(damaged.bytes);
  // In a pipe the name's Shift_JIS bytes are given as stored, whatever the
  // locale; --charset converts them. A byte that starts no character is
  // escaped either way.
  const struct {
    std::vector<std::string> args;
    std::string name;
  } cases[] = {{{"--list", image}, "\xC3\xBD\xC4\x8A\xBF\\xFF!"},
               {{"--list", "--charset=UTF-8", image}, "\xEF\xBE\x83\xEF\xBD\xBD\xEF\xBE\x84\xE6\xBC\xA2\\xFF!"}};
  for (const auto& c : cases) {
    // Both cases run in the same UTF-8 locale and into a pipe, so the difference in the name comes
    // from --charset alone.
    ChildOptions options = InDir(work_.path());
    options.environment = {"LC_ALL=C.UTF-8"};
    const ChildResult run = RunTool(c.args, options);
    EXPECT_EQ(run.status, 0) << c.args[1];
    EXPECT_EQ(run.out, ExpectedListing(damaged, c.name)) << c.args[1];
    // Damage is part of the listing and goes to standard output with it; the status stays 0 and
    // standard error empty.
    EXPECT_EQ(run.err, "") << c.args[1];
    EXPECT_TRUE(ListDir(work_.path()).empty()) << c.args[1];
  }
}

TEST_F(CommandLineTest, ListingOfTracksGivesEveryRecordIdCompactlyWhereTheyAgree) {
  DiskBuilder disk("T");
  // A standard track has 16 records with R 1 to 16 and one C, H and N, so its line can give C and
  // H once and R as a range.
  disk.SetTrack(0, StandardTrack(1, 0));
  // A record with another C and one with another N take away what the records have in common, so
  // the line falls back to C/H/R/N for all three. The third gets 128 << 2 = 512 data bytes to
  // match its N, and the count fields say 3, so that the track agrees with them.
  std::vector<SectorRecord> odd = StandardTrack(1, 3);
  odd.resize(3);
  for (SectorRecord& record : odd) record.count = 3;
  odd[1].c = 7;
  odd[2].n = 2;
  odd[2].data.resize(512);
  disk.SetTrack(3, odd);
  // These records share C, H and N, but R does not run upward. It is listed in stored order, 1 3 2
  // 4, and not sorted into a range.
  std::vector<SectorRecord> interleaved = StandardTrack(1, 4);
  interleaved.resize(4);
  for (SectorRecord& record : interleaved) record.count = 4;
  interleaved[0].r = 1;
  interleaved[1].r = 3;
  interleaved[2].r = 2;
  interleaved[3].r = 4;
  disk.SetTrack(4, interleaved);
  // More records than a line shows: the first 64, then how many more.
  std::vector<SectorRecord> crowded;
  // C 2 and H 1 belong to track 5, as 2 * 2 + 1 = 5. Of the 100 records the line takes in 64 and
  // counts the other 36. Their R values run on without a gap, so the 64 close up to one range.
  for (int r = 1; r <= 100; ++r) {
    SectorRecord record;
    record.c = 2;
    record.h = 1;
    record.r = static_cast<std::uint8_t>(r);
    record.count = 100;
    crowded.push_back(record);
  }
  disk.SetTrack(5, crowded);
  // Records of one ID in a row close up.
  std::vector<SectorRecord> repeated = StandardTrack(1, 6);
  // Five records with R 9, of which the last has another C. The four equal ones are written once
  // with x4; the fifth ends the row and stands alone.
  repeated.resize(5);
  for (SectorRecord& record : repeated) {
    record.count = 5;
    record.r = 9;
  }
  repeated[4].c = 1;
  disk.SetTrack(6, repeated);
  // The argument -lt is -l and -t in one, which satisfies the rule that --tracks needs --list.
  const ChildResult run = RunTool({"-lt", WriteImage(disk.Build())}, InDir(work_.path()));
  EXPECT_EQ(run.status, 0);
  const std::string expected =
      "  track 0 (C 0, H 0): 16 records, R 1-16, N 1\n"
      "  track 3 (C 1, H 1): 3 records, C/H/R/N: 1/1/1/1 7/1/2/1 1/1/3/2\n"
      "  track 4 (C 2, H 0): 4 records, R 1 3 2 4, N 1\n"
      "  track 5 (C 2, H 1): 100 records, R 1-64, N 1, ... and 36 more records\n"
      "  track 6 (C 3, H 0): 5 records, C/H/R/N: 3/0/9/1 x4 1/0/9/1\n"
      "  not recognised\n";
  // The lines are searched for as one block, so their order and their being next to each other are
  // checked too. The disk's own line before them is left out.
  EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
}

TEST_F(CommandLineTest, ListingExplainsImagesWithNothingInThem) {
  DiskBuilder shortProbe = StandardDisk(1, {0});
  Bytes r2 = PatternSector(1, 0, 2);
  // The signature ends at byte 9, counted from 0, so 10 bytes are needed and 9 are one too few.
  r2.resize(9);
  shortProbe.SetSectorData(0, 2, r2);
  DiskBuilder sizeZero = StandardDisk(1, {0});
  // Just the field is changed; the disk keeps its bytes, so there is data that its header denies.
  sizeZero.SetDiskSizeField(0);
  // A disk of size 0 is no plausible disk: after a disk it is bytes after
  // the last disk, and alone no D88 image at all.
  const Bytes plain = StandardDisk(1, {0}).Build();
  const std::string afterPlain = std::to_string(plain.size());
  // A header's length of zeros is called padding after a good disk, but alone it is judged as a
  // first header, and the listing prints what it says. The disk whose size field is 0 is not
  // blank, so after another disk it is reported as no plausible header instead.
  const struct {
    const char* what;
    Bytes image;
    std::vector<std::string> lines;
  } cases[] = {
      {"too short", Bytes(100, 'x'), {"no disk: the file is shorter than one disk header (688 bytes)\n"}},
      // Bytes after a disk that hold no plausible disk are no disk.
      {"a blank header after a disk", Concat({plain, Bytes(688, 0)}), {"688 bytes after the last disk (padding)\n"}},
      {"a blank header alone", Bytes(688, 0),
       {"not a D88 disk image: its first header claims a disk of 0 bytes, less than its own 688\n"
        "  header at offset 0: size 0, name \"\", media 2D, write-protect 0x00, 0 non-zero track offsets\n"}},
      {"a probe too short",
       shortProbe.Build(),
       {"    Disk A: the probe sector (track 0, C 0 H 0 R 2 N 1) delivered 9 bytes; the signature needs 10\n"}},
      {"a disk of size 0 after a disk",
       Concat({plain, sizeZero.Build()}),
       {std::to_string(sizeZero.Build().size()) + " bytes after the last disk (no plausible disk header)\n"}},
  };
  for (const auto& c : cases) {
    const ChildResult run = RunTool({"-l", WriteImage(c.image)}, InDir(work_.path()));
    // A listing that finds no disk has still done its work, so the status is 0 in these cases too.
    // The lines are looked for one by one, since others may stand around them.
    EXPECT_EQ(run.status, 0) << c.what;
    for (const std::string& line : c.lines) EXPECT_NE(run.out.find(line), std::string::npos) << c.what << run.out;
  }
}

// --- Warnings that keep files from being lost silently ----------------------

TEST_F(CommandLineTest, AnImageWithMoreThanSixtyFourDisksSaysSo) {
  // A disk without tracks is a bare header of 688 bytes, so the 65th disk starts at 64 * 688 =
  // 44032, the offset in the message.
  std::vector<Bytes> disks(65, DiskBuilder("EMPTY").Build());
  // The last disk is one that would be cut if it were reached, so the empty standard output shows
  // that it was not.
  disks[64] = DiskB(2).Build();
  const std::string image = WriteImage(Concat(disks));
  ChildResult run = RunTool({image}, InDir(work_.path()));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  // The cut and the listing say it in the same words.
  const std::string said =
      "more data after the 64th disk, from offset 44032 to " + std::to_string(64 * 688 + disks[64].size()) + " (ignored)\n";
  EXPECT_EQ(run.err, "d88extract: " + image + ": " + said);
  // A cut says this on standard error; the listing has it as a warning among its own lines, on
  // standard output.
  run = RunTool({"-l", image}, InDir(work_.path()));
  EXPECT_NE(run.out.find("warning: " + said), std::string::npos);
}

// --- Messages in the terminal's encoding ----------------------------------------

TEST_F(CommandLineTest, JapaneseLinesAreUtf8OnlyOnAUtf8Terminal) {
  if (!CanUseTerminals()) GTEST_SKIP() << "no terminals here; a console gets UTF-16, which no test can capture";
  if (!HasLocales()) GTEST_SKIP() << "no C.UTF-8 locale here";
  const std::string image = WriteImage(DiskB(2, DiskBPlanTracks()).Build());
  const std::string missing = input_ / "missing.d88";
  // The UTF-8 forms of the lines that DISK_B_TEXT and OPEN_FAILED_TEXT hold as stored.
  const std::string diskB = "Disk B \xE3\x82\x92\xE8\xAA\x8D\xE8\xAD\x98\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F.\n";
  const std::string openFailed =
      "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\x92\xE3\x82\xAA\xE3\x83\xBC\xE3\x83\x97\xE3\x83\xB3"
      "\xE3\x81\xA7\xE3\x81\x8D\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93.\n";
  // A terminal whose character set lacks the characters (the C locale's
  // ASCII) is told so once a run, and how to see them.
  const std::string unheld =
      "d88extract: ANSI_X3.4-1968: cannot hold the Japanese text; it is written as stored (--charset=UTF-8, or a "
      "UTF-8 locale such as LANG=C.UTF-8, shows it)\n";
  // The Japanese text is converted when the output is a terminal and its character set has the
  // characters. On a terminal in the C locale the note comes first and then the stored bytes.
  // Without a terminal the same UTF-8 locale changes nothing, and no note is given. ANSI_X3.4-1968
  // is the name by which the C library calls that locale's ASCII.
  const struct {
    const char* locale;
    bool terminal;
    std::string out;
    std::string openFailure;
  } cases[] = {
      {"LC_ALL=C.UTF-8", true, diskB + DISK_B_CUTS, openFailed},
      {"LC_ALL=C", true, unheld + DISK_B_TEXT + DISK_B_CUTS, unheld + OPEN_FAILED_TEXT},
      {"LC_ALL=C.UTF-8", false, DISK_B_TEXT + DISK_B_CUTS, OPEN_FAILED_TEXT},
  };
  for (const auto& c : cases) {
    ChildOptions options = InDir(work_.path());
    options.environment = {c.locale};
    options.onTerminal = c.terminal;
    ChildResult run = RunTool({image}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out) << c.locale << (c.terminal ? " on a terminal" : " in a file");
    // This is a new process, so the note about the character set, given once a run, is due again.
    run = RunTool({missing}, options);
    EXPECT_EQ(run.status, 1);
    const std::string err = c.openFailure + "d88extract: " + missing + ": No such file or directory\n";
    // A terminal takes both output streams, so there the error message arrives in run.out and has
    // to be looked for in it.
    EXPECT_EQ(c.terminal ? run.out : run.err, err) << c.locale << (c.terminal ? " on a terminal" : " in a file");
  }
}

}  // namespace

TEST_F(CommandLineTest, KeepOldFilesKeepsWhatIsThereAndNamesIt) {
  // VOICE exists before the run and MUS03 does not, so one run shows both sides: a file kept and a
  // file written.
  ASSERT_TRUE(WriteBytes(work_ / "image.d88", DiskB(2).Build()));
  ASSERT_TRUE(WriteFileBytes(work_ / "VOICE", "old"));
  for (const char* option : {"-k", "--keep-old-files"}) {
    // The first round leaves MUS03 behind, which the second would then keep and report. It is
    // removed so that both spellings start alike. In the first round there is nothing to remove,
    // and the failure does not matter.
    std::remove((work_ / "MUS03").c_str());
    const ChildResult run = RunTool({option, "image.d88"}, InDir(work_.path()));
    // Keeping a file is no failure. Standard output is the same as for a full cut, so standard
    // error is where the difference shows.
    EXPECT_EQ(run.status, 0) << option;
    EXPECT_EQ(run.out, DISK_B_TEXT + DISK_B_CUTS) << option;
    EXPECT_EQ(run.err, "d88extract: VOICE: a file of that name is there already; kept (--keep-old-files)\n") << option;
    EXPECT_EQ(ReadFileOrEmpty(work_ / "VOICE"), "old") << option;
    EXPECT_EQ(ReadFileOrEmpty(work_ / "MUS03").size(), 2048u) << option;
  }
  // Without it, the file is replaced.
  const ChildResult run = RunTool({"image.d88"}, InDir(work_.path()));
  // Replacing a file is not remarked on; 256 bytes in place of the three of "old" show that it
  // happened.
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFileOrEmpty(work_ / "VOICE").size(), 256u);
}

}  // namespace d88
