// The disk report (disk/disk_report.h): both listings say the same items
// of it, and a read that fails ends it where it happened, with what came
// before kept.

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder/d88_builder.h"
#include "disk/disk_report.h"
#include "image/d88_format.h"
#include "tests/child_process.h"
#include "tests/fault_env.h"
#include "tests/listing_documents.h"

namespace d88 {

namespace {

// Each disk's warnings, notes and repairs in the text listing, in order,
// without their indent.
std::vector<std::vector<std::string>> TextWarnings(const std::string& listing) {
  std::vector<std::vector<std::string>> disks;
  std::size_t at = 0;
  while (at < listing.size()) {
    const std::size_t end = listing.find('\n', at);
    const std::string line = listing.substr(at, end - at);
    at = end == std::string::npos ? listing.size() : end + 1;
    if (line.rfind("disk ", 0) == 0 && line.find(": offset ") != std::string::npos) disks.emplace_back();
    for (const char* start : {"  warning: ", "  note: ", "  repaired: "}) {
      if (line.rfind(start, 0) == 0 && !disks.empty()) disks.back().push_back(line.substr(2));
    }
  }
  return disks;
}

// The same from the JSON listing: each disk entry's "warnings" strings.
std::vector<std::vector<std::string>> JsonWarnings(const std::string& document) {
  std::vector<std::vector<std::string>> disks;
  for (std::size_t at = 0; (at = document.find("{\"index\": ", at)) != std::string::npos; ++at) {
    const std::string open = "\"warnings\": [";
    const std::size_t from = document.find(open, at) + open.size();
    const std::size_t to = document.find("], \"files\"", from);
    disks.emplace_back();
    for (std::size_t item = from; item < to;) {
      const std::size_t close = document.find("\"", item + 1);
      disks.back().push_back(document.substr(item + 1, close - item - 1));
      item = close + 1;
      if (document.compare(item, 2, ", ") == 0) item += 2;
    }
  }
  return disks;
}

TEST(DiskReportTest, TheJsonListingSaysTheTextListingsWarningsOfEveryDisk) {
  if (!CanRunInChild()) GTEST_SKIP() << "no child processes to run the program in here";
  // Disk A: a marked record, one in FM, a count field that disagrees and a
  // record of an odd length; Disk B with a short track table; a last disk
  // cut short, its last tracks past the end of the file.
  DiskBuilder diskA = DiskA(1);
  std::vector<SectorRecord>& track36 = *diskA.Track(36);
  track36[2].status = 0xB0;
  track36[3].density = 0x40;
  track36[4].count = 15;
  diskA.SetSectorData(5, 7, Bytes(100, 0x55));
  const Bytes last = StandardDisk(3).Build();
  ScratchDir dir;
  const std::string image = dir / "damaged.d88";
  ASSERT_TRUE(WriteBytes(image, Concat({diskA.Build(), WithShortTrackTable(DiskB(2).Build()),
                                        Bytes(last.begin(), last.begin() + static_cast<std::ptrdiff_t>(last.size() / 2))})));

  const ChildResult text = RunTool({"--list", image});
  const ChildResult json = RunTool({"--list", "--json", image});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(json.status, 0) << json.err;
  KeepListingDocument(json.out);
  const std::vector<std::vector<std::string>> said = TextWarnings(text.out);
  ASSERT_EQ(said.size(), 3u) << text.out;
  EXPECT_EQ(JsonWarnings(json.out), said) << json.out;
  // Every kind of line is among them, so that none is left out of either.
  std::string all;
  for (const std::vector<std::string>& disk : said) {
    for (const std::string& line : disk) all += line + "\n";
  }
  for (const char* kind : {"warning: 1 record is marked", "note: 1 record is stored in FM", "count fields say",
                           "holds 100 data bytes", "repaired: the track table", "warning: truncated",
                           "past the end of the file"}) {
    EXPECT_NE(all.find(kind), std::string::npos) << kind << "\n" << all;
  }
}

TEST(DiskReportTest, AReadThatFailsEndsTheReportWithWhatCameBeforeIt) {
  const Bytes disk = DiskA(1).Build();
  const std::uint32_t track36 = ReadLe32(disk.data() + TRACK_TABLE_FIELD + 4 * 36);
  auto source = std::make_unique<FaultSource>(disk, 0, EIO);
  source->FailWhenRead(track36);
  D88Image image;
  ASSERT_TRUE(image.Open(std::move(source)));
  ASSERT_EQ(ListedDiskCount(image), 1);
  std::vector<std::uint8_t> buffer(CUT_BUFFER_SIZE);
  DiskReportWanted wanted;
  wanted.hashes = true;
  const DiskReport report = ReadDiskReport(image, buffer.data(), 0, wanted);

  EXPECT_EQ(report.failure, ReportFailure::READ_FAILED);
  EXPECT_EQ(report.error, EIO);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(report.header.name), report.header.nameLength), "DISK A");
  EXPECT_TRUE(report.probed);
  EXPECT_EQ(report.kind, DiskKind::DISK_A);
  // PROG lies before the failing read: read whole, and hashed from that read.
  ASSERT_FALSE(report.files.empty());
  EXPECT_STREQ(report.files[0].cut.name, "PROG");
  EXPECT_EQ(report.files[0].run.bytesRead, report.files[0].cut.length);
  EXPECT_TRUE(report.files[0].hashed);
  EXPECT_EQ(report.files[0].sha1.size(), 40u);
  // Nothing after the failure is taken for a finding of the disk.
  EXPECT_TRUE(report.warnings.empty());
}

}  // namespace

}  // namespace d88
