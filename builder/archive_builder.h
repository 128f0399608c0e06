// Archives of builder-made images, written with libarchive, for the tests,
// the fuzz corpus and the benchmark: any format and filter libarchive can
// write, in memory.

#ifndef D88EXTRACT_BUILDER_ARCHIVE_BUILDER_H_
#define D88EXTRACT_BUILDER_ARCHIVE_BUILDER_H_

#include <string>
#include <vector>

#include "builder/d88_builder.h"

struct ArchiveEntry {
  std::string name;
  Bytes data;
};

// The entries, as regular files in this order, in an archive of `format`
// (ARCHIVE_FORMAT_...) through `filter` (ARCHIVE_FILTER_..., NONE for
// none), with libarchive's writer `options` ("zip:compression=deflate");
// empty when this libarchive cannot write it so.
Bytes WriteArchive(int format, int filter, const std::vector<ArchiveEntry>& entries, const char* options = nullptr);

#endif  // D88EXTRACT_BUILDER_ARCHIVE_BUILDER_H_
