// Images inside archives: every kind read, members walked in archive order
// as images of their own, and each member's errors kept to that member.
// The archives are written here, with libarchive's writer, or with `lha`
// for LHA.

#include <archive.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "builder/archive_builder.h"
#include "builder/d88_builder.h"
#include "tests/child_process.h"
#include "tests/cut_files.h"
#include "tests/expected_text.h"

namespace d88 {

namespace {

using Entry = ArchiveEntry;

Bytes Zip(const std::vector<Entry>& entries) { return WriteArchive(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, entries); }

// Files cut from several images, the later replacing the earlier.
Files Merged(std::initializer_list<Files> parts) {
  Files files;
  for (const Files& part : parts) {
    for (const auto& [name, bytes] : part) files[name] = bytes;
  }
  return files;
}

class ArchiveTest : public ::testing::Test {
 protected:
  ChildResult RunOn(const Bytes& archive, std::vector<std::string> options = {}) {
    return RunOnIn(work_.path(), archive, std::move(options));
  }
  ChildResult RunOnIn(const std::string& workDir, const Bytes& archive, std::vector<std::string> options = {}) {
    const std::string path = input_ / "set.bin";
    EXPECT_TRUE(WriteBytes(path, archive));
    options.push_back(path);
    return RunTool(options, InDir(workDir));
  }
  std::string Path() const { return input_ / "set.bin"; }

  // The run on `archive`, of a Disk A and then a Disk B, says and cuts what
  // a bare image of the two does.
  void ExpectCutOfAThenB(const Bytes& archive, const Files& expected, const std::string& what) {
    ScratchDir work;
    const ChildResult run = RunOnIn(work.path(), archive);
    EXPECT_EQ(run.status, 0) << what;
    EXPECT_EQ(run.out, DISK_A_TEXT + DISK_A_CUTS + DISK_B_TEXT + DISK_B_CUTS) << what;
    EXPECT_EQ(run.err, "") << what;
    ExpectSameFiles(work.path(), expected, what);
  }

  ScratchDir input_;
  ScratchDir work_;
};

TEST_F(ArchiveTest, EveryKindOfArchiveGivesTheFilesOfItsImage) {
  const Bytes both = Concat({DiskAImage(), DiskBImage()});
  const std::vector<Entry> one = {{"set.d88", both}};
  const struct {
    const char* kind;
    Bytes archive;
  } cases[] = {
      {"zip", Zip(one)},
      {"zip, deflated", WriteArchive(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, one, "zip:compression=deflate")},
      {"7z", WriteArchive(ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE, one)},
      {"tar", WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_NONE, one)},
      {"tar.gz", WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_GZIP, one)},
      {"tar.bz2", WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_BZIP2, one)},
      {"tar.xz", WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_XZ, one)},
      {"gzip", WriteArchive(ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_GZIP, one)},
      {"bzip2", WriteArchive(ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_BZIP2, one)},
      {"xz", WriteArchive(ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_XZ, one)},
  };
  const Files expected = FilesCutFrom(both);
  ASSERT_EQ(expected.size(), 9u);
  for (const auto& c : cases) {
    ASSERT_FALSE(c.archive.empty()) << c.kind;
    ExpectCutOfAThenB(c.archive, expected, c.kind);
  }
}

TEST_F(ArchiveTest, ABareImageIsOneWhateverArchiveBytesItHolds) {
  // libarchive alone takes each of these for an archive: a zip's directory
  // at the end of the file, and an LHA in a sector of a disk whose name
  // begins "MZ", as a self-extracting program does.
  const Bytes zip = Zip({{"readme.txt", Bytes(36, 'x')}});
  Bytes zipAtTheEnd = DiskAImage();
  std::copy(zip.begin(), zip.end(), zipAtTheEnd.end() - static_cast<std::ptrdiff_t>(zip.size()));
  auto namedMzHolding = [](Bytes archive) {
    archive.resize(256);
    DiskBuilder disk = DiskA(1);
    disk.SetName("MZ-2500 GAME").SetSectorData(1, 1, archive);
    return disk.Build();
  };
  Bytes lha;
  if (RunProgram({"lha", "--version"}).status != 127) {
    ASSERT_TRUE(WriteBytes(input_ / "t.txt", Bytes(6, 'x')));
    ASSERT_EQ(RunProgram({"lha", "aq", input_ / "t.lzh", "t.txt"}, InDir(input_.path())).status, 0);
    const std::string bytes = ReadFileOrEmpty(input_ / "t.lzh");
    lha.assign(bytes.begin(), bytes.end());
  }
  // A name that holds an LHA method where an LHA header has it.
  const Bytes namedLikeLha = DiskA(1).SetName("AB-lh5-X").Build();
  const struct {
    const char* what;
    Bytes image;
  } cases[] = {
      {"a zip at the end", zipAtTheEnd},
      {"an LHA behind MZ", lha.empty() ? Bytes() : namedMzHolding(lha)},
      {"named like an LHA method", namedLikeLha},
      {"named like an LHA method, in a zip", Zip({{"a.d88", namedLikeLha}})},
  };
  // Each change lies outside the tracks Disk A's files are cut from.
  const Files expected = FilesCutFrom(DiskAImage());
  ASSERT_EQ(expected.size(), 7u);
  for (const auto& c : cases) {
    if (c.image.empty()) continue;  // no lha here
    ScratchDir work;
    ASSERT_TRUE(WriteBytes(input_ / "image.d88", c.image));
    const ChildResult run = RunTool({input_ / "image.d88"}, InDir(work.path()));
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.out, DISK_A_TEXT + DISK_A_CUTS) << c.what;
    EXPECT_EQ(run.err, "") << c.what;
    ExpectSameFiles(work.path(), expected, c.what);
  }
}

TEST_F(ArchiveTest, MembersAreWalkedInArchiveOrderAndOthersPassInSilenceButWhatIsNoImage) {
  const Files diskA = FilesCutFrom(DiskAImage());
  const Files diskB = FilesCutFrom(DiskBImage());
  const struct {
    const char* what;
    std::vector<Entry> entries;
    std::string out;
    Files files;
    std::string err;
  } cases[] = {
      {"A then B", {{"A.d88", DiskAImage()}, {"readme.txt", Bytes(40, 'x')}, {"B.d88", DiskBImage()}},
       DISK_A_TEXT + DISK_A_CUTS + DISK_B_TEXT + DISK_B_CUTS, Merged({diskA, diskB}),
       "d88extract: " + input_ / "set.bin" +
           ": readme.txt: not a D88 disk image: the file holds 40 bytes, fewer than one disk header (688)\n"},
      {"B then A", {{"B.d88", DiskBImage()}, {"A.d88", DiskAImage()}},
       DISK_B_TEXT + DISK_B_CUTS + DISK_A_TEXT + DISK_A_CUTS, Merged({diskB, diskA}), ""},
      {"an archive inside, opened in its turn", {{"inner.zip", Zip({{"A.d88", DiskAImage()}})}, {"B.d88", DiskBImage()}},
       DISK_A_TEXT + DISK_A_CUTS + DISK_B_TEXT + DISK_B_CUTS, Merged({diskA, diskB}), ""},
  };
  for (const auto& c : cases) {
    ScratchDir work;
    const ChildResult run = RunOnIn(work.path(), Zip(c.entries));
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.out, c.out) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    ExpectSameFiles(work.path(), c.files, c.what);
  }
}

TEST_F(ArchiveTest, AMemberCutAgainNamesTheMemberItReplaces) {
  // A second Disk A of other bytes, so that the files show which one won.
  const Bytes later = DiskA(3).Build();
  const ChildResult run = RunOn(Zip({{"A.d88", DiskAImage()}, {"A2.d88", later}}));
  EXPECT_EQ(run.status, 0);
  ExpectSameFiles(work_.path(), FilesCutFrom(later), "the later member's files");
  EXPECT_EQ(run.err, "d88extract: " + Path() +
                         ": A2.d88: disk 0: cuts PROG, MUS00, MUS01, MUS02, MUS05, MUS06, MUS07 again; they replace "
                         "the files from A.d88, disk 0\n");
}

TEST_F(ArchiveTest, WarningsAboutAFilesBytesNameTheMember) {
  // A Disk A of track 0 alone: every planned file's first sector is missing.
  const ChildResult run = RunOn(Zip({{"short.d88", DiskA(1, {0}).Build()}}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, DISK_A_TEXT);
  // Each line of a bare image's, with the archive and member after the
  // program's name.
  const std::string program = "d88extract: ";
  std::string expected;
  for (std::size_t start = 0, end; (end = DISK_A_NOT_WRITTEN.find('\n', start)) != std::string::npos; start = end + 1) {
    expected += program + Path() + ": short.d88: " +
                DISK_A_NOT_WRITTEN.substr(start + program.size(), end + 1 - start - program.size());
  }
  EXPECT_EQ(run.err, expected);
}

TEST_F(ArchiveTest, AMemberThatCannotBeReadIsAnErrorOfItsOwn) {
  const Bytes sound = WriteArchive(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE,
                                   {{"A.d88", DiskAImage()}, {"B.d88", DiskBImage()}}, "zip:compression=deflate");
  // A byte changed at k/16 of the archive, in A.d88's deflated data: its
  // CRC fails, or its size, or its deflate codes, each said its own way.
  auto damagedAt = [&](std::size_t sixteenths) {
    Bytes damaged = sound;
    damaged[damaged.size() * sixteenths / 16] ^= 0x55;
    return damaged;
  };
  const Bytes damaged = damagedAt(4);
  const Bytes encrypted = WriteArchive(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, {{"A.d88", DiskAImage()}},
                                       "zip:encryption=zipcrypt,zip:compression=store");
  const struct {
    const char* what;
    Bytes archive;
    std::string err;
  } cases[] = {
      {"damaged at 1/16", damagedAt(1), ": A.d88: "},
      {"damaged at 2/16", damagedAt(2), ": A.d88: "},
      {"damaged at 3/16", damagedAt(3), ": A.d88: "},
      {"damaged at 4/16", damaged, ": A.d88: "},
      {"damaged at 5/16", damagedAt(5), ": A.d88: "},
      {"encrypted", encrypted.empty() ? Bytes() : Concat({encrypted}), ": A.d88: encrypted; not read\n"},
  };
  for (const auto& c : cases) {
    if (c.archive.empty()) continue;  // this libarchive writes no encrypted zip
    const ChildResult run = RunOn(c.archive);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.err.find("d88extract: " + Path() + c.err), 0u) << c.what << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": said in one line: " << run.err;
    EXPECT_TRUE(ReadFileOrEmpty(work_ / "PROG").empty()) << c.what;
  }
  // The damaged archive's second member is still walked, and gives the
  // files of its image alone.
  ScratchDir work;
  const ChildResult run = RunOnIn(work.path(), damaged);
  EXPECT_EQ(run.out, DISK_B_TEXT + DISK_B_CUTS);
  ExpectSameFiles(work.path(), FilesCutFrom(DiskBImage()), "the member after the damaged one");
}

TEST_F(ArchiveTest, ACompressedStreamThatFailsItsCheckGivesNothing) {
  // Its check is met only after what it covers has come out: an archive
  // under a compressor is checked whole before any member is cut, and a
  // single stream's one member once read.
  const std::vector<Entry> both = {{"A.d88", DiskAImage()}, {"B.d88", DiskBImage()}};
  auto flipped = [](Bytes bytes, std::size_t at) {
    bytes[at] ^= 0x55;
    return bytes;
  };
  // Stored deflate blocks: a byte changed in A.d88's data still inflates.
  const char* stored = "gzip:compression-level=0";
  Bytes xzCutShort = WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_XZ, both);
  xzCutShort.resize(xzCutShort.size() - 100);
  Bytes bzip2 = WriteArchive(ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_BZIP2, {both[0]});
  // A damaged gzip stream under xz: only the outer layer is checked.
  const Bytes gzipUnderXz = WriteArchive(
      ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_XZ,
      {{"A.d88.gz", flipped(WriteArchive(ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_GZIP, {both[0]}, stored), 2000)}});
  const std::string openFailed = OPEN_FAILED_TEXT + "d88extract: " + Path() + ": ";
  const std::string memberFailed = "d88extract: " + Path() + ": data: ";
  const struct {
    const char* what;
    Bytes archive;
    std::string err;  // all of it, or its start where the words are libarchive's
    bool whole;
  } cases[] = {
      {"tar.gz", flipped(WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_GZIP, both, stored), 2000),
       openFailed + "damaged gzip data (incorrect data check)\n", true},
      {"gz", flipped(WriteArchive(ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_GZIP, {both[0]}, stored), 2000),
       memberFailed + "damaged gzip data (incorrect data check)\n", true},
      {"tar.xz cut short", xzCutShort, openFailed, false},
      {"bzip2", flipped(bzip2, bzip2.size() / 2), memberFailed, false},
      {"gz under xz", gzipUnderXz, openFailed + "compressed more than once; not read\n", true},
  };
  for (const auto& c : cases) {
    const ChildResult run = RunOn(c.archive);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.out, "") << c.what;
    EXPECT_EQ(c.whole ? run.err : run.err.substr(0, c.err.size()), c.err) << c.what;
    EXPECT_TRUE(ListDir(work_.path()).empty()) << c.what;
  }
}

// A gzip stream of `count` * 258 + 1 zeros, made by hand: one deflate block
// of fixed codes, a literal 0 and then copies of 258 bytes at distance 1.
// The trailer's check value is never reached by a reader that stops early.
// With `before`, those bytes come first, in stored blocks.
Bytes GzipOfZeros(std::int64_t count, const Bytes& before = {}) {
  Bytes out = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
  for (std::size_t at = 0; at < before.size(); at += 65535) {
    const std::size_t length = std::min<std::size_t>(65535, before.size() - at);
    // A stored block that is not the last: its 3 header bits, then its
    // length and the length's complement at the next byte.
    out.push_back(0);
    for (std::size_t value : {length, 0xFFFF - length}) PutLe16(&out, static_cast<std::uint16_t>(value));
    out.insert(out.end(), before.begin() + static_cast<std::ptrdiff_t>(at),
               before.begin() + static_cast<std::ptrdiff_t>(at + length));
  }
  std::uint32_t bits = 0;
  int held = 0;
  auto put = [&](std::uint32_t value, int length) {  // least significant bit first
    bits |= value << held;
    held += length;
    while (held >= 8) {
      out.push_back(static_cast<std::uint8_t>(bits));
      bits >>= 8;
      held -= 8;
    }
  };
  auto code = [&](std::uint32_t value, int length) {  // a Huffman code, most significant bit first
    for (int i = length - 1; i >= 0; --i) put((value >> i) & 1, 1);
  };
  put(1, 1);           // the final block
  put(1, 2);           // of fixed codes
  code(0x30, 8);       // literal 0
  for (std::int64_t i = 0; i < count; ++i) {
    code(0xC5, 8);     // length 258
    code(0, 5);        // distance 1
  }
  code(0, 7);          // end of block
  put(0, 7);
  for (int i = 0; i < 8; ++i) out.push_back(0);
  return out;
}

// A ustar header of a member `name` that claims `size` bytes.
Bytes TarHeader(const std::string& name, std::int64_t size) {
  Bytes header(512, 0);
  auto put = [&](std::size_t at, const std::string& text) { std::copy(text.begin(), text.end(), header.begin() + at); };
  char octal[16];
  put(0, name);
  put(100, "0000644");
  put(108, "0000000");
  put(116, "0000000");
  std::snprintf(octal, sizeof(octal), "%011llo", static_cast<unsigned long long>(size));
  put(124, octal);
  put(136, "00000000000");
  put(148, "        ");
  header[156] = '0';
  put(257, "ustar");
  put(263, "00");
  unsigned sum = 0;
  for (std::uint8_t byte : header) sum += byte;
  std::snprintf(octal, sizeof(octal), "%06o", sum);
  put(148, octal);
  return header;
}

TEST_F(ArchiveTest, ACompressedImageIsNamedAsItsGzipHeaderNamesIt) {
  const Bytes gzip = WriteArchive(ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_GZIP, {{"data", DiskAImage()}});
  ASSERT_GT(gzip.size(), 10u);
  ASSERT_EQ(gzip[3], 0) << "a header that names nothing";
  // The same stream with these flags and fields after its fixed header.
  auto with = [&](std::uint8_t flags, const Bytes& fields) {
    Bytes out(gzip.begin(), gzip.begin() + 10);
    out[3] = flags;
    out.insert(out.end(), fields.begin(), fields.end());
    out.insert(out.end(), gzip.begin() + 10, gzip.end());
    return out;
  };
  const struct {
    const char* what;
    Bytes archive;
    std::string name;
  } cases[] = {
      {"no name", gzip, "data"},
      {"a name", with(0x08, {'g', 'a', 'm', 'e', '.', 'd', '8', '8', 0}), "game.d88"},
      {"a name after an extra field", with(0x0C, {2, 0, 'x', 'y', 'A', '.', 'd', '8', '8', 0}), "A.d88"},
      {"bzip2", WriteArchive(ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_BZIP2, {{"A.d88", DiskAImage()}}), "data"},
  };
  for (const auto& c : cases) {
    const ChildResult run = RunOn(c.archive, {"--list"});
    EXPECT_EQ(run.status, 0) << c.what << run.err;
    const std::string member = "member \"" + c.name + "\": " + std::to_string(DiskAImage().size()) + " bytes\n";
    EXPECT_EQ(run.out.substr(0, member.size()), member) << c.what;
  }
}

TEST_F(ArchiveTest, AnArchiveOfNoMembersHoldsNoDisk) {
  const Bytes emptyZip = {'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes commented = emptyZip;
  commented[20] = 2;
  commented.push_back('h');
  commented.push_back('i');
  const struct {
    const char* what;
    Bytes archive;
  } cases[] = {
      {"an empty zip", emptyZip},
      {"an empty zip with a comment", commented},
      {"an empty tar", WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_NONE, {})},
      {"an empty 7z", WriteArchive(ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE, {})},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.archive.empty()) << c.what;
    const ChildResult run = RunOn(c.archive);
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.out, "") << c.what;
    const std::string said = "d88extract: " + Path() + ": not a D88 disk image: ";
    EXPECT_EQ(run.err.substr(0, said.size()), said) << c.what << ": " << run.err;
  }
}

TEST_F(ArchiveTest, AMemberThatExpandsPast2GiBIsRefusedAndNothingIsCut) {
  // 3 GiB of zeros in some 19 MB.
  const std::int64_t zeros = (std::int64_t{3} << 30) / 258;
  ChildResult run = RunOn(GzipOfZeros(zeros));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "d88extract: " + Path() + ": data: expands past 2147483647 bytes; not read\n");
  // A tar.gz of a Disk B and then 3 GiB of zeros, whose check (never
  // reached, and wrong) is not made past 2 GiB: not read at all.
  Bytes tar = WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_NONE, {{"B.d88", DiskBImage()}});
  tar.resize(tar.size() - 1024);  // no end of the archive yet
  const Bytes header = TarHeader("zeros", zeros * 258 + 1);
  tar.insert(tar.end(), header.begin(), header.end());
  run = RunOn(GzipOfZeros(zeros, tar));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, OPEN_FAILED_TEXT + "d88extract: " + Path() + ": expands past 2147483647 bytes; not read\n");
  EXPECT_TRUE(ListDir(work_.path()).empty());
}

TEST_F(ArchiveTest, TheCheckOfACompressedArchiveSpendsTheBudgetOfTheWholeInput) {
  // 600 MiB of zeros in some 4 MB, past the 127 times its size it may
  // expand to (and past the 512 MiB floor): refused in its check, before
  // any member is read.
  Bytes tar = WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_NONE, {{"B.d88", DiskBImage()}});
  tar.resize(tar.size() - 1024);
  const std::int64_t zeros = (std::int64_t{600} << 20) / 258;
  const Bytes header = TarHeader("zeros", zeros * 258 + 1);
  tar.insert(tar.end(), header.begin(), header.end());
  const Bytes archive = GzipOfZeros(zeros, tar);
  const std::int64_t allowed = std::max<std::int64_t>(std::int64_t{512} << 20, 127 * std::int64_t(archive.size()));
  ASSERT_LT(allowed, zeros * 258);
  const ChildResult run = RunOn(archive);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, OPEN_FAILED_TEXT + "d88extract: " + Path() + ": expands past " + std::to_string(allowed) +
                         " bytes in all, more than an archive of its size holds (a decompression bomb); not read\n");
  EXPECT_TRUE(ListDir(work_.path()).empty());
}

TEST_F(ArchiveTest, AMemberWhoseCopyCannotBeKeptFailsAloneUnlessItIsTooLongToReadAtAll) {
  // Past the few MiB a member keeps in memory, its copy goes to the
  // temporary directory, missing here (TMPDIR on POSIX; TMP on Windows).
  ScratchDir spool;
  ChildOptions options = InDir(work_.path());
  options.environment = {"TMPDIR=" + (spool / "missing"), "TMP=" + (spool / "missing")};
  ASSERT_TRUE(WriteBytes(Path(), Zip({{"big.bin", Bytes(12 << 20, 0)}, {"B.d88", DiskBImage()}})));
  ChildResult run = RunTool({Path()}, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, DISK_B_TEXT + DISK_B_CUTS);
  const std::string says = "d88extract: " + Path() + ": big.bin: cannot keep a copy of the stream in ";
  EXPECT_EQ(run.err.substr(0, says.size()), says) << run.err;
  EXPECT_NE(run.err.find(": No such file or directory\n"), std::string::npos) << run.err;
  ExpectSameFiles(work_.path(), FilesCutFrom(DiskBImage()), "the member after the one not kept");

  // 3 GiB of zeros: refused for its length, as where a copy can be kept.
  ASSERT_TRUE(WriteBytes(Path(), GzipOfZeros((std::int64_t{3} << 30) / 258)));
  run = RunTool({Path()}, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "d88extract: " + Path() + ": data: expands past 2147483647 bytes; not read\n");
}

TEST_F(ArchiveTest, TheListingGivesABlockPerMember) {
  const Bytes inner = Zip({{"x", Bytes(10, 1)}});
  const ChildResult run =
      RunOn(Zip({{"A.d88", DiskAImage()}, {"inner.zip", inner}, {"short.txt", Bytes(5, 'x')}}), {"--list"});
  EXPECT_EQ(run.status, 0);
  for (const std::string& line : {std::string("member \"A.d88\": ") + std::to_string(DiskAImage().size()) + " bytes\n",
                                  std::string("disk 0: offset 0, size "), std::string("  Disk A\n"),
                                  "member \"inner.zip\": " + std::to_string(inner.size()) +
                                      " bytes, an archive; its members follow\nmember \"inner.zip: x\": 10 bytes\n",
                                  std::string("member \"short.txt\": 5 bytes\nno disk: the file is shorter than one "
                                              "disk header (688 bytes)\n")}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
  EXPECT_TRUE(ListDir(work_.path()).empty());
}

// A zip of `members`, stored, whose names are their bytes as they are
// (written as placeholders, the bytes put in afterwards where the central
// directory and the local headers hold the names), with the UTF-8 flag of
// the zip's headers set or not.
Bytes ZipOfNames(const std::vector<Entry>& members, bool utf8Flag) {
  std::vector<Entry> placeholders;
  for (const Entry& member : members) placeholders.emplace_back(std::string(member.name.size(), 'Q'), member.data);
  Bytes archive = WriteArchive(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, placeholders, "zip:compression=store");
  auto le = [&](std::size_t at, int size) -> std::size_t {
    return size == 2 ? ReadLe16(archive.data() + at) : ReadLe32(archive.data() + at);
  };
  const std::size_t end = archive.size() - 22;  // the end record, no comment after it
  std::size_t central = le(end + 16, 4);
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::size_t local = le(central + 42, 4);
    std::copy(members[i].name.begin(), members[i].name.end(), archive.begin() + static_cast<std::ptrdiff_t>(central + 46));
    std::copy(members[i].name.begin(), members[i].name.end(), archive.begin() + static_cast<std::ptrdiff_t>(local + 30));
    if (utf8Flag) {
      archive[central + 9] |= 0x08;
      archive[local + 7] |= 0x08;
    }
    central += 46 + le(central + 28, 2) + le(central + 30, 2) + le(central + 32, 2);
  }
  return archive;
}

// A zip of one member of 700 zeros named `name`, as ZipOfNames.
Bytes ZipNamed(const std::string& name, bool utf8Flag) { return ZipOfNames({{name, Bytes(700, 0)}}, utf8Flag); }

// LHA's CRC-16 (the polynomial 0xA001, reflected) of `bytes`.
std::uint16_t LhaCrc16(const std::uint8_t* bytes, std::size_t size) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

// An LHA of `members` stored (-lh0-), in headers of `level` (0, 1 or 2)
// written here byte by byte, their names the bytes as they are: lha(1)
// stores the names of files it is given, which a file system may refuse.
Bytes LhaOfNames(int level, const std::vector<Entry>& members) {
  Bytes archive;
  for (const Entry& member : members) {
    Bytes header = {'-', 'l', 'h', '0', '-'};
    PutLe(&header, static_cast<std::uint32_t>(member.data.size()), 4);
    PutLe(&header, static_cast<std::uint32_t>(member.data.size()), 4);
    PutLe(&header, level < 2 ? 0x00210000 : 0, 4);  // 1980-01-01
    header.push_back(0x20);
    header.push_back(static_cast<std::uint8_t>(level));
    const std::uint16_t crc = LhaCrc16(member.data.data(), member.data.size());
    if (level < 2) {
      header.push_back(static_cast<std::uint8_t>(member.name.size()));
      header.insert(header.end(), member.name.begin(), member.name.end());
      PutLe(&header, crc, 2);
      if (level == 1) header.insert(header.end(), {'U', 0, 0});  // no extended header
      std::uint8_t sum = 0;
      for (const std::uint8_t byte : header) sum = static_cast<std::uint8_t>(sum + byte);
      archive.push_back(static_cast<std::uint8_t>(header.size()));
      archive.push_back(sum);
      archive.insert(archive.end(), header.begin(), header.end());
    } else {
      // The header's own CRC (extended header 0x00, counted as zero), then
      // the name (0x01), then none.
      PutLe(&header, crc, 2);
      header.push_back('U');
      PutLe(&header, 5, 2);
      header.insert(header.end(), {0x00, 0, 0});
      PutLe(&header, static_cast<std::uint32_t>(3 + member.name.size()), 2);
      header.push_back(0x01);
      header.insert(header.end(), member.name.begin(), member.name.end());
      PutLe(&header, 0, 2);
      Bytes whole;
      PutLe(&whole, static_cast<std::uint32_t>(2 + header.size()), 2);
      whole.insert(whole.end(), header.begin(), header.end());
      const std::uint16_t headerCrc = LhaCrc16(whole.data(), whole.size());
      EncodeLe16(whole.data() + 27, headerCrc);
      archive.insert(archive.end(), whole.begin(), whole.end());
    }
    archive.insert(archive.end(), member.data.begin(), member.data.end());
  }
  archive.push_back(0);  // the end
  return archive;
}

TEST_F(ArchiveTest, ANameLibarchiveCannotConvertIsTheStoredBytesEscaped) {
  // libarchive gives no name for these: a zip's flagged UTF-8 that is
  // none, an LHA's that is no code page 932 (0x81 then a space). Each
  // names a Disk A and, after it, what is no image; in the LHAs, a member
  // named in Shift_JIS ("ソ.txt", its second byte '\\') comes first, and
  // its name stays as it is.
  const std::string soTxt = "\x83\x5C.txt";
  const Bytes note(5, 'x');
  const std::vector<Entry> lhaMembers = {{soTxt, note}, {"\x81 .d88", DiskAImage()}, {"\x81 .txt", note}};
  const struct {
    const char* what;
    Bytes archive;
    std::string shownBefore;  // the first member's name; empty for none
    std::string shown;        // the Disk A's
    std::string shownAfter;
  } cases[] = {
      {"zip", ZipOfNames({{"\xFF\xFE.d88", DiskAImage()}, {"\xFF\xFE.txt", note}}, true), "", "\\xFF\\xFE.d88",
       "\\xFF\\xFE.txt"},
      // UTF-8 cut off inside a character: Shift_JIS, as the rule takes it.
      {"zip, UTF-8 cut short", ZipOfNames({{"A.d88\xE3\x83", DiskAImage()}, {"B\xC3", note}}, true), "",
       "A.d88\xE3\x83", "B\xC3"},
      // MS-DOS's '\\' between directories, which level 0 keeps, is '/'.
      {"LHA, level 0", LhaOfNames(0, {{"DIR\\" + soTxt, note}, lhaMembers[1], lhaMembers[2]}), "DIR/" + soTxt,
       "\\x81 .d88", "\\x81 .txt"},
      {"LHA, level 1", LhaOfNames(1, lhaMembers), soTxt, "\\x81 .d88", "\\x81 .txt"},
      {"LHA, level 2", LhaOfNames(2, lhaMembers), soTxt, "\\x81 .d88", "\\x81 .txt"},
      {"LHA, level 2, the first name", LhaOfNames(2, {lhaMembers[1], lhaMembers[2]}), "", "\\x81 .d88", "\\x81 .txt"},
  };
  const Files bare = FilesCutFrom(DiskAImage());
  for (const auto& c : cases) {
    ScratchDir work;
    const ChildResult cut = RunOnIn(work.path(), c.archive);
    EXPECT_EQ(cut.status, 0) << c.what << ": " << cut.err;
    EXPECT_EQ(cut.out, DISK_A_TEXT + DISK_A_CUTS) << c.what;
    EXPECT_NE(cut.err.find(Path() + ": " + c.shownAfter + ": not a D88 disk image"), std::string::npos)
        << c.what << ": " << cut.err;
    EXPECT_EQ(cut.err.find(Path() + ": : "), std::string::npos) << c.what << ": " << cut.err;
    ExpectSameFiles(work.path(), bare, c.what);
    const ChildResult list = RunOn(c.archive, {"--list"});
    EXPECT_EQ(list.status, 0) << c.what << ": " << list.err;
    const std::string lines[] = {
        c.shownBefore.empty() ? "" : "member \"" + c.shownBefore + "\": 5 bytes\n",
        "member \"" + c.shown + "\": " + std::to_string(DiskAImage().size()) + " bytes\n",
        "member \"" + c.shownAfter + "\": 5 bytes\n"};
    for (const std::string& line : lines) {
      EXPECT_NE(list.out.find(line), std::string::npos) << c.what << ": " << line << list.out;
    }
    EXPECT_EQ(list.out.find("member \"\""), std::string::npos) << c.what << ": " << list.out;
  }
}

// A 7z of one member holding `data`, stored, its header not encoded, whose
// UTF-16 name is half of a surrogate pair and ".d88": a name libarchive can
// give in no form, and no header of the member's own holds bytes of it.
Bytes SevenZipOfHalfASurrogate(const Bytes& data) {
  Bytes archive = WriteArchive(ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE, {{"Q.d88", data}}, "7zip:compression=store");
  const Bytes placeholder = {'Q', 0, '.', 0, 'd', 0, '8', 0, '8', 0};
  const auto at = std::search(archive.begin() + 32, archive.end(), placeholder.begin(), placeholder.end());
  if (at == archive.end()) return archive;
  at[0] = 0x00;
  at[1] = 0xD8;  // U+D800, alone
  // The next header's CRC, then the start header's of the 20 bytes before it.
  auto putCrc = [&](std::size_t field, std::size_t from, std::size_t size) {
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), archive.data() + from, static_cast<uInt>(size));
    EncodeLe32(archive.data() + field, static_cast<std::uint32_t>(crc));
  };
  const auto next = static_cast<std::size_t>(ReadLe64(archive.data() + 12));
  const auto nextSize = static_cast<std::size_t>(ReadLe64(archive.data() + 20));
  putCrc(28, 32 + next, nextSize);
  putCrc(8, 12, 20);
  return archive;
}

TEST_F(ArchiveTest, AMemberWithNoNameToBeHadIsNamedByItsPlace) {
  const Bytes archive = SevenZipOfHalfASurrogate(DiskAImage());
  ScratchDir work;
  const ChildResult cut = RunOnIn(work.path(), archive);
  EXPECT_EQ(cut.status, 0) << cut.err;
  EXPECT_EQ(cut.out, DISK_A_TEXT + DISK_A_CUTS);
  EXPECT_NE(cut.err.find(Path() + ": \\#1: "), std::string::npos) << cut.err;
  ExpectSameFiles(work.path(), FilesCutFrom(DiskAImage()), "the 7z");
  const ChildResult list = RunOn(archive, {"--list"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out.find("member \"\\#1\": " + std::to_string(DiskAImage().size()) + " bytes\n"), 0u) << list.out;
}

TEST_F(ArchiveTest, MemberNamesAreShownByTheRuleOfDiskNames) {
  // "ディスクA.d88" in Shift_JIS, in UTF-8 and in EUC-JP.
  const std::string shiftJis = "\x83\x66\x83\x42\x83\x58\x83\x4E" "A.d88";
  const std::string utf8 = "\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF" "A.d88";
  const std::string eucJp = "\xA5\xC7\xA5\xA3\xA5\xB9\xA5\xAF" "A.d88";
  const struct {
    const char* what;
    Bytes archive;
    const char* charset;  // nullptr: none, the bytes as stored
    std::string shown;
  } cases[] = {
      {"Shift_JIS, to UTF-8", ZipNamed(shiftJis, false), "--charset=UTF-8", utf8},
      {"Shift_JIS, to EUC-JP", ZipNamed(shiftJis, false), "--charset=EUC-JP", eucJp},
      {"Shift_JIS, as stored", ZipNamed(shiftJis, false), nullptr, shiftJis},
      {"UTF-8, to UTF-8", ZipNamed(utf8, true), "--charset=UTF-8", utf8},
      {"UTF-8, to EUC-JP", ZipNamed(utf8, true), "--charset=EUC-JP", eucJp},
      {"UTF-8, in a pipe as Shift_JIS is", ZipNamed(utf8, true), nullptr, shiftJis},
      // A name Shift_JIS cannot hold whole: in a pipe what it holds is given
      // in it and the rest escaped, so that the line is Shift_JIS throughout.
      {"UTF-8 with characters Shift_JIS lacks, in a pipe",
       ZipNamed("\xE6\x97\xA5" "caf\xC3\xA9\xF0\x9F\x98\x80.d88", true), nullptr, "\x93\xFA" "caf\\xC3\\xA9\\xF0\\x9F\\x98\\x80.d88"},
      {"UTF-8 with characters Shift_JIS lacks, to UTF-8", ZipNamed("\xE6\x97\xA5" "caf\xC3\xA9.d88", true),
       "--charset=UTF-8", "\xE6\x97\xA5" "caf\xC3\xA9.d88"},
      // Info-ZIP on Linux stores UTF-8 names without the flag.
      {"UTF-8 without the flag, to UTF-8", ZipNamed(utf8, false), "--charset=UTF-8", utf8},
      {"UTF-8 without the flag, in a pipe", ZipNamed(utf8, false), nullptr, shiftJis},
      // Controls a UTF-8 terminal obeys are escaped as any control is: a
      // right-to-left override ("bidi<RLO>gpj.d88" shows as "bidi88d.jpg")
      // and the 8-bit CSI, flagged or not.
      {"a bidirectional override", ZipNamed("bidi\xE2\x80\xAEgpj.d88", true), "--charset=UTF-8",
       "bidi\\xE2\\x80\\xAEgpj.d88"},
      {"a bidirectional override, in a pipe", ZipNamed("bidi\xE2\x80\xAEgpj.d88", false), nullptr,
       "bidi\\xE2\\x80\\xAEgpj.d88"},
      {"a C1 control", ZipNamed("csi\xC2\x9B" "31m.d88", false), "--charset=UTF-8", "csi\\xC2\\x9B31m.d88"},
      {"a C1 control, in a pipe", ZipNamed("csi\xC2\x9B" "31m.d88", true), nullptr, "csi\\xC2\\x9B31m.d88"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> options = {"--list"};
    if (c.charset != nullptr) options.push_back(c.charset);
    const ChildResult run = RunOn(c.archive, options);
    EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
    EXPECT_EQ(run.out.find("member \"" + c.shown + "\": 700 bytes\n"), 0u) << c.what << ": " << run.out;
  }
  // In an error line too, where control bytes are escaped: ISO-2022-JP's
  // switches between its character sets stay as they are. A byte of the
  // stored data changed: its CRC fails.
  Bytes damaged = ZipNamed(shiftJis, false);
  const Bytes data(700, 0);
  damaged[static_cast<std::size_t>(std::search(damaged.begin(), damaged.end(), data.begin(), data.end()) -
                                   damaged.begin()) + 350] ^= 0x55;
  const ChildResult run = RunOn(damaged, {"--charset=ISO-2022-JP"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.find("d88extract: " + Path() + ": \x1B$B"), 0u) << run.err;
  EXPECT_EQ(run.err.find("\\x1B"), std::string::npos) << run.err;
}

TEST_F(ArchiveTest, A7zsNamesAreDecodedFromUtf16) {
  if (RunProgram({"7zz", "--help"}).status == 127) GTEST_SKIP() << "no 7zz here (Debian's 7zip)";
  // "日本.d88": 7zz reads the file's name in the locale's character set.
  const std::string name = "\xE6\x97\xA5\xE6\x9C\xAC.d88";
  ASSERT_TRUE(WriteBytes(input_ / name, Bytes(700, 0)));
  ChildOptions options = InDir(input_.path());
  options.environment = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
  ASSERT_EQ(RunProgram({"7zz", "a", "-bso0", "-bsp0", "set.7z", name}, options).status, 0);
  const ChildResult run = RunTool({"--list", "--charset=UTF-8", input_ / "set.7z"}, InDir(work_.path()));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("member \"" + name + "\": 700 bytes\n"), 0u) << run.out;
  EXPECT_EQ(run.err.find("converted"), std::string::npos) << run.err;
}

TEST_F(ArchiveTest, LhaArchivesOfEveryMethodAreRead) {
  if (RunProgram({"lha", "--version"}).status == 127) GTEST_SKIP() << "no lha here (Debian's jlha-utils)";
  const Bytes both = Concat({DiskAImage(), DiskBImage()});
  ASSERT_TRUE(WriteBytes(input_ / "A.d88", both));
  const Files expected = FilesCutFrom(both);
  for (const char* method : {"ao5", "ao6", "ao7"}) {
    ScratchDir work;
    const std::string archive = input_ / (std::string(method) + ".lzh");
    ASSERT_EQ(RunProgram({"lha", method, archive, "A.d88"}, InDir(input_.path())).status, 0) << method;
    const ChildResult run = RunTool({archive}, InDir(work.path()));
    EXPECT_EQ(run.status, 0) << method << run.err;
    EXPECT_EQ(run.out, DISK_A_TEXT + DISK_A_CUTS + DISK_B_TEXT + DISK_B_CUTS) << method;
    ExpectSameFiles(work.path(), expected, method);
  }
}

TEST_F(ArchiveTest, AnArchiveOnStandardInputIsRead) {
  if (!HasPosixShell()) GTEST_SKIP() << "no POSIX shell to pipe with here";
  ASSERT_TRUE(WriteBytes(input_ / "set.zip", Zip({{"B.d88", DiskBImage()}})));
  const ChildResult run = RunProgram({"/bin/sh", "-c", "cat '" + (input_ / "set.zip") + "' | '" + ToolPath() + "' -"},
                                     InDir(work_.path()));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, DISK_B_TEXT + DISK_B_CUTS);
  ExpectSameFiles(work_.path(), FilesCutFrom(DiskBImage()), "from standard input");
}

// ---- Archives inside archives ----------------------------------------------

Bytes Gzip(const Bytes& bytes) { return WriteArchive(ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_GZIP, {{"data", bytes}}); }

// A zip (l<from>.zip) holding l<from + 1>.zip, and so on to l<to>.zip,
// which holds `image` as A.d88.
Bytes ZipsDeep(int from, int to, const Bytes& image) {
  Bytes bytes = Zip({{"A.d88", image}});
  for (int level = to; level > from; --level) bytes = Zip({{"l" + std::to_string(level) + ".zip", bytes}});
  return bytes;
}

TEST_F(ArchiveTest, ArchivesInsideArchivesGiveTheFilesOfTheirImages) {
  Bytes lzh;
  if (RunProgram({"lha", "--version"}).status != 127) {
    ASSERT_TRUE(WriteBytes(input_ / "A.d88", DiskAImage()));
    ASSERT_EQ(RunProgram({"lha", "aq", input_ / "set.lzh", "A.d88"}, InDir(input_.path())).status, 0);
    const std::string bytes = ReadFileOrEmpty(input_ / "set.lzh");
    lzh.assign(bytes.begin(), bytes.end());
  }
  const std::vector<Entry> both = {{"A.d88", DiskAImage()}, {"B.d88", DiskBImage()}};
  const struct {
    const char* what;
    Bytes archive;
  } cases[] = {
      {"a zip of an lzh", lzh.empty() ? Bytes() : Zip({{"disks/set.lzh", lzh}, {"B.d88", DiskBImage()}})},
      {"a 7z of .d88.gz files", WriteArchive(ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE,
                                             {{"A.d88.gz", Gzip(DiskAImage())}, {"B.d88.gz", Gzip(DiskBImage())}})},
      {"a tar.gz in a zip", Zip({{"set.tar.gz", WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_GZIP, both)}})},
      {"a tar.xz in a tar.bz2", WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_BZIP2,
                                             {{"set.tar.xz", WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_XZ, both)}})},
      {"four archives deep, then B", Zip({{"l2.zip", ZipsDeep(2, 4, DiskAImage())}, {"B.d88", DiskBImage()}})},
  };
  const Files expected = Merged({FilesCutFrom(DiskAImage()), FilesCutFrom(DiskBImage())});
  for (const auto& c : cases) {
    if (c.archive.empty()) continue;  // no lha here
    ExpectCutOfAThenB(c.archive, expected, c.what);
  }
}

TEST_F(ArchiveTest, WhatCannotBeReadInsideAnArchiveIsAnErrorOfThatMemberAlone) {
  const Bytes deflated = WriteArchive(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, {{"A.d88", DiskAImage()}},
                                      "zip:compression=deflate");
  Bytes damagedZip = deflated;
  damagedZip[damagedZip.size() / 4] ^= 0x55;  // in A.d88's deflated data
  // Stored deflate blocks: a byte changed in the tar's data still inflates,
  // and only the gzip trailer's check finds it.
  Bytes damagedTarGz = WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_GZIP, {{"A.d88", DiskAImage()}},
                                    "gzip:compression-level=0");
  damagedTarGz[2000] ^= 0x55;
  Bytes brokenTar = WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_NONE, {{"A.d88", DiskAImage()}});
  brokenTar.resize(brokenTar.size() / 2);
  const struct {
    const char* what;
    const char* name;
    Bytes inner;
    std::string err;  // its start, where the words are libarchive's
  } cases[] = {
      {"five archives deep", "l2.zip", ZipsDeep(2, 5, DiskAImage()),
       "l2.zip: l3.zip: l4.zip: l5.zip: an archive inside 4 archives; not opened\n"},
      {"a damaged member of a zip in a zip", "l2.zip", Zip({{"inner.zip", damagedZip}}), "l2.zip: inner.zip: A.d88: "},
      {"a tar.gz that fails its check, in a zip", "inner.tar.gz", damagedTarGz,
       "inner.tar.gz: damaged gzip data (incorrect data check)\n"},
      {"a tar cut short, in a zip", "inner.tar", brokenTar, "inner.tar: A.d88: "},
  };
  for (const auto& c : cases) {
    // Each is followed by a sound Disk B, which is cut as ever.
    ScratchDir work;
    const ChildResult run = RunOnIn(work.path(), Zip({{c.name, c.inner}, {"B.d88", DiskBImage()}}));
    const std::string err = "d88extract: " + Path() + ": " + c.err;
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.out, DISK_B_TEXT + DISK_B_CUTS) << c.what;
    EXPECT_EQ(run.err.substr(0, err.size()), err) << c.what << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": said in one line: " << run.err;
    ExpectSameFiles(work.path(), FilesCutFrom(DiskBImage()), c.what);
  }
}

TEST_F(ArchiveTest, TheListingShowsTheMembersOfArchivesInsideUnderTheirPaths) {
  const Bytes inner = Zip({{"A.d88", DiskAImage()}});
  const ChildResult run = RunOn(Zip({{"disks/inner.zip", inner}, {"B.d88.gz", Gzip(DiskBImage())}}), {"--list"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> members;
  for (std::size_t at = run.out.find("member "); at != std::string::npos; at = run.out.find("\nmember ", at + 1)) {
    const std::size_t start = run.out[at] == '\n' ? at + 1 : at;
    members.push_back(run.out.substr(start, run.out.find('\n', start) - start));
  }
  const std::string gz = std::to_string(Gzip(DiskBImage()).size());
  EXPECT_EQ(members, (std::vector<std::string>{
                         "member \"disks/inner.zip\": " + std::to_string(inner.size()) +
                             " bytes, an archive; its members follow",
                         "member \"disks/inner.zip: A.d88\": " + std::to_string(DiskAImage().size()) + " bytes",
                         "member \"B.d88.gz\": " + gz + " bytes, an archive; its members follow",
                         "member \"B.d88.gz: data\": " + std::to_string(DiskBImage().size()) + " bytes",
                     }))
      << run.out;
  EXPECT_NE(run.out.find("  Disk A\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  Disk B\n"), std::string::npos) << run.out;
}

// ---- One pass over the bytes ------------------------------------------------

TEST_F(ArchiveTest, AStoredMemberIsReadInPlaceWithNoCopyKept) {
  // Past the few MiB a member keeps in memory a copy would go to the
  // temporary directory, missing here: read in place, none is needed. A
  // long name (a pax or GNU header before the member's; ustar holds none)
  // and a member before it move its data along.
  const Bytes big = Concat({DiskAImage(), Bytes(12 << 20, 0), DiskBImage()});
  const std::string longName = std::string(150, 'n') + ".d88";
  auto archive = [&](int format, const std::string& name, const char* options = nullptr) {
    return WriteArchive(format, ARCHIVE_FILTER_NONE, {{"readme.txt", Bytes(700, 'x')}, {name, big}}, options);
  };
  const Bytes zip = archive(ARCHIVE_FORMAT_ZIP, longName, "zip:compression=store");
  // The zip's CRC is still checked: a byte changed near the member's end.
  Bytes damagedZip = zip;
  damagedZip[damagedZip.size() - 4096] ^= 0x55;
  const struct {
    const char* what;
    Bytes archive;
    bool sound;
  } cases[] = {
      {"ustar", archive(ARCHIVE_FORMAT_TAR_USTAR, "set.d88"), true},
      {"pax", archive(ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, longName), true},
      {"GNU tar", archive(ARCHIVE_FORMAT_TAR_GNUTAR, longName), true},
      {"zip, stored", zip, true},
      {"zip, stored, damaged", damagedZip, false},
  };
  ScratchDir spool;
  for (const auto& c : cases) {
    ScratchDir work;
    ChildOptions options = InDir(work.path());
    options.environment = {"TMPDIR=" + (spool / "missing"), "TMP=" + (spool / "missing")};
    ASSERT_FALSE(c.archive.empty()) << c.what;
    ASSERT_TRUE(WriteBytes(Path(), c.archive));
    const ChildResult run = RunTool({Path()}, options);
    EXPECT_EQ(run.status, c.sound ? 0 : 1) << c.what << ": " << run.err;
    if (c.sound) {
      ExpectSameFiles(work.path(), FilesCutFrom(big), c.what);
    } else {
      EXPECT_NE(run.err.find(": " + longName + ": "), std::string::npos) << c.what << ": " << run.err;
      EXPECT_TRUE(ListDir(work.path()).empty()) << c.what;
    }
  }
}

TEST_F(ArchiveTest, ADamagedCompressedArchiveWritesNothing) {
  // The stream is checked whole as it is read, before any member is cut: a
  // check that fails at the end leaves no file of its members.
  const std::vector<Entry> both = {{"A.d88", DiskAImage()}, {"B.d88", DiskBImage()}};
  auto nearTheEnd = [](Bytes bytes, std::size_t back) {
    bytes[bytes.size() - back] ^= 0x55;
    return bytes;
  };
  const struct {
    const char* what;
    Bytes archive;
  } cases[] = {
      // gzip's CRC-32, and its length.
      {"tar.gz, its CRC", nearTheEnd(WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_GZIP, both), 8)},
      {"tar.gz, its length", nearTheEnd(WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_GZIP, both), 2)},
      {"tar.bz2, its stream CRC", nearTheEnd(WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_BZIP2, both), 2)},
      {"tar.xz, its check", nearTheEnd(WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_XZ, both), 20)},
  };
  for (const auto& c : cases) {
    for (const bool piped : {false, true}) {
      ScratchDir work;
      ASSERT_TRUE(WriteBytes(Path(), c.archive));
      ChildOptions options = InDir(work.path());
      options.stdinPath = Path();
      options.stdinThroughPipe = piped;
      const ChildResult run = piped ? RunTool({"-"}, options) : RunTool({Path()}, options);
      const std::string what = std::string(c.what) + (piped ? ", through a pipe" : "");
      EXPECT_EQ(run.status, 1) << what;
      EXPECT_EQ(run.out, "") << what;
      EXPECT_EQ(run.err.find(OPEN_FAILED_TEXT), 0u) << what << ": " << run.err;
      EXPECT_TRUE(ListDir(work.path()).empty()) << what;
    }
  }
}

TEST_F(ArchiveTest, EveryKindOfArchiveThroughAPipeGivesTheFilesOfItsImage) {
  const Bytes both = Concat({DiskAImage(), DiskBImage()});
  const std::vector<Entry> one = {{"set.d88", both}};
  const Files expected = FilesCutFrom(both);
  for (const int filter : {ARCHIVE_FILTER_NONE, ARCHIVE_FILTER_GZIP, ARCHIVE_FILTER_XZ}) {
    ScratchDir work;
    ASSERT_TRUE(WriteBytes(Path(), WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, filter, one)));
    ChildOptions options = InDir(work.path());
    options.stdinPath = Path();
    options.stdinThroughPipe = true;
    const ChildResult run = RunTool({"-"}, options);
    EXPECT_EQ(run.status, 0) << filter << ": " << run.err;
    EXPECT_EQ(run.out, DISK_A_TEXT + DISK_A_CUTS + DISK_B_TEXT + DISK_B_CUTS) << filter;
    ExpectSameFiles(work.path(), expected, "a tar through a pipe, filter " + std::to_string(filter));
  }
}

}  // namespace

}  // namespace d88
