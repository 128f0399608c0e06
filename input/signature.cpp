#include "input/signature.h"

#include <cstring>

#include <zlib.h>

#include "image/d88_format.h"
#include "util/coding.h"

namespace {

// Whether the bytes begin with an LHA header: its method ("-lh5-") and a
// header of its level that holds together. The method alone lies where a
// disk image keeps the disk's name. A level 0 or 1 header holds together
// by the sum of its bytes, or, where one of them is damaged, by a name that
// fits in it: a disk image's bytes there are zeros.
bool LooksLikeLha(const std::uint8_t* bytes, std::size_t size) {
  if (size < 22 || bytes[2] != '-' || bytes[3] != 'l' || (bytes[4] != 'h' && bytes[4] != 'z') || bytes[6] != '-') {
    return false;
  }
  switch (bytes[20]) {
    case 0:
    case 1: {
      // The header's size, and the sum of its bytes.
      const std::size_t length = bytes[0];
      if (length < 20 || size < 2 + length) return false;
      unsigned sum = 0;
      for (std::size_t i = 2; i < 2 + length; ++i) sum += bytes[i];
      // The fixed fields, the name, and at level 1 the system's letter and
      // the size of the first extended header.
      const std::size_t nameLength = bytes[21];
      const bool nameFits = nameLength > 0 && length >= 22 + nameLength + (bytes[20] == 1 ? 3 : 0);
      return (sum & 0xFF) == bytes[1] || nameFits;
    }
    case 2: return ReadLe16(bytes) >= 26;         // the header's size
    case 3: return bytes[0] == 4 && bytes[1] == 0;  // the size of its words
    default: return false;
  }
}

bool Starts(const std::uint8_t* bytes, std::size_t size, const char* magic, std::size_t length, std::size_t at = 0) {
  return size >= at + length && std::memcmp(bytes + at, magic, length) == 0;
}

// Whether the bytes hold ISO 9660's first volume descriptor where it
// lies, after 16 sectors of 2,048 bytes: a known type, "CD001" and version
// 1. A D88 image keeps sector data there, which may hold the same bytes (a
// disk holding a CD's image, or a dump of its first sectors), so a start
// that is a plausible D88 disk header keeps the file a bare image: an ISO
// 9660 image's system area is zeros, or a boot sector, which gives no
// plausible header (a disk size field below the header's own size, or a
// media type the format does not know). The plausibility is judged on the
// bytes seen, a start of the file.
bool LooksLikeIso9660(const std::uint8_t* bytes, std::size_t size) {
  constexpr std::size_t DESCRIPTOR = 16 * 2048;
  if (size < DESCRIPTOR + 7 || std::memcmp(bytes + DESCRIPTOR + 1, "CD001", 5) != 0 || bytes[DESCRIPTOR + 6] != 1) {
    return false;
  }
  const std::uint8_t type = bytes[DESCRIPTOR];  // a boot record, a primary, supplementary or partition one, the end
  if (type > 3 && type != 255) return false;
  return !IsPlausibleDiskHeader(bytes, 0, static_cast<std::int64_t>(size));
}

}  // namespace

bool LooksLikeArchive(const std::uint8_t* bytes, std::size_t size) {
  auto starts = [&](const char* magic, std::size_t length, std::size_t at = 0) {
    return Starts(bytes, size, magic, length, at);
  };
  // CAB: its signature and reserved word, and its version, 1.3, which the
  // reserved bytes of a D88 disk named "MSCF" do not hold.
  const bool cab = starts("MSCF\0\0\0\0", 8) && size >= 26 && bytes[24] == 3 && bytes[25] == 1;
  return starts("PK\x03\x04", 4) || starts("PK\x05\x06", 4) || LooksLike7z(bytes, size) ||
         LooksCompressed(bytes, size) || starts("ustar", 5, 257) || LooksLikeLha(bytes, size) || cab ||
         starts("Rar!\x1A\x07\x00", 7) || starts("Rar!\x1A\x07\x01\x00", 8) || LooksLikeIso9660(bytes, size);
}

bool LooksCompressed(const std::uint8_t* bytes, std::size_t size) {
  // bzip2: "BZh", the block size, and the magic of a block or of the end.
  const bool bzip2 = Starts(bytes, size, "BZh", 3) && size >= 10 && bytes[3] >= '1' && bytes[3] <= '9' &&
                     (Starts(bytes, size, "\x31\x41\x59\x26\x53\x59", 6, 4) ||
                      Starts(bytes, size, "\x17\x72\x45\x38\x50\x90", 6, 4));
  return LooksLikeGzip(bytes, size) || bzip2 || Starts(bytes, size, "\xFD" "7zXZ\x00", 6);
}

bool LooksLikeGzip(const std::uint8_t* bytes, std::size_t size) {
  return size >= 3 && bytes[0] == 0x1F && bytes[1] == 0x8B && bytes[2] == 0x08;
}

bool LooksLikeZip(const std::uint8_t* bytes, std::size_t size) {
  return size >= 4 && std::memcmp(bytes, "PK\x03\x04", 4) == 0;
}

bool LooksLikeEmptyZip(const std::uint8_t* bytes, std::size_t size) {
  // Its disk numbers, member counts, and the directory's size and offset.
  static const std::uint8_t NONE[16] = {};
  return size >= 22 && std::memcmp(bytes, "PK\x05\x06", 4) == 0 && std::memcmp(bytes + 4, NONE, sizeof(NONE)) == 0;
}

bool LooksLike7z(const std::uint8_t* bytes, std::size_t size) {
  return size >= 6 && std::memcmp(bytes, "7z\xBC\xAF\x27\x1C", 6) == 0;
}

bool SevenZipStartHeaderSound(const std::uint8_t* bytes, std::size_t size) {
  if (size < 32) return false;
  return crc32(0, bytes + 12, 20) == ReadLe32(bytes + 8);
}
