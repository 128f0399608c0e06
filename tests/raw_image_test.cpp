// Raw 2D images: 327,680 bytes of bare sectors read as the D88 disk they
// stand for, bare and inside archives; the sizes beside it, and D88 images
// of that very size, are not.

#include <archive.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder/archive_builder.h"
#include "builder/d88_builder.h"
#include "input/raw_image.h"
#include "tests/child_process.h"
#include "tests/expected_text.h"

namespace d88 {

namespace {

using Files = std::map<std::string, std::string>;

struct Cut {
  ChildResult run;
  Files files;
};

Cut CutFrom(const Bytes& image, const std::vector<std::string>& options = {}) {
  ScratchDir input;
  ScratchDir work;
  EXPECT_TRUE(WriteBytes(input / "image.bin", image));
  std::vector<std::string> args = options;
  args.push_back(input / "image.bin");
  Cut cut;
  cut.run = RunTool(args, InDir(work.path()));
  for (const std::string& name : ListDir(work.path())) cut.files[name] = ReadFileOrEmpty(work / name);
  return cut;
}

// Everything the source gives, read in pieces of `piece` bytes.
Bytes ReadAll(Source& source, std::int32_t piece) {
  Bytes all;
  Bytes buffer(static_cast<std::size_t>(piece));
  for (;;) {
    const std::int32_t got = source.Read(static_cast<std::int64_t>(all.size()), buffer.data(), piece);
    if (got <= 0) break;
    all.insert(all.end(), buffer.begin(), buffer.begin() + got);
  }
  return all;
}

TEST(RawImageTest, ARawImageIsPresentedAsTheD88ImageOfTheSameDiskByteForByte) {
  // The builder's D88 form of a disk without a name is what the raw copy
  // stands for, header and record headers alike.
  DiskBuilder disk = DiskA(5);
  disk.SetName("");
  const Bytes d88 = disk.Build();
  const Bytes raw = RawSectors(disk);
  ASSERT_EQ(static_cast<std::int64_t>(raw.size()), RAW_2D_SIZE);
  // Pieces that start and end inside the header, a record header and a
  // sector, and across all of them.
  for (const std::int32_t piece : {1, 7, 16, 272, 4096, 1 << 20}) {
    bool raw2D = false;
    std::unique_ptr<Source> source = PresentRaw2DAsD88(std::make_unique<MemorySource>(raw), &raw2D);
    ASSERT_TRUE(raw2D) << piece;
    EXPECT_EQ(source->Size(), static_cast<std::int64_t>(d88.size())) << piece;
    EXPECT_TRUE(ReadAll(*source, piece) == d88) << "read in pieces of " << piece;
  }
}

TEST(RawImageTest, OnlyExactlyTheRawSizeWithoutAD88HeaderIsReadAsRaw) {
  const Bytes raw = RawSectors(DiskA(1));
  Bytes shorter(raw.begin(), raw.end() - 1);
  Bytes longer = raw;
  longer.push_back(0);
  // A D88 of exactly the raw size: its header claims it (75 tracks and
  // padding), or claims more, as a dump cut short there does.
  DiskBuilder claimsRawSize = DiskA(1, [] {
    std::vector<int> tracks;
    for (int track = 0; track < 75; ++track) tracks.push_back(track);
    return tracks;
  }());
  claimsRawSize.SetDiskSizeField(static_cast<std::uint32_t>(RAW_2D_SIZE));
  Bytes claimsRaw = claimsRawSize.Build();
  claimsRaw.resize(static_cast<std::size_t>(RAW_2D_SIZE), 0);
  Bytes cutShort = DiskA(1).Build();
  cutShort.resize(static_cast<std::size_t>(RAW_2D_SIZE));
  const struct {
    const char* what;
    Bytes bytes;
    bool raw2D;
  } cases[] = {
      {"the raw size", raw, true},
      {"a byte short", shorter, false},
      {"a byte more", longer, false},
      {"a D88 claiming the raw size", claimsRaw, false},
      {"a D88 cut short at the raw size", cutShort, false},
  };
  for (const auto& c : cases) {
    bool raw2D = !c.raw2D;
    std::unique_ptr<Source> source = PresentRaw2DAsD88(std::make_unique<MemorySource>(c.bytes), &raw2D);
    EXPECT_EQ(raw2D, c.raw2D) << c.what;
    // What is not raw is the very bytes given.
    if (!c.raw2D) {
      EXPECT_TRUE(ReadAll(*source, 65536) == c.bytes) << c.what;
    }
    const Cut listed = CutFrom(c.bytes, {"--list"});
    EXPECT_EQ(listed.run.out.find("raw 2D image"), c.raw2D ? 0u : std::string::npos) << c.what << listed.run.out;
  }
  // The D88 images of the raw size are cut as D88, and give Disk A's files.
  const Files expected = CutFrom(DiskA(1).Build()).files;
  ASSERT_EQ(expected.size(), 7u);
  for (const Bytes* image : {&claimsRaw, &cutShort}) {
    const Cut cut = CutFrom(*image);
    EXPECT_EQ(cut.run.out, DISK_A_TEXT + DISK_A_CUTS);
    EXPECT_TRUE(cut.files == expected);
  }
}

TEST(RawImageTest, ARawCopyOfDiskAOrDiskBIsCutAsItsD88FormBareAndInArchives) {
  const struct {
    const char* what;
    DiskBuilder disk;
    std::string out;
  } disks[] = {
      {"Disk A", DiskA(1), DISK_A_TEXT + DISK_A_CUTS},
      {"Disk B", DiskB(2), DISK_B_TEXT + DISK_B_CUTS},
  };
  for (const auto& d : disks) {
    const Cut d88 = CutFrom(d.disk.Build());
    ASSERT_EQ(d88.run.out, d.out) << d.what;
    ASSERT_FALSE(d88.files.empty()) << d.what;
    const Bytes raw = RawSectors(d.disk);
    const std::vector<ArchiveEntry> one = {{"copy.2d", raw}};
    const struct {
      const char* how;
      Bytes bytes;
    } forms[] = {
        {"bare", raw},
        {"zip", WriteArchive(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, one)},
        {"gzip", WriteArchive(ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_GZIP, one)},
    };
    for (const auto& form : forms) {
      const Cut cut = CutFrom(form.bytes);
      EXPECT_EQ(cut.run.status, 0) << d.what << ", " << form.how;
      EXPECT_EQ(cut.run.out, d88.run.out) << d.what << ", " << form.how;
      EXPECT_EQ(cut.run.err, d88.run.err) << d.what << ", " << form.how;
      EXPECT_TRUE(cut.files == d88.files) << d.what << ", " << form.how << ": the files differ from the D88 form's";
    }
  }
}

TEST(RawImageTest, TheListingSaysARawImageWasReadAsOneDisk) {
  const Bytes raw = RawSectors(DiskA(1));
  const std::string rawLine = "raw 2D image: 327680 bytes, read as one disk of 80 tracks of 16 sectors of 256 bytes\n";
  const std::string disk =
      "disk 0: offset 0, size 348848, name \"\", media 2D, write-protect 0x00, 80 tracks present\n";
  const struct {
    const char* what;
    Bytes bytes;
    std::vector<std::string> options;
    std::string begins;
  } cases[] = {
      {"bare", raw, {"--list"}, rawLine + disk + "  Disk A\n"},
      {"with its tracks", raw, {"--list", "--tracks"}, rawLine + disk + "  track 0 (C 0, H 0): 16 records, R 1-16, N 1\n"},
      {"in a zip", WriteArchive(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, {{"copy.2d", raw}}), {"--list"},
       "member \"copy.2d\": 327680 bytes\n" + rawLine + disk + "  Disk A\n"},
  };
  for (const auto& c : cases) {
    const Cut listed = CutFrom(c.bytes, c.options);
    EXPECT_EQ(listed.run.status, 0) << c.what;
    EXPECT_EQ(listed.run.out.compare(0, c.begins.size(), c.begins), 0) << c.what << ":\n" << listed.run.out;
    EXPECT_EQ(listed.run.out.find("  track 79 (C 39, H 1): 16 records, R 1-16, N 1\n") != std::string::npos,
              c.options.size() > 1)
        << c.what;
    EXPECT_EQ(listed.run.out.find("warning"), std::string::npos) << c.what << ":\n" << listed.run.out;
    EXPECT_EQ(listed.run.err, "") << c.what;
  }
}

}  // namespace

}  // namespace d88
