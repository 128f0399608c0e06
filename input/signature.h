// Whether bytes begin like an archive or a compressed file: the signatures
// the formats read begin with (input/formats/: zip, LHA, 7z, tar, CAB, RAR,
// RAR 5, gzip, bzip2, xz), or ISO 9660's first volume descriptor after its
// 32 KiB system area. A bare D88 image has no signature of its own, so
// whatever begins with none is one, whatever archive bytes it holds further
// on; and one whose start is a plausible D88 disk header is one whatever
// its sectors hold where ISO 9660 keeps its descriptors.

#ifndef D88EXTRACT_INPUT_SIGNATURE_H_
#define D88EXTRACT_INPUT_SIGNATURE_H_

#include <cstddef>
#include <cstdint>

#include "input/formats/iso9660.h"

namespace d88 {

// Enough of a file's start for every signature (ISO 9660's ends last).
constexpr std::int32_t SIGNATURE_BYTES = static_cast<std::int32_t>(ISO9660_DESCRIPTOR_END);

bool LooksLikeArchive(const std::uint8_t* bytes, std::size_t size);

// Whether they begin like a compressed stream (gzip, bzip2, xz).
bool LooksCompressed(const std::uint8_t* bytes, std::size_t size);

}  // namespace d88

#endif  // D88EXTRACT_INPUT_SIGNATURE_H_
