// gzip: what the bytes of a stream's header mean to this program. The
// stream itself is inflated, and its trailer checked, by zlib
// (input/decompressed_stream.h).

#ifndef D88EXTRACT_INPUT_FORMATS_GZIP_H_
#define D88EXTRACT_INPUT_FORMATS_GZIP_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "system/source.h"

namespace d88 {

// Whether the bytes begin with a gzip member's magic (0x1F 0x8B), as one
// that follows another in a stream does.
bool HoldsGzipMagic(const std::uint8_t* bytes, std::size_t size);

// Whether they begin with the magic and the method deflate: a gzip stream.
bool LooksLikeGzip(const std::uint8_t* bytes, std::size_t size);

// The name field of the header `source` begins with (FNAME), the bytes as
// stored, which libarchive gives the stream's one member; false where it
// holds none.
bool GzipStoredName(Source* source, std::string* name);

}  // namespace d88

#endif  // D88EXTRACT_INPUT_FORMATS_GZIP_H_
