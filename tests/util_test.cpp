// The shared helpers (util/): byte order, the one strict UTF-8 decoder and
// the one JSON string writer; and that a JSON listing of a file whose name
// is no UTF-8 is still UTF-8 a strict parser takes, the name's bytes beside.
// Every document is kept for the schema check (tests/listing_documents.h),
// which decodes it as strict UTF-8.

#include <cstdint>
#include <string>
#include <vector>

#include <archive.h>

#include <gtest/gtest.h>

#include "builder/archive_builder.h"

#include "builder/d88_builder.h"
#include "tests/child_process.h"
#include "tests/listing_documents.h"
#include "util/coding.h"
#include "util/json.h"
#include "util/utf8.h"

namespace d88 {

namespace {

TEST(CodingTest, ReadsAndWritesEachWidthLeastSignificantByteFirst) {
  const std::uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF8};
  EXPECT_EQ(ReadLe16(bytes), 0x0201u);
  EXPECT_EQ(ReadLe32(bytes), 0x04030201u);
  EXPECT_EQ(ReadLe64(bytes), 0xF807060504030201u);
  EXPECT_EQ(ReadBe32(bytes), 0x01020304u);

  std::uint8_t written[8] = {};
  EncodeLe16(written, 0x0201);
  EXPECT_EQ(ReadLe16(written), 0x0201u);
  EncodeLe32(written, 0x04030201u);
  EXPECT_EQ(ReadLe32(written), 0x04030201u);
  EncodeLe64(written, 0xF807060504030201u);
  EXPECT_EQ(std::vector<std::uint8_t>(written, written + 8), std::vector<std::uint8_t>(bytes, bytes + 8));
  EncodeBe64(written, 0x0102030405060708u);
  EXPECT_EQ(ReadBe32(written), 0x01020304u);
  EXPECT_EQ(ReadBe32(written + 4), 0x05060708u);

  std::vector<std::uint8_t> appended;
  PutLe16(&appended, 0x0201);
  PutLe32(&appended, 0x06050403u);
  PutLe(&appended, 0x0807, 2);
  PutLe64(&appended, 0x100F0E0D0C0B0A09u);
  std::vector<std::uint8_t> counting;
  for (std::uint8_t i = 1; i <= 16; ++i) counting.push_back(i);
  EXPECT_EQ(appended, counting);
}

// Text with what the decoder makes of it: whether it is UTF-8 throughout,
// the character at its start (length 0: none starts there), and its JSON.
struct Utf8Case {
  const char* what;
  std::string text;
  bool utf8;
  std::uint32_t codePoint;
  std::size_t length;
  std::string json;
};

const std::vector<Utf8Case>& Utf8Cases() {
  static const std::vector<Utf8Case> cases = {
      {"overlong slash, 2 bytes", "\xC0\xAF", false, 0, 0, "\\ufffd\\ufffd"},
      {"overlong slash, 3 bytes", "\xE0\x80\xAF", false, 0, 0, "\\ufffd\\ufffd\\ufffd"},
      {"overlong U+FFFF, 4 bytes", "\xF0\x8F\xBF\xBF", false, 0, 0, "\\ufffd\\ufffd\\ufffd\\ufffd"},
      {"surrogate U+D800", "\xED\xA0\x80", false, 0, 0, "\\ufffd\\ufffd\\ufffd"},
      {"surrogate U+DFFF", "\xED\xBF\xBF", false, 0, 0, "\\ufffd\\ufffd\\ufffd"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false, 0, 0, "\\ufffd\\ufffd\\ufffd\\ufffd"},
      {"no lead past F4", "\xF5\x80\x80\x80", false, 0, 0, "\\ufffd\\ufffd\\ufffd\\ufffd"},
      {"truncated, then ASCII", "\xE3\x81-", false, 0, 0, "\\ufffd\\ufffd-"},
      {"truncated at the end", "\xF0\x9F\x98", false, 0, 0, "\\ufffd\\ufffd\\ufffd"},
      {"a continuation alone", "\x80", false, 0, 0, "\\ufffd"},
      {"valid U+00E9", "\xC3\xA9", true, 0xE9, 2, "\xC3\xA9"},
      {"valid U+0800, the shortest of 3", "\xE0\xA0\x80", true, 0x800, 3, "\xE0\xA0\x80"},
      {"valid U+3042", "\xE3\x81\x82", true, 0x3042, 3, "\xE3\x81\x82"},
      {"valid U+D7FF, below the surrogates", "\xED\x9F\xBF", true, 0xD7FF, 3, "\xED\x9F\xBF"},
      {"valid U+E000, above them", "\xEE\x80\x80", true, 0xE000, 3, "\xEE\x80\x80"},
      {"valid U+1F600", "\xF0\x9F\x98\x80", true, 0x1F600, 4, "\xF0\x9F\x98\x80"},
      {"valid U+10FFFF, the last", "\xF4\x8F\xBF\xBF", true, 0x10FFFF, 4, "\xF4\x8F\xBF\xBF"},
      {"valid, then a byte that starts none", "\xE3\x81\x82\xFF", false, 0x3042, 3, "\xE3\x81\x82\\ufffd"},
  };
  return cases;
}

TEST(Utf8Test, TakesOnlyShortestFormsOfCodePointsThatAreNoSurrogates) {
  for (const Utf8Case& c : Utf8Cases()) {
    EXPECT_EQ(IsUtf8Text(c.text), c.utf8) << c.what;
    const Utf8Character first = DecodeUtf8(c.text, 0);
    EXPECT_EQ(first.length, c.length) << c.what;
    EXPECT_EQ(first.length > 0 ? first.codePoint : 0, c.codePoint) << c.what;
    EXPECT_EQ(JsonText(c.text), c.json) << c.what;
  }
}

TEST(Utf8Test, EncodesEachCodePointAsTheDecoderReadsIt) {
  for (const std::uint32_t codePoint : {0x41u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFFu, 0x10000u,
                                        0x10FFFFu}) {
    std::string text;
    AppendUtf8(&text, codePoint);
    const Utf8Character decoded = DecodeUtf8(text, 0);
    EXPECT_EQ(decoded.codePoint, codePoint);
    EXPECT_EQ(decoded.length, text.size()) << codePoint;
  }
  for (const std::uint32_t unfit : {0xD800u, 0xDFFFu, 0x110000u}) {
    std::string text;
    AppendUtf8(&text, unfit);
    EXPECT_EQ(text, "\xEF\xBF\xBD") << unfit;
  }
}

TEST(JsonTextTest, EscapesWhatJsonMustAndMarksBytesThatAreNoUtf8) {
  EXPECT_EQ(JsonText("a\"b\\c\n\x01\x7f"), "a\\\"b\\\\c\\u000a\\u0001\\u007f");
  EXPECT_EQ(JsonText("\xe3\x81\x82 \x82\xa0 \xc3"), "\xe3\x81\x82 \\ufffd\\ufffd \\ufffd");
  EXPECT_EQ(HexBytes(std::string("\x00\x7f\xed\xa0", 4)), "007feda0");
}

TEST(JsonListingNamesTest, APathThatIsNoUtf8IsWrittenAsUtf8WithItsBytesBeside) {
  for (const Utf8Case& c : Utf8Cases()) {
    ScratchDir input;
    ScratchDir work;
    const std::string name = "bad" + c.text + ".d88";
    const std::string path = input / name;
    ASSERT_TRUE(WriteBytes(path, DiskA(1).Build()) || !c.utf8) << c.what;
    if (ListDir(input.path()) != std::vector<std::string>{name}) {
      // Windows hands the program its paths as UTF-16, made UTF-8; such a
      // name cannot be made there, nor on a file system that keeps UTF-8.
      GTEST_SKIP() << "this system cannot name a file with bytes that are no UTF-8";
    }
    const ChildResult run = RunTool({"--list", "--json", path}, InDir(work.path()));
    EXPECT_EQ(run.status, 0) << c.what << run.err;
    KeepListingDocument(run.out);
    const std::string given = "\"path\": \"" + JsonText(input.path()) + "/bad" + c.json + ".d88\"";
    EXPECT_NE(run.out.find(given), std::string::npos) << c.what << "\n" << run.out;
    const std::string bytes = ", \"pathBytes\": \"" + HexBytes(path) + "\"";
    EXPECT_EQ(run.out.find(bytes) != std::string::npos, !c.utf8) << c.what << "\n" << run.out;
    EXPECT_EQ(run.out.find("\"pathBytes\"") != std::string::npos, !c.utf8) << c.what;
    if (!c.utf8) {
      EXPECT_EQ(run.out.find(c.text), std::string::npos) << c.what << ": its bytes are written as they are";
    }
    EXPECT_TRUE(IsUtf8Text(run.out)) << c.what;
  }
}

TEST(JsonListingNamesTest, TheArchivesAMemberLiesInHaveTheirBytesBesideWhereTheyDoNotConvert) {
  ScratchDir input;
  ScratchDir work;
  // 0xFF starts no Shift_JIS character and no UTF-8 one.
  const Bytes inner = WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_NONE, {{"x.d88", DiskB(1).Build()}});
  const std::string path = input / "outer.tar";
  ASSERT_TRUE(WriteBytes(path, WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_NONE,
                                            {{"in\xFF.tar", inner}, {"ok.tar", inner}})));
  const ChildResult run = RunTool({"--list", "--json", path}, InDir(work.path()));
  EXPECT_EQ(run.status, 0) << run.err;
  KeepListingDocument(run.out);
  if (run.out.find("\"stored\": \"696eff2e746172\"") == std::string::npos) {
    // Windows' libarchive gives such a name as the characters of its bytes
    // (U+00FF), which convert.
    GTEST_SKIP() << "libarchive here gives the name as characters, not as its stored bytes";
  }
  EXPECT_NE(run.out.find("\"within\": [\"in\\ufffd.tar\"], \"withinBytes\": [\"696eff2e746172\"], \"size\": "),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\"within\": [\"ok.tar\"], \"size\": "), std::string::npos) << run.out;
  EXPECT_TRUE(IsUtf8Text(run.out));
}

}  // namespace

}  // namespace d88
