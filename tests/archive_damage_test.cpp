// Damaged archives are never read in silence: a damaged header of the
// first, a middle or the last member, a zip without its central directory,
// a failing read of the archive's own file, and members that are no files.
// Each case is compared file for file with the bare cut of the members
// that are read. The archives are made by the formats' own tools where
// they are at hand (zip, lha), else by libarchive's writer.

#include <archive.h>

#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <archive_entry.h>

#include "builder/archive_builder.h"
#include "builder/d88_builder.h"
#include "tests/child_process.h"
#include "tests/expected_text.h"
#include "tests/fault_env.h"

namespace d88 {

namespace {

using Files = std::map<std::string, std::string>;

// The three members every damaged archive holds, and what a cut of each
// writes on standard output.
struct Member {
  std::string name;
  Bytes image;
  std::string out;
};

const std::vector<Member>& Members() {
  static const std::vector<Member> members = {
      {"A.d88", DiskA(1).Build(), DISK_A_TEXT + DISK_A_CUTS},
      {"B.d88", DiskB(2).Build(), DISK_B_TEXT + DISK_B_CUTS},
      {"C.d88", DiskB(3).Build(), DISK_B_TEXT + DISK_B_CUTS},
  };
  return members;
}

Files FilesIn(const std::string& dir) {
  Files files;
  for (const std::string& name : ListDir(dir)) files[name] = ReadFileOrEmpty(dir + "/" + name);
  return files;
}

// The files a bare cut of each of `images`, one after another into one
// directory, writes.
Files FilesCutFrom(const std::vector<Bytes>& images) {
  ScratchDir input;
  ScratchDir work;
  for (const Bytes& image : images) {
    EXPECT_TRUE(WriteBytes(input / "bare.d88", image));
    RunTool({input / "bare.d88"}, InDir(work.path()));
  }
  return FilesIn(work.path());
}

// The archive of the three members that `tool` writes in `dir` (lha, zip),
// or an empty one where the tool is missing.
Bytes MadeBy(const std::vector<std::string>& tool, const ScratchDir& dir, const std::string& archive) {
  if (RunProgram({tool[0], "--version"}).status == 127 && RunProgram({tool[0], "-h"}).status == 127) return {};
  std::vector<std::string> argv = tool;
  argv.push_back(archive);
  for (const Member& member : Members()) {
    EXPECT_TRUE(WriteBytes(dir / member.name, member.image));
    argv.push_back(member.name);
  }
  if (RunProgram(argv, InDir(dir.path())).status != 0) return {};
  const std::string bytes = ReadFileOrEmpty(dir / archive);
  return Bytes(bytes.begin(), bytes.end());
}

std::vector<ArchiveEntry> Entries() {
  std::vector<ArchiveEntry> entries;
  for (const Member& member : Members()) entries.push_back({member.name, member.image});
  return entries;
}

// Where the header of member `index` (0, 1, 2) lies in each kind, and the
// byte of it that is changed: a tar's name (its sum fails), an LHA's name
// (its CRC fails), a zip local header's CRC-32 (it disagrees with the
// central directory's, and with the data).
using Locate = std::function<std::size_t(const Bytes& archive, std::size_t index)>;

std::size_t TarHeaderAt(const Bytes&, std::size_t index) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < index; ++i) at += 512 + (Members()[i].image.size() + 511) / 512 * 512;
  return at + 1;
}

std::size_t NameAt(const Bytes& archive, std::size_t index) {
  const std::string& name = Members()[index].name;
  return static_cast<std::size_t>(std::search(archive.begin(), archive.end(), name.begin(), name.end()) -
                                  archive.begin());
}

std::size_t ZipCrcAt(const Bytes& archive, std::size_t index) { return NameAt(archive, index) - 30 + 14; }

TEST(ArchiveDamageTest, ADamagedHeaderOfTheFirstAMiddleOrTheLastMemberIsSaidAndTheOthersAreCut) {
  ScratchDir made;
  const Bytes tar = WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_NONE, Entries());
  const struct {
    const char* kind;
    Bytes archive;
    Locate locate;
    // Whether the archive is compressed once damaged (a tar.gz of the
    // damaged tar: its own check holds).
    int filter;
    // The members cut, and the start of what is said, for a damaged first,
    // middle and last member.
    std::vector<std::size_t> cut[3];
    std::string said[3];
  } cases[] = {
      {"tar", tar, TarHeaderAt, ARCHIVE_FILTER_NONE,
       {{}, {0, 2}, {0, 1}},
       {OPEN_FAILED_TEXT + "d88extract: %P: a tar archive whose first header is damaged; not read\n",
        "d88extract: %P: a damaged header after member A.d88 (Damaged tar archive); skipped to the next\n",
        "d88extract: %P: a damaged header after member B.d88 (Damaged tar archive); no member after it is read\n"}},
      {"tar.gz", tar, TarHeaderAt, ARCHIVE_FILTER_GZIP,
       {{}, {0, 2}, {0, 1}},
       {OPEN_FAILED_TEXT + "d88extract: %P: a tar archive whose first header is damaged; not read\n",
        "d88extract: %P: a damaged header after member A.d88 (Damaged tar archive); skipped to the next\n",
        "d88extract: %P: a damaged header after member B.d88 (Damaged tar archive); no member after it is read\n"}},
      {"lzh", MadeBy({"lha", "aq"}, made, "set.lzh"), NameAt, ARCHIVE_FILTER_NONE,
       {{}, {0}, {0, 1}},
       {OPEN_FAILED_TEXT + "d88extract: %P: LHa header CRC error\n",
        "d88extract: %P: a damaged header after member A.d88 (LHa header CRC error); no member after it is read\n",
        "d88extract: %P: a damaged header after member B.d88 (LHa header CRC error); no member after it is read\n"}},
      {"zip", MadeBy({"zip", "-q"}, made, "set.zip"), ZipCrcAt, ARCHIVE_FILTER_NONE,
       {{1, 2}, {0, 2}, {0, 1}},
       {"d88extract: %P: A.d88: Inconsistent CRC32 values\nd88extract: %P: A.d88: ZIP bad CRC: ",
        "d88extract: %P: B.d88: Inconsistent CRC32 values\nd88extract: %P: B.d88: ZIP bad CRC: ",
        "d88extract: %P: C.d88: Inconsistent CRC32 values\nd88extract: %P: C.d88: ZIP bad CRC: "}},
  };
  for (const auto& c : cases) {
    if (c.archive.empty()) continue;  // no such tool here (under Wine, as a rule)
    for (std::size_t damaged = 0; damaged < 3; ++damaged) {
      const std::string what = std::string(c.kind) + ", member " + std::to_string(damaged) + " damaged";
      Bytes archive = c.archive;
      archive[c.locate(archive, damaged)] ^= 0x20;
      if (c.filter != ARCHIVE_FILTER_NONE) archive = WriteArchive(ARCHIVE_FORMAT_RAW, c.filter, {{"data", archive}});
      ScratchDir input;
      ScratchDir work;
      const std::string path = input / "set.bin";
      ASSERT_TRUE(WriteBytes(path, archive));
      const ChildResult run = RunTool({path}, InDir(work.path()));
      std::string out;
      std::vector<Bytes> images;
      for (const std::size_t index : c.cut[damaged]) {
        out += Members()[index].out;
        images.push_back(Members()[index].image);
      }
      std::string said = c.said[damaged];
      for (std::size_t at = said.find("%P"); at != std::string::npos; at = said.find("%P")) said.replace(at, 2, path);
      EXPECT_EQ(run.status, 1) << what;
      EXPECT_EQ(run.out, out) << what;
      EXPECT_EQ(run.err.substr(0, said.size()), said) << what << ": " << run.err;
      EXPECT_TRUE(FilesIn(work.path()) == FilesCutFrom(images)) << what << ": not the files of the bare cut";
      // The listing says it too, where it stands.
      const ChildResult listed = RunTool({"--list", path}, InDir(work.path()));
      EXPECT_EQ(listed.status, 1) << what;
      EXPECT_NE(listed.err.find(said.substr(said.find(": ") + 2)), std::string::npos) << what << ": " << listed.err;
    }
  }
}

TEST(ArchiveDamageTest, AZipWithoutItsCentralDirectoryIsReadThroughItsLocalHeadersAndSaidToBeDamaged) {
  ScratchDir made;
  const Bytes zip = MadeBy({"zip", "-q"}, made, "set.zip");
  if (zip.empty()) GTEST_SKIP() << "no zip here (Debian's zip)";
  const std::string directory = "PK\x01\x02";
  const auto start = static_cast<std::size_t>(std::search(zip.begin(), zip.end(), directory.begin(), directory.end()) -
                                              zip.begin());
  ASSERT_LT(start, zip.size());
  Bytes badSignature = zip;
  badSignature[start + 2] ^= 0x20;
  const struct {
    const char* what;
    Bytes archive;
    std::string said;
  } cases[] = {
      {"no central directory", Bytes(zip.begin(), zip.begin() + static_cast<std::ptrdiff_t>(start)),
       "damaged zip: its central directory cannot be read; its members are read through their local headers\n"},
      {"cut short in it", Bytes(zip.begin(), zip.begin() + static_cast<std::ptrdiff_t>(start + 60)),
       "damaged zip: its central directory cannot be read; its members are read through their local headers\n"},
      {"a damaged directory", badSignature,
       "damaged zip: its central directory cannot be read (Damaged Zip archive); its members are read through "
       "their local headers\n"},
  };
  std::vector<Bytes> images;
  std::string out;
  for (const Member& member : Members()) {
    images.push_back(member.image);
    out += member.out;
  }
  const Files expected = FilesCutFrom(images);
  for (const auto& c : cases) {
    ScratchDir input;
    ScratchDir work;
    const std::string path = input / "set.zip";
    ASSERT_TRUE(WriteBytes(path, c.archive));
    const ChildResult run = RunTool({path}, InDir(work.path()));
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.out, out) << c.what;
    const std::string said = "d88extract: " + path + ": " + c.said;
    EXPECT_EQ(run.err.substr(0, said.size()), said) << c.what;
    EXPECT_TRUE(FilesIn(work.path()) == expected) << c.what << ": not the files of the bare cut";
  }
}

TEST(ArchiveDamageTest, A7zWhoseHeadersAreDamagedIsSaidToBe) {
  // A 7z's names and sizes are in its end header, which its start header
  // points to: damage to either is the archive's.
  const Bytes sevenZip = WriteArchive(ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE, Entries());
  ASSERT_GT(sevenZip.size(), 64u);
  std::vector<Bytes> images;
  std::string out;
  for (const Member& member : Members()) {
    images.push_back(member.image);
    out += member.out;
  }
  const struct {
    const char* what;
    std::size_t at;
    std::string out;
    std::string said;
  } cases[] = {
      // libarchive reads on past this CRC without a word.
      {"the start header's CRC", 8, out,
       "damaged 7z: its start header fails its CRC; its members are read as its other headers give them\n"},
      {"where the end header lies", 14, "", ""},
      {"the end header", sevenZip.size() - 8, "", ""},
  };
  for (const auto& c : cases) {
    Bytes damaged = sevenZip;
    damaged[c.at] ^= 0x55;
    ScratchDir input;
    ScratchDir work;
    const std::string path = input / "set.7z";
    ASSERT_TRUE(WriteBytes(path, damaged));
    const ChildResult run = RunTool({path}, InDir(work.path()));
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.out, c.out) << c.what;
    const std::string said = c.said.empty() ? OPEN_FAILED_TEXT + "d88extract: " + path + ": "
                                            : "d88extract: " + path + ": " + c.said;
    EXPECT_EQ(run.err.substr(0, said.size()), said) << c.what << ": " << run.err;
    EXPECT_TRUE(FilesIn(work.path()) == FilesCutFrom(c.out.empty() ? std::vector<Bytes>{} : images)) << c.what;
  }
  // A start header wiped to zeros, which would make it an empty 7z, is
  // damage all the same, never a bare image.
  Bytes wiped = sevenZip;
  std::fill(wiped.begin() + 12, wiped.begin() + 32, 0);
  ScratchDir input;
  ScratchDir work;
  ASSERT_TRUE(WriteBytes(input / "set.7z", wiped));
  const ChildResult run = RunTool({input / "set.7z"}, InDir(work.path()));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, OPEN_FAILED_TEXT + "d88extract: " + input / "set.7z" + ": damaged 7z: its start header fails its CRC\n");
}

TEST(ArchiveDamageTest, LibarchivesWarningIsShownOnceAnArchive) {
  ScratchDir made;
  Bytes zip = MadeBy({"zip", "-q"}, made, "set.zip");
  if (zip.empty()) GTEST_SKIP() << "no zip here (Debian's zip)";
  // Every local header's CRC-32 disagrees with the directory's.
  for (std::size_t index = 0; index < 3; ++index) zip[ZipCrcAt(zip, index)] ^= 0x20;
  ScratchDir input;
  ScratchDir work;
  const std::string path = input / "set.zip";
  ASSERT_TRUE(WriteBytes(path, zip));
  const ChildResult run = RunTool({path}, InDir(work.path()));
  EXPECT_EQ(run.status, 1);
  const std::string warning = "d88extract: " + path + ": A.d88: Inconsistent CRC32 values\n";
  EXPECT_EQ(run.err.find(warning), 0u) << run.err;
  EXPECT_EQ(run.err.find("Inconsistent", warning.size()), std::string::npos) << run.err;
  for (const Member& member : Members()) {
    EXPECT_NE(run.err.find(": " + member.name + ": ZIP bad CRC"), std::string::npos) << member.name << ": " << run.err;
  }
}

TEST(ArchiveDamageTest, AnLhaWhoseFirstHeaderIsDamagedIsADamagedArchiveAndNoBareImage) {
  if (RunProgram({"lha", "--version"}).status == 127) GTEST_SKIP() << "no lha here (Debian's jlha-utils)";
  ScratchDir made;
  for (const char* level : {"a0", "a1"}) {
    const Bytes lzh = MadeBy({"lha", level}, made, std::string(level) + ".lzh");
    ASSERT_FALSE(lzh.empty()) << level;
    ASSERT_EQ(lzh[20], level[1] - '0') << level << ": not the header level asked for";
    // Each byte of the header after its method, but its level and the
    // name's length.
    for (std::size_t at = 7; at < 2u + lzh[0]; ++at) {
      if (at == 20 || at == 21) continue;
      Bytes damaged = lzh;
      damaged[at] ^= 0x55;
      ScratchDir input;
      ScratchDir work;
      const std::string path = input / "set.lzh";
      ASSERT_TRUE(WriteBytes(path, damaged));
      const ChildResult run = RunTool({path}, InDir(work.path()));
      EXPECT_EQ(run.status, 1) << level << ", byte " << at;
      EXPECT_EQ(run.err.find("not a D88 disk image"), std::string::npos) << level << ", byte " << at << ": " << run.err;
    }
  }
}

TEST(ArchiveDamageTest, AFailingReadOfTheArchiveSaysTheSystemsReason) {
  if (!CanRunInChild()) GTEST_SKIP() << "no child processes to run the program in here";
  ScratchDir made;
  const Bytes tar = WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_NONE, Entries());
  const struct {
    const char* kind;
    Bytes archive;
  } cases[] = {
      {"zip", MadeBy({"zip", "-q0"}, made, "set.zip")},
      {"tar", tar},
      {"tar.gz", WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_GZIP, Entries(), "gzip:compression-level=0")},
      {"lzh", MadeBy({"lha", "aq"}, made, "set.lzh")},
      {"7z", WriteArchive(ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE, Entries())},
  };
  FaultEnv words;
  const std::string reason = words.Describe(EIO);
  for (const auto& c : cases) {
    if (c.archive.empty()) continue;  // no tool to make it here
    // The first read libarchive makes, and (where there are that many) one
    // in the middle; the signature's own read comes before.
    for (const int failing : {2, 9}) {
      const std::string what = std::string(c.kind) + ", read " + std::to_string(failing);
      ScratchDir work;
      FaultEnv env;
      env.ServeImage(std::make_unique<FaultSource>(c.archive, failing, EIO));
      const ChildResult run = RunWithEnv(env, work, {"set.bin"});
      EXPECT_EQ(run.status, 1) << what;
      EXPECT_NE(run.err.find(": " + reason), std::string::npos) << what << ": " << run.err;
      EXPECT_EQ(run.err.find("damaged"), std::string::npos) << what << ": " << run.err;
      EXPECT_EQ(run.err.find("read error"), std::string::npos) << what << ": " << run.err;
    }
  }
}

TEST(ArchiveDamageTest, MembersThatAreNoFilesAreNamedInTheListingAndPassedOverInACut) {
  const Bytes image = DiskB(2).Build();
  std::vector<ArchiveEntry> entries = {
      {"disks/", {}, AE_IFDIR},
      {"disks/B.d88", image},
      {"link.d88", {}, AE_IFLNK, "disks/B.d88"},
      {"again.d88", {}, AE_IFREG, "disks/B.d88", true},
      {"fifo", {}, AE_IFIFO},
  };
  const Bytes tar = WriteArchive(ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE, entries);
  ASSERT_FALSE(tar.empty());
  ScratchDir input;
  ScratchDir work;
  const std::string path = input / "set.tar";
  ASSERT_TRUE(WriteBytes(path, tar));
  const ChildResult listed = RunTool({"--list", path}, InDir(work.path()));
  EXPECT_EQ(listed.status, 0) << listed.err;
  for (const std::string line : {"member \"disks/\": a directory\n", "member \"disks/B.d88\": ",
                                 "member \"link.d88\": a symbolic link; not followed\n",
                                 "member \"again.d88\": a hard link to a member before it; not read again\n",
                                 "member \"fifo\": a FIFO; passed over\n"}) {
    EXPECT_NE(listed.out.find(line), std::string::npos) << line << "\n" << listed.out;
  }
  const ChildResult run = RunTool({path}, InDir(work.path()));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, DISK_B_TEXT + DISK_B_CUTS);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(FilesIn(work.path()) == FilesCutFrom({image}));
}

}  // namespace

}  // namespace d88
