// Whether bytes begin like an archive or a compressed file: the signatures
// the formats read begin with (zip, LHA, 7z, tar, CAB, RAR, RAR 5, gzip,
// bzip2, xz), or ISO 9660's first volume descriptor after its 32 KiB system
// area. A bare D88 image has no signature of its own, so whatever begins
// with none is one, whatever archive bytes it holds further on; and one
// whose start is a plausible D88 disk header is one whatever its sectors
// hold where ISO 9660 keeps its descriptors.

#ifndef D88EXTRACT_INPUT_SIGNATURE_H_
#define D88EXTRACT_INPUT_SIGNATURE_H_

#include <cstddef>
#include <cstdint>

// Enough of a file's start for every signature (ISO 9660's ends at 32775).
constexpr std::int32_t SIGNATURE_BYTES = 32775;

bool LooksLikeArchive(const std::uint8_t* bytes, std::size_t size);

// Whether they begin with a zip's first local header.
bool LooksLikeZip(const std::uint8_t* bytes, std::size_t size);

// Whether they begin with the end record of a zip of no members: an
// empty zip, which is that record alone (and its comment).
bool LooksLikeEmptyZip(const std::uint8_t* bytes, std::size_t size);

// Whether they begin with a 7z's signature; and whether its start header
// (the 20 bytes after the signature, the version and the CRC) holds its
// CRC-32.
bool LooksLike7z(const std::uint8_t* bytes, std::size_t size);
bool SevenZipStartHeaderSound(const std::uint8_t* bytes, std::size_t size);
// Whether they begin like a compressed stream (gzip, bzip2, xz).
bool LooksCompressed(const std::uint8_t* bytes, std::size_t size);

// Whether they begin with gzip's magic.
bool LooksLikeGzip(const std::uint8_t* bytes, std::size_t size);

#endif  // D88EXTRACT_INPUT_SIGNATURE_H_
