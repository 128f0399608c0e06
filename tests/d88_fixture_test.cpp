// Images written by another tool, read from the shared fixtures folder when
// it stands beside the checkout.

#include <string>

#include <gtest/gtest.h>

#include "image/d88_image.h"
#include "tests/child_process.h"

namespace d88 {

namespace {

// Two fixture images are opened through D88Image to check names, sector data and track IDs, and
// are then given to the program itself, which must pass over them in silence. One image is
// complete and the other stops inside its last track. Every test uses the same fixture class,
// which skips them all when the images are absent.
std::string Fixture(const char* name) { return std::string(D88_FIXTURE_DIR) + "/" + name; }

class ForeignImageTest : public ::testing::Test {
 protected:
  // A skip raised in SetUp keeps the test body from running at all.
  void SetUp() override {
    if (!FileExists(Fixture("l89_test_improved.d88"))) GTEST_SKIP() << "no fixtures folder";
  }
};

TEST_F(ForeignImageTest, CompleteImageReadsEveryStandardSector) {
  D88Image image;
  ASSERT_TRUE(image.Open(Fixture("l89_test_improved.d88").c_str()));
  ASSERT_EQ(image.GetDiskCount(), 1);
  ASSERT_TRUE(image.SelectDisk(0));
  EXPECT_STREQ(image.GetDiskName(), "IMPROVED DISK");
  EXPECT_EQ(image.GetMediaType(), 0);
  // The whole disk is 327,680 bytes, kept static so that it does not weigh on the stack.
  static std::uint8_t buffer[80 * 16 * 256];
  // One run through all 80 tracks comes out full only if every sector is present under its
  // expected ID.
  EXPECT_EQ(image.ReadSectors(0, 0, 0, 1, 1, buffer, sizeof(buffer)), 80 * 16 * 256);
  std::uint8_t ids[64];
  ASSERT_EQ(image.ReadTrackIds(79, ids, sizeof(ids)), 64);
  EXPECT_EQ(ids[60], 39);  // C
  EXPECT_EQ(ids[61], 1);   // H
  EXPECT_EQ(ids[62], 16);  // R
  EXPECT_EQ(ids[63], 1);   // N
}

TEST_F(ForeignImageTest, TruncatedImageEndsItsLastTrackAtTheEndOfTheFile) {
  D88Image image;
  ASSERT_TRUE(image.Open(Fixture("l89_test.d88").c_str()));
  ASSERT_EQ(image.GetDiskCount(), 1);
  ASSERT_TRUE(image.SelectDisk(0));
  EXPECT_STREQ(image.GetDiskName(), "TEST DISK");
  std::uint8_t buffer[256];
  EXPECT_EQ(image.ReadSector(79, 39, 1, 1, 1, buffer, 256), 256);
  EXPECT_EQ(image.ReadSector(79, 39, 1, 2, 1, buffer, 256), 0);
  std::uint8_t ids[64];
  // One entry of four bytes: the listing agrees with the reads above, which find R 1 and no R 2.
  EXPECT_EQ(image.ReadTrackIds(79, ids, sizeof(ids)), 4);
}

TEST_F(ForeignImageTest, NeitherImageHoldsARecognisedDisk) {
  for (const char* name : {"l89_test.d88", "l89_test_improved.d88"}) {
    ScratchDir work;
    const ChildResult run = RunTool({Fixture(name)}, InDir(work.path()));
    // A disk the program does not know is no error, so the status stays 0.
    EXPECT_EQ(run.status, 0) << name;
    EXPECT_EQ(run.out, "") << name;
    EXPECT_EQ(run.err, "") << name;
    EXPECT_TRUE(ListDir(work.path()).empty()) << name;
  }
}

}  // namespace

}  // namespace d88
