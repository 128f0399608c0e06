// Decompression bombs (builder/bomb_builder.h) are refused with their own
// words and status 1, before they cost what they ask; legitimate archives
// that come near the same limits are read whole. How fast and how small
// the refusals are is measured in bench/bomb_bench.cpp, not here.

#include <archive.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder/archive_builder.h"
#include "builder/bomb_builder.h"
#include "builder/d88_builder.h"
#include "tests/child_process.h"
#include "tests/expected_text.h"

namespace d88 {

namespace {

constexpr std::int64_t MIB = std::int64_t{1} << 20;

class BombTest : public ::testing::Test {
 protected:
  ChildResult RunOn(const Bytes& input, const std::string& workDir) {
    EXPECT_FALSE(input.empty());
    EXPECT_TRUE(WriteBytes(Path(), input));
    return RunTool({Path()}, InDir(workDir));
  }
  std::string Path() const { return input_ / "set.bin"; }

  ScratchDir input_;
};

// The files a bare image gives, by name.
std::vector<std::string> NamesCutFrom(const Bytes& image) {
  ScratchDir input;
  ScratchDir work;
  EXPECT_TRUE(WriteBytes(input / "bare.d88", image));
  EXPECT_EQ(RunTool({input / "bare.d88"}, InDir(work.path())).status, 0);
  return ListDir(work.path());
}

TEST_F(BombTest, EachKindOfBombIsRefusedInItsOwnWords) {
  const Bytes diskB = DiskB(2).Build();
  const std::string openFailed = OPEN_FAILED_TEXT + "d88extract: " + Path() + ": ";
  const std::string overlap = "entries overlap one another (a zip bomb); not read\n";
  const std::string dictionary = "declares an LZMA dictionary of ";
  const struct {
    const char* kind;
    Bytes input;
    std::string err;  // what standard error begins with
  } cases[] = {
      {"overlapping entries", OverlappingZip(50, 4 * MIB), openFailed + overlap},
      {"quoted overlap", QuotedOverlapZip(50, 4 * MIB), openFailed + overlap},
      {"LZMA member declaring 4 GiB", ZipOfMembers({LzmaMember("A.d88", diskB, 0xFFFFFFFF)}),
       openFailed + dictionary + "4294967295 bytes, more than the 134217728 read (a decompression bomb); not read\n"},
      // The end record's offset of the directory wrong: libarchive reads
      // such a zip through its local headers.
      {"LZMA member of a zip whose directory is out of place", [&] {
         Bytes zip = ZipOfMembers({LzmaMember("A.d88", diskB, 0xFFFFFFFF)});
         zip[zip.size() - 6] ^= 0x40;
         return zip;
       }(),
       openFailed + dictionary + "4294967295 bytes, more than the 134217728 read (a decompression bomb); not read\n"},
      {"LZMA member filling 48 MiB", ZipOfMembers({LzmaMember("A.d88", Bytes(48 * MIB, 0), 64 * MIB)}),
       openFailed + dictionary + "67108864 bytes, more than the 41943040 read (a decompression bomb); not read\n"},
      {"xz declaring 3 GiB", XzDeclaring(diskB, 3u << 30),
       openFailed + dictionary + "3221225472 bytes, more than the 134217728 read (a decompression bomb); not read\n"},
      {"7z coder declaring 4 GiB", SevenZipDeclaring("B.d88", diskB, 0xFFFFFFFF),
       openFailed + dictionary + "4294967295 bytes, more than the 134217728 read (a decompression bomb); not read\n"},
      {"xz whose index says less than it holds", XzDeclaring(diskB, 64 * MIB, 4096),
       "d88extract: " + Path() + ": data: holds more than the 4096 bytes its header declares; not read\n"},
  };
  for (const auto& c : cases) {
    ScratchDir work;
    const ChildResult run = RunOn(c.input, work.path());
    EXPECT_EQ(run.status, 1) << c.kind;
    EXPECT_EQ(run.out, "") << c.kind;
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << c.kind << ": " << run.err;
    EXPECT_TRUE(ListDir(work.path()).empty()) << c.kind;
  }
}

// The offset in `zip` of the last `signature` (4 bytes).
std::size_t LastRecord(const Bytes& zip, const char* signature) {
  for (std::size_t at = zip.size() - 4;; --at) {
    if (std::equal(signature, signature + 4, zip.begin() + static_cast<std::ptrdiff_t>(at))) return at;
  }
}

// An LZMA member the central directory does not tell of, where the reading
// trusts the local headers: it is refused all the same.
TEST_F(BombTest, LocalHeadersTheDirectoryDoesNotTellOfAreChecked) {
  const Bytes diskB = DiskB(2).Build();
  const std::string refused = OPEN_FAILED_TEXT + "d88extract: " + Path() +
                              ": declares an LZMA dictionary of 4294967295 bytes, more than the 134217728 read (a "
                              "decompression bomb); not read\n";
  // The directory says the member is stored; its local header, LZMA.
  Bytes storedInDirectory = ZipOfMembers({LzmaMember("A.d88", diskB, 0xFFFFFFFF)});
  storedInDirectory[LastRecord(storedInDirectory, "PK\x01\x02") + 10] = 0;
  // The same, in a zip whose end record names another disk, which
  // libarchive reads through its local headers.
  Bytes otherDisk = storedInDirectory;
  otherDisk[LastRecord(otherDisk, "PK\x05\x06") + 4] = 1;
  // A stored member and an LZMA one, the directory telling of the first
  // alone, the end record naming another disk.
  Bytes hidden = ZipOfMembers({StoredMember("B.d88", diskB), LzmaMember("A.d88", diskB, 0xFFFFFFFF)});
  const std::size_t secondEntry = LastRecord(hidden, "PK\x01\x02");
  const std::size_t end = LastRecord(hidden, "PK\x05\x06");
  const auto entryBytes = static_cast<std::uint32_t>(end - secondEntry);
  hidden.erase(hidden.begin() + static_cast<std::ptrdiff_t>(secondEntry),
               hidden.begin() + static_cast<std::ptrdiff_t>(end));
  const std::size_t record = secondEntry;
  hidden[record + 4] = 1;
  hidden[record + 8] = hidden[record + 10] = 1;
  const std::uint32_t directorySize = ReadLe16(hidden.data() + record + 12) - entryBytes;
  EncodeLe16(hidden.data() + record + 12, static_cast<std::uint16_t>(directorySize));
  const struct {
    const char* kind;
    Bytes input;
  } cases[] = {{"stored in the directory", storedInDirectory},
               {"stored in the directory, another disk", otherDisk},
               {"not in the directory", hidden}};
  for (const auto& c : cases) {
    ScratchDir work;
    const ChildResult run = RunOn(c.input, work.path());
    EXPECT_EQ(run.status, 1) << c.kind;
    EXPECT_EQ(run.err.substr(0, refused.size()), refused) << c.kind << ": " << run.err;
    EXPECT_TRUE(ListDir(work.path()).empty()) << c.kind;
  }
}

TEST_F(BombTest, TheBudgetStopsTheReadingWhereverItIsSpent) {
  // bzip2 copies: 200 MiB of zeros three times over (no image, so each is
  // an error of its own), then a Disk B. Past 512 MiB in all, the budget of
  // a small input, in the third member, nothing more is read: the budget
  // is of the whole input.
  std::vector<ZipMember> members = Bzip2Copies(3, 200 * MIB);
  members.push_back(LzmaMember("B.d88", DiskB(2).Build(), 1 << 16));
  ScratchDir work;
  const ChildResult run = RunOn(ZipOfMembers(members), work.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  const std::string subject = "d88extract: " + Path() + ": 100";
  EXPECT_NE(run.err.find(subject + "2.d88: expands past 536870912 bytes in all, more than an archive of its size holds "
                                   "(a decompression bomb); not read; no member after it is read\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("B.d88"), std::string::npos) << run.err;
  EXPECT_TRUE(ListDir(work.path()).empty());
}

TEST_F(BombTest, ArchivesInsideArchivesSpendTheOneBudgetOfTheInput) {
  // The same copies in a zip inside a zip, then a Disk B in the outer one:
  // the budget is spent inside, and the outer archive is not read on.
  const Bytes outer = ZipOfMembers(
      {StoredMember("inner.zip", Bzip2CopiesZip(3, 200 * MIB)), LzmaMember("B.d88", DiskB(2).Build(), 1 << 16)});
  ScratchDir work;
  const ChildResult run = RunOn(outer, work.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(": inner.zip: 1002.d88: expands past 536870912 bytes in all"), std::string::npos) << run.err;
  EXPECT_TRUE(ListDir(work.path()).empty());
}

TEST_F(BombTest, LegitimateArchivesNearTheLimitsAreReadWhole) {
  const Bytes diskA = DiskA(1).Build();
  const Bytes diskB = DiskB(2).Build();
  const struct {
    const char* kind;
    Bytes input;
  } cases[] = {
      // 400 MiB of blank disk between the two, in a few hundred KiB.
      {"zip of 400 MiB", ZipOfMembers({{"blank.d88", 12, Bzip2OfRun(400 * MIB), CrcOfRun(400 * MIB),
                                        static_cast<std::uint32_t>(400 * MIB)},
                                       LzmaMember("A.d88", diskA, 1 << 16),
                                       LzmaMember("B.d88", diskB, 64 * MIB)})},
      {"7z declaring 64 MiB", SevenZipDeclaring("set.d88", Concat({diskA, diskB}), 64 * MIB)},
      // xz -9's dictionary, of which no more than the image is filled.
      {"xz declaring 64 MiB", XzDeclaring(Concat({diskA, diskB}), 64 * MIB)},
      {"tar.gz", WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_GZIP,
                              {{"blank.d88", Bytes(100 * MIB, 0)}, {"A.d88", diskA}, {"B.d88", diskB}})},
  };
  const std::vector<std::string> expected = NamesCutFrom(Concat({diskA, diskB}));
  for (const auto& c : cases) {
    ScratchDir work;
    const ChildResult run = RunOn(c.input, work.path());
    EXPECT_EQ(run.out, DISK_A_TEXT + DISK_A_CUTS + DISK_B_TEXT + DISK_B_CUTS) << c.kind;
    EXPECT_EQ(ListDir(work.path()), expected) << c.kind;
  }
}

}  // namespace

}  // namespace d88
