// The JSON documents the tests make the program write (--list --json),
// kept in one folder of the build (D88_LISTING_DOCUMENTS) for the CTest
// test listing_documents_match_schema, which checks each against
// docs/listing.schema.json with a validator from Debian's python3-jsonschema.

#ifndef D88EXTRACT_TESTS_LISTING_DOCUMENTS_H_
#define D88EXTRACT_TESTS_LISTING_DOCUMENTS_H_

#include <string>

#include <gtest/gtest.h>

#include "tests/child_process.h"

// Keeps `document` as the current test's next document.
inline void KeepListingDocument(const std::string& document) {
  static int kept = 0;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name() + "." + std::to_string(++kept);
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  MakeFolder(D88_LISTING_DOCUMENTS);
  EXPECT_TRUE(WriteFileBytes(std::string(D88_LISTING_DOCUMENTS) + "/" + name + ".json", document)) << name;
}

#endif  // D88EXTRACT_TESTS_LISTING_DOCUMENTS_H_
