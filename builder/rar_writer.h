// RAR archives of builder-made images, for the tests and the fuzz corpus,
// written here from the published descriptions of the RAR 4 and RAR 5
// formats: every member stored (method "store"), as regular files of a
// Windows host, in one volume, with each header's check and each member's
// CRC-32 as an archiver writes them. No other software makes them.

#ifndef D88EXTRACT_BUILDER_RAR_WRITER_H_
#define D88EXTRACT_BUILDER_RAR_WRITER_H_

#include <vector>

#include "builder/archive_builder.h"

namespace d88 {

// A RAR 4 archive (signature "Rar!\x1A\x07\x00"): names are stored as their
// bytes are, without the Unicode form, as an archiver writes a name its
// system's code page holds (Shift_JIS on a Japanese Windows).
Bytes WriteRar4(const std::vector<ArchiveEntry>& entries);

// A RAR 5 archive (signature "Rar!\x1A\x07\x01\x00"): names are UTF-8, as
// the format has them.
Bytes WriteRar5(const std::vector<ArchiveEntry>& entries);

}  // namespace d88

#endif  // D88EXTRACT_BUILDER_RAR_WRITER_H_
