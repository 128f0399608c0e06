#include "input/signature.h"

#include "image/d88_format.h"
#include "input/formats/bzip2.h"
#include "input/formats/cab.h"
#include "input/formats/gzip.h"
#include "input/formats/lha.h"
#include "input/formats/rar.h"
#include "input/formats/sevenzip.h"
#include "input/formats/tar.h"
#include "input/formats/xz.h"
#include "input/formats/zip.h"

namespace d88 {

namespace {

// A D88 image keeps sector data where ISO 9660 keeps its first volume
// descriptor, which may hold the same bytes (a disk holding a CD's image,
// or a dump of its first sectors), so a start that is a plausible D88 disk
// header keeps the file a bare image: an ISO 9660 image's system area is
// zeros, or a boot sector, which gives no plausible header (a disk size
// field below the header's own size, or a media type the format does not
// know). The plausibility is judged on the bytes seen, a start of the file.
bool LooksLikeIso9660(const std::uint8_t* bytes, std::size_t size) {
  return HoldsIso9660Descriptor(bytes, size) && !IsPlausibleDiskHeader(bytes, 0, static_cast<std::int64_t>(size));
}

}  // namespace

bool LooksLikeArchive(const std::uint8_t* bytes, std::size_t size) {
  return LooksLikeZip(bytes, size) || LooksLikeZipEnd(bytes, size) || LooksLike7z(bytes, size) ||
         LooksCompressed(bytes, size) || LooksLikeTar(bytes, size) || LooksLikeLha(bytes, size) ||
         LooksLikeCab(bytes, size) || LooksLikeRar(bytes, size) || LooksLikeIso9660(bytes, size);
}

bool LooksCompressed(const std::uint8_t* bytes, std::size_t size) {
  return LooksLikeGzip(bytes, size) || LooksLikeBzip2(bytes, size) || LooksLikeXz(bytes, size);
}

}  // namespace d88
