// CAB, RAR, RAR 5 and ISO 9660: each read as the other archives are, and
// compared file for file with the bare cut of the same images, with
// Shift_JIS names where the format keeps a name's bytes without a charset.
// Cabinets are made with gcab and ISO 9660 images with genisoimage where
// the system has them; RAR and RAR 5 archives with the tests' own writer.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "builder/archive_builder.h"
#include "builder/d88_builder.h"
#include "builder/rar_writer.h"
#include "tests/child_process.h"
#include "tests/cut_files.h"
#include "tests/expected_text.h"
#include "tests/fault_env.h"

namespace d88 {

namespace {

// "ディスクB.d88" in Shift_JIS, in UTF-8 and in UTF-16BE.
const std::string SHIFT_JIS_NAME = "\x83\x66\x83\x42\x83\x58\x83\x4E" "B.d88";
const std::string UTF8_NAME = "\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF" "B.d88";
const std::string UTF16_NAME = std::string("\x30\xC7\x30\xA3\x30\xB9\x30\xAF\0B\0.\0d\08\08", 18);

// A name of plain letters as long as `name`, for a maker to store where
// `name` is to stand; its UTF-16BE form for Joliet.
std::string Placeholder(const std::string& name) { return std::string(name.size() - 5, 'q') + "B.d88"; }
std::string Utf16Placeholder() {
  std::string text;
  for (const char c : std::string("qqqqB.d88")) text += std::string(1, '\0') + c;
  return text;
}

// `archive` with every `placeholder` in it replaced by `name`, of as many
// bytes: the name's bytes as another system's archiver stores them.
Bytes Patched(Bytes archive, const std::string& placeholder, const std::string& name) {
  for (auto at = std::search(archive.begin(), archive.end(), placeholder.begin(), placeholder.end());
       at != archive.end(); at = std::search(at, archive.end(), placeholder.begin(), placeholder.end())) {
    at = std::copy(name.begin(), name.end(), at);
  }
  return archive;
}

// The path of a Linux program under Wine, where the Windows PATH does not
// lead to it.
std::string UnderWine(const std::string& name) { return "/usr/bin/" + name; }

// Runs a program of the system on files in `dir`, named relative to it, and
// gives the bytes it wrote to `dir`/`output`; empty when it is missing or
// fails. Under Wine a Linux program starts by its full path, in the folder
// it is given, but is not waited for and leaves no exit status: there it
// runs under the shell, which writes the status to a file when it ends.
Bytes MadeBy(const std::vector<std::string>& argv, const std::string& dir, const std::string& output) {
  ChildResult run = RunProgram(argv, InDir(dir));
  if (run.status == 127) {
    std::vector<std::string> shell = {UnderWine("sh"), "-c", "\"$0\" \"$@\" 2>.made-err; echo $? >.made-status",
                                      UnderWine(argv[0])};
    shell.insert(shell.end(), argv.begin() + 1, argv.end());
    if (RunProgram(shell, InDir(dir)).status == 127) return {};
    std::string status;
    for (int waited = 0; waited < 1200 && status.empty(); ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      status = ReadFileOrEmpty(dir + "/.made-status");
    }
    run.status = status == "0\n" ? 0 : 1;
    run.err = ReadFileOrEmpty(dir + "/.made-err");
  }
  EXPECT_EQ(run.status, 0) << argv[0] << ": " << run.err;
  const std::string bytes = run.status == 0 ? ReadFileOrEmpty(dir + "/" + output) : std::string();
  return Bytes(bytes.begin(), bytes.end());
}

bool HasProgram(const std::string& name, const std::string& versionOption) {
  if (RunProgram({name, versionOption}).status != 127) return true;
  return RunProgram({UnderWine(name), versionOption}).status != 127 &&
         RunProgram({UnderWine("sh"), "-c", ":"}).status != 127;
}

// What every archive of these tests holds: Disk A as "A.d88", and Disk B
// under the name `diskBName`.
std::vector<ArchiveEntry> SetNamed(const std::string& diskBName) {
  return {{"A.d88", DiskAImage()}, {diskBName, DiskBImage()}};
}

// Writes the entries as files of a fresh folder `dir`/tree.
void WriteTree(const ScratchDir& dir, const std::vector<ArchiveEntry>& entries) {
  ASSERT_TRUE(MakeFolder(dir / "tree"));
  for (const ArchiveEntry& entry : entries) ASSERT_TRUE(WriteBytes(dir / ("tree/" + entry.name), entry.data));
}

struct FormatCase {
  std::string what;
  Bytes archive;
  std::string shownName;  // how --list --charset=UTF-8 shows Disk B's member; empty: not compared
};

// Each archive gives, status 0 and in silence, the files the bare images
// give, and its listing shows Disk B's member by its name.
void ExpectEachReadAsItsImages(const std::vector<FormatCase>& cases) {
  const Files expected = FilesCutFrom(Concat({DiskAImage(), DiskBImage()}));
  ASSERT_EQ(expected.size(), 9u);
  for (const FormatCase& c : cases) {
    ASSERT_FALSE(c.archive.empty()) << c.what;
    ScratchDir input;
    ScratchDir work;
    ASSERT_TRUE(WriteBytes(input / "set.bin", c.archive));
    ChildResult run = RunTool({input / "set.bin"}, InDir(work.path()));
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.out, DISK_A_TEXT + DISK_A_CUTS + DISK_B_TEXT + DISK_B_CUTS) << c.what;
    EXPECT_EQ(run.err, "") << c.what;
    ExpectSameFiles(work.path(), expected, c.what);
    if (c.shownName.empty()) continue;
    run = RunTool({"--list", "--charset=UTF-8", input / "set.bin"}, InDir(work.path()));
    EXPECT_EQ(run.status, 0) << c.what;
    const std::string line = "member \"" + c.shownName + "\": " + std::to_string(DiskBImage().size()) + " bytes\n";
    EXPECT_NE(run.out.find(line), std::string::npos) << c.what << ": " << run.out;
  }
}

TEST(ArchiveFormatsTest, RarAndRar5ArchivesAreReadAsTheirImages) {
  ExpectEachReadAsItsImages({
      // RAR 4 keeps a name the system's code page holds as its bytes.
      {"RAR, a Shift_JIS name", WriteRar4(SetNamed(SHIFT_JIS_NAME)), UTF8_NAME},
      // "ソフトB.d88": the second byte of "ソ" is "\\"'s.
      {"RAR, a Shift_JIS name holding 0x5C", WriteRar4(SetNamed("\x83\x5C\x83\x74\x83\x67" "B.d88")),
       "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88" "B.d88"},
      {"RAR 5", WriteRar5(SetNamed(UTF8_NAME)), UTF8_NAME},
  });
}

// A cabinet of the entries made by gcab (with MSZIP when `compressed`);
// empty when there is no gcab.
Bytes Cabinet(const std::vector<ArchiveEntry>& entries, bool compressed) {
  ScratchDir dir;
  WriteTree(dir, entries);
  std::vector<std::string> argv = {"gcab", compressed ? "-cz" : "-c", "../set.cab"};
  for (const ArchiveEntry& entry : entries) argv.push_back(entry.name);
  return MadeBy(argv, dir / "tree", "../set.cab");
}

// A cabinet's files (CFFILE) follow its header and folders, at the offset
// its header gives; each is 16 bytes of fields and its name, NUL-ended.
constexpr std::size_t CAB_FILES_OFFSET_FIELD = 16;
constexpr std::size_t CFFILE_FOLDER_FIELD = 8;
constexpr std::size_t CFFILE_ATTRIBUTES_FIELD = 14;
constexpr std::uint8_t CAB_NAME_IS_UTF8 = 0x80;

// REQUIRES: a cabinet of more than `index` files.
std::size_t CabFileAt(const Bytes& cabinet, int index) {
  std::size_t at = ReadLe16(cabinet.data() + CAB_FILES_OFFSET_FIELD);
  for (int i = 0; i < index; ++i) {
    at = static_cast<std::size_t>(std::find(cabinet.begin() + at + 16, cabinet.end(), 0) - cabinet.begin()) + 1;
  }
  return at;
}

// The cabinet's file `index` with its name marked as UTF-8, or not.
Bytes MarkedUtf8(Bytes cabinet, int index, bool utf8) {
  if (cabinet.empty()) return cabinet;  // no gcab
  std::uint8_t& attributes = cabinet[CabFileAt(cabinet, index) + CFFILE_ATTRIBUTES_FIELD];
  attributes = static_cast<std::uint8_t>(utf8 ? attributes | CAB_NAME_IS_UTF8 : attributes & ~CAB_NAME_IS_UTF8);
  return cabinet;
}

TEST(ArchiveFormatsTest, CabinetsAreReadAsTheirImages) {
  if (!HasProgram("gcab", "--version")) GTEST_SKIP() << "no gcab here (Debian's gcab)";
  const std::vector<ArchiveEntry> shiftJis = SetNamed(Placeholder(SHIFT_JIS_NAME));
  const std::vector<ArchiveEntry> utf8 = SetNamed(Placeholder(UTF8_NAME));
  ExpectEachReadAsItsImages({
      // A Japanese Windows' cabinet keeps a name in its code page, unmarked.
      {"CAB, a Shift_JIS name", Patched(Cabinet(shiftJis, false), Placeholder(SHIFT_JIS_NAME), SHIFT_JIS_NAME),
       UTF8_NAME},
      {"CAB of MSZIP, a Shift_JIS name",
       Patched(Cabinet(shiftJis, true), Placeholder(SHIFT_JIS_NAME), SHIFT_JIS_NAME), UTF8_NAME},
      {"CAB, a name marked UTF-8",
       MarkedUtf8(Patched(Cabinet(utf8, false), Placeholder(UTF8_NAME), UTF8_NAME), 1, true), UTF8_NAME},
  });
}

// An ISO 9660 image of the entries made by genisoimage with `options`;
// empty when there is no genisoimage.
Bytes Iso9660(const std::vector<ArchiveEntry>& entries, std::vector<std::string> options) {
  ScratchDir dir;
  WriteTree(dir, entries);
  std::vector<std::string> argv = {"genisoimage", "-quiet", "-input-charset", "iso8859-1", "-o", "set.iso"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back("tree");
  return MadeBy(argv, dir.path(), "set.iso");
}

TEST(ArchiveFormatsTest, Iso9660ImagesAreReadAsTheirImages) {
  if (!HasProgram("genisoimage", "-version")) GTEST_SKIP() << "no genisoimage here (Debian's genisoimage)";
  const std::vector<ArchiveEntry> entries = SetNamed(Placeholder(SHIFT_JIS_NAME));
  ExpectEachReadAsItsImages({
      // ISO 9660's own names are capitals, digits and "_": not compared.
      {"ISO 9660", Iso9660(entries, {}), ""},
      // Rock Ridge keeps a name's bytes, in no stated charset.
      {"ISO 9660, Rock Ridge, a Shift_JIS name",
       Patched(Iso9660(entries, {"-R"}), Placeholder(SHIFT_JIS_NAME), SHIFT_JIS_NAME), UTF8_NAME},
      {"ISO 9660, Joliet", Patched(Iso9660(SetNamed("qqqqB.d88"), {"-J"}), Utf16Placeholder(), UTF16_NAME), UTF8_NAME},
  });
}

TEST(ArchiveFormatsTest, ADiskImageWhoseSectorsHoldAnIso9660DescriptorIsABareImage) {
  // "CD001" where ISO 9660 keeps its first descriptor, in a sector of a
  // disk with a plausible header (a track Disk B's files are not cut
  // from): the disk is cut, as without it.
  Bytes image = DiskBImage();
  const std::string descriptor = "\x01" "CD001" "\x01";
  constexpr std::size_t ISO9660_DESCRIPTOR = 16 * 2048;
  ASSERT_GT(image.size(), ISO9660_DESCRIPTOR + descriptor.size());
  std::copy(descriptor.begin(), descriptor.end(), image.begin() + ISO9660_DESCRIPTOR);
  ScratchDir input;
  ScratchDir work;
  ASSERT_TRUE(WriteBytes(input / "image.d88", image));
  const ChildResult run = RunTool({input / "image.d88"}, InDir(work.path()));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, DISK_B_TEXT + DISK_B_CUTS);
  EXPECT_EQ(run.err, "");
  ExpectSameFiles(work.path(), FilesCutFrom(DiskBImage()), "a sector holding CD001");
}

TEST(ArchiveFormatsTest, ADamagedOrUnreadableCabinetIsAnErrorAndWhatCameBeforeIsCut) {
  if (!HasProgram("gcab", "--version")) GTEST_SKIP() << "no gcab here (Debian's gcab)";
  if (!CanRunInChild()) GTEST_SKIP() << "no child processes to run the program in here";
  // Three members in one folder of stored data blocks (CFDATA), each of an
  // 8-byte header and 32,768 bytes, with a check of its own.
  const std::vector<ArchiveEntry> entries = {
      {"A.d88", DiskAImage()}, {"B.d88", DiskBImage()}, {"C.d88", DiskB(3).Build()}};
  const Bytes sound = Cabinet(entries, false);
  ASSERT_FALSE(sound.empty());
  constexpr std::size_t FOLDER_DATA_FIELD = 36, BLOCK_HEADER = 8, BLOCK_DATA = 32768;
  const std::size_t firstBlock = ReadLe32(sound.data() + FOLDER_DATA_FIELD) & 0xFFFFFF;
  // Where the middle of member `index`'s data lies in the cabinet.
  auto middleOf = [&](int index) {
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) start += entries[static_cast<std::size_t>(i)].data.size();
    const std::size_t at = start + entries[static_cast<std::size_t>(index)].data.size() / 2;
    return firstBlock + at / BLOCK_DATA * (BLOCK_HEADER + BLOCK_DATA) + BLOCK_HEADER + at % BLOCK_DATA;
  };
  ASSERT_GT(sound.size(), middleOf(2));
  auto damagedHeader = [&](int index) {
    Bytes damaged = sound;
    damaged[CabFileAt(sound, index) + CFFILE_FOLDER_FIELD + 1] = 0x7F;  // a folder it does not have
    return damaged;
  };
  auto damagedData = [&](int index) {
    Bytes damaged = sound;
    damaged[middleOf(index)] ^= 0x55;
    return damaged;
  };
  const Files diskA = FilesCutFrom(DiskAImage());
  const Files diskAB = FilesCutFrom(Concat({DiskAImage(), DiskBImage()}));
  const std::string diskAOut = DISK_A_TEXT + DISK_A_CUTS;
  const std::string diskABOut = diskAOut + DISK_B_TEXT + DISK_B_CUTS;
  const std::string says = "d88extract: set.cab: ";
  const struct {
    const char* what;
    Bytes archive;
    std::int64_t failingAt;  // the first read of the archive's file that reaches it fails, and all after; -1: none
    std::string out;
    Files files;
    std::string errStart;
  } cases[] = {
      // The files' headers are read together before any member, so damage
      // to any of them leaves nothing to read.
      {"first header damaged", damagedHeader(0), -1, "", {}, OPEN_FAILED_TEXT + says},
      {"middle header damaged", damagedHeader(1), -1, "", {}, OPEN_FAILED_TEXT + says},
      {"last header damaged", damagedHeader(2), -1, "", {}, OPEN_FAILED_TEXT + says},
      // A data block that fails its check ends the folder, so the members
      // after it are not read.
      {"first member's data damaged", damagedData(0), -1, "", {}, says + "A.d88: "},
      {"middle member's data damaged", damagedData(1), -1, diskAOut, diskA, says + "B.d88: "},
      {"last member's data damaged", damagedData(2), -1, diskABOut, diskAB, says + "C.d88: "},
      {"first member unreadable", sound, static_cast<std::int64_t>(middleOf(0)), "", {}, says + "A.d88: "},
      {"middle member unreadable", sound, static_cast<std::int64_t>(middleOf(1)), diskAOut, diskA, says + "B.d88: "},
      {"last member unreadable", sound, static_cast<std::int64_t>(middleOf(2)), diskABOut, diskAB, says + "C.d88: "},
  };
  for (const auto& c : cases) {
    ScratchDir work;
    FaultEnv env;
    auto source = std::make_unique<FaultSource>(c.archive);
    source->FailWhenRead(c.failingAt);
    env.ServeImage(std::move(source));
    const ChildResult run = RunWithEnv(env, work, {"set.cab"});
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.out, c.out) << c.what;
    EXPECT_EQ(run.err.substr(0, c.errStart.size()), c.errStart) << c.what << ": " << run.err;
    ExpectSameFiles(work.path(), c.files, c.what);
  }
}

}  // namespace

}  // namespace d88
