// The JSON report of a cut (--json without --list): standard output holds
// the one document and nothing else, standard error the cut's lines and
// its messages; each file the document names is on disk with the size,
// CRC-32 and SHA-1 it gives (computed here), and what was not written,
// kept or replaced is said so, with the message that says why, typed.
// Every document is kept for the schema check (tests/listing_documents.h).

#include <archive.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "builder/archive_builder.h"
#include "builder/d88_builder.h"
#include "tests/child_process.h"
#include "tests/fault_env.h"
#include "tests/listing_documents.h"
#include "util/json.h"
#include "util/sha1.h"

namespace d88 {

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The value of `key` in a line of the document, up to the line's "why"
// (whose own members come after): a string without its quotes, or a
// number or literal; empty where the line has no such key.
std::string Field(const std::string& line, const std::string& key) {
  const std::string own = line.substr(0, line.find("\"why\": "));
  const std::string quotedKey = "\"" + key + "\": ";
  const std::size_t at = own.find(quotedKey);
  if (at == std::string::npos) return "";
  std::size_t from = at + quotedKey.size();
  if (own[from] == '"') return own.substr(from + 1, own.find('"', from + 1) - from - 1);
  return own.substr(from, own.find_first_of(",}", from) - from);
}

// Each file the document names, as its line.
std::vector<std::string> FileLines(const std::string& document) {
  std::vector<std::string> lines;
  for (std::size_t at = document.find("{\"path\": "); at != std::string::npos;
       at = document.find("{\"path\": ", at + 1)) {
    const std::string line = document.substr(at, document.find('\n', at) - at);
    if (Contains(line, "\"name\": ")) lines.push_back(line);
  }
  return lines;
}

// Each input's outcome, in order.
std::vector<std::string> InputOutcomes(const std::string& document) {
  std::vector<std::string> outcomes;
  for (std::size_t at = document.find("\n   {\"path\": "); at != std::string::npos;
       at = document.find("\n   {\"path\": ", at + 1)) {
    outcomes.push_back(Field(document.substr(at, document.find('\n', at + 1) - at), "outcome"));
  }
  return outcomes;
}

// The line of the file at `path` (the last one, where a later disk wrote it again).
std::string FileLine(const std::string& document, const std::string& path) {
  std::string found;
  for (const std::string& line : FileLines(document)) {
    if (Field(line, "path") == path) found = line;
  }
  return found;
}

// What every report holds, whatever the run: one document alone on
// standard output, its status the exit status, and each file it says is
// written on disk under `work` with its size and hashes.
void ExpectReportMatchesDisk(const ChildResult& run, const std::string& work, const std::string& what) {
  KeepListingDocument(run.out);
  EXPECT_EQ(run.out.rfind("{\"program\": \"d88extract\", \"format\": 1, \"mode\": ", 0), 0u) << what << run.out;
  EXPECT_EQ(run.out.find("}\n"), run.out.size() - 2) << what << ": more than the document on standard output";
  EXPECT_TRUE(Contains(run.out, "\"status\": " + std::to_string(run.status) + ",")) << what;
  EXPECT_FALSE(Contains(run.out, "cutting ... ")) << what;
  for (const std::string& line : FileLines(run.out)) {
    const std::string outcome = Field(line, "outcome");
    if ((outcome != "written" && outcome != "replaced") || Field(line, "replacedLater") == "true") continue;
    const std::string bytes = ReadFileOrEmpty(work + "/" + Field(line, "path"));
    EXPECT_TRUE(FileExists(work + "/" + Field(line, "path"))) << what << ": " << line;
    EXPECT_EQ(Field(line, "size"), std::to_string(bytes.size())) << what << ": " << line;
    EXPECT_EQ(Field(line, "crc32"), Crc32Hex(bytes)) << what << ": " << line;
    EXPECT_EQ(Field(line, "sha1"), Sha1Hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
        << what << ": " << line;
  }
}

std::string Lines(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += "cutting ... " + name + "\n";
  return out;
}

const std::vector<std::string> DISK_A_NAMES = {"PROG", "MUS00", "MUS01", "MUS02", "MUS05", "MUS06", "MUS07"};
const std::vector<std::string> DISK_B_NAMES = {"VOICE", "MUS03"};

TEST(JsonReportTest, EachRunIsReportedAsItsFilesLieOnDisk) {
  const struct {
    const char* what;
    std::vector<std::vector<Bytes>> inputs;  // each input's disks
    std::vector<std::string> options;
    bool planted;  // a PROG stands in the working directory before the run
    int status;
    std::vector<std::string> outcomes;       // each input's
    std::vector<std::string> files;          // "PATH OUTCOME", in the document's order
    std::vector<std::string> parts;          // in the document besides
    std::vector<std::string> errParts;       // on standard error
  } cases[] = {
      {"one input, Disk A and Disk B",
       {{DiskA(1).Build(), DiskB(2).Build()}},
       {},
       false,
       0,
       {"cut"},
       {"PROG written", "MUS00 written", "MUS01 written", "MUS02 written", "MUS05 written", "MUS06 written",
        "MUS07 written", "VOICE written", "MUS03 written"},
       {"\"directory\": \".\", \"sets\": 0", "{\"member\": null, \"index\": 0, \"takenFor\": \"Disk A\", \"set\": 0}",
        "{\"member\": null, \"index\": 1, \"takenFor\": \"Disk B\", \"set\": 0}", "\"messages\": []}],\n \"messages\": []}"},
       {Lines(DISK_A_NAMES), Lines(DISK_B_NAMES)}},
      {"--each, two sets in one input",
       {{DiskA(1).Build(), DiskB(2).Build(), DiskA(3).Build(), DiskB(4).Build()}},
       {"--each"},
       false,
       0,
       {"cut"},
       {"game/PROG written", "game/MUS07 written", "game/VOICE written", "game/2/PROG written", "game/2/MUS03 written"},
       {"\"directory\": \"game\", \"sets\": 2", "\"index\": 2, \"takenFor\": \"Disk A\", \"set\": 2}"},
       {"game.d88: 18 files in game/, 2 sets (game/2/)\n"}},
      {"-k keeps a file",
       {{DiskA(1).Build()}},
       {"-k"},
       true,
       0,
       {"cut"},
       {"PROG kept", "MUS00 written"},
       {"\"why\": {\"kind\": \"output-kept\", \"severity\": \"warning\", \"subject\": \"PROG\", \"values\": {}, "
        "\"text\": \"d88extract: PROG: a file of that name is there already; kept (--keep-old-files)\"}"},
       {"d88extract: PROG: a file of that name is there already; kept (--keep-old-files)\n"}},
      {"a later disk replaces an earlier one's files",
       {{DiskB(1).Build(), DiskB(2).Build()}},
       {},
       false,
       0,
       {"cut"},
       {"VOICE written", "MUS03 written", "VOICE replaced", "MUS03 replaced"},
       {"\"replacedLater\": true", "{\"kind\": \"cut-again\", \"severity\": \"warning\", \"subject\": \"disk 1\", "
        "\"values\": {\"NAMES\": \"VOICE, MUS03\", \"COUNT\": \"2\", \"FROM\": \"disk 0\"}"},
       {"d88extract: disk 1: cuts VOICE, MUS03 again"}},
      {"--split",
       {{DiskA(1).Build(), DiskB(2).Build()}},
       {"--split"},
       false,
       0,
       {"split"},
       {"game-disk0.d88 written", "game-disk1.d88 written"},
       {"\"mode\": \"split\"", "{\"member\": null, \"index\": 1, \"takenFor\": null, \"set\": 0}"},
       {"split ... game-disk1.d88 (disk 1, "}},
      {"an input that does not open, and one that opens",
       {{}, {DiskB(2).Build()}},
       {"--each"},
       false,
       1,
       {"not-read", "cut"},
       {"input/VOICE written", "input/MUS03 written"},
       {"{\"kind\": \"system-error\", \"severity\": \"error\", \"subject\": \"", "\"disks\": [],\n     \"files\": []"},
       {"cutting ... VOICE\n"}},
  };
  for (const auto& c : cases) {
    ScratchDir input;
    ScratchDir work;
    std::vector<std::string> args = c.options;
    args.push_back("--json");
    for (std::size_t i = 0; i < c.inputs.size(); ++i) {
      const std::string path = input / (c.inputs.size() == 1 ? "game.d88" : i == 0 ? "missing.d88" : "input.d88");
      if (!c.inputs[i].empty()) {
        ASSERT_TRUE(WriteBytes(path, Concat(c.inputs[i])));
      }
      args.push_back(path);
    }
    if (c.planted) {
      ASSERT_TRUE(WriteFileBytes(work / "PROG", "kept"));
    }
    const ChildResult run = RunTool(args, InDir(work.path()));
    EXPECT_EQ(run.status, c.status) << c.what << run.err;
    ExpectReportMatchesDisk(run, work.path(), c.what);
    EXPECT_EQ(InputOutcomes(run.out), c.outcomes) << c.what;
    std::vector<std::string> files;
    for (const std::string& line : FileLines(run.out)) {
      files.push_back(Field(line, "path") + " " + Field(line, "outcome"));
    }
    std::size_t next = 0;
    for (const std::string& file : c.files) {
      const auto found = std::find(files.begin() + static_cast<std::ptrdiff_t>(next), files.end(), file);
      EXPECT_NE(found, files.end()) << c.what << ": " << file;
      if (found != files.end()) next = static_cast<std::size_t>(found - files.begin()) + 1;
    }
    for (const std::string& part : c.parts) {
      EXPECT_TRUE(Contains(run.out, part)) << c.what << ": " << part << "\n" << run.out;
    }
    for (const std::string& part : c.errParts) {
      EXPECT_TRUE(Contains(run.err, part)) << c.what << ": " << part << "\n" << run.err;
    }
    if (c.planted) {
      EXPECT_EQ(ReadFileOrEmpty(work / "PROG"), "kept") << c.what;
    }
  }
}

// The run's exit status and a file the system would not write, as one
// process sees them (FaultEnv): the file is not written, and why is the
// system's words, typed as a system error.
TEST(JsonReportTest, AFileNotWrittenIsSaidWithTheSystemsWords) {
  if (!CanRunInChild()) GTEST_SKIP() << "no way here to run the program in a child";
  ScratchDir input;
  ScratchDir work;
  const std::string image = input / "game.d88";
  ASSERT_TRUE(WriteBytes(image, DiskB(2).Build()));
  const ChildResult run = RunInChild(InDir(work.path()), [&] {
    FaultEnv env;
    // VOICE, the first file, cannot be written.
    env.beforeStep = [](ReplaceStep step, int call) { return step == ReplaceStep::WRITE && call == 1 ? ENOSPC : 0; };
    std::vector<std::string> args = {"d88extract", "--json", image};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return RunCommandLine(static_cast<int>(args.size()), argv.data(), &env);
  });
  EXPECT_EQ(run.status, 1) << run.err;
  ExpectReportMatchesDisk(run, work.path(), "ENOSPC");
  EXPECT_FALSE(FileExists(work / "VOICE"));
  const std::string voice = FileLine(run.out, "VOICE");
  EXPECT_EQ(Field(voice, "outcome"), "not-written") << voice;
  EXPECT_TRUE(Contains(voice, "\"why\": {\"kind\": \"system-error\", \"severity\": \"error\", \"subject\": \"VOICE\", "
                              "\"values\": {\"REASON\": \""))
      << voice;
  EXPECT_EQ(Field(FileLine(run.out, "MUS03"), "outcome"), "written");
  EXPECT_TRUE(Contains(run.out, "\"outcome\": \"cut\"")) << run.out;
  EXPECT_TRUE(Contains(run.err, "cutting ... VOICE\nd88extract: VOICE: ")) << run.err;
}

// A tar whose second member's header is damaged: the first member's disks
// are cut, and the damage is said with its kind and values.
TEST(JsonReportTest, AnArchiveWithADamagedMemberIsReportedWithTheDamage) {
  ScratchDir input;
  ScratchDir work;
  const Bytes first = Concat({DiskA(1).Build(), DiskB(2).Build()});
  Bytes tar = WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_NONE,
                           {{"A.d88", first}, {"B.d88", DiskB(3).Build()}});
  // The second header follows the first's 512 bytes and its member's data, in blocks of 512.
  tar[512 + (first.size() + 511) / 512 * 512] ^= 0x20;
  const std::string path = input / "set.tar";
  ASSERT_TRUE(WriteBytes(path, tar));
  const ChildResult run = RunTool({"--json", path}, InDir(work.path()));
  EXPECT_EQ(run.status, 1) << run.err;
  ExpectReportMatchesDisk(run, work.path(), "damaged tar");
  EXPECT_EQ(FileLines(run.out).size(), 9u) << run.out;
  EXPECT_TRUE(Contains(run.out, "{\"member\": {\"name\": \"A.d88\", \"stored\": \"412e643838\", \"within\": []}, "
                                "\"index\": 0, \"takenFor\": \"Disk A\""))
      << run.out;
  EXPECT_TRUE(Contains(run.out, "{\"kind\": \"damaged-header-after\", \"severity\": \"error\", \"subject\": \"" +
                                    JsonText(path) + "\", \"values\": {\"MEMBER\": \"A.d88\""))
      << run.out;
  EXPECT_TRUE(Contains(run.err, "cutting ... PROG\n")) << run.err;
  EXPECT_TRUE(Contains(run.err, ": a damaged header after member A.d88")) << run.err;
}

// Why an image holds no D88 disk is given as words and as data: the keys
// of the entries the words are made of ("parts") and their values, so that
// a view words the reason in its own language.
TEST(JsonReportTest, WhyAnImageIsNoD88ImageComesWithTheEntriesItIsMadeOf) {
  ScratchDir input;
  ScratchDir work;
  Bytes claims(1000, 0);
  claims[0x1b] = 0x99;  // a media type no D88 disk has
  claims[0x1c] = 0x40;  // and a size of 0x40040, past the file's end
  claims[0x1e] = 0x04;
  struct Case {
    std::string name;
    Bytes bytes;
    std::string values;
  };
  const std::vector<Case> cases = {
      {"short.bin", Bytes(12, 0x41), "{\"REASON\": \"the file holds 12 bytes, fewer than one disk header (688)\", "
                                     "\"parts\": \"not-d88-few-bytes\", \"N\": \"12\", \"H\": \"688\"}"},
      {"claims.bin", claims, "\"parts\": \"first-header claims-past-file media-type\", \"N\": \"262,208\", "
                             "\"M\": \"1,000\", \"NN\": \"99\""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteBytes(input / c.name, c.bytes));
    const ChildResult run = RunTool({"--json", input / c.name}, InDir(work.path()));
    EXPECT_TRUE(Contains(run.out, "{\"kind\": \"not-d88\", \"severity\": \"warning\"")) << run.out;
    EXPECT_TRUE(Contains(run.out, c.values)) << c.name << ": " << run.out;
  }
}

}  // namespace

}  // namespace d88
