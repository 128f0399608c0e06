// The JSON documents the tests make the program write (--list --json, and
// the report of a cut, --json without --list), kept in one folder of the
// build (D88_LISTING_DOCUMENTS) for the CTest test
// listing_documents_match_schema, which checks each against its schema,
// docs/listing.schema.json or docs/report.schema.json, with a validator
// from Debian's python3-jsonschema (tests/validate_listings.py).

#ifndef D88EXTRACT_TESTS_LISTING_DOCUMENTS_H_
#define D88EXTRACT_TESTS_LISTING_DOCUMENTS_H_

#include <zlib.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/child_process.h"

namespace d88 {

// zlib's CRC-32 of `bytes` as the documents give it: 8 lowercase hex digits.
inline std::string Crc32Hex(const std::string& bytes) {
  char hex[9];
  std::snprintf(hex, sizeof(hex), "%08lx",
                static_cast<unsigned long>(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                                                 static_cast<uInt>(bytes.size()))));
  return hex;
}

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

}  // namespace d88

#endif  // D88EXTRACT_TESTS_LISTING_DOCUMENTS_H_
