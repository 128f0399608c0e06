// zip: what the bytes of its local headers, central directory and end
// record mean to this program, and its checks against a decompression bomb
// (bomb.h), made before libarchive decompresses anything:
// - entries whose stored ranges (local header, name, extra field and data)
//   overlap one another or the central directory, as one range of data
//   read again and again under many names, or a local header quoted inside
//   another entry's data;
// - a member of method 14 (LZMA) or 95 (xz) whose dictionary (lzma.h,
//   xz.h) would take more memory than the limits allow.
// The members themselves are read by libarchive, by the central directory,
// or through the local headers alone where the directory cannot be read.

#ifndef D88EXTRACT_INPUT_FORMATS_ZIP_H_
#define D88EXTRACT_INPUT_FORMATS_ZIP_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "input/formats/bomb.h"
#include "system/source.h"

namespace d88 {

// Whether the bytes begin with a zip's first local header.
bool LooksLikeZip(const std::uint8_t* bytes, std::size_t size);

// Whether they begin with a zip's end record: a zip of no members, or one
// cut to its end.
bool LooksLikeZipEnd(const std::uint8_t* bytes, std::size_t size);

// Whether they begin with the end record of a zip of no members: an empty
// zip, which is that record alone (and its comment).
bool LooksLikeEmptyZip(const std::uint8_t* bytes, std::size_t size);

struct ZipCheck {
  Bomb bomb;
  bool everyLocalHeaderChecked = false;  // as CheckZipLocalHeaders does, and they passed
};

// The checks of the zip `source` holds, by its central directory; of every
// local header where the directory cannot be read or is out of place, as
// libarchive then reads through them. What cannot be made sense of
// passes: libarchive then says what is damaged.
ZipCheck CheckZip(Source* source, const BombLimits& limits);

// The checks of every local header of a zip, wherever it lies, as a
// reading through them meets them (libarchive's, where the central
// directory cannot be used), whatever the directory says.
Bomb CheckZipLocalHeaders(Source* source, const BombLimits& limits);

// Where a zip's local headers lie, as its central directory says (moved
// alike where all its offsets are, as libarchive reads them); empty where
// the directory cannot be read.
std::vector<std::int64_t> ZipLocalHeaders(Source* source);

// The name the local header at `header` stores (its length at +26, the
// name at +30), taken only when its data begins at `dataAt`, where
// libarchive stands once it has read that header, so that no other is
// taken for it; false where no name can be read there.
bool ZipStoredName(Source* source, std::int64_t header, std::int64_t dataAt, std::string* name);

}  // namespace d88

#endif  // D88EXTRACT_INPUT_FORMATS_ZIP_H_
