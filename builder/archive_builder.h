// Archives of builder-made images, written with libarchive, for the tests,
// the fuzz corpus and the benchmark: any format and filter libarchive can
// write, in memory.

#ifndef D88EXTRACT_BUILDER_ARCHIVE_BUILDER_H_
#define D88EXTRACT_BUILDER_ARCHIVE_BUILDER_H_

#include <string>
#include <utility>
#include <vector>

#include "builder/d88_builder.h"

struct archive;

namespace d88 {

struct ArchiveEntry {
  ArchiveEntry(std::string entryName, Bytes entryData, unsigned type = 0, std::string linkTo = {}, bool hard = false)
      : name(std::move(entryName)), data(std::move(entryData)), fileType(type), link(std::move(linkTo)),
        hardLink(hard) {}

  std::string name;
  Bytes data;
  unsigned fileType;  // AE_IFDIR, AE_IFLNK, ...; 0 for a regular file
  std::string link;   // a symbolic link's target, or (hardLink) the member it links to
  bool hardLink;
};

// Opens libarchive's `writer` to append all it writes to `out`; libarchive's
// status (ARCHIVE_OK when open).
int OpenWriterInto(struct archive* writer, Bytes* out);

// The entries, in this order (regular files unless they say otherwise), in an archive of `format`
// (ARCHIVE_FORMAT_...) through `filter` (ARCHIVE_FILTER_..., NONE for
// none), with libarchive's writer `options` ("zip:compression=deflate");
// empty when this libarchive cannot write it so.
Bytes WriteArchive(int format, int filter, const std::vector<ArchiveEntry>& entries, const char* options = nullptr);

}  // namespace d88

#endif  // D88EXTRACT_BUILDER_ARCHIVE_BUILDER_H_
