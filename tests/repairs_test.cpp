// The faults other tools write that the program repairs: a short data length
// field the image shows to be wrong, a track table of 160 entries, sector
// counts stored big-endian, and padding after the last disk. Each repair,
// alone and two at a time, on Disk A and on Disk B: the plain image's files
// byte for byte, and exactly the lines the repair is named by.

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder/d88_builder.h"
#include "image/d88_image.h"
#include "tests/child_process.h"
#include "tests/expected_text.h"
#include "tests/fault_env.h"
#include "tests/quirks.h"

namespace d88 {

namespace {

struct Disk {
  const char* name;
  bool diskA;
  int track;        // the planned track whose lengths are 0
  const char* cut;  // what the cut says of the planned file that reads it
};

const Disk DISKS[] = {
    {"Disk A", true, 2,
     "d88extract: PROG: 16 sectors were read at their full 128 << N bytes, past their data length fields (C 1 H 0 "
     "R 1: 0, R 2: 0, R 3: 0, R 4: 0, R 5: 0, R 6: 0, R 7: 0, R 8: 0, R 9: 0, R 10: 0, R 11: 0, R 12: 0, R 13: 0, "
     "R 14: 0, R 15: 0, R 16: 0)\n"},
    {"Disk B", false, 79,
     "d88extract: MUS03: 8 sectors were read at their full 128 << N bytes, past their data length fields (C 39 H 1 "
     "R 1: 0, R 2: 0, R 3: 0, R 4: 0, R 5: 0, R 6: 0, R 7: 0, R 8: 0)\n"},
};

DiskBuilder Plain(const Disk& disk) { return disk.diskA ? DiskA(5) : DiskB(6, DiskBPlanTracks()); }

Bytes Build(const Disk& disk, unsigned faults) { return WithFaults(Plain(disk), faults, disk.track); }

// The listing of the plain disk with the lines the faults are named by, in
// the order the listing gives them.
std::string ExpectedListing(const Disk& disk, unsigned faults, const std::string& plain) {
  std::string out = plain;
  if (faults & TABLE_160) {
    const std::size_t size = out.find(", size ") + 7;
    const std::size_t end = out.find(',', size);
    out.replace(size, end - size, std::to_string(std::stoul(out.substr(size, end - size)) - 16));
  }
  if (faults & TABLE_160) {
    out += "  repaired: the track table has 160 entries (the first track starts at 0x2A0); entries 160-163 are record "
           "bytes, not offsets\n";
  }
  if (faults & ZERO_LENGTHS) {
    out += "  repaired: track " + std::to_string(disk.track) + ": sector C " + std::to_string(disk.track / 2) +
           " H " + std::to_string(disk.track % 2) +
           " R 1 N 1 holds 0 in its data length field; read at 128 << N = 256 bytes (16 records like it)\n";
  }
  if (faults & SWAPPED_COUNTS) {
    out += std::string("  repaired: track 0: count fields stored big-endian (0x1000), read as 16 (") +
           (disk.diskA ? "80" : "3") + " tracks like it)\n";
  }
  if (faults & PADDED) out += "1024 bytes after the last disk (padding)\n";
  return out;
}

std::string FaultNames(unsigned faults) {
  std::string names;
  const std::pair<unsigned, const char*> all[] = {
      {ZERO_LENGTHS, "zero lengths"}, {TABLE_160, "160 entries"}, {SWAPPED_COUNTS, "big-endian counts"}, {PADDED, "padding"}};
  for (const auto& [fault, name] : all) {
    if (faults & fault) names += (names.empty() ? "" : " + ") + std::string(name);
  }
  return names;
}

std::map<std::string, std::string> FilesIn(const ScratchDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : ListDir(dir.path())) files[name] = ReadFileOrEmpty(dir / name);
  return files;
}

TEST(RepairsTest, EachRepairAloneAndTwoAtATimeGivesThePlainFilesAndNamesItselfOnly) {
  const unsigned faults[] = {ZERO_LENGTHS, TABLE_160, SWAPPED_COUNTS, PADDED,
                             ZERO_LENGTHS | TABLE_160, ZERO_LENGTHS | SWAPPED_COUNTS, ZERO_LENGTHS | PADDED,
                             TABLE_160 | SWAPPED_COUNTS, TABLE_160 | PADDED, SWAPPED_COUNTS | PADDED};
  for (const Disk& disk : DISKS) {
    ScratchDir input;
    ScratchDir plainWork;
    ASSERT_TRUE(WriteBytes(input / "plain.d88", Plain(disk).Build()));
    const ChildResult plainCut = RunTool({input / "plain.d88"}, InDir(plainWork.path()));
    ASSERT_EQ(plainCut.status, 0);
    ASSERT_EQ(plainCut.err, "");
    const std::map<std::string, std::string> plainFiles = FilesIn(plainWork);
    ASSERT_EQ(plainFiles.size(), disk.diskA ? 7u : 2u);
    const ChildResult plainList = RunTool({"--list", input / "plain.d88"}, InDir(plainWork.path()));
    ASSERT_EQ(plainList.status, 0);
    ASSERT_EQ(plainList.out.find("repaired"), std::string::npos) << plainList.out;

    for (const unsigned fault : faults) {
      const std::string what = std::string(disk.name) + ", " + FaultNames(fault);
      ScratchDir work;
      ASSERT_TRUE(WriteBytes(input / "image.d88", Build(disk, fault)));
      const ChildResult cut = RunTool({input / "image.d88"}, InDir(work.path()));
      EXPECT_EQ(cut.status, 0) << what;
      EXPECT_EQ(cut.out, plainCut.out) << what;
      EXPECT_EQ(cut.err, (fault & ZERO_LENGTHS) ? std::string(disk.cut) : std::string()) << what;
      EXPECT_TRUE(FilesIn(work) == plainFiles) << what << ": the files differ";

      const ChildResult list = RunTool({"--list", input / "image.d88"}, InDir(work.path()));
      EXPECT_EQ(list.status, 0) << what;
      EXPECT_EQ(list.out, ExpectedListing(disk, fault, plainList.out)) << what;
      EXPECT_EQ(list.err, "") << what;
    }
  }
}

// Bytes after the disk that the scan takes for one more disk, and what the
// listing makes of them.
TEST(RepairsTest, BytesAfterTheLastDiskAreListedAsADiskOnlyWhenTheirHeaderIsPlausible) {
  const Bytes disk = DiskA(5).Build();
  std::string document(2000, 'x');
  document.replace(0, 9, "%PDF-1.4\n");
  const Bytes text(document.begin(), document.end());
  Bytes blank = DiskBuilder("BLANK").Build();  // a disk of no tracks: 688 bytes, a real disk
  Bytes cutShort = StandardDisk(9, {0, 1}).Build();
  cutShort.resize(cutShort.size() - 100);  // its size field runs past the file: still a disk
  struct Case {
    const char* what;
    Bytes after;
    const char* line;  // the line in place of disk 1; nullptr: disk 1 is listed
  } cases[] = {
      {"0x1A padding", Bytes(1024, 0x1A), "1024 bytes after the last disk (padding)\n"},
      {"0x00 padding", Bytes(4096, 0x00), "4096 bytes after the last disk (padding)\n"},
      {"mixed padding", Concat({Bytes(700, 0x1A), Bytes(300, 0x00)}), "1000 bytes after the last disk (padding)\n"},
      {"text", text, "2000 bytes after the last disk (no plausible disk header)\n"},
      {"a blank disk", blank, nullptr},
      {"a disk cut short", cutShort, nullptr},
  };
  ScratchDir input;
  ScratchDir work;
  ASSERT_TRUE(WriteBytes(input / "plain.d88", disk));
  const ChildResult plain = RunTool({"--list", input / "plain.d88"}, InDir(work.path()));
  const ChildResult plainCut = RunTool({input / "plain.d88"}, InDir(work.path()));
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteBytes(input / "image.d88", Concat({disk, c.after})));
    const ChildResult list = RunTool({"--list", input / "image.d88"}, InDir(work.path()));
    EXPECT_EQ(list.status, 0) << c.what;
    if (c.line != nullptr) {
      EXPECT_EQ(list.out, plain.out + c.line) << c.what;
    } else {
      EXPECT_EQ(list.out.find(plain.out + "disk 1: offset " + std::to_string(disk.size()) + ", "), 0u)
          << c.what << ": " << list.out;
      EXPECT_EQ(list.out.find("after the last disk"), std::string::npos) << c.what;
    }
    // The cut's scan is as it was: it finds nothing to cut in them.
    const ChildResult cut = RunTool({input / "image.d88"}, InDir(work.path()));
    EXPECT_EQ(cut.status, 0) << c.what;
    EXPECT_EQ(cut.out, plainCut.out) << c.what;
    EXPECT_EQ(cut.err, "") << c.what;
  }
}

// A disk the cut takes for Disk A or Disk B is listed as a disk, whatever
// its header says (here, a media type no D88 disk has).
TEST(RepairsTest, ADiskTheCutTakesIsListedWhateverItsHeader) {
  const Bytes first = DiskA(1).Build();
  ScratchDir input;
  ScratchDir work;
  ASSERT_TRUE(WriteBytes(input / "image.d88", Concat({first, DiskB(2).SetMediaType(0x05).Build()})));
  const ChildResult cut = RunTool({input / "image.d88"}, InDir(work.path()));
  EXPECT_EQ(cut.out, DISK_A_TEXT + DISK_A_CUTS + DISK_B_TEXT + DISK_B_CUTS);
  const ChildResult list = RunTool({"--list", input / "image.d88"}, InDir(work.path()));
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("disk 1: offset " + std::to_string(first.size()) + ", "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("  Disk B\n    VOICE    256 bytes\n"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("after the last disk"), std::string::npos) << list.out;
}

class RepairedReaderTest : public ::testing::Test {
 protected:
  void Open(const Bytes& bytes) { ASSERT_TRUE(image_.Open(std::make_unique<FaultSource>(bytes))); ASSERT_TRUE(image_.SelectDisk(0)); }
  D88Image image_;
  std::uint8_t buffer_[1024] = {};
};

// Which short fields the image shows to be wrong, and which it does not.
TEST_F(RepairedReaderTest, AShortLengthIsReadAt128ShlNOnlyWhereTheImageShowsIt) {
  struct Case {
    const char* what;
    std::vector<int> zeroed;       // R of track 2 whose length field is 0
    std::vector<int> repaired;     // R read at 256 bytes
    std::uint16_t field = 0;       // the field the zeroed records get
  } cases[] = {
      {"one record inside the track", {5}, {5}},
      {"the last record alone: nothing before it shows the fault", {16}, {}},
      {"the last record after others that were repaired", {3, 16}, {3, 16}},
      {"every record", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
      {"a field of 128 whose bytes are not there: the next header follows it", {}, {}, 128},
  };
  for (const Case& c : cases) {
    DiskBuilder disk = DiskA(5);
    std::vector<SectorRecord>& track = *disk.Track(2);
    for (const int r : c.zeroed) track[static_cast<std::size_t>(r - 1)].dataLengthField = c.field;
    if (c.field == 128) {
      track[4].data.resize(128);  // R 5 holds 128 bytes, and says so: no fault
      track[4].dataLengthField.reset();
    }
    Open(disk.Build());
    for (int r = 1; r <= 16; ++r) {
      SectorRecordInfo found;
      ASSERT_TRUE(image_.FindSector(2, 1, 0, r, 1, &found)) << c.what << ": R " << r;
      bool repaired = false;
      for (const int want : c.repaired) repaired = repaired || want == r;
      EXPECT_EQ(found.Repaired(), repaired) << c.what << ": R " << r;
      const bool zeroed = std::find(c.zeroed.begin(), c.zeroed.end(), r) != c.zeroed.end();
      const unsigned length = c.field == 128 && r == 5 ? 128 : repaired ? 256 : zeroed ? 0 : 256;
      EXPECT_EQ(found.dataLength, length) << c.what << ": R " << r;
      if (repaired) {
        EXPECT_EQ(image_.ReadSector(2, 1, 0, r, 1, buffer_, 256), 256) << c.what;
        const Bytes expected = PatternSector(5, 2, r);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer_)) << c.what << ": R " << r;
      }
    }
    TrackSummary summary;
    ASSERT_TRUE(image_.SummarizeTrack(2, &summary)) << c.what;
    EXPECT_EQ(summary.records, 16) << c.what;
    EXPECT_EQ(summary.repaired, static_cast<std::int32_t>(c.repaired.size())) << c.what;
    EXPECT_EQ(summary.oddLengths, static_cast<std::int32_t>(c.zeroed.size() - c.repaired.size()) +
                                      (c.field == 128 ? 1 : 0))
        << c.what;
  }
}

// A count field 0x0100 with the low byte 0 is 256 records, not 1, where the
// track holds 256 of them.
TEST_F(RepairedReaderTest, ACountWhoseRecordsGoOnIsNotReadSwapped) {
  std::vector<SectorRecord> records(256);
  for (int i = 0; i < 256; ++i) {
    records[static_cast<std::size_t>(i)].r = static_cast<std::uint8_t>(i);
    records[static_cast<std::size_t>(i)].n = 0;
    records[static_cast<std::size_t>(i)].count = 0x0100;
    records[static_cast<std::size_t>(i)].data = Bytes(128, 0);
  }
  Open(DiskBuilder().SetTrack(0, records).SetTrack(1, StandardTrack(1, 1)).Build());
  TrackSummary summary;
  ASSERT_TRUE(image_.SummarizeTrack(0, &summary));
  EXPECT_EQ(summary.records, 256);
  EXPECT_EQ(summary.swappedCount, 0);
}

}  // namespace

}  // namespace d88
