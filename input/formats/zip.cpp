#include "input/formats/zip.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "input/formats/format_bytes.h"
#include "input/formats/lzma.h"
#include "input/formats/xz.h"
#include "util/coding.h"

namespace d88 {

namespace {

constexpr std::int32_t END_RECORD = 22;
constexpr std::int32_t MAX_COMMENT = 0xFFFF;
constexpr std::int32_t CENTRAL_ENTRY = 46;
constexpr std::int32_t LOCAL_HEADER = 30;
constexpr std::uint32_t METHOD_LZMA = 14;
constexpr std::uint32_t METHOD_XZ = 95;

struct Span {
  std::int64_t begin;
  std::int64_t end;
};

// Where the central directory lies, from the end record (at *end; and its
// zip64 record); false where none is found.
bool FindCentralDirectory(Source* source, std::int64_t* offset, std::int64_t* size, std::int64_t* entries,
                          std::int64_t* end) {
  const std::int64_t fileSize = source->Size();
  if (fileSize < END_RECORD) return false;
  const std::int64_t tailStart = std::max<std::int64_t>(0, fileSize - END_RECORD - MAX_COMMENT);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(fileSize - tailStart));
  if (!ReadExactly(source, tailStart, tail.data(), static_cast<std::int32_t>(tail.size()))) return false;
  for (std::int64_t at = static_cast<std::int64_t>(tail.size()) - END_RECORD; at >= 0; --at) {
    const std::uint8_t* record = tail.data() + at;
    if (!LooksLikeZipEnd(record, END_RECORD)) continue;
    *end = tailStart + at;
    *entries = ReadLe16(record + 10);
    *size = ReadLe32(record + 12);
    *offset = ReadLe32(record + 16);
    // A zip64 end record, through its locator just before.
    std::uint8_t locator[20];
    std::uint8_t record64[56];
    if (tailStart + at >= 20 && ReadExactly(source, tailStart + at - 20, locator, 20) &&
        std::memcmp(locator, "PK\x06\x07", 4) == 0 &&
        ReadExactly(source, static_cast<std::int64_t>(ReadLe64(locator + 8)), record64, 56) &&
        std::memcmp(record64, "PK\x06\x06", 4) == 0) {
      *entries = static_cast<std::int64_t>(ReadLe64(record64 + 32));
      *size = static_cast<std::int64_t>(ReadLe64(record64 + 40));
      *offset = static_cast<std::int64_t>(ReadLe64(record64 + 48));
    }
    return *entries >= 0 && *size >= 0 && *offset >= 0;
  }
  return false;
}

struct ZipEntry {
  std::uint32_t method = 0;
  std::int64_t compressed = 0;
  std::int64_t uncompressed = 0;
  std::int64_t localHeader = 0;
};

// The sizes and offset an entry's zip64 extra field holds, in its order, for
// the fields its 32-bit ones mark as held there.
void ReadZip64Extra(const std::uint8_t* extra, std::size_t size, ZipEntry* entry, bool bigUncompressed,
                    bool bigCompressed, bool bigOffset) {
  for (std::size_t at = 0; at + 4 <= size;) {
    const std::uint32_t id = ReadLe16(extra + at);
    const std::size_t length = ReadLe16(extra + at + 2);
    if (at + 4 + length > size) return;
    if (id == 0x0001) {
      std::size_t field = at + 4;
      auto take = [&](bool big, std::int64_t* value) {
        if (big && field + 8 <= at + 4 + length) {
          *value = static_cast<std::int64_t>(ReadLe64(extra + field));
          field += 8;
        }
      };
      take(bigUncompressed, &entry->uncompressed);
      take(bigCompressed, &entry->compressed);
      take(bigOffset, &entry->localHeader);
      return;
    }
    at += 4 + length;
  }
}

// The entries' ranges overlap (sorted by where they begin).
bool Overlap(std::vector<Span>* spans) {
  std::sort(spans->begin(), spans->end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  for (std::size_t i = 1; i < spans->size(); ++i) {
    if ((*spans)[i].begin < (*spans)[i - 1].end) return true;
  }
  return false;
}

// The dictionary of a member of method 14 or 95 whose data is `compressed`
// bytes at `data` (negative: up to the end of the file), holding
// `uncompressed` bytes (negative: unknown).
Bomb CheckMemberDictionary(Source* source, std::uint32_t method, std::int64_t data, std::int64_t compressed,
                           std::int64_t uncompressed, const BombLimits& limits) {
  if (method == METHOD_LZMA) {
    // Two bytes of the LZMA SDK's version, two of the properties' size,
    // then the properties.
    std::uint8_t header[9];
    if (!ReadExactly(source, data, header, 9) || ReadLe16(header + 2) != 5) return Bomb();
    return CheckLzmaDictionary(LzmaPropertiesDictionary(header + 4), uncompressed, limits);
  }
  if (method == METHOD_XZ) {
    const std::int64_t size = compressed >= 0 ? compressed : source->Size() - data;
    return CheckXz(source, data, size, uncompressed, limits).bomb;
  }
  return Bomb();
}

// The entries of the central directory at `directory`; false where it
// cannot be read to its last entry.
bool ReadCentralDirectory(Source* source, std::int64_t directory, std::int64_t entries, std::vector<ZipEntry>* read) {
  std::vector<std::uint8_t> extraField(0xFFFF);
  std::int64_t at = directory;
  for (std::int64_t i = 0; i < entries; ++i) {
    std::uint8_t central[CENTRAL_ENTRY];
    if (!ReadExactly(source, at, central, CENTRAL_ENTRY) || std::memcmp(central, "PK\x01\x02", 4) != 0) return false;
    ZipEntry entry;
    entry.method = ReadLe16(central + 10);
    entry.compressed = ReadLe32(central + 20);
    entry.uncompressed = ReadLe32(central + 24);
    entry.localHeader = ReadLe32(central + 42);
    const std::uint32_t nameSize = ReadLe16(central + 28);
    const std::uint32_t extraSize = ReadLe16(central + 30);
    const std::uint32_t commentSize = ReadLe16(central + 32);
    if (entry.compressed == 0xFFFFFFFF || entry.uncompressed == 0xFFFFFFFF || entry.localHeader == 0xFFFFFFFF) {
      std::uint8_t* extra = extraField.data();
      if (!ReadExactly(source, at + CENTRAL_ENTRY + nameSize, extra, static_cast<std::int32_t>(extraSize))) return false;
      ReadZip64Extra(extra, extraSize, &entry, entry.uncompressed == 0xFFFFFFFF, entry.compressed == 0xFFFFFFFF,
                     entry.localHeader == 0xFFFFFFFF);
    }
    at += CENTRAL_ENTRY + nameSize + extraSize + commentSize;
    read->push_back(entry);
  }
  return true;
}

struct ZipDirectory {
  std::vector<ZipEntry> entries;
  std::int64_t at = 0;  // where it says it lies
  std::int64_t size = 0;
  std::int64_t shift = 0;  // what every offset is moved by
};

// The central directory where the end record says, or (as libarchive also
// looks) just before the end record, in a zip whose offsets are all
// shifted alike; false where it cannot be read to its last entry.
bool ReadZipDirectory(Source* source, ZipDirectory* directory) {
  std::int64_t entries = 0;
  std::int64_t end = 0;
  if (!FindCentralDirectory(source, &directory->at, &directory->size, &entries, &end)) return false;
  if (ReadCentralDirectory(source, directory->at, entries, &directory->entries)) return true;
  if (end - directory->size == directory->at) return false;
  directory->shift = end - directory->size - directory->at;
  directory->entries.clear();
  return ReadCentralDirectory(source, end - directory->size, entries, &directory->entries);
}

}  // namespace

bool LooksLikeZip(const std::uint8_t* bytes, std::size_t size) { return HoldsAt(bytes, size, "PK\x03\x04", 4); }

bool LooksLikeZipEnd(const std::uint8_t* bytes, std::size_t size) { return HoldsAt(bytes, size, "PK\x05\x06", 4); }

bool LooksLikeEmptyZip(const std::uint8_t* bytes, std::size_t size) {
  // Its disk numbers, member counts, and the directory's size and offset.
  static const std::uint8_t NONE[16] = {};
  return size >= END_RECORD && LooksLikeZipEnd(bytes, size) && std::memcmp(bytes + 4, NONE, sizeof(NONE)) == 0;
}

ZipCheck CheckZip(Source* source, const BombLimits& limits) {
  ZipCheck check;
  ZipDirectory zip;
  if (!ReadZipDirectory(source, &zip)) {
    check.bomb = CheckZipLocalHeaders(source, limits);
    check.everyLocalHeaderChecked = !check.bomb.found();
    return check;
  }
  const std::int64_t directory = zip.at;
  const std::int64_t directorySize = zip.size;
  const std::int64_t shift = zip.shift;
  const std::vector<ZipEntry>& read = zip.entries;
  std::vector<Span> spans;
  spans.push_back({directory + shift, directory + shift + directorySize});
  // A directory out of place, or a local header missing where it says, is
  // damage that libarchive may read past through the local headers.
  bool regular = shift == 0;
  for (const ZipEntry& entry : read) {
    std::uint8_t local[LOCAL_HEADER];
    const std::int64_t at = entry.localHeader + shift;
    if (!ReadExactly(source, at, local, LOCAL_HEADER) || !LooksLikeZip(local, LOCAL_HEADER)) {
      regular = false;
      continue;
    }
    const std::int64_t data = at + LOCAL_HEADER + ReadLe16(local + 26) + ReadLe16(local + 28);
    spans.push_back({at, data + entry.compressed});
    check.bomb = CheckMemberDictionary(source, entry.method, data, entry.compressed, entry.uncompressed, limits);
    // libarchive decodes by the local header's method, which the
    // directory's need not be.
    const std::uint32_t localMethod = ReadLe16(local + 8);
    if (!check.bomb.found() && localMethod != entry.method) {
      check.bomb = CheckMemberDictionary(source, localMethod, data, entry.compressed, entry.uncompressed, limits);
    }
    if (check.bomb.found()) return check;
  }
  if (Overlap(&spans)) check.bomb.kind = Bomb::OVERLAPPING_ENTRIES;
  if (!check.bomb.found() && !regular) {
    check.bomb = CheckZipLocalHeaders(source, limits);
    check.everyLocalHeaderChecked = !check.bomb.found();
  }
  return check;
}

// Every local header in the file, wherever it lies: libarchive reads a zip
// whose central directory cannot be used through its local headers, one
// after another, each as far as its data goes.
Bomb CheckZipLocalHeaders(Source* source, const BombLimits& limits) {
  std::vector<std::uint8_t> chunk(64 * 1024);
  constexpr std::int64_t OVERLAP = 3;  // a signature across two chunks
  for (std::int64_t offset = 0;; offset += static_cast<std::int64_t>(chunk.size()) - OVERLAP) {
    const std::int32_t got = source->Read(offset, chunk.data(), static_cast<std::int32_t>(chunk.size()));
    if (got < 4) return Bomb();
    for (std::int32_t i = 0; i + 4 <= got; ++i) {
      if (!LooksLikeZip(chunk.data() + i, 4)) continue;
      std::uint8_t local[LOCAL_HEADER];
      const std::int64_t at = offset + i;
      if (!ReadExactly(source, at, local, LOCAL_HEADER)) return Bomb();
      // Sizes that follow the data (flag 3) are not known here.
      const bool sized = (ReadLe16(local + 6) & 0x0008) == 0;
      const std::int64_t data = at + LOCAL_HEADER + ReadLe16(local + 26) + ReadLe16(local + 28);
      const Bomb bomb = CheckMemberDictionary(source, ReadLe16(local + 8), data, sized ? ReadLe32(local + 18) : -1,
                                              sized ? ReadLe32(local + 22) : -1, limits);
      if (bomb.found()) return bomb;
    }
    if (got < static_cast<std::int32_t>(chunk.size())) return Bomb();
  }
}

std::vector<std::int64_t> ZipLocalHeaders(Source* source) {
  ZipDirectory zip;
  std::vector<std::int64_t> offsets;
  if (!ReadZipDirectory(source, &zip)) return offsets;
  for (const ZipEntry& entry : zip.entries) offsets.push_back(entry.localHeader + zip.shift);
  return offsets;
}

bool ZipStoredName(Source* source, std::int64_t header, std::int64_t dataAt, std::string* name) {
  std::uint8_t local[LOCAL_HEADER];
  if (!ReadExactly(source, header, local, LOCAL_HEADER) || !LooksLikeZip(local, LOCAL_HEADER)) return false;
  const std::size_t nameSize = ReadLe16(local + 26);
  if (header + LOCAL_HEADER + static_cast<std::int64_t>(nameSize) + ReadLe16(local + 28) != dataAt) return false;
  std::vector<std::uint8_t> bytes(nameSize);
  if (nameSize == 0 || !ReadExactly(source, header + LOCAL_HEADER, bytes.data(), static_cast<std::int32_t>(nameSize))) {
    return false;
  }
  name->assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace d88
