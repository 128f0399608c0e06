// The reader, driven through its public interface over images built here.

#include "image/d88_image.h"

#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "builder/d88_builder.h"
#include "tests/child_process.h"

namespace d88 {

namespace {

// These tests write small images, many of them deliberately malformed, and check what one D88Image
// returns for them. A reader is used in a fixed order: Open scans the file for disks, SelectDisk
// makes one current, and then the read calls work on its tracks. Failure shows as false, -1, an
// empty name or a byte count below the one asked for. Many tests fill the buffer with 0xEE first,
// so that a byte written past the reported count can be seen.
constexpr std::int32_t INT32_MAX_VALUE = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t INT32_MIN_VALUE = std::numeric_limits<std::int32_t>::min();

// The count and size code are stored as given and need not agree with the data or the track. That
// lets a test make records that contradict themselves.
SectorRecord Record(std::uint8_t c, std::uint8_t h, std::uint8_t r, std::uint8_t n, std::uint16_t count,
                    Bytes data) {
  SectorRecord record;
  record.c = c;
  record.h = h;
  record.r = r;
  record.n = n;
  record.count = count;
  record.data = std::move(data);
  return record;
}

Bytes Filled(std::size_t size, std::uint8_t value) { return Bytes(size, value); }

// One reader serves a whole test and may open several images in turn, so state left from an
// earlier image would show.
class ReaderTest : public ::testing::Test {
 protected:
  // Writes the image and opens it; the result of Open.
  bool OpenBytes(const Bytes& bytes) {
    // Each image gets a new number in its name, so a file the reader still has open is never
    // written over.
    path_ = scratch_ / ("image" + std::to_string(images_++) + ".d88");
    EXPECT_TRUE(WriteBytes(path_, bytes));
    return image_.Open(path_.c_str());
  }

  // Opens an image holding this disk first and selects it. (A disk size field
  // short of the real size makes the scan find more disks behind it.)
  void OpenDisk(const DiskBuilder& disk) {
    // A failed ASSERT here leaves only this helper, not the test that called it, which then goes
    // on with the reader as it is.
    ASSERT_TRUE(OpenBytes(disk.Build()));
    ASSERT_GE(image_.GetDiskCount(), 1);
    ASSERT_TRUE(image_.SelectDisk(0));
  }

  ScratchDir scratch_;
  std::string path_;
  int images_ = 0;
  // Declared after scratch_, so the reader is destroyed before the folder that holds its files.
  D88Image image_;
  // 4096 bytes hold one standard track, 16 sectors of 256.
  std::uint8_t buffer_[4096] = {};
};

// --- Opening and the scan for disks ---------------------------------------

TEST_F(ReaderTest, OpenFailsOnMissingFileAndOnDirectory) {
  EXPECT_FALSE(image_.Open((scratch_ / "missing.d88").c_str()));
  // On Linux fopen can open a directory for reading, so a successful open alone does not prove
  // that the path is a file.
  EXPECT_FALSE(image_.Open(scratch_.path().c_str()));
  EXPECT_EQ(image_.GetDiskCount(), 0);
  EXPECT_FALSE(image_.SelectDisk(0));
}

TEST_F(ReaderTest, FileShorterThanOneHeaderHoldsNoDisk) {
  // A header takes 688 bytes, so 687 is the longest file without a whole one. Open still succeeds,
  // since a readable file with no disks is not an error.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{687}}) {
    EXPECT_TRUE(OpenBytes(Filled(size, 0))) << size;
    EXPECT_EQ(image_.GetDiskCount(), 0) << size;
    EXPECT_FALSE(image_.SelectDisk(0)) << size;
  }
  EXPECT_TRUE(OpenBytes(DiskBuilder().Build()));
  EXPECT_EQ(image_.GetDiskCount(), 1);
}

TEST_F(ReaderTest, ScanFollowsDiskSizesAndCountsOnlyWholeHeaders) {
  const Bytes first = DiskBuilder("FIRST").Build();
  const Bytes second = StandardDisk(7, {0}).SetName("SECOND").Build();
  Bytes image = Concat({first, second, DiskBuilder("THIRD").Build()});
  image.resize(image.size() - 1);  // the third header is one byte short
  ASSERT_TRUE(OpenBytes(image));
  EXPECT_EQ(image_.GetDiskCount(), 2);
  ASSERT_TRUE(image_.SelectDisk(1));
  EXPECT_STREQ(image_.GetDiskName(), "SECOND");
  // Track offsets count from the start of their own disk, so this read fails if the reader leaves
  // out the second disk's position in the file.
  EXPECT_EQ(image_.ReadSector(0, 0, 0, 3, 1, buffer_, 256), 256);
  EXPECT_EQ(Bytes(buffer_, buffer_ + 256), PatternSector(7, 0, 3));
}

TEST_F(ReaderTest, ScanStopsAtSixtyFourDisks) {
  std::vector<Bytes> disks;
  for (int i = 0; i < 70; ++i) disks.push_back(DiskBuilder("D" + std::to_string(i)).Build());
  ASSERT_TRUE(OpenBytes(Concat(disks)));
  EXPECT_EQ(image_.GetDiskCount(), MAX_DISKS);
  // 63 is the last index kept; the six disks behind it are in the file but cannot be selected.
  ASSERT_TRUE(image_.SelectDisk(63));
  EXPECT_STREQ(image_.GetDiskName(), "D63");
  EXPECT_FALSE(image_.SelectDisk(64));
}

TEST_F(ReaderTest, DiskSizeZeroFindsTheSameDiskSixtyFourTimes) {
  DiskBuilder disk = StandardDisk(5, {0});
  // The next disk is sought at this one's start plus its size, so a size of 0 never moves on and
  // only the limit on disks ends the scan.
  disk.SetName("LOOP").SetDiskSizeField(0);
  ASSERT_TRUE(OpenBytes(disk.Build()));
  EXPECT_EQ(image_.GetDiskCount(), 64);
  ASSERT_TRUE(image_.SelectDisk(63));
  EXPECT_STREQ(image_.GetDiskName(), "LOOP");
  // With a size of 0 every present track lies beyond the disk.
  EXPECT_EQ(image_.ReadSector(0, 0, 0, 1, 1, buffer_, 256), 0);
}

TEST_F(ReaderTest, ScanStopsWhenTheNextDiskWouldStartPastTheModel) {
  DiskBuilder huge = StandardDisk(1, {0});
  // The next start would be 0xFFFFFFFF, beyond the largest int32, so the scan ends and the disk
  // that really follows is not found.
  huge.SetName("HUGE").SetDiskSizeField(0xFFFFFFFFu);
  ASSERT_TRUE(OpenBytes(Concat({huge.Build(), DiskBuilder("NEXT").Build()})));
  EXPECT_EQ(image_.GetDiskCount(), 1);
  ASSERT_TRUE(image_.SelectDisk(0));
  // The size field still bounds the offsets: the track is present.
  EXPECT_EQ(image_.ReadSector(0, 0, 0, 1, 1, buffer_, 256), 256);
}

TEST_F(ReaderTest, OpenReleasesTheEarlierImageAndItsCurrentDisk) {
  DiskBuilder first = StandardDisk(1, {0});
  first.SetName("FIRST").SetMediaType(0x20);
  OpenDisk(first);
  ASSERT_TRUE(OpenBytes(DiskBuilder("SECOND").Build()));
  EXPECT_EQ(image_.GetDiskCount(), 1);
  // Opening never selects a disk, so the media type and name of the earlier image must be gone
  // until SelectDisk is called.
  EXPECT_EQ(image_.GetCurrentDisk(), -1);
  EXPECT_EQ(image_.GetMediaType(), -1);
  EXPECT_STREQ(image_.GetDiskName(), "");
  EXPECT_EQ(image_.ReadSector(0, 0, 0, 1, 1, buffer_, 256), 0);

  // Open without a path succeeds and leaves a reader without disks, so here true does not mean
  // that there is something to read.
  EXPECT_TRUE(image_.Open());
  EXPECT_EQ(image_.GetDiskCount(), 0);
  EXPECT_FALSE(image_.SelectDisk(0));
  EXPECT_EQ(image_.ReadSector(0, 0, 0, 1, 1, buffer_, 256), 0);
  EXPECT_EQ(image_.ReadTrackIds(0, buffer_, 64), 0);
}

TEST_F(ReaderTest, ClosedReaderReadsNothing) {
  EXPECT_EQ(image_.GetCurrentDisk(), -1);
  EXPECT_EQ(image_.GetMediaType(), -1);
  EXPECT_STREQ(image_.GetDiskName(), "");
  EXPECT_EQ(image_.ReadSector(0, 0, 0, 1, 1, buffer_, 256), 0);
  EXPECT_EQ(image_.ReadSectors(0, 0, 0, 1, 1, buffer_, 256), 0);
  EXPECT_EQ(image_.ReadTrackIds(0, buffer_, 64), 0);
}

// --- Selecting a disk -----------------------------------------------------

TEST_F(ReaderTest, SelectDiskLoadsNameAndMediaType) {
  DiskBuilder disk = StandardDisk(1, {0});
  disk.SetName("ABCDEFGHIJKLMNOPQRST").SetMediaType(0x10);  // 16 bytes are stored
  OpenDisk(disk);
  EXPECT_EQ(image_.GetCurrentDisk(), 0);
  EXPECT_STREQ(image_.GetDiskName(), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(image_.GetMediaType(), 0x10);

  Bytes named = DiskBuilder("AB").SetMediaType(0xFF).Build();
  named[3] = 'X';  // after the terminating zero: not part of the name
  ASSERT_TRUE(OpenBytes(named));
  ASSERT_TRUE(image_.SelectDisk(0));
  EXPECT_STREQ(image_.GetDiskName(), "AB");
  // A media type of 0xFF must come back as 255; widened as a signed byte it would be -1, the value
  // for no current disk.
  EXPECT_EQ(image_.GetMediaType(), 0xFF);
}

TEST_F(ReaderTest, SelectingAnIndexOutsideTheListLeavesNoCurrentDisk) {
  ASSERT_TRUE(OpenBytes(Concat({StandardDisk(1, {0}).SetName("ONE").Build(), DiskBuilder("TWO").Build()})));
  for (std::int32_t index : {-1, 2, INT32_MAX_VALUE, INT32_MIN_VALUE}) {
    // A good disk is selected before each bad index, so the checks below show that the failed call
    // cleared it.
    ASSERT_TRUE(image_.SelectDisk(0));
    EXPECT_FALSE(image_.SelectDisk(index)) << index;
    EXPECT_EQ(image_.GetCurrentDisk(), -1);
    EXPECT_EQ(image_.GetMediaType(), -1);
    EXPECT_STREQ(image_.GetDiskName(), "");
    EXPECT_EQ(image_.ReadSector(0, 0, 0, 1, 1, buffer_, 256), 0) << index;
  }
}

// --- Track table ------------------------------------------------------------

TEST_F(ReaderTest, TrackOffsetsAreBoundedByTheDiskSize) {
  // Track 0 starts right after the header, at offset 688.
  struct Case {
    std::uint32_t diskSize;
    // An offset equal to the disk size is still accepted, and one beyond it is not. The last size
    // must be compared unsigned, since as an int32 it would be -1 and shut out every track.
    std::int32_t expected;
  } cases[] = {{688, 256}, {687, 0}, {0xFFFFFFFFu, 256}};
  for (const Case& c : cases) {
    DiskBuilder disk = StandardDisk(1, {0});
    disk.SetDiskSizeField(c.diskSize);
    OpenDisk(disk);
    EXPECT_EQ(image_.ReadSector(0, 0, 0, 1, 1, buffer_, 256), c.expected) << c.diskSize;
  }
}

TEST_F(ReaderTest, AbsentAndOutOfRangeTracksReadNothing) {
  DiskBuilder disk = StandardDisk(1, {0, 1});
  disk.SetTrackOffsetField(1, 0);            // absent
  disk.SetTrackOffsetField(2, 0x80000000u);  // negative as int32
  disk.SetTrackOffsetField(3, 0xFFFFFFFFu);
  // The largest size keeps the size check from refusing tracks 2 and 3, so their offsets must be
  // refused for being negative as int32.
  disk.SetDiskSizeField(0xFFFFFFFFu);
  OpenDisk(disk);
  // 164 is the first number past the track table. The C and H asked for are derived from the track
  // number, as on a standard disk, so an accepted track would not be missed merely for a wrong ID.
  for (std::int32_t track : {1, 2, 3, -1, 164, INT32_MAX_VALUE, INT32_MIN_VALUE}) {
    EXPECT_EQ(image_.ReadSector(track, track >> 1, track & 1, 1, 1, buffer_, 256), 0) << track;
    EXPECT_EQ(image_.ReadTrackIds(track, buffer_, 64), 0) << track;
  }
  EXPECT_EQ(image_.ReadSector(0, 0, 0, 1, 1, buffer_, 256), 256);
}

TEST_F(ReaderTest, PositionPastTheSignedModelReadsNothing) {
  // A sparse file: disk 1 starts 4 KiB below 2 GiB, its track 0 at 8 KiB.
  const std::int64_t secondDisk = 0x7FFFF000;
  DiskBuilder first("FIRST");
  // The first disk's size leads the scan straight to the second header, across the hole in the
  // file.
  first.SetDiskSizeField(static_cast<std::uint32_t>(secondDisk));
  DiskBuilder second = StandardDisk(1, {0});
  // The track would start at 0x7FFFF000 + 0x2000 = 0x80001000, past 0x7FFFFFFF, although offset
  // and disk start each fit an int32.
  second.SetTrackOffsetField(0, 0x2000).SetDiskSizeField(0x10000);
  Bytes header = second.Build();
  // Only the header is kept; the file is made to end right after it, so that the scan counts it as
  // whole.
  header.resize(688);
  if (!WriteSparse(scratch_ / "sparse.d88", {{0, first.Build()}, {secondDisk, header}}, secondDisk + 688)) {
    GTEST_SKIP() << "no sparse file of 2 GiB here";
  }

  ASSERT_TRUE(image_.Open((scratch_ / "sparse.d88").c_str()));
  ASSERT_EQ(image_.GetDiskCount(), 2);
  ASSERT_TRUE(image_.SelectDisk(1));
  EXPECT_EQ(image_.ReadSector(0, 0, 0, 1, 1, buffer_, 256), 0);
  EXPECT_EQ(image_.ReadTrackIds(0, buffer_, 64), 0);
}

// --- ReadSector -------------------------------------------------------------

TEST_F(ReaderTest, ReadSectorFindsTheFullIdAnywhereInTheTrack) {
  DiskBuilder disk;
  // Two records share C 2, H 1, R 7 and differ only in N, so a match on three of the four bytes
  // would return the wrong one.
  disk.SetTrack(5, {Record(9, 9, 9, 1, 4, Filled(256, 0x11)), Record(2, 1, 7, 2, 4, Filled(512, 0x22)),
                    Record(2, 1, 7, 1, 4, Filled(256, 0x33)), Record(2, 1, 3, 1, 4, Filled(128, 0x44))});
  OpenDisk(disk);
  EXPECT_EQ(image_.ReadSector(5, 2, 1, 7, 1, buffer_, 4096), 256);
  EXPECT_EQ(buffer_[0], 0x33);
  EXPECT_EQ(buffer_[255], 0x33);
  EXPECT_EQ(image_.ReadSector(5, 2, 1, 7, 2, buffer_, 4096), 512);
  EXPECT_EQ(buffer_[511], 0x22);
  // The data length field, not the size code, says how much is there.
  EXPECT_EQ(image_.ReadSector(5, 2, 1, 3, 1, buffer_, 4096), 128);

  // 2 + 256 and 1 - 256 become 2 and 1 when cut to a byte. They must miss, so the arguments have
  // to be compared at full width.
  const std::int32_t misses[][4] = {{2, 1, 7, 3}, {2, 0, 7, 1}, {3, 1, 7, 1}, {2, 1, 8, 1},
                                    {2 + 256, 1, 7, 1}, {2, 1, 7, 1 - 256}, {-1, 1, 7, 1}};
  for (const auto& id : misses) {
    EXPECT_EQ(image_.ReadSector(5, id[0], id[1], id[2], id[3], buffer_, 4096), 0)
        << id[0] << "," << id[1] << "," << id[2] << "," << id[3];
  }
}

TEST_F(ReaderTest, ReadSectorCopiesAtMostCapacity) {
  OpenDisk(StandardDisk(3, {0}));
  const Bytes expected = PatternSector(3, 0, 4);
  struct Case {
    std::int32_t capacity;
    std::int32_t expected;
  } cases[] = {{256, 256}, {100, 100}, {1, 1}, {INT32_MAX_VALUE, 256}, {0, 0}, {-1, 0}, {INT32_MIN_VALUE, 0}};
  for (const Case& c : cases) {
    std::memset(buffer_, 0xEE, sizeof(buffer_));
    EXPECT_EQ(image_.ReadSector(0, 0, 0, 4, 1, buffer_, c.capacity), c.expected) << c.capacity;
    EXPECT_EQ(Bytes(buffer_, buffer_ + c.expected), Bytes(expected.begin(), expected.begin() + c.expected));
    EXPECT_EQ(buffer_[c.expected], 0xEE) << "wrote past " << c.expected;
  }
}

TEST_F(ReaderTest, LargestSectorsAndTracksFarApartReadWhole) {
  // Sectors of the largest data length, on tracks spread over a megabyte, so
  // that the reads run through many refills of the reader's buffer.
  DiskBuilder disk;
  for (int track = 0; track < 16; ++track) {
    Bytes data(65535);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = PatternByte(9, track, 1, static_cast<int>(i));
    // The one-byte record in front puts the wanted data at an odd place, 16 + 1 + 16 = 33 bytes
    // into the track. Size code 9 means 65536 bytes, but the 16-bit length field can say no more
    // than 65535.
    disk.SetTrack(track, {Record(0, 0, 2, 9, 2, Filled(1, 0)), Record(0, 0, 1, 9, 2, data)});
  }
  OpenDisk(disk);
  static std::uint8_t big[65536];
  // The order jumps back and forth, so a reader that assumes rising positions or keeps stale
  // buffer contents returns wrong bytes.
  for (int track : {15, 0, 7, 8, 1}) {
    ASSERT_EQ(image_.ReadSector(track, 0, 0, 1, 9, big, sizeof(big)), 65535) << track;
    // 32767 and 32768 lie on either side of the signed 16-bit limit, and 65534 is the last byte.
    for (int i : {0, 1, 32767, 32768, 65534}) EXPECT_EQ(big[i], PatternByte(9, track, 1, i)) << track << " " << i;
  }
}

TEST_F(ReaderTest, CountFieldsEndTheSearch) {
  DiskBuilder disk;
  // A record whose count is 0 is never matched, and ends the walk.
  disk.SetTrack(0, {Record(0, 0, 1, 1, 0, Filled(256, 1)), Record(0, 0, 2, 1, 2, Filled(256, 2))});
  // The count is taken from each record as it is read: the second says 2.
  disk.SetTrack(1, {Record(0, 1, 1, 1, 9, Filled(256, 1)), Record(0, 1, 2, 1, 2, Filled(256, 2)),
                    Record(0, 1, 3, 1, 9, Filled(256, 3))});
  OpenDisk(disk);
  EXPECT_EQ(image_.ReadSector(0, 0, 0, 1, 1, buffer_, 256), 0);
  // R 2 is present and has a good count, but the record of count 0 before it has already ended the
  // search.
  EXPECT_EQ(image_.ReadSector(0, 0, 0, 2, 1, buffer_, 256), 0);
  // The second record is number 2 of the 2 it claims, so it is still examined; the third would be
  // one too many, whatever its own count says.
  EXPECT_EQ(image_.ReadSector(1, 0, 1, 2, 1, buffer_, 256), 256);
  EXPECT_EQ(image_.ReadSector(1, 0, 1, 3, 1, buffer_, 256), 0);
}

TEST_F(ReaderTest, AbsentSectorIsSoughtOnlyAmongCountRecords) {
  DiskBuilder disk = StandardDisk(1, {0, 1});
  // Track 0's records say 16, but a 17th record follows them.
  disk.Track(0)->push_back(Record(0, 0, 17, 1, 16, Filled(256, 0x17)));
  OpenDisk(disk);
  EXPECT_EQ(image_.ReadSector(0, 0, 0, 17, 1, buffer_, 256), 0);
  EXPECT_EQ(image_.ReadSector(0, 0, 0, 16, 1, buffer_, 256), 256);
}

TEST_F(ReaderTest, RecordCutShortByTheEndOfTheFileReportsWhatWasDelivered) {
  DiskBuilder disk = StandardDisk(1, {0});
  Bytes image = disk.Build();
  image.resize(image.size() - 56);  // the last sector keeps 200 of its 256 bytes
  ASSERT_TRUE(OpenBytes(image));
  ASSERT_TRUE(image_.SelectDisk(0));
  // A sector cut off by the end of the file is no failure: the result is the number of bytes that
  // were there.
  EXPECT_EQ(image_.ReadSector(0, 0, 0, 16, 1, buffer_, 256), 200);
  const Bytes last = PatternSector(1, 0, 16);
  EXPECT_EQ(Bytes(buffer_, buffer_ + 200), Bytes(last.begin(), last.begin() + 200));
  EXPECT_EQ(image_.ReadSector(0, 0, 0, 15, 1, buffer_, 256), 256);
}

TEST_F(ReaderTest, HeaderCutShortEndsTheWalkOfTheTrack) {
  DiskBuilder disk;
  // The third record has no data, so its 16-byte header ends the file and the cut below falls
  // inside it.
  disk.SetTrack(0, {Record(0, 0, 1, 1, 3, Filled(256, 1)), Record(0, 0, 2, 1, 3, Filled(256, 2)),
                    Record(0, 0, 5, 1, 3, {})});
  Bytes image = disk.Build();
  image.resize(image.size() - 12);  // 4 bytes of the third header remain: C, H, R, N
  ASSERT_TRUE(OpenBytes(image));
  ASSERT_TRUE(image_.SelectDisk(0));
  // All four ID bytes are present and would match, but a record without its whole header does not
  // count.
  EXPECT_EQ(image_.ReadSector(0, 0, 0, 5, 1, buffer_, 256), 0);
  EXPECT_EQ(image_.ReadSector(0, 0, 0, 2, 1, buffer_, 256), 256);
  std::memset(buffer_, 0xEE, sizeof(buffer_));
  // Two whole records give 2 * 4 = 8 bytes, and the ID of the cut third must not be written behind
  // them.
  EXPECT_EQ(image_.ReadTrackIds(0, buffer_, 64), 8);
  EXPECT_EQ(buffer_[8], 0xEE);
}

TEST_F(ReaderTest, WalkEndsAfterTheLargestRecordCountWhateverTheCountsSay) {
  // Count fields that never agree with the record's position: 70,000 empty
  // records, the first saying 2 and every later one 1.
  std::vector<SectorRecord> records;
  for (int i = 0; i < 70000; ++i) {
    // R 9 appears only from position 69990 on, beyond the 65535 records a walk may visit, so
    // finding it would mean the walk ran too far.
    records.push_back(Record(0, 0, static_cast<std::uint8_t>(i < 69990 ? 1 : 9), 1, i == 0 ? 2 : 1, {}));
  }
  DiskBuilder disk;
  disk.SetTrack(0, records);
  OpenDisk(disk);
  // Room for all 70,000 entries, so it is the record limit and not the capacity that stops the
  // listing.
  static std::uint8_t ids[70000 * 4];
  EXPECT_EQ(image_.ReadTrackIds(0, ids, sizeof(ids)), 65535 * 4);
  EXPECT_EQ(image_.ReadSector(0, 0, 0, 9, 1, buffer_, 256), 0);
}

// --- ReadSectors ------------------------------------------------------------

TEST_F(ReaderTest, RunTurnsToTheOtherHeadThenTheNextCylinder) {
  OpenDisk(StandardDisk(4, {2, 3, 4}));
  static std::uint8_t run[3 * 256];
  // The run takes R 16 of track 2, then R 1 and R 2 of track 3: after the last sector of head 0
  // comes head 1 of the same cylinder.
  ASSERT_EQ(image_.ReadSectors(2, 1, 0, 16, 1, run, 256 * 3), 256 * 3);
  Bytes expected = Concat({PatternSector(4, 2, 16), PatternSector(4, 3, 1)});
  EXPECT_EQ(Bytes(run, run + 512), expected);
  // Track 3's last sector is followed by track 4, C 2, H 0, R 1.
  ASSERT_EQ(image_.ReadSectors(3, 1, 1, 16, 1, run, 512), 512);
  EXPECT_EQ(Bytes(run, run + 512), Concat({PatternSector(4, 3, 16), PatternSector(4, 4, 1)}));
}

TEST_F(ReaderTest, RunStopsAtTheFirstMissingOrShortSector) {
  DiskBuilder disk = StandardDisk(4, {0});
  disk.Track(0)->erase(disk.Track(0)->begin() + 1);                 // no R 2
  disk.SetSectorData(0, 6, Filled(100, 6));                          // R 6 holds 100 bytes
  OpenDisk(disk);
  // R 1 is read and R 2 is missing, so the run ends at 256 even though later sectors exist.
  EXPECT_EQ(image_.ReadSectors(0, 0, 0, 1, 1, buffer_, 1024), 256);
  // R 3, R 4 and R 5 give 768 bytes. R 6 is asked for 256 and has 100, and those 100 are not
  // counted in the result.
  EXPECT_EQ(image_.ReadSectors(0, 0, 0, 3, 1, buffer_, 1024), 768);
  // A short final piece is enough of a short sector.
  EXPECT_EQ(image_.ReadSectors(0, 0, 0, 5, 1, buffer_, 356), 356);
}

TEST_F(ReaderTest, RunEndsWithAPartialPiece) {
  OpenDisk(StandardDisk(4, {0}));
  std::memset(buffer_, 0xEE, sizeof(buffer_));
  // The run takes 256 bytes from R 1 and the first 44 from R 2.
  EXPECT_EQ(image_.ReadSectors(0, 0, 0, 1, 1, buffer_, 300), 300);
  const Bytes second = PatternSector(4, 0, 2);
  EXPECT_EQ(Bytes(buffer_ + 256, buffer_ + 300), Bytes(second.begin(), second.begin() + 44));
  EXPECT_EQ(buffer_[300], 0xEE);
}

TEST_F(ReaderTest, RunFollowsTheSectorRange) {
  OpenDisk(StandardDisk(4, {0, 1}));
  // With a range of 3 to 4, the run goes R 3, R 4 on track 0 and then R 3 on track 1, not R 5 and
  // not R 1.
  image_.SetSectorRange(3, 4);
  ASSERT_EQ(image_.ReadSectors(0, 0, 0, 3, 1, buffer_, 768), 768);
  EXPECT_EQ(Bytes(buffer_ + 512, buffer_ + 768), PatternSector(4, 1, 3));
}

TEST_F(ReaderTest, AnySectorRangeIsSafe) {
  // Ranges that span more than an int32 can count (the sanitizer build
  // fails on any overflow); nothing of them is found, and nothing breaks.
  OpenDisk(StandardDisk(4, {0, 1}));
  // The number of sectors from the lowest to the highest int32 does not fit an int32, so last
  // minus first must not be computed in that type.
  const std::int32_t ranges[][2] = {{INT32_MIN_VALUE, 47}, {INT32_MIN_VALUE, INT32_MAX_VALUE}, {-5, INT32_MAX_VALUE}};
  for (const auto& range : ranges) {
    image_.SetSectorRange(range[0], range[1]);
    EXPECT_EQ(image_.ReadSectors(0, 0, 0, range[0], 1, buffer_, 4096), 0) << range[0] << ".." << range[1];
    // R 1 lies inside all three ranges, and sectors 1 to 16 fill the 4096 bytes before the run
    // needs another.
    EXPECT_EQ(image_.ReadSectors(0, 0, 0, 1, 1, buffer_, 4096), 4096) << range[0] << ".." << range[1];
  }
}

TEST_F(ReaderTest, RunWithNoLengthOrAnImpossibleSizeCodeReadsNothing) {
  DiskBuilder disk;
  // The second record really carries size code 24, so that request must be refused for its size
  // and not for want of a match.
  disk.SetTrack(0, {Record(0, 0, 1, 0, 2, Filled(128, 1)), Record(0, 0, 1, 24, 2, Filled(128, 2))});
  OpenDisk(disk);
  std::memset(buffer_, 0xEE, sizeof(buffer_));
  for (std::int32_t length : {0, -1, INT32_MIN_VALUE}) {
    EXPECT_EQ(image_.ReadSectors(0, 0, 0, 1, 0, buffer_, length), 0) << length;
  }
  // A sector holds 128 shifted left by the code: 23 is the last that fits an int32, and 24 gives
  // 2147483648. From 32 on the shift itself is undefined for a 32-bit value, so the code must be
  // checked before it is used.
  for (std::int32_t n : {-1, 24, 31, 32, INT32_MAX_VALUE, INT32_MIN_VALUE}) {
    EXPECT_EQ(image_.ReadSectors(0, 0, 0, 1, n, buffer_, 128), 0) << n;
  }
  EXPECT_EQ(buffer_[0], 0xEE);
  // The same track still reads with a proper code, so the zeros above come from the arguments and
  // not from the image.
  EXPECT_EQ(image_.ReadSectors(0, 0, 0, 1, 0, buffer_, 128), 128);
}

// --- ReadTrackIds -------------------------------------------------------------

TEST_F(ReaderTest, TrackIdsListWholeEntriesThatFit) {
  DiskBuilder disk;
  // The records differ in size and the last has no data, yet each must give one entry, since the
  // listing draws on the headers alone.
  disk.SetTrack(7, {Record(3, 1, 5, 1, 3, Filled(256, 0)), Record(3, 1, 6, 2, 3, Filled(10, 0)),
                    Record(3, 1, 7, 3, 3, {})});
  OpenDisk(disk);
  struct Case {
    std::int32_t capacity;
    std::int32_t expected;
  } cases[] = {{64, 12}, {12, 12}, {11, 8}, {5, 4}, {3, 0}, {0, 0}, {-4, 0}, {INT32_MIN_VALUE, 0}, {INT32_MAX_VALUE, 12}};
  for (const Case& c : cases) {
    std::memset(buffer_, 0xEE, sizeof(buffer_));
    EXPECT_EQ(image_.ReadTrackIds(7, buffer_, c.capacity), c.expected) << c.capacity;
    EXPECT_EQ(buffer_[c.expected], 0xEE) << c.capacity;
  }
  const std::uint8_t expected[] = {3, 1, 5, 1, 3, 1, 6, 2, 3, 1, 7, 3};
  image_.ReadTrackIds(7, buffer_, 64);
  EXPECT_EQ(std::memcmp(buffer_, expected, sizeof(expected)), 0);
}

TEST_F(ReaderTest, TrackIdsAreNotEndedByACountOfZero) {
  DiskBuilder disk;
  // ReadSector ends its search at a count of 0, but the listing goes on, so the two walks differ
  // on purpose and cannot share one stop rule.
  disk.SetTrack(0, {Record(0, 0, 1, 1, 0, Filled(256, 0)), Record(0, 0, 2, 1, 0, Filled(256, 0)),
                    Record(0, 0, 3, 1, 0, Filled(256, 0))});
  OpenDisk(disk);
  // Only the capacity, and in the end the file, stop the listing.
  EXPECT_EQ(image_.ReadTrackIds(0, buffer_, 8), 8);
  // There is room for 16 entries, but the file ends after the third record, which leaves 12 bytes.
  EXPECT_EQ(image_.ReadTrackIds(0, buffer_, 64), 12);
}

}  // namespace

}  // namespace d88
