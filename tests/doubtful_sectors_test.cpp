// Dumps with doubtful sectors: marked by the dumping drive, stored in FM,
// stored more than once, missing or short. Each variant of a plain Disk A
// or Disk B must give the plain disk's files byte for byte (but for the
// bytes that are not in it, which are zeros), and exactly the warnings that
// name what is doubtful, no other; the listing says the same under the file.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder/d88_builder.h"
#include "tests/child_process.h"
#include "tests/expected_files.h"
#include "tests/expected_text.h"
#include "tests/quirks.h"

namespace d88 {

namespace {

// The record R `r` of a track, to change in place.
SectorRecord& Record(DiskBuilder& disk, int track, int r) {
  for (SectorRecord& record : *disk.Track(track)) {
    if (record.r == r) return record;
  }
  ADD_FAILURE() << "no R " << r << " on track " << track;
  static SectorRecord none;
  return none;
}

// A copy of R `r` put before it, with other bytes and these marks.
void PutBadCopyBefore(DiskBuilder& disk, int track, int r, std::uint8_t status, std::uint8_t deleted) {
  std::vector<SectorRecord>& records = *disk.Track(track);
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].r != r) continue;
    SectorRecord bad = records[i];
    bad.data.assign(bad.data.size(), 0xE5);
    bad.status = status;
    bad.deleted = deleted;
    records.insert(records.begin() + static_cast<std::ptrdiff_t>(i), bad);
    for (SectorRecord& record : records) record.count = static_cast<std::uint16_t>(records.size());
    return;
  }
}

void Zero(std::string* file, std::size_t at, std::size_t length) { file->replace(at, length, std::string(length, '\0')); }

struct Variant {
  const char* name;
  bool diskB;
  std::function<void(DiskBuilder&)> change;
  std::function<void(std::map<std::string, std::string>&)> expected;  // from the plain disk's files
  std::string err;                                                      // the warnings, in order
};

const std::vector<Variant>& Variants() {
  static const std::vector<Variant> variants = {
      {"data CRC errors in PROG", false,
       [](DiskBuilder& d) { Record(d, 2, 5).status = 0xB0, Record(d, 2, 6).status = 0xB0; }, nullptr,
       "d88extract: PROG: 2 sectors were stored with a data CRC error (C 1 H 0 R 5, R 6); their bytes may be "
       "wrong\n"},
      {"every kind of mark in one file", false,
       [](DiskBuilder& d) {
         Record(d, 36, 2).status = 0xA0;
         Record(d, 36, 3).status = 0x10;
         Record(d, 36, 4).deleted = 0x10;
         Record(d, 36, 5).status = 0x80;
         Record(d, 37, 1).status = 0x80;
       },
       nullptr,
       "d88extract: MUS00: 1 sector was stored with the deleted-data status (C 18 H 0 R 3), 1 with an ID CRC "
       "error (C 18 H 0 R 2), 1 with the drive's status 0x80 (C 18 H 0 R 5), 1 with a deleted-data mark (C 18 H 0 "
       "R 4); their bytes may be wrong\n"
       "d88extract: MUS01: 1 sector was stored with the drive's status 0x80 (C 18 H 1 R 1); its bytes may be "
       "wrong\n"},
      {"FM sectors", false, [](DiskBuilder& d) { for (int r = 5; r <= 8; ++r) Record(d, 39, r).density = 0x40; },
       nullptr, "d88extract: MUS05: 4 sectors were stored in FM, single density (C 19 H 1 R 5-8)\n"},
      {"a marked copy before the good one", false, [](DiskBuilder& d) { PutBadCopyBefore(d, 2, 5, 0xB0, 0); },
       nullptr, "d88extract: PROG: sector C 1 H 0 R 5 N 1 is stored 2 times; copy 2 was taken, as copy 1 is marked\n"},
      {"every copy marked", false,
       [](DiskBuilder& d) {
         Record(d, 38, 9).deleted = 1;
         PutBadCopyBefore(d, 38, 9, 0xB0, 0);
         // The first copy is taken: its bytes, not the plain disk's.
       },
       [](std::map<std::string, std::string>& files) { files["MUS02"].replace(8 * 256, 256, std::string(256, '\xE5')); },
       "d88extract: MUS02: 1 sector was stored with a data CRC error (C 19 H 0 R 9); its bytes may be wrong\n"
       "d88extract: MUS02: sector C 19 H 0 R 9 N 1 is stored 2 times; copy 1 was taken, as every copy is marked\n"},
      {"a sector with no data", false,
       [](DiskBuilder& d) {
         SectorRecord& record = Record(d, 3, 5);
         record.status = 0xF0;
         record.data.clear();
       },
       [](std::map<std::string, std::string>& files) { Zero(&files["PROG"], (16 + 4) * 256, 256); },
       "d88extract: PROG: 1 of 112 sectors short (C 1 H 1 R 5: 0 of 256 bytes): the 256 bytes it lacks are zeros\n"
       "d88extract: PROG: 1 sector was stored with no data (C 1 H 1 R 5); its bytes may be wrong\n"},
      {"a missing sector and a marked one", false,
       [](DiskBuilder& d) {
         std::vector<SectorRecord>& track = *d.Track(8);
         track.erase(track.begin() + 15);  // R 16, the last of PROG
         Record(d, 2, 1).status = 0xB0;
       },
       [](std::map<std::string, std::string>& files) { Zero(&files["PROG"], 111 * 256, 256); },
       "d88extract: PROG: 1 of 112 sectors missing (C 4 H 0 R 16): its 256 bytes are zeros\n"
       "d88extract: PROG: 1 sector was stored with a data CRC error (C 1 H 0 R 1); its bytes may be wrong\n"},
      {"the first sector missing", false,
       [](DiskBuilder& d) { d.Track(39)->erase(d.Track(39)->begin() + 8); },  // R 9, MUS06's first
       [](std::map<std::string, std::string>& files) { Zero(&files["MUS06"], 0, 256); },
       "d88extract: MUS06: 1 of 4 sectors missing (C 19 H 1 R 9): its 256 bytes are zeros\n"},
      {"Disk B: an ID CRC error and a marked copy", true,
       [](DiskBuilder& d) {
         Record(d, 78, 1).status = 0xA0;
         PutBadCopyBefore(d, 79, 8, 0x10, 1);
       },
       nullptr,
       "d88extract: VOICE: 1 sector was stored with an ID CRC error (C 39 H 0 R 1); its bytes may be wrong\n"
       "d88extract: MUS03: sector C 39 H 1 R 8 N 1 is stored 2 times; copy 2 was taken, as copy 1 is marked\n"},
  };
  return variants;
}

TEST(DoubtfulSectorsTest, EachVariantGivesThePlainFilesAndNamesWhatIsDoubtful) {
  for (const Variant& variant : Variants()) {
    DiskBuilder disk = variant.diskB ? DiskB(7) : DiskA(7);
    variant.change(disk);
    std::map<std::string, std::string> files = variant.diskB ? DiskBFiles(7) : DiskAFiles(7);
    if (variant.expected) variant.expected(files);
    ScratchDir input;
    ScratchDir work;
    ASSERT_TRUE(WriteBytes(input / "image.d88", disk.Build()));
    const ChildResult run = RunTool({input / "image.d88"}, InDir(work.path()));
    EXPECT_EQ(run.status, 0) << variant.name;
    EXPECT_EQ(run.out, variant.diskB ? DISK_B_TEXT + DISK_B_CUTS : DISK_A_TEXT + DISK_A_CUTS) << variant.name;
    EXPECT_EQ(run.err, variant.err) << variant.name;
    std::vector<std::string> names;
    for (const auto& entry : files) names.push_back(entry.first);
    EXPECT_EQ(ListDir(work.path()), names) << variant.name;
    for (const auto& [name, bytes] : files) {
      EXPECT_TRUE(ReadFileOrEmpty(work / name) == bytes) << variant.name << ": " << name << " differs";
    }

    // The listing says the same of each file, under it.
    const ChildResult list = RunTool({"--list", input / "image.d88"}, InDir(work.path()));
    EXPECT_EQ(list.status, 0) << variant.name;
    std::string rest = variant.err;
    for (std::size_t line = 0; !rest.empty(); rest.erase(0, line + 1)) {
      line = rest.find('\n');
      const std::string warning = rest.substr(0, line);
      const std::size_t reason = warning.find(": ", std::string("d88extract: ").size());
      EXPECT_NE(list.out.find("           " + warning.substr(reason + 2) + "\n"), std::string::npos)
          << variant.name << ": " << warning << "\n" << list.out;
    }
  }
}

// Each doubtful-sector variant with each repair: the repair changes none of
// the variant's files or words, but for the line the cut adds for sectors
// read past their length field, which comes first among its file's.
TEST(DoubtfulSectorsTest, EachVariantWithEachRepairGivesTheSameFilesAndWords) {
  const unsigned repairs[] = {ZERO_LENGTHS, TABLE_160, SWAPPED_COUNTS, PADDED};
  for (const Variant& variant : Variants()) {
    for (const unsigned repair : repairs) {
      const std::string what = std::string(variant.name) + ", repair " + std::to_string(repair);
      DiskBuilder disk = variant.diskB ? DiskB(7) : DiskA(7);
      variant.change(disk);
      // Lengths of 0 on a track no variant touches: one of PROG's (track 5)
      // on Disk A, VOICE's (track 78) on Disk B.
      const int zeroTrack = variant.diskB ? 78 : 5;
      std::map<std::string, std::string> files = variant.diskB ? DiskBFiles(7) : DiskAFiles(7);
      if (variant.expected) variant.expected(files);
      std::string err = variant.err;
      if (repair == ZERO_LENGTHS) {
        const std::string line =
            variant.diskB ? "d88extract: VOICE: 1 sector was read at its full 256 bytes, past its data length field "
                            "(C 39 H 0 R 1: 0)\n"
                          : "d88extract: PROG: 16 sectors were read at their full 128 << N bytes, past their data "
                            "length fields (C 2 H 1 R 1: 0, R 2: 0, R 3: 0, R 4: 0, R 5: 0, R 6: 0, R 7: 0, R 8: 0, "
                            "R 9: 0, R 10: 0, R 11: 0, R 12: 0, R 13: 0, R 14: 0, R 15: 0, R 16: 0)\n";
        // The file is the disk's first: its line goes first, before the
        // other lines of that file too.
        err = line + err;
      }
      ScratchDir input;
      ScratchDir work;
      ASSERT_TRUE(WriteBytes(input / "image.d88", WithFaults(disk, repair, zeroTrack)));
      const ChildResult run = RunTool({input / "image.d88"}, InDir(work.path()));
      EXPECT_EQ(run.status, 0) << what;
      EXPECT_EQ(run.err, err) << what;
      std::vector<std::string> names;
      for (const auto& entry : files) names.push_back(entry.first);
      EXPECT_EQ(ListDir(work.path()), names) << what;
      for (const auto& [name, bytes] : files) {
        EXPECT_TRUE(ReadFileOrEmpty(work / name) == bytes) << what << ": " << name << " differs";
      }
    }
  }
}

TEST(DoubtfulSectorsTest, TheListingCountsMarkedRecordsAndTracksShowEachMark) {
  DiskBuilder disk = DiskA(3);
  Record(disk, 2, 5).status = 0xB0;
  Record(disk, 10, 1).deleted = 1;
  Record(disk, 11, 2).density = 0x40;
  ScratchDir input;
  ScratchDir work;
  ASSERT_TRUE(WriteBytes(input / "image.d88", disk.Build()));
  const ChildResult list = RunTool({"--list", "--tracks", input / "image.d88"}, InDir(work.path()));
  EXPECT_EQ(list.status, 0);
  // Marks outside the planned files count too.
  EXPECT_NE(list.out.find("  warning: 2 records are marked by the drive (a status or a deleted-data mark); their "
                          "bytes may be wrong\n"),
            std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("  note: 1 record is stored in FM (single density)\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("  track 2 (C 1, H 0): 16 records, R 1-16, N 1; marked: #5 R 5 data CRC error\n"),
            std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("  track 10 (C 5, H 0): 16 records, R 1-16, N 1; marked: #1 R 1 deleted-data mark\n"),
            std::string::npos)
      << list.out;

  // A sound disk has none of these lines.
  ASSERT_TRUE(WriteBytes(input / "sound.d88", DiskA(3).Build()));
  const ChildResult sound = RunTool({"--list", "--tracks", input / "sound.d88"}, InDir(work.path()));
  EXPECT_EQ(sound.out.find("marked"), std::string::npos) << sound.out;
  EXPECT_EQ(sound.out.find("FM"), std::string::npos) << sound.out;
}

}  // namespace

}  // namespace d88
