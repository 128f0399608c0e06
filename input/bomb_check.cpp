#include "input/bomb_check.h"

#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

std::uint32_t Le16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) { return Le16(p) | static_cast<std::uint32_t>(Le16(p + 2)) << 16; }
std::uint64_t Le64(const std::uint8_t* p) { return Le32(p) | static_cast<std::uint64_t>(Le32(p + 4)) << 32; }

// Exactly `size` bytes at `offset`, or false.
bool ReadExactly(Source* source, std::int64_t offset, std::uint8_t* into, std::int32_t size) {
  return offset >= 0 && source->Read(offset, into, size) == size;
}

InputFailure DictionaryTooLarge(std::int64_t dictionary, std::int64_t allowed) {
  InputFailure failure = InputFailure::Of(InputFailure::DICTIONARY_TOO_LARGE);
  failure.amount = dictionary;
  failure.limit = allowed;
  return failure;
}

// The dictionary that counts against the budget: no more of it than the
// stream holds is filled, where that is known (negative: unknown).
InputFailure CheckDictionary(std::int64_t dictionary, std::int64_t holds, const Budget& budget) {
  // Allocated in full where memory is not reserved lazily (the web page),
  // so a declared size is bounded even where little of it would be filled.
  if (dictionary > budget.dictionaryDeclaredAllowed) return DictionaryTooLarge(dictionary, budget.dictionaryDeclaredAllowed);
  const std::int64_t filled = holds >= 0 ? std::min(dictionary, holds) : dictionary;
  if (filled > budget.dictionaryAllowed) return DictionaryTooLarge(dictionary, budget.dictionaryAllowed);
  return InputFailure();
}

// ---- xz ---------------------------------------------------------------------

// The bytes [offset, offset + size) of a source, as one .xz file.
struct Range {
  Source* source;
  std::int64_t offset;
  std::int64_t size;
};

// The largest dictionary of the block whose header is at `at`, into
// *dictionary; false where it is no block header.
bool ReadBlockDictionary(Source* source, std::int64_t at, lzma_check check, std::int64_t* dictionary) {
  std::uint8_t header[LZMA_BLOCK_HEADER_SIZE_MAX];
  if (!ReadExactly(source, at, header, 1) || header[0] == 0) return false;
  lzma_filter filters[LZMA_FILTERS_MAX + 1];
  lzma_block block{};
  block.version = 1;
  block.check = check;
  block.filters = filters;
  block.header_size = lzma_block_header_size_decode(header[0]);
  if (!ReadExactly(source, at, header, static_cast<std::int32_t>(block.header_size)) ||
      lzma_block_header_decode(&block, nullptr, header) != LZMA_OK) {
    return false;
  }
  for (const lzma_filter* filter = filters; filter->id != LZMA_VLI_UNKNOWN; ++filter) {
    if (filter->id == LZMA_FILTER_LZMA2 || filter->id == LZMA_FILTER_LZMA1) {
      const auto* options = static_cast<const lzma_options_lzma*>(filter->options);
      *dictionary = std::max<std::int64_t>(*dictionary, options->dict_size);
    }
  }
  lzma_filters_free(filters, nullptr);
  return true;
}

enum class XzIndex { READ, UNREADABLE, TOO_LARGE };

// What the index of an .xz file says: the largest dictionary of any block
// it lists, and the bytes the file holds. UNREADABLE where the file makes
// no sense as one (cut short, damaged: the decoder says what is wrong);
// TOO_LARGE where the index would take more memory than the budget allows.
XzIndex ReadXzIndex(const Range& range, const Budget& budget, std::int64_t* dictionary, std::int64_t* holds) {
  lzma_stream stream = LZMA_STREAM_INIT;
  lzma_index* index = nullptr;
  const auto memoryAllowed = static_cast<std::uint64_t>(budget.dictionaryAllowed);
  if (lzma_file_info_decoder(&stream, &index, memoryAllowed, static_cast<std::uint64_t>(range.size)) != LZMA_OK) {
    return XzIndex::UNREADABLE;
  }
  std::vector<std::uint8_t> chunk(64 * 1024);
  std::int64_t position = 0;
  lzma_ret status = LZMA_OK;
  while (status == LZMA_OK) {
    if (stream.avail_in == 0) {
      const std::int64_t left = range.size - position;
      const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size())));
      const std::int32_t got = want > 0 ? range.source->Read(range.offset + position, chunk.data(), want) : 0;
      if (got <= 0) break;
      position += got;
      stream.next_in = chunk.data();
      stream.avail_in = static_cast<std::size_t>(got);
    }
    status = lzma_code(&stream, LZMA_RUN);
    if (status == LZMA_SEEK_NEEDED) {
      position = static_cast<std::int64_t>(stream.seek_pos);
      stream.avail_in = 0;
      status = LZMA_OK;
    }
  }
  lzma_end(&stream);
  if (status == LZMA_MEMLIMIT_ERROR) return XzIndex::TOO_LARGE;
  if (status != LZMA_STREAM_END) return XzIndex::UNREADABLE;

  // Each block's header, where the index puts it.
  bool sound = true;
  *holds = static_cast<std::int64_t>(lzma_index_uncompressed_size(index));
  lzma_index_iter iterator;
  lzma_index_iter_init(&iterator, index);
  while (sound && !lzma_index_iter_next(&iterator, LZMA_INDEX_ITER_BLOCK)) {
    const auto at = range.offset + static_cast<std::int64_t>(iterator.block.compressed_file_offset);
    sound = ReadBlockDictionary(range.source, at, iterator.stream.flags->check, dictionary);
  }
  lzma_index_end(index, nullptr);
  return sound ? XzIndex::READ : XzIndex::UNREADABLE;
}

BombCheck CheckXz(const Range& range, std::int64_t holdsAtMost, const Budget& budget) {
  BombCheck check;
  std::int64_t dictionary = 0;
  std::int64_t holds = -1;
  const XzIndex index = ReadXzIndex(range, budget, &dictionary, &holds);
  if (index == XzIndex::TOO_LARGE) {
    check.failure = InputFailure::Of(InputFailure::INDEX_TOO_LARGE);
    check.failure.limit = budget.dictionaryAllowed;
    return check;
  }
  if (index == XzIndex::UNREADABLE) {
    // The decoder meets the first block's header first, so that much is
    // checked: the stream's header (its flags name the check) and then the
    // block's. What follows it in a file whose index cannot be read is
    // damage, met as the stream is decoded.
    std::uint8_t streamHeader[LZMA_STREAM_HEADER_SIZE];
    lzma_stream_flags flags;
    dictionary = 0;
    holds = -1;
    if (!ReadExactly(range.source, range.offset, streamHeader, LZMA_STREAM_HEADER_SIZE) ||
        lzma_stream_header_decode(&flags, streamHeader) != LZMA_OK ||
        !ReadBlockDictionary(range.source, range.offset + LZMA_STREAM_HEADER_SIZE, flags.check, &dictionary)) {
      return check;
    }
  }
  if (holdsAtMost >= 0) holds = holds >= 0 ? std::min(holds, holdsAtMost) : holdsAtMost;
  check.failure = CheckDictionary(dictionary, holds, budget);
  check.declaredOutput = holds;
  return check;
}

// ---- zip --------------------------------------------------------------------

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

// Where the central directory lies, from the end record (and its zip64
// record); false where none is found.
bool FindCentralDirectory(Source* source, std::int64_t* offset, std::int64_t* size, std::int64_t* entries) {
  const std::int64_t fileSize = source->Size();
  if (fileSize < END_RECORD) return false;
  const std::int64_t tailStart = std::max<std::int64_t>(0, fileSize - END_RECORD - MAX_COMMENT);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(fileSize - tailStart));
  if (!ReadExactly(source, tailStart, tail.data(), static_cast<std::int32_t>(tail.size()))) return false;
  for (std::int64_t at = static_cast<std::int64_t>(tail.size()) - END_RECORD; at >= 0; --at) {
    const std::uint8_t* record = tail.data() + at;
    if (std::memcmp(record, "PK\x05\x06", 4) != 0) continue;
    *entries = Le16(record + 10);
    *size = Le32(record + 12);
    *offset = Le32(record + 16);
    // A zip64 end record, through its locator just before.
    std::uint8_t locator[20];
    std::uint8_t record64[56];
    if (tailStart + at >= 20 && ReadExactly(source, tailStart + at - 20, locator, 20) &&
        std::memcmp(locator, "PK\x06\x07", 4) == 0 &&
        ReadExactly(source, static_cast<std::int64_t>(Le64(locator + 8)), record64, 56) &&
        std::memcmp(record64, "PK\x06\x06", 4) == 0) {
      *entries = static_cast<std::int64_t>(Le64(record64 + 32));
      *size = static_cast<std::int64_t>(Le64(record64 + 40));
      *offset = static_cast<std::int64_t>(Le64(record64 + 48));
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
    const std::uint32_t id = Le16(extra + at);
    const std::size_t length = Le16(extra + at + 2);
    if (at + 4 + length > size) return;
    if (id == 0x0001) {
      std::size_t field = at + 4;
      auto take = [&](bool big, std::int64_t* value) {
        if (big && field + 8 <= at + 4 + length) {
          *value = static_cast<std::int64_t>(Le64(extra + field));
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

BombCheck CheckZip(Source* source, const Budget& budget) {
  BombCheck check;
  std::int64_t directory = 0;
  std::int64_t directorySize = 0;
  std::int64_t entries = 0;
  if (!FindCentralDirectory(source, &directory, &directorySize, &entries)) return check;
  std::vector<Span> spans;
  spans.push_back({directory, directory + directorySize});
  std::vector<std::uint8_t> extraField(0xFFFF);
  std::int64_t at = directory;
  for (std::int64_t i = 0; i < entries; ++i) {
    std::uint8_t central[CENTRAL_ENTRY];
    if (!ReadExactly(source, at, central, CENTRAL_ENTRY) || std::memcmp(central, "PK\x01\x02", 4) != 0) break;
    ZipEntry entry;
    entry.method = Le16(central + 10);
    entry.compressed = Le32(central + 20);
    entry.uncompressed = Le32(central + 24);
    entry.localHeader = Le32(central + 42);
    const std::uint32_t nameSize = Le16(central + 28);
    const std::uint32_t extraSize = Le16(central + 30);
    const std::uint32_t commentSize = Le16(central + 32);
    if (entry.compressed == 0xFFFFFFFF || entry.uncompressed == 0xFFFFFFFF || entry.localHeader == 0xFFFFFFFF) {
      std::uint8_t* extra = extraField.data();
      if (!ReadExactly(source, at + CENTRAL_ENTRY + nameSize, extra, static_cast<std::int32_t>(extraSize))) break;
      ReadZip64Extra(extra, extraSize, &entry, entry.uncompressed == 0xFFFFFFFF, entry.compressed == 0xFFFFFFFF,
                     entry.localHeader == 0xFFFFFFFF);
    }
    at += CENTRAL_ENTRY + nameSize + extraSize + commentSize;
    std::uint8_t local[LOCAL_HEADER];
    if (!ReadExactly(source, entry.localHeader, local, LOCAL_HEADER) || std::memcmp(local, "PK\x03\x04", 4) != 0) {
      continue;  // damage, which the reading meets and says
    }
    const std::int64_t data = entry.localHeader + LOCAL_HEADER + Le16(local + 26) + Le16(local + 28);
    spans.push_back({entry.localHeader, data + entry.compressed});
    if (entry.method == METHOD_LZMA) {
      // Two bytes of the LZMA SDK's version, two of the properties' size,
      // then the properties.
      std::uint8_t header[9];
      if (!ReadExactly(source, data, header, 9) || Le16(header + 2) != 5) continue;
      check.failure = CheckDictionary(LzmaPropertiesDictionary(header + 4), entry.uncompressed, budget);
    } else if (entry.method == METHOD_XZ) {
      check.failure = CheckXz(Range{source, data, entry.compressed}, entry.uncompressed, budget).failure;
    }
    if (check.failure.failed()) return check;
  }
  if (Overlap(&spans)) check.failure = InputFailure::Of(InputFailure::OVERLAPPING_ENTRIES);
  return check;
}

}  // namespace

std::int64_t LzmaPropertiesDictionary(const std::uint8_t* properties) { return Le32(properties + 1); }

BombCheck CheckForBombs(Source* source, const Budget& budget) {
  std::uint8_t lead[6];
  if (!ReadExactly(source, 0, lead, 6)) return BombCheck();
  if (std::memcmp(lead, "PK\x03\x04", 4) == 0 || std::memcmp(lead, "PK\x05\x06", 4) == 0) {
    return CheckZip(source, budget);
  }
  if (std::memcmp(lead, "\xFD" "7zXZ\x00", 6) == 0) return CheckXz(Range{source, 0, source->Size()}, -1, budget);
  return BombCheck();
}
