// Inputs that hold no D88 disk at all (a document, random bytes, an empty
// file, a raw image of a size not read) are said to be none, once, on
// standard error, in every mode and on a terminal or not; an image with a
// real disk in it never is, damaged, cut short or oddly laid out.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder/d88_builder.h"
#include "tests/child_process.h"

namespace d88 {

namespace {

// Builds disk images and inputs that are no disk in memory, writes each to a scratch file and runs
// the program on it, cutting and listing, piped and on a terminal. A table pairs the bytes with
// the exact reason expected, and an empty reason turns the check around: the refusal must then be
// absent. The reasons quote numbers taken from the generated bytes, so the generators must give
// the same content on every run. Two further tests cover the images in the fixture folder and a
// sound disk that is neither Disk A nor Disk B.
Bytes Document() {
  // The expected reason comes from these bytes: offset 0x1B holds the T of /Type, hence media type
  // 0x54, and 0x1C-0x1F hold "ype ", little-endian 0x20657079 = 543,518,841. Adding or removing
  // text before that point changes both numbers.
  const std::string head = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  Bytes bytes(head.begin(), head.end());
  while (bytes.size() < 140429) bytes.push_back(static_cast<std::uint8_t>("0000000000 65535 f \n"[bytes.size() % 20]));
  return bytes;
}

// A linear congruential generator with a fixed seed, so the size and media type quoted in the
// table hold on every run. Unsigned arithmetic wraps at 32 bits by definition; the top byte is
// taken because the low bits of such a generator repeat in short cycles.
Bytes RandomBytes(std::size_t size) {
  Bytes bytes(size);
  std::uint32_t x = 12345;
  for (std::uint8_t& byte : bytes) {
    x = x * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(x >> 24);
  }
  return bytes;
}

// `last` is included: TracksUpTo(39) gives 40 tracks, 0 to 39, which leaves entry 40 free for a
// bad offset.
std::vector<int> TracksUpTo(int last) {
  std::vector<int> tracks;
  for (int track = 0; track <= last; ++track) tracks.push_back(track);
  return tracks;
}

struct Input {
  const char* what;
  Bytes bytes;
  std::string reason;  // empty: a real disk, of which nothing is said
  bool headerWhole;    // the listing shows the header's fields
};

std::vector<Input> Inputs() {
  Bytes cutShort = DiskA(1).Build();
  // 22 whole tracks of 16 records, each a 16-byte header and 256 bytes of data, then 100 bytes of
  // track 22: 96,532 bytes in all.
  cutShort.resize(688 + 22 * 16 * 272 + 100);
  const std::string sizeOfRaw =
      "its first header claims 1,712,658,618 bytes in a file of 327,679, and media type 0x58";
  // 327,680 bytes would be read as a raw image; with one byte fewer, sector data is taken for a
  // header.
  Bytes shortRaw = RawSectors(DiskA(1));
  shortRaw.pop_back();
  // Each reason must match to the byte, thousands separators included. In "tracks past the size",
  // entries 5 and 7 lie past it and entry 9 (0x40) inside the header; the offset quoted is entry
  // 5's, 0x100000 = 1,048,576. Several later entries carry similar faults on disks with real
  // tracks, which must still be accepted.
  return {
      {"an empty file", {}, "the file is empty", false},
      {"a few bytes", Bytes(100, 'x'), "the file holds 100 bytes, fewer than one disk header (688)", false},
      {"a document", Document(),
       "its first header claims 543,518,841 bytes in a file of 140,429, and media type 0x54",
       true},
      {"random bytes", RandomBytes(5000),
       "its first header claims 90,440,342 bytes in a file of 5,000, and media type 0x5E",
       true},
      {"a raw image a byte short", shortRaw, sizeOfRaw, true},
      {"a raw 2DD image", Concat({RawSectors(DiskA(1)), RawSectors(DiskB(2))}),
       "its first header claims 1,712,658,618 bytes in a file of 655,360, and media type 0x58",
       true},
      {"a size below the header's", DiskBuilder().SetDiskSizeField(100).Build(),
       "its first header claims a disk of 100 bytes, less than its own 688", true},
      {"tracks past the size",
       DiskBuilder().SetTrackOffsetField(5, 0x100000).SetTrackOffsetField(7, 0x200000).SetTrackOffsetField(9, 0x40).Build(),
       "its first header puts every track past the disk's size, the first at offset 1,048,576", true},
      {"a size past 2 GiB", DiskBuilder().SetTrackOffsetField(9, 0x90000000).SetDiskSizeField(0xA0000000).Build(),
       "its first header claims 2,684,354,560 bytes in a file of 688", true},
      {"tracks inside the header", DiskBuilder().SetTrackOffsetField(0, 0x100).SetTrackOffsetField(1, 1).Build(),
       "its first header puts every track inside the header", true},
      {"an unknown media type", DiskBuilder().SetMediaType(0x11).Build(),
       "its first header gives media type 0x11, which no D88 disk has", true},
      {"Disk A", DiskA(1).Build(), "", true},
      {"a disk of no recognised kind", StandardDisk(1).Build(), "", true},
      {"an empty disk", DiskBuilder("EMPTY").Build(), "", true},
      {"Disk A cut short", cutShort, "", true},
      {"Disk A with a 160-entry track table", WithShortTrackTable(DiskA(1).Build()), "", true},
      {"a disk of size 0 after a disk", Concat({DiskB(2).Build(), DiskBuilder().SetDiskSizeField(0).Build()}), "",
       true},
      {"a disk with a track past its size",
       DiskA(1, TracksUpTo(39)).SetTrackOffsetField(40, 0x7FFFFFF0u).Build(), "", true},
      {"a disk with a track inside its header", DiskA(1).SetTrackOffsetField(70, 0x100).Build(), "", true},
      // Its files are cut, so it is a disk whatever its media byte says.
      {"Disk A with a media type no D88 disk has", DiskA(1).SetMediaType(0x01).Build(), "", true},
  };
}

const std::string NOTHING = "no Disk A or Disk B in it; 'd88extract --list' tells what each disk is\n";

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(NotD88Test, AnInputWithNoD88DiskIsSaidToBeNoneInEveryModeAndARealDiskNever) {
  for (const Input& input : Inputs()) {
    ScratchDir dir;
    const std::string path = dir / "input.bin";
    ASSERT_TRUE(WriteBytes(path, input.bytes));
    for (const bool list : {false, true}) {
      for (const bool terminal : {false, true}) {
        // Only the terminal half is left out where there are no terminals; the piped checks still
        // run.
        if (terminal && !CanUseTerminals()) continue;
        const std::string what = std::string(input.what) + (list ? ", listed" : ", cut") +
                                 (terminal ? ", on a terminal" : ", into a file");
        // A new working folder for each run, so that files cut by one are not in the way of the
        // next.
        ScratchDir work;
        ChildOptions options = InDir(work.path());
        options.onTerminal = terminal;
        std::vector<std::string> args;
        if (list) args.push_back("--list");
        args.push_back(path);
        const ChildResult run = RunTool(args, options);
        // On a terminal both streams come together in `out`.
        const std::string& err = terminal ? run.out : run.err;
        EXPECT_EQ(run.status, 0) << what;
        // A real disk may draw other messages, so only the refusal is looked for, in both streams.
        if (input.reason.empty()) {
          EXPECT_EQ(Occurrences(run.out + run.err, "not a D88 disk image"), 0u) << what << ":\n" << run.out << run.err;
          continue;
        }
        const std::string line = "d88extract: " + path + ": not a D88 disk image: " + input.reason + "\n";
        // The path prefix tells the error line from the listing's own copy of the reason, so the
        // count stays 1 even on a terminal, where both are in `out`.
        EXPECT_EQ(Occurrences(err, line), 1u) << what << ":\n" << err;
        EXPECT_EQ(Occurrences(run.out + run.err, "not a D88 disk image"), list && input.headerWhole ? 2u : 1u)
            << what << ":\n" << run.out << run.err;
        EXPECT_EQ(Occurrences(run.out + run.err, NOTHING), 0u) << what;
        if (!list && !terminal) {
          EXPECT_EQ(run.out, "") << what;
        }
        if (list && input.headerWhole) {
          // Piped, the listing must open standard output, at position 0. On a terminal the error
          // line comes first, so the text sought starts with a newline and must be found at the
          // first one: nothing may stand between the two.
          const std::string listed = "not a D88 disk image: " + input.reason + "\n  header at offset 0: size ";
          EXPECT_EQ(run.out.find(terminal ? "\n" + listed : listed), terminal ? run.out.find('\n') : 0u)
              << what << ":\n" << run.out;
        }
      }
    }
  }
}

TEST(NotD88Test, TheForeignImagesAreNeverSaidToBeNone) {
  const std::string dir = D88_FIXTURE_DIR;
  std::vector<std::string> images;
  for (const std::string& name : ListDir(dir)) {
    // The length is tested first because size() - 4 would wrap round for a shorter name.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".d88") == 0) images.push_back(dir + "/" + name);
  }
  // Without this the loop would run zero times and the test would pass having checked nothing.
  if (images.empty()) GTEST_SKIP() << "no foreign images in " << dir;
  for (const std::string& image : images) {
    for (const bool list : {false, true}) {
      ScratchDir work;
      std::vector<std::string> args;
      if (list) args.push_back("--list");
      args.push_back(image);
      const ChildResult run = RunTool(args, InDir(work.path()));
      EXPECT_EQ(run.status, 0) << image;
      EXPECT_EQ(run.out.find("not a D88 disk image"), std::string::npos) << image;
      EXPECT_EQ(run.err, "") << image;
    }
  }
}

TEST(NotD88Test, ARealDiskOfNoRecognisedKindStillGetsItsOwnLineOnATerminal) {
  if (!CanUseTerminals()) GTEST_SKIP() << "no terminals here";
  ScratchDir dir;
  ASSERT_TRUE(WriteBytes(dir / "image.d88", StandardDisk(1).Build()));
  ChildOptions options = InDir(dir.path());
  options.onTerminal = true;
  const ChildResult run = RunTool({dir / "image.d88"}, options);
  // Compared whole, not searched: with both streams in `out`, this also shows that nothing else
  // was written to either.
  EXPECT_EQ(run.out, "d88extract: " + dir / "image.d88" + ": " + NOTHING);
}

}  // namespace

}  // namespace d88
