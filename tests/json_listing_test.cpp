// The listing as data (--list --json): what it says of each file matches
// the files a cut writes (size, CRC-32, SHA-1), it says which sectors are
// missing, short or marked, and it holds every input and member of a run.
// Every document is kept for the schema check (tests/listing_documents.h).

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder/archive_builder.h"
#include "builder/d88_builder.h"
#include "modes/json_listing.h"
#include "text/catalog.h"
#include "tests/child_process.h"
#include "tests/expected_files.h"
#include "tests/fault_env.h"
#include "tests/listing_documents.h"
#include "util/sha1.h"

namespace d88 {

namespace {

// Uses the tool's own Sha1Hex, so a match with the listing proves only that the same bytes were
// hashed; that the digest itself is right rests on Sha1Test.
std::string Sha1(const std::string& bytes) {
  return Sha1Hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The lengths matter because SHA-1 works in 64-byte blocks and ends with a marker byte and an
// eight-byte length. The 56-byte text leaves no room for these in its first block, and the 64-byte
// one fills its block exactly, so both need a further block for padding.
TEST(Sha1Test, GivesTheStandardsTestVectors) {
  const struct {
    std::string text;
    const char* digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {std::string(64, 'x'), "bb2fa3ee7afb9f54c6dfb5d021f14b1ffe40c163"},
  };
  // A failure prints the length, not the text, as one text is a million bytes long.
  for (const auto& c : cases) EXPECT_EQ(Sha1(c.text), c.digest) << c.text.size();
}

class JsonListingTest : public ::testing::Test {
 protected:
  ScratchDir input_;
  // The tool runs in here, apart from the images in input_, so a listing of this directory shows
  // just what a run wrote.
  ScratchDir work_;
};

TEST_F(JsonListingTest, EachFileIsDescribedAsTheCutWritesIt) {
  // Disk A with MUS00's sector R 3 marked, MUS01's R 2 missing and MUS02's R 4 short.
  DiskBuilder diskA = DiskA(1);
  for (SectorRecord& record : *diskA.Track(36)) {
    if (record.r == 3) record.status = 0xB0;
  }
  std::vector<SectorRecord>& track37 = *diskA.Track(37);
  for (std::size_t i = 0; i < track37.size(); ++i) {
    if (track37[i].r == 2) track37.erase(track37.begin() + static_cast<std::ptrdiff_t>(i));
  }
  for (SectorRecord& record : track37) record.count = static_cast<std::uint16_t>(track37.size());
  diskA.SetSectorData(38, 4, Bytes(100, 0x55));
  const std::string image = input_ / "game.d88";
  ASSERT_TRUE(WriteBytes(image, Concat({diskA.Build(), DiskB(2).Build(), StandardDisk(3, {0}).Build(), Bytes(1000, 0x1A)})));
  const ChildResult listed = RunTool({"--list", "--json", image}, InDir(work_.path()));
  EXPECT_EQ(listed.status, 0) << listed.err;
  KeepListingDocument(listed.out);
  EXPECT_TRUE(ListDir(work_.path()).empty());

  const ChildResult cut = RunTool({image}, InDir(work_.path()));
  EXPECT_EQ(cut.status, 0);
  const std::vector<std::string> names = ListDir(work_.path());
  EXPECT_EQ(names.size(), 9u);
  for (const std::string& name : names) {
    const std::string bytes = ReadFileOrEmpty(work_ / name);
    const std::string described = "{\"name\": \"" + name + "\", \"written\": true, \"size\": " +
                                  std::to_string(bytes.size());
    const std::size_t at = listed.out.find(described);
    ASSERT_NE(at, std::string::npos) << name;
    const std::string entry = listed.out.substr(at, listed.out.find('\n', at) - at);
    EXPECT_NE(entry.find("\"crc32\": \"" + Crc32Hex(bytes) + "\", \"sha1\": \"" + Sha1(bytes) + "\""), std::string::npos)
        << entry;
  }
  for (const char* part : {"\"flagged\": [{\"track\": 36, \"c\": 18, \"h\": 0, \"r\": 3, \"status\": 176",
                           "\"missing\": [{\"track\": 37, \"c\": 18, \"h\": 1, \"r\": 2}]",
                           "\"short\": [{\"track\": 38, \"c\": 19, \"h\": 0, \"r\": 4, \"got\": 100, \"piece\": 256}]",
                           "\"takenFor\": null, \"why\": [\"Disk A: the probe sector (track 0, C 0 H 0 R 2 N 1) holds \\\"",
                           "\"name\": \"DISK A\", \"stored\": \"4449534b2041\", \"media\": \"2D\"",
                           "\"warnings\": [\"1000 bytes after the last disk (padding)\"], \"disks\": ["}) {
    EXPECT_NE(listed.out.find(part), std::string::npos) << part;
  }
}

// The typed words of a listing: each {"kind": KEY, "values": {...}} item of
// the "warningKinds" arrays, in order, rendered in English from the catalog,
// its values' entries first. Reads the form the listing writes, no more.
class TypedWords {
 public:
  explicit TypedWords(const std::string& json) : json_(json) {}
  std::vector<std::string> Rendered(const char* field) {
    std::vector<std::string> out;
    const std::string start = std::string("\"") + field + "\": [";
    for (std::size_t at = json_.find(start); at != std::string::npos; at = json_.find(start, at)) {
      at_ = at + start.size();
      while (json_[at_] == '{') {
        out.push_back(Item());
        if (json_.compare(at_, 2, ", ") == 0) at_ += 2;
      }
      at = at_;
    }
    return out;
  }

 private:
  std::string String() {
    std::string text;
    for (++at_; json_[at_] != '"'; ++at_) {
      if (json_[at_] == '\\') ++at_;
      text += json_[at_];
    }
    ++at_;
    return text;
  }
  std::string Item() {
    at_ += std::string("{\"kind\": ").size();
    const MessageEntry* entry = EntryWithKey(String());
    at_ += std::string(", \"values\": {").size();
    std::vector<MessageValue> values;
    std::vector<std::string> names;
    while (json_[at_] == '"') {
      const std::string name = String();
      at_ += 2;
      const std::string text = json_[at_] == '{' ? Item() : String();
      names.push_back(name);
      values.push_back({nullptr, text});
      if (json_.compare(at_, 2, ", ") == 0) at_ += 2;
    }
    at_ += 2;  // "}}"
    for (std::size_t i = 0; i < values.size(); ++i) values[i].name = names[i].c_str();
    return entry == nullptr ? "no entry" : RenderFormat(entry->english, values);
  }
  const std::string& json_;
  std::size_t at_ = 0;
};

// The text listing's warning, note and repaired lines, its planned files'
// warnings, and its notes on an image after its disks, are the catalog's rendering of the JSON listing's
// typed words, one for one, so that the two cannot say different things.
TEST_F(JsonListingTest, TheTextListingsWarningsAreTheTypedWordsRendered) {
  DiskBuilder marked = DiskA(1);
  for (SectorRecord& record : *marked.Track(36)) {
    if (record.r == 3) record.status = 0xB0;
  }
  const Bytes truncated = DiskB(2).Build();
  const struct {
    const char* name;
    Bytes image;
  } cases[] = {
      {"marked records and padding", Concat({marked.Build(), StandardDisk(3, {0}).Build(), Bytes(1000, 0x1A)})},
      {"a truncated disk", Bytes(truncated.begin(), truncated.end() - 3000)},
      {"bytes with no header after the disk", Concat({DiskB(1).Build(), Bytes(700, 0x41)})},
  };
  for (const auto& c : cases) {
    const std::string image = input_ / "image.d88";
    ASSERT_TRUE(WriteBytes(image, c.image));
    const ChildResult text = RunTool({"--list", image}, InDir(work_.path()));
    const ChildResult json = RunTool({"--list", "--json", image}, InDir(work_.path()));
    KeepListingDocument(json.out);
    std::vector<std::string> said;
    std::size_t from = 0;
    for (std::size_t end; (end = text.out.find('\n', from)) != std::string::npos; from = end + 1) {
      const std::string line = text.out.substr(from, end - from);
      for (const char* start : {"  warning: ", "  note: ", "  repaired: "}) {
        if (line.rfind(start, 0) == 0) said.push_back(line.substr(2));
      }
      // A planned file's own warnings, under it.
      const std::string fileIndent(11, ' ');
      if (line.rfind(fileIndent, 0) == 0) said.push_back(line.substr(fileIndent.size()));
      if (line.find(" after the last disk (") != std::string::npos || line.find(": the same disk as disk ") != std::string::npos) {
        said.push_back(line);
      }
    }
    TypedWords typed(json.out);
    std::vector<std::string> rendered = typed.Rendered("warningKinds");
    // The disks' come first in the text listing, the image's after them;
    // the document gives the image's after its disks too.
    EXPECT_FALSE(said.empty()) << c.name << "\n" << text.out;
    EXPECT_EQ(rendered, said) << c.name << "\n" << text.out << json.out;
  }
}

TEST_F(JsonListingTest, OneDocumentHoldsEveryInputAndMember) {
  const std::string zip = input_ / "games.zip";
  // One image directly in the zip, one inside a nested zip, and a text file that is no image.
  ASSERT_TRUE(WriteBytes(zip, WriteArchive(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE,
                                           {{"one.d88", DiskB(1).Build()},
                                            {"inner.zip", WriteArchive(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE,
                                                                       {{"x.d88", DiskB(2).Build()}})},
                                            {"notes.txt", Bytes(20, 'x')}})));
  const std::string bare = input_ / "bare.d88";
  ASSERT_TRUE(WriteBytes(bare, Concat({DiskA(3).Build(), DiskB(4).Build()})));
  // The last input is never created; it makes the status 1, yet the inputs before it must still be
  // listed.
  const ChildResult run =
      RunTool({"-e", "-l", "--json", bare, zip, input_ / "missing.d88"}, InDir(work_.path()));
  EXPECT_EQ(run.status, 1);
  KeepListingDocument(run.out);
  // With a start position of 0, rfind can match only at the very beginning, so this tests what the
  // document starts with.
  EXPECT_EQ(run.out.rfind("{\"program\": \"d88extract\", \"format\": 1, \"inputs\": [\n  {\"path\": \"" + JsonText(bare), 0), 0u);
  // "within" gives the archives around a member: empty for one.d88, inner.zip for x.d88.
  for (const std::string& part :
       {std::string("{\"member\": {\"name\": \"one.d88\", \"stored\": \"6f6e652e643838\", \"within\": [], \"size\": "),
        std::string("\"archive\": true}}"),
        std::string("{\"member\": {\"name\": \"x.d88\", \"stored\": \"782e643838\", \"within\": [\"inner.zip\"], "), std::string("\"notD88\": \"not a D88 disk image: "),
        "{\"path\": \"" + JsonText(input_ / "missing.d88") + "\", \"error\": \""}) {
    EXPECT_NE(run.out.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(run.out.substr(run.out.size() - 4), "\n]}\n");

  // A single input that does not open still gives its document.
  const ChildResult missing = RunTool({"-l", "--json", input_ / "missing.d88"}, InDir(work_.path()));
  EXPECT_EQ(missing.status, 1);
  KeepListingDocument(missing.out);
  EXPECT_NE(missing.out.find("\"error\": \""), std::string::npos) << missing.out;

  // --each lists with -C naming a directory that is not there: nothing is made.
  const ChildResult nowhere = RunTool({"-e", "-l", "--json", "-C", "nowhere", bare}, InDir(work_.path()));
  EXPECT_EQ(nowhere.status, 0) << nowhere.err;
  KeepListingDocument(nowhere.out);

  // One disk alone, and a single input.
  const ChildResult one = RunTool({"-l", "--json", "--disk", "1", bare}, InDir(work_.path()));
  EXPECT_EQ(one.status, 0);
  KeepListingDocument(one.out);
  EXPECT_NE(one.out.find("{\"index\": 1,"), std::string::npos);
  EXPECT_EQ(one.out.find("{\"index\": 0,"), std::string::npos);
  EXPECT_TRUE(ListDir(work_.path()).empty());
}

// What the text run says beside the listing, an input passed over or a
// disk asked for that is not there, the document says too.
TEST_F(JsonListingTest, InputsPassedOverAndDisksNotThereAreSaid) {
  const std::string bare = input_ / "in/bare.d88";
  // The folder must exist before the write; && keeps that order. It holds bare.d88 alone, with
  // set.zip outside, so the walk below meets only the image and its link.
  ASSERT_TRUE(MakeFolder(input_ / "in") && WriteBytes(bare, Concat({DiskA(3).Build(), DiskB(4).Build()})));
  const std::string zip = input_ / "set.zip";
  ASSERT_TRUE(WriteBytes(zip, WriteArchive(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, {{"one.d88", DiskB(1).Build()}})));
  // Disk 2 is one past the end of an image holding disks 0 and 1. The "name:disk" form asks for a
  // member, which a plain image does not have and this zip has only under another name.
  const struct {
    std::vector<std::string> args;
    const char* part;
  } cases[] = {
      {{"-l", "--json", "--disk", "2", bare},
       "\"raw2D\": false, \"error\": \"no disk 2: the image holds 2 disks, from disk 0\", \"disks\": []}"},
      {{"-l", "--json", "--disk", "bare.d88:0", bare}, "\"error\": \"no member named bare.d88 (--disk)\""},
      {{"-e", "-l", "--json", "--disk", "two.d88:0", zip}, "}], \"error\": \"no member named two.d88 (--disk)\"}"},
  };
  for (const auto& c : cases) {
    const ChildResult run = RunTool(c.args, InDir(work_.path()));
    EXPECT_EQ(run.status, 1);
    KeepListingDocument(run.out);
    EXPECT_NE(run.out.find(c.part), std::string::npos) << run.out;
  }
  // The skip comes last because it leaves the test; the cases above have run by then.
  if (!MakeSymbolicLink(bare, input_ / "in/link.d88")) GTEST_SKIP() << "no symbolic links here";
  const ChildResult walked = RunTool({"-e", "-l", "--json", input_ / "in"}, InDir(work_.path()));
  // Passing over a link is no failure, unlike the cases above.
  EXPECT_EQ(walked.status, 0) << walked.err;
  KeepListingDocument(walked.out);
  const std::string entry = "{\"path\": \"" + JsonText(input_ / "in/link.d88") +
                            "\", \"passedOver\": \"a symbolic link; not followed\", \"images\": []}";
  EXPECT_NE(walked.out.find(entry), std::string::npos) << walked.out;
}

// Members that are no files, and damage read around, have their entries too.
TEST_F(JsonListingTest, MembersPassedOverAndDamageAreEntries) {
  Bytes tar = WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_NONE,
                           {{"disks", {}, AE_IFDIR},
                            {"A.d88", DiskA(1).Build()},
                            {"B.d88", DiskB(2).Build()},
                            {"C.d88", DiskB(3).Build()}});
  // The third header's name: its sum fails, and the reading goes around it.
  const std::size_t third = 512 + 512 + (DiskA(1).Build().size() + 511) / 512 * 512;
  // Turns the "." of "B.d88" (0x2E) into 0x0E. The header's checksum covers the name, so it no
  // longer agrees.
  tar[third + 1] ^= 0x20;
  const std::string path = input_ / "set.tar";
  ASSERT_TRUE(WriteBytes(path, tar));
  const ChildResult run = RunTool({"-l", "--json", path}, InDir(work_.path()));
  EXPECT_EQ(run.status, 1);
  KeepListingDocument(run.out);
  // The directory was added as "disks" but is listed with a slash. C.d88 being there shows that
  // reading resumed after the damage.
  for (const std::string& part :
       {std::string("\"name\": \"disks/\", "), std::string("\"passedOver\": \"a directory\"}"),
        std::string("{\"damage\": \"a damaged header after member A.d88 (Damaged tar archive); skipped to the next\"}"),
        std::string("{\"member\": {\"name\": \"C.d88\", ")}) {
    EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
  }
}

// The damage's words name the members and archives around it as the
// listing's names are given: in UTF-8, not as shown on standard output
// (Shift_JIS as stored, for a pipe).
TEST_F(JsonListingTest, DamageNamesItsMembersInUtf8) {
  Bytes tar = WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_NONE,
                           {{"\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.d88", DiskA(1).Build()}, {"B.d88", DiskB(2).Build()}});
  // No directory comes first here, so a single header precedes A's data and this is the start of
  // B.d88's header.
  const std::size_t second = 512 + (DiskA(1).Build().size() + 511) / 512 * 512;
  tar[second + 1] ^= 0x20;
  const std::string zip = input_ / "set.zip";
  ASSERT_TRUE(WriteBytes(zip, WriteArchive(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE,
                                           {{"\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF.tar", tar}})));
  for (const std::vector<std::string>& options : {std::vector<std::string>{"-l", "--json", zip},
                                                  std::vector<std::string>{"-e", "-l", "--json", zip}}) {
    const ChildResult run = RunTool(options, InDir(work_.path()));
    EXPECT_EQ(run.status, 1);
    KeepListingDocument(run.out);
    // Unlike the bare tar in the test above, a damaged tar inside a zip is not read past the bad
    // header. The message names the inner archive first, then the last good member.
    EXPECT_NE(run.out.find("{\"damage\": \"\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF.tar: a damaged header "
                           "after member \xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.d88 (Damaged tar archive); no member "
                           "after it is read\"}"),
              std::string::npos)
        << run.out;
  }
}


// An archive whose bytes cannot be read on, after the members it gave:
// the input's entry says why, as standard error does.
TEST_F(JsonListingTest, AnArchiveThatBreaksHasTheInputsError) {
  const Bytes tar = WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_NONE,
                                 {{"A.d88", DiskA(1).Build()}, {"B.d88", DiskB(2).Build()}});
  // The offset of B.d88's header, so A.d88 has been read whole when the source fails.
  const std::int64_t second = 512 + (static_cast<std::int64_t>(DiskA(1).Build().size()) + 511) / 512 * 512;
  ScratchDir work;
  FaultEnv env;
  auto source = std::make_unique<FaultSource>(tar);
  // Set before the move below, which hands the source over to env.
  source->FailWhenRead(second);
  env.ServeImage(std::move(source));
  const ChildResult run = RunWithEnv(env, work, {"-l", "--json", "set.tar"});
  EXPECT_EQ(run.status, 1);
  KeepListingDocument(run.out);
  const std::string said = "d88extract: set.tar: ";
  const std::size_t at = run.err.find(said);
  ASSERT_NE(at, std::string::npos) << run.err;
  // The reason runs from the end of the prefix to the end of that line: with the 21-character
  // prefix at 0 and the newline at 60, it is 39 characters long.
  const std::string reason = run.err.substr(at + said.size(), run.err.find('\n', at) - at - said.size());
  // Comparing with the text from standard error avoids fixing its wording here. The closing
  // brackets in the match pin the error to the end of the last input's entry.
  EXPECT_NE(run.out.find("\"error\": \"" + JsonText(reason) + "\"}\n]}"), std::string::npos) << reason << "\n" << run.out;
}

}  // namespace

}  // namespace d88
