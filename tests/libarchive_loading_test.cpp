// libarchive on a system that loads libraries at run time: the program
// maps it only once a file begins like an archive, and what the loader
// cannot do comes back as its reason.

#include <archive.h>

#include <string>

#include <gtest/gtest.h>

#include "builder/archive_builder.h"
#include "builder/d88_builder.h"
#include "system/libarchive.h"
#include "tests/child_process.h"

namespace d88 {

namespace {

TEST(LibarchiveLoadingTest, TheLoaderSaysWhyALibraryWillNotDo) {
  Libarchive table = {};
  std::string reason;
  EXPECT_FALSE(LoadLibarchive("libarchive.so.nonexistent", &table, &reason));
  EXPECT_NE(reason.find("libarchive.so.nonexistent"), std::string::npos) << reason;

  // A library that is there, without libarchive's calls.
  reason.clear();
  EXPECT_FALSE(LoadLibarchive("libc.so.6", &table, &reason));
  EXPECT_NE(reason.find("archive_"), std::string::npos) << reason;

  reason.clear();
  ASSERT_TRUE(LoadLibarchive(D88_LIBARCHIVE_FILE, &table, &reason)) << reason;
  struct archive* archive = table.read_new();
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(table.read_support_format_zip(archive), ARCHIVE_OK);
  EXPECT_EQ(table.read_free(archive), ARCHIVE_OK);
}

TEST(LibarchiveLoadingTest, OnlyAnArchiveBringsLibarchiveIn) {
  ScratchDir input;
  ScratchDir work;
  ASSERT_TRUE(WriteBytes(input / "image.d88", DiskA(1).Build()));
  ASSERT_TRUE(WriteBytes(input / "set.zip",
                         WriteArchive(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, {{"A.d88", DiskA(1).Build()}})));
  ChildOptions options = InDir(work.path());
  options.environment = {"LD_DEBUG=files"};
  const ChildResult bare = RunTool({input / "image.d88"}, options);
  if (bare.err.find("file=libc.so") == std::string::npos) {
    GTEST_SKIP() << "the loader does not say what it loads here (LD_DEBUG)";
  }
  EXPECT_EQ(bare.status, 0);
  EXPECT_EQ(bare.err.find("libarchive"), std::string::npos) << bare.err;

  const ChildResult zip = RunTool({input / "set.zip"}, options);
  EXPECT_EQ(zip.status, 0);
  EXPECT_NE(zip.err.find("file=libarchive"), std::string::npos) << zip.err;
}

}  // namespace

}  // namespace d88
