// Reading the image safely: failed reads, pipes and devices, offsets past
// 2^31, records spread over the file, and the guard that keeps the image
// from being overwritten.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "builder/d88_builder.h"
#include "image/d88_image.h"
#include "tests/child_process.h"
#include "tests/expected_text.h"
#include "tests/fault_env.h"

namespace d88 {

namespace {

// Everything the program asks of a Disk A followed by a Disk B, as results.
std::vector<int> WalkResults(D88Image& image, std::unique_ptr<Source> source, std::vector<int>* errors) {
  static std::uint8_t buffer[28672];
  std::vector<int> results;
  auto note = [&](int result) {
    results.push_back(result);
    errors->push_back(image.GetError());
  };
  note(image.Open(std::move(source)) ? image.GetDiskCount() : -1);
  for (int disk = 0; disk < 2; ++disk) {
    note(image.SelectDisk(disk));
    note(image.ReadSector(0, 0, 0, 2, 1, buffer, 256));
    note(image.ReadSector(0, 0, 0, 8, 1, buffer, 256));
    note(image.ReadSectors(2, 1, 0, 1, 1, buffer, 28672));
    note(image.ReadSectors(39, 19, 1, 5, 1, buffer, 1024));
    note(image.ReadTrackIds(79, buffer, 64));
  }
  return results;
}

TEST(ReadErrorTest, AFailedReadIsKeptAndEveryLaterReadFindsNothing) {
  const Bytes bytes = Concat({DiskA(1).Build(), DiskB(2).Build()});
  auto clean = std::make_unique<FaultSource>(bytes);
  FaultSource* counted = clean.get();
  D88Image image;
  std::vector<int> cleanErrors;
  const std::vector<int> expected = WalkResults(image, std::move(clean), &cleanErrors);
  ASSERT_EQ(cleanErrors.back(), 0);
  const int fetches = counted->reads();
  ASSERT_GT(fetches, 4);

  for (int failing = 1; failing <= fetches; ++failing) {
    std::vector<int> errors;
    const std::vector<int> results = WalkResults(image, std::make_unique<FaultSource>(bytes, failing), &errors);
    std::size_t failedAt = 0;
    while (failedAt < errors.size() && errors[failedAt] == 0) ++failedAt;
    ASSERT_LT(failedAt, errors.size()) << "read " << failing << " failed unnoticed";
    for (std::size_t i = 0; i < failedAt; ++i) EXPECT_EQ(results[i], expected[i]) << failing << " op " << i;
    for (std::size_t i = failedAt; i < errors.size(); ++i) EXPECT_EQ(errors[i], EIO) << failing << " op " << i;
    for (std::size_t i = failedAt + 1; i < results.size(); ++i) {
      EXPECT_EQ(results[i], 0) << "read " << failing << ": op " << i << " read on after the failure";
    }
  }
}

// --- The program on failed reads --------------------------------------------

bool StraceWorks() {
  static const bool works = RunProgram({"strace", "-o", "/dev/null", "true"}).status == 0;
  return works;
}

std::string Contents(const std::string& path) { return ReadFileOrEmpty(path); }

TEST(ReadErrorTest, NoFileIsEverCutFromAFailedRead) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here";
  ScratchDir input;
  const std::string image = input / "image.d88";
  ASSERT_TRUE(WriteBytes(image, Concat({DiskA(1).Build(), DiskB(2).Build()})));
  ScratchDir reference;
  ASSERT_EQ(RunTool({image}, InDir(reference.path())).status, 0);

  // The n-th read of the image fails, for every n until a run gets through.
  bool gotThrough = false;
  for (int failing = 1; failing < 100 && !gotThrough; ++failing) {
    ScratchDir work;
    ASSERT_TRUE(WriteBytes(work / "PROG", Bytes(10, 'x')));
    ChildOptions options = InDir(work.path());
    // A sanitizer's leak check cannot run under a tracer.
    options.environment = {"ASAN_OPTIONS=detect_leaks=0"};
    const ChildResult run = RunProgram(
        {"strace", "-o", "/dev/null", "-P", image, "-e", "trace=read",
         "-e", "inject=read:error=EIO:when=" + std::to_string(failing), ToolPath(), image},
        options);
    if (run.status == 0) {
      // Only a run that read every byte it needed may succeed.
      gotThrough = true;
      EXPECT_EQ(run.out, DISK_A_TEXT + DISK_A_CUTS + DISK_B_TEXT + DISK_B_CUTS) << failing;
      EXPECT_EQ(run.err, "") << failing;
      EXPECT_EQ(ListDir(work.path()), ListDir(reference.path())) << failing;
      continue;
    }
    EXPECT_EQ(run.status, 1) << failing;
    const std::string reason = "d88extract: " + image + ": Input/output error\n";
    ASSERT_GE(run.err.size(), reason.size()) << failing;
    EXPECT_EQ(run.err.substr(run.err.size() - reason.size()), reason) << failing;
    for (const std::string& name : ListDir(work.path())) {
      const std::string got = Contents(work / name);
      if (name == "PROG" && got == "xxxxxxxxxx") continue;
      EXPECT_TRUE(got == Contents(reference / name)) << "read " << failing << ": " << name;
    }
  }
  EXPECT_TRUE(gotThrough);
}

TEST(ReadErrorTest, AFileThatCannotBeReadFailsTheRun) {
  // /proc/self/mem opens as a regular file whose first page reads as EIO.
  if (!HasProcSelfMem()) GTEST_SKIP() << "no /proc/self/mem here";
  ScratchDir work;
  const ChildResult run = RunTool({"/proc/self/mem"}, InDir(work.path()));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "d88extract: /proc/self/mem: Input/output error\n");
}

// --- Pipes, FIFOs and devices -------------------------------------------------

class StreamInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = input_ / "image.d88";
    ASSERT_TRUE(WriteBytes(image_, Concat({DiskA(1).Build(), DiskB(2).Build()})));
    ASSERT_EQ(RunTool({image_}, InDir(reference_.path())).status, 0);
  }

  void ExpectSameAsFromTheFile(const ChildResult& run, const ScratchDir& work, const std::string& what) {
    EXPECT_EQ(run.status, 0) << what;
    EXPECT_EQ(run.out, DISK_A_TEXT + DISK_A_CUTS + DISK_B_TEXT + DISK_B_CUTS) << what;
    EXPECT_EQ(run.err, "") << what;
    EXPECT_EQ(ListDir(work.path()), ListDir(reference_.path())) << what;
    for (const std::string& name : ListDir(reference_.path())) {
      EXPECT_TRUE(Contents(work / name) == Contents(reference_ / name)) << what << ": " << name;
    }
  }

  ScratchDir input_;
  ScratchDir reference_;
  std::string image_;
};

TEST_F(StreamInputTest, StandardInputOnTheFileIsReadInPlace) {
  ScratchDir work;
  ChildOptions redirected = InDir(work.path());
  redirected.stdinPath = image_;
  ExpectSameAsFromTheFile(RunTool({"-"}, redirected), work, "- on the file itself");
}

TEST_F(StreamInputTest, StandardInputOnAPipeIsReadOnceInFull) {
  ScratchDir work;
  ChildOptions piped = InDir(work.path());
  piped.stdinPath = image_;
  piped.stdinThroughPipe = true;
  ExpectSameAsFromTheFile(RunTool({"-"}, piped), work, "- on a pipe");
}

TEST_F(StreamInputTest, PipesAndFifosAreReadOnceInFull) {
  const std::string fifo = input_ / "fifo";
  if (!HasPosixShell() || !MakeFifo(fifo)) GTEST_SKIP() << "no FIFOs or POSIX shell here";
  const std::string binary = ToolPath();
  const struct {
    const char* what;
    std::string command;
  } cases[] = {
      {"- on a pipe", "cat '" + image_ + "' | '" + binary + "' -"},
      {"/dev/stdin on a pipe", "cat '" + image_ + "' | '" + binary + "' /dev/stdin"},
      {"a FIFO", "cat '" + image_ + "' > '" + fifo + "' & '" + binary + "' '" + fifo + "'; s=$?; wait; exit $s"},
  };
  for (const auto& c : cases) {
    ScratchDir work;
    ExpectSameAsFromTheFile(RunProgram({"/bin/sh", "-c", c.command}, InDir(work.path())), work, c.what);
  }
}

TEST_F(StreamInputTest, CharacterDevicesAreRefusedAtOnce) {
  ChildOptions onNull;
  onNull.stdinPath = NullDevice();
  struct Case {
    std::string path;
    ChildOptions options;
  };
  std::vector<Case> cases = {{"-", onNull}};
  for (const std::string& device : CharacterDevices()) cases.push_back({device, {}});
  for (const auto& c : cases) {
    ScratchDir work;
    ChildOptions options = c.options;
    options.workDir = work.path();
    const ChildResult run = RunTool({c.path}, options);
    EXPECT_EQ(run.status, 1) << c.path;
    EXPECT_EQ(run.out, "") << c.path;
    EXPECT_EQ(run.err, OPEN_FAILED_TEXT + "d88extract: " + c.path + ": not a disk image file (character device)\n")
        << c.path;
    EXPECT_TRUE(ListDir(work.path()).empty()) << c.path;
  }
}

TEST_F(StreamInputTest, AStreamLongerThanTheOffsetsCanHoldIsRefused) {
  // 2 GiB of zeros, spooled into a TMPDIR of the test's own. Where a mount
  // namespace can be had, TMPDIR is a file system of 8 MiB, which only a
  // spool that leaves the zeros as holes gets through: in large writes, and
  // with its first 16 MB in writes of 1,000 bytes, which arrive as short
  // reads.
  if (!HasPosixShell()) GTEST_SKIP() << "no POSIX shell to pipe 2 GiB with here";
  ScratchDir spool;
  const std::string smallSpool = "mount -t tmpfs -o size=8m none \"$TMPDIR\" && ";
  ChildOptions probe = InDir(spool.path());
  probe.environment = {"TMPDIR=" + spool.path()};
  const bool small =
      RunProgram({"unshare", "-m", "/bin/sh", "-c", smallSpool + "exit 0"}, probe).status == 0;
  if (!small) std::printf("TMPDIR is not made small: no private mount namespace here\n");
  const std::string writers[] = {
      "head -c 2147483648 /dev/zero",
      "{ head -c 16000000 /dev/zero | dd bs=1000 2>/dev/null; head -c 2131483648 /dev/zero; }",
  };
  for (const std::string& writer : writers) {
    ScratchDir work;
    ChildOptions options = InDir(work.path());
    options.environment = {"TMPDIR=" + spool.path()};
    const std::string pipeline = writer + " | '" + ToolPath() + "' -";
    const ChildResult run =
        small ? RunProgram({"unshare", "-m", "/bin/sh", "-c", smallSpool + pipeline}, options)
              : RunProgram({"/bin/sh", "-c", pipeline}, options);
    EXPECT_EQ(run.status, 1) << writer;
    EXPECT_EQ(run.out, "") << writer;
    EXPECT_EQ(run.err, OPEN_FAILED_TEXT + "d88extract: -: stream longer than 2147483647 bytes; not read\n") << writer;
    EXPECT_TRUE(ListDir(spool.path()).empty()) << writer;
  }
}

// --- Offsets past 2^31 - 1 ----------------------------------------------------

// A chain of empty-ID records of 65,535 data bytes from track 0 on, whose
// record just past 2 GiB is R 2 carrying the Disk A signature; the file is a
// sparse 3 GiB. False when this file system cannot hold it.
bool WriteChainPastTwoGiB(const std::string& path) {
  DiskBuilder disk;
  disk.SetDiskSizeField(0xC0000000u).SetTrackOffsetField(0, DISK_HEADER_SIZE);
  std::vector<Piece> pieces = {{0, disk.Build()}};
  SectorRecord filler;
  filler.c = filler.h = filler.r = filler.n = 0xEE;
  filler.count = 0xFFFF;
  filler.dataLengthField = 0xFFFF;
  const Bytes fillerBytes = RecordBytes(filler);
  std::int64_t at = DISK_HEADER_SIZE;
  for (; at < (std::int64_t{1} << 31); at += 16 + 0xFFFF) pieces.push_back({at, fillerBytes});
  SectorRecord probe;
  probe.c = 0;
  probe.h = 0;
  probe.r = 2;
  probe.n = 1;
  probe.count = 0xFFFF;
  probe.data = Bytes(256, 0);
  std::copy_n("SOUND ON", 8, probe.data.begin() + 2);
  pieces.push_back({at, RecordBytes(probe)});
  return WriteSparse(path, pieces, std::int64_t{3} << 30);
}

TEST(OffsetLimitTest, AWalkThatReachesTwoGiBEndsAsIfTheFileEndedThere) {
  ScratchDir input;
  const std::string path = input / "chain.d88";
  if (!WriteChainPastTwoGiB(path)) GTEST_SKIP() << "no sparse file of 3 GiB here";
  D88Image image;
  ASSERT_TRUE(image.Open(path.c_str()));
  ASSERT_TRUE(image.SelectDisk(0));
  std::uint8_t buffer[256];
  EXPECT_EQ(image.ReadSector(0, 0, 0, 2, 1, buffer, 256), 0);
  EXPECT_EQ(image.GetError(), 0);

  ScratchDir work;
  const ChildResult run = RunTool({path}, InDir(work.path()));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

// --- Records far apart --------------------------------------------------------

TEST(FarRecordTest, ChainsOfLongRecordsReadAsNearOnes) {
  // Track 0 holds 300 records of 20,000 bytes before its R 1 .. R 16; track 1
  // starts 100 records into the same chain, so most of its headers are ones
  // track 0's walk has already fetched, and none is fetched again.
  std::vector<SectorRecord> records;
  for (int i = 0; i < 300; ++i) {
    SectorRecord filler;
    filler.r = 200;
    filler.count = 0xFFFF;
    filler.data = Bytes(20000, static_cast<std::uint8_t>(i));
    records.push_back(filler);
  }
  for (SectorRecord& record : StandardTrack(7, 0)) {
    record.count = 0xFFFF;
    records.push_back(record);
  }
  records.back().count = static_cast<std::uint16_t>(records.size());
  DiskBuilder disk;
  disk.SetTrack(0, records);
  const std::uint32_t trackZero = DISK_HEADER_SIZE;
  disk.SetTrackOffsetField(1, trackZero + 100 * (16 + 20000));
  // Read through a source that counts what is fetched from the image.
  auto source = std::make_unique<FaultSource>(disk.Build());
  FaultSource* counted = source.get();

  D88Image image;
  ASSERT_TRUE(image.Open(std::move(source)));
  ASSERT_TRUE(image.SelectDisk(0));
  static std::uint8_t buffer[4096];
  int firstWalk = -1;
  for (int track : {0, 1, 0}) {
    // The third walk comes after the disk is selected again.
    if (firstWalk >= 0 && track == 0) {
      ASSERT_TRUE(image.SelectDisk(0));
    }
    ASSERT_EQ(image.ReadSectors(track, 0, 0, 1, 1, buffer, 4096), 4096) << track;
    if (firstWalk < 0) firstWalk = counted->reads();
    for (int r = 1; r <= 16; ++r) {
      const Bytes expected = PatternSector(7, 0, r);
      EXPECT_EQ(std::memcmp(buffer + (r - 1) * 256, expected.data(), 256), 0) << track << " R " << r;
    }
  }
  TrackSummary summary;
  ASSERT_TRUE(image.SummarizeTrack(1, &summary));
  EXPECT_EQ(summary.records, 216);
  // A walk over what an earlier walk learned reads nothing; only the disk
  // header, read again by SelectDisk, may come from the image.
  EXPECT_LE(counted->reads(), firstWalk + 1);
  // The chain of 300 headers 20 KB apart was fetched a page per header.
  EXPECT_LE(firstWalk, 320);
  static std::uint8_t ids[4 * 400];
  EXPECT_EQ(image.ReadTrackIds(0, ids, sizeof(ids)), 4 * 316);
  EXPECT_EQ(image.ReadTrackIds(1, ids, sizeof(ids)), 4 * 216);
  EXPECT_EQ(ids[4 * 215 + 2], 16);
  EXPECT_EQ(image.ReadSector(0, 0, 0, 200, 1, buffer, 4096), 4096);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(image.GetError(), 0);
}

// --- The image is never overwritten ---------------------------------------------

// What a walk of `track` saw, summed up record by record, as the listing
// would have it without any walk shared.
TrackSummary PlainSummary(D88Image& image, int track) {
  static SectorRecordInfo records[1000];
  const std::int32_t count = image.ReadTrackRecords(track, records, 1000);
  TrackSummary summary;
  for (std::int32_t i = 0; i < count; ++i) {
    const SectorRecordInfo& record = records[i];
    if (i < TrackSummary::KEPT_RECORDS) summary.first.push_back(record);
    summary.last = record;
    ++summary.records;
    bool seen = false;
    for (std::int32_t k = 0; k < summary.countValues && k < TrackSummary::KEPT_COUNTS; ++k) {
      seen = seen || summary.counts[k] == record.count;
    }
    if (!seen && summary.countValues < TrackSummary::KEPT_COUNTS) summary.counts[summary.countValues++] = record.count;
    if (!seen && summary.countValues >= TrackSummary::KEPT_COUNTS) summary.countValues = TrackSummary::KEPT_COUNTS + 1;
    if (record.dataLength != (128u << record.n)) {
      if (summary.oddLengths++ == 0) summary.firstOdd = record;
    }
  }
  return summary;
}

std::string Described(const TrackSummary& summary) {
  auto record = [](const SectorRecordInfo& r) {
    return "(" + std::to_string(r.c) + " " + std::to_string(r.h) + " " + std::to_string(r.r) + " " +
           std::to_string(r.n) + " #" + std::to_string(r.count) + " @" + std::to_string(r.dataPosition) + ")";
  };
  std::string out = std::to_string(summary.records) + " records, first";
  for (const SectorRecordInfo& r : summary.first) out += " " + record(r);
  out += ", last " + record(summary.last) + ", counts";
  for (std::int32_t k = 0; k < summary.countValues && k < TrackSummary::KEPT_COUNTS; ++k) {
    out += " " + std::to_string(summary.counts[k]);
  }
  out += summary.countValues > TrackSummary::KEPT_COUNTS ? " and more" : "";
  return out + ", " + std::to_string(summary.oddLengths) + " odd from " + record(summary.firstOdd);
}

TEST(SharedChainTest, TracksThatJoinOneChainAtAnyStepAreSummedUpAsTheirOwnWalks) {
  // One chain of 200 records in the last track; the other tracks come to
  // it through one or two lead records of their own, at its first record
  // or further on, or start on it. Where a walk ends depends on the step it
  // takes a record at: chain record 150 ends a walk that took the chain's
  // first record as its second record, 170 one that took it as its third.
  constexpr int CHAIN_TRACK = 20;
  constexpr int CHAIN_RECORDS = 200;
  constexpr int CHAIN_RECORD_SIZE = 16 + 128;
  std::vector<SectorRecord> chain;
  for (int i = 0; i < CHAIN_RECORDS; ++i) {
    SectorRecord record;
    record.c = 40;
    record.r = static_cast<std::uint8_t>(i);
    record.n = i % 7 == 3 ? 1 : 0;  // some hold less than their size code says
    record.count = i == 150 ? 152 : i == 170 ? 173 : i < 12 ? static_cast<std::uint16_t>(1000 + i % 8) : 0xFFFF;
    record.data = Bytes(128, static_cast<std::uint8_t>(i));
    chain.push_back(record);
  }
  // Each lead track: how many leads, and the chain record the last one
  // leads to.
  const struct {
    int leads;
    int joins;
  } leadTracks[] = {{1, 0}, {1, 0}, {2, 0}, {2, 0}, {2, 0}, {1, 5}, {2, 5}, {2, 5}, {3, 0}, {3, 0}};
  DiskBuilder disk;
  for (std::size_t t = 0; t < std::size(leadTracks); ++t) {
    std::vector<SectorRecord> leads(static_cast<std::size_t>(leadTracks[t].leads));
    for (std::size_t k = 0; k < leads.size(); ++k) {
      leads[k].c = static_cast<std::uint8_t>(t);
      leads[k].r = static_cast<std::uint8_t>(100 + k);
      leads[k].count = 0xFFFF;
      leads[k].dataLengthField = 0;  // the next lead follows at once
    }
    disk.SetTrack(static_cast<int>(t) + 1, leads);
  }
  disk.SetTrack(CHAIN_TRACK, chain);
  const Bytes laidOut = disk.Build();
  auto trackOffset = [&](int track) {
    const std::size_t at = 0x20 + 4 * static_cast<std::size_t>(track);
    return ReadLe32(laidOut.data() + at);
  };
  const std::uint32_t chainStart = trackOffset(CHAIN_TRACK);
  for (std::size_t t = 0; t < std::size(leadTracks); ++t) {
    std::vector<SectorRecord>& leads = *disk.Track(static_cast<int>(t) + 1);
    const std::uint32_t lastLead = trackOffset(static_cast<int>(t) + 1) + 16 * static_cast<std::uint32_t>(leads.size() - 1);
    leads.back().dataLengthField =
        static_cast<std::uint16_t>(chainStart + CHAIN_RECORD_SIZE * leadTracks[t].joins - (lastLead + 16));
  }
  // Two tracks that start on the chain itself.
  disk.SetTrackOffsetField(30, chainStart);
  disk.SetTrackOffsetField(31, chainStart + CHAIN_RECORD_SIZE * 5);

  D88Image image;
  ASSERT_TRUE(image.Open(std::make_unique<MemorySource>(disk.Build())));
  ASSERT_TRUE(image.SelectDisk(0));
  std::vector<int> tracks;
  for (int t = 1; t <= static_cast<int>(std::size(leadTracks)); ++t) tracks.push_back(t);
  tracks.push_back(30);
  tracks.push_back(31);
  tracks.push_back(CHAIN_TRACK);
  std::vector<std::string> plain;
  for (int track : tracks) plain.push_back(Described(PlainSummary(image, track)));
  EXPECT_NE(plain[0], plain[2]) << "a walk one lead longer ends elsewhere";
  // In turn, then back again over what is then known.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      const std::size_t k = pass == 0 ? i : tracks.size() - 1 - i;
      TrackSummary summary;
      ASSERT_TRUE(image.SummarizeTrack(tracks[k], &summary)) << tracks[k];
      EXPECT_EQ(Described(summary), plain[k]) << "track " << tracks[k] << ", pass " << pass;
    }
  }
  EXPECT_EQ(image.GetError(), 0);
}

TEST(InputGuardTest, ASymbolicLinkToTheImageIsReplacedAndTheImageKept) {
  ScratchDir input;
  ScratchDir work;
  const Bytes bytes = DiskA(1).Build();
  ASSERT_TRUE(WriteBytes(input / "image.d88", bytes));
  if (!MakeSymbolicLink(input / "image.d88", work / "PROG")) GTEST_SKIP() << "no symbolic links here";
  const ChildResult run = RunTool({"PROG"}, InDir(work.path()));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, DISK_A_TEXT + DISK_A_CUTS);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(IsRegularFile(work / "PROG"));
  EXPECT_EQ(Contents(work / "PROG").size(), 28672u);
  EXPECT_TRUE(Contents(input / "image.d88") == std::string(bytes.begin(), bytes.end()));
}

// --- Temporary files -------------------------------------------------------------

bool HasTemporary(const std::string& dir) {
  for (const std::string& name : ListDir(dir)) {
    if (name[0] == '.') return true;
  }
  return false;
}

// Sixteen Disk A's and sixteen Disk B's: 144 files, long enough a run to be
// interrupted in the middle.
std::string WriteManyDisks(const ScratchDir& input) {
  std::vector<Bytes> disks;
  for (int i = 0; i < 32; ++i) disks.push_back(i % 2 == 0 ? DiskA(i).Build() : DiskB(i).Build());
  const std::string image = input / "image.d88";
  EXPECT_TRUE(WriteBytes(image, Concat(disks)));
  return image;
}

// Whether a stopped run is in the middle of a replacing write in `dir`: it
// holds a file there open (an unnamed one, or one not yet closed), or a
// temporary stands there.
bool WriteInFlight(int pid, const std::string& dir) {
  if (HasTemporary(dir)) return true;
  std::error_code error;
  const std::string inside = std::filesystem::canonical(dir, error).string() + "/";
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const std::string& fd : ListDir(fds)) {
    const std::string target = std::filesystem::read_symlink(fds + "/" + fd, error).string();
    if (!error && target.compare(0, inside.size(), inside) == 0) return true;
  }
  return false;
}

// Whole runs of the program interrupted at moments of the clock, until
// enough interrupts have landed in the middle of a replacing write (seen
// while the run is stopped just before its signal). Every run dies of its
// signal or finishes, leaves no temporary, and leaves the folder as some
// number of whole replacements left it: every file written before the
// interrupt whole, the one it landed in as it was before. Interrupts at
// every step of a replacing write, in both ways of making temporaries, are
// in system_test.cpp.
TEST(TemporaryFileTest, RunsInterruptedMidCutLeaveNoTemporaryAndEveryEarlierFileWhole) {
  const std::vector<int> signals = InterruptSignals();
  if (signals.empty()) GTEST_SKIP() << "no signals to send here";
  if (!IsFolder("/proc/self/fd")) GTEST_SKIP() << "no /proc/PID/fd to see a run's open files in here";
  ScratchDir input;
  const std::string image = WriteManyDisks(input);
  // Every replacement the run makes, in order, and the version of each
  // file's bytes it leaves (the step of the sequence that wrote them).
  const std::vector<std::string> diskANames = {"PROG", "MUS00", "MUS01", "MUS02", "MUS05", "MUS06", "MUS07"};
  const std::vector<std::string> diskBNames = {"VOICE", "MUS03"};
  std::vector<std::string> sequence;
  std::map<std::pair<std::string, std::string>, int> stepOfBytes;
  for (int i = 0; i < 32; ++i) {
    ScratchDir disk;
    ScratchDir reference;
    ASSERT_TRUE(WriteBytes(disk / "disk.d88", i % 2 == 0 ? DiskA(i).Build() : DiskB(i).Build()));
    ASSERT_EQ(RunTool({disk / "disk.d88"}, InDir(reference.path())).status, 0);
    for (const std::string& name : i % 2 == 0 ? diskANames : diskBNames) {
      stepOfBytes[{name, Contents(reference / name)}] = static_cast<int>(sequence.size());
      sequence.push_back(name);
    }
  }
  ASSERT_EQ(sequence.size(), 144u);
  std::vector<std::string> names = diskANames;
  names.insert(names.end(), diskBNames.begin(), diskBNames.end());
  std::sort(names.begin(), names.end());

  const int wanted = 20;
  int midCut = 0;
  int killed = 0;
  int attempt = 0;
  for (; attempt < 300 && midCut < wanted; ++attempt) {
    ScratchDir work;
    for (const std::string& name : names) ASSERT_TRUE(WriteFileBytes(work / name, "old " + name));
    bool inFlight = false;
    ChildOptions options = InDir(work.path());
    options.stdoutPath = NullDevice();
    options.interruptSignal = signals[static_cast<std::size_t>(attempt) % signals.size()];
    options.interruptAfterMicros = 1000 + (attempt * 7919) % 15000;
    options.beforeInterrupt = [&](int pid) { inFlight = WriteInFlight(pid, work.path()); };
    const ChildResult result = RunTool({image}, options);
    const std::string what = "run " + std::to_string(attempt) + ", signal " + std::to_string(options.interruptSignal);
    if (result.signal != 0) {
      EXPECT_EQ(result.signal, options.interruptSignal) << what;
      ++killed;
      if (inFlight) ++midCut;
    } else {
      EXPECT_EQ(result.status, 0) << what;
    }
    EXPECT_FALSE(HasTemporary(work.path())) << what;
    ASSERT_EQ(ListDir(work.path()), names) << what;
    // The step that wrote each file (-1: none did), and how many steps the
    // latest of them says were made.
    std::map<std::string, int> writtenAt;
    int made = 0;
    for (const std::string& name : names) {
      const std::string bytes = Contents(work / name);
      const auto found = stepOfBytes.find({name, bytes});
      if (found == stepOfBytes.end()) {
        EXPECT_TRUE(bytes == "old " + name) << what << ": " << name << " is neither as it was nor any disk's";
        writtenAt[name] = -1;
      } else {
        writtenAt[name] = found->second;
        made = std::max(made, found->second + 1);
      }
    }
    // After `made` whole replacements, each file holds the last one of its name.
    for (const std::string& name : names) {
      int last = -1;
      for (int step = 0; step < made; ++step) {
        if (sequence[static_cast<std::size_t>(step)] == name) last = step;
      }
      EXPECT_EQ(writtenAt[name], last) << what << ": " << name << " after " << made << " replacements";
    }
    if (result.signal == 0) {
      EXPECT_EQ(made, 144) << what;
    }
  }
  EXPECT_GE(midCut, wanted) << "of " << attempt << " runs, " << killed << " were killed, " << midCut
                            << " in the middle of a replacing write";
}

TEST(TemporaryFileTest, WithoutUnnamedFilesEveryFileGoesThroughANamedTemporary) {
  // With the process's /proc/PID/fd hidden, an unnamed file cannot be given
  // a name, and every output goes through a named temporary instead. (The
  // rest of /proc stays, for the sanitizers' runtime.)
  const std::string hideFds = "mount -t tmpfs none /proc/$$/fd && exec \"$0\" \"$1\"";
  ScratchDir probe;
  if (!HasPosixShell() ||
      RunProgram({"unshare", "-m", "/bin/sh", "-c", "mount -t tmpfs none /proc/$$/fd"}, InDir(probe.path())).status !=
          0) {
    GTEST_SKIP() << "no private mount namespace to hide /proc/self/fd in here";
  }
  ScratchDir input;
  const std::string image = WriteManyDisks(input);
  const std::vector<std::string> command = {"unshare", "-m", "/bin/sh", "-c", hideFds, ToolPath(), image};

  ScratchDir whole;
  ScratchDir reference;
  ASSERT_EQ(RunTool({image}, InDir(reference.path())).status, 0);
  const ChildResult run = RunProgram(command, InDir(whole.path()));
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(ListDir(whole.path()), ListDir(reference.path()));
  for (const std::string& name : ListDir(reference.path())) {
    EXPECT_TRUE(Contents(whole / name) == Contents(reference / name)) << name;
    EXPECT_EQ(FileMode(whole / name), FileMode(reference / name)) << name;
  }
}

}  // namespace

namespace {

TEST(FarRecordTest, ADiskWhoseRecordsSpanTwoGiBGivesTheFilesOfItsPlainForm) {
  ScratchDir input;
  if (!WriteChainedDiskAImage(input / "chained.d88", 1)) GTEST_SKIP() << "no sparse file of 2 GiB here";
  ASSERT_TRUE(WriteBytes(input / "plain.d88", DiskA(1, DiskAPlanTracks()).Build()));
  ScratchDir chained;
  ScratchDir plain;
  const ChildResult chainedRun = RunTool({input / "chained.d88"}, InDir(chained.path()));
  const ChildResult plainRun = RunTool({input / "plain.d88"}, InDir(plain.path()));
  EXPECT_EQ(chainedRun.status, 0);
  EXPECT_EQ(chainedRun.out, plainRun.out);
  EXPECT_EQ(chainedRun.err, "");
  ASSERT_EQ(ListDir(chained.path()), ListDir(plain.path()));
  for (const std::string& name : ListDir(plain.path())) {
    EXPECT_TRUE(Contents(chained / name) == Contents(plain / name)) << name;
  }
}

}  // namespace

}  // namespace d88
