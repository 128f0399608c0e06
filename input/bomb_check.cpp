#include "input/bomb_check.h"

#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "input/signature.h"
#include "util/coding.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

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
    if (std::memcmp(record, "PK\x05\x06", 4) != 0) continue;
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
InputFailure CheckMemberDictionary(Source* source, std::uint32_t method, std::int64_t data, std::int64_t compressed,
                                   std::int64_t uncompressed, const Budget& budget) {
  if (method == METHOD_LZMA) {
    // Two bytes of the LZMA SDK's version, two of the properties' size,
    // then the properties.
    std::uint8_t header[9];
    if (!ReadExactly(source, data, header, 9) || ReadLe16(header + 2) != 5) return InputFailure();
    return CheckDictionary(LzmaPropertiesDictionary(header + 4), uncompressed, budget);
  }
  if (method == METHOD_XZ) {
    const std::int64_t size = compressed >= 0 ? compressed : source->Size() - data;
    return CheckXz(Range{source, data, size}, uncompressed, budget).failure;
  }
  return InputFailure();
}

// Every local header in the file, wherever it lies: libarchive reads a zip
// whose central directory cannot be used through its local headers, one
// after another, each as far as its data goes.
InputFailure CheckEveryLocalHeader(Source* source, const Budget& budget) {
  std::vector<std::uint8_t> chunk(64 * 1024);
  constexpr std::int64_t OVERLAP = 3;  // a signature across two chunks
  for (std::int64_t offset = 0;; offset += static_cast<std::int64_t>(chunk.size()) - OVERLAP) {
    const std::int32_t got = source->Read(offset, chunk.data(), static_cast<std::int32_t>(chunk.size()));
    if (got < 4) return InputFailure();
    for (std::int32_t i = 0; i + 4 <= got; ++i) {
      if (std::memcmp(chunk.data() + i, "PK\x03\x04", 4) != 0) continue;
      std::uint8_t local[LOCAL_HEADER];
      const std::int64_t at = offset + i;
      if (!ReadExactly(source, at, local, LOCAL_HEADER)) return InputFailure();
      // Sizes that follow the data (flag 3) are not known here.
      const bool sized = (ReadLe16(local + 6) & 0x0008) == 0;
      const std::int64_t data = at + LOCAL_HEADER + ReadLe16(local + 26) + ReadLe16(local + 28);
      const InputFailure failure = CheckMemberDictionary(source, ReadLe16(local + 8), data,
                                                         sized ? ReadLe32(local + 18) : -1,
                                                         sized ? ReadLe32(local + 22) : -1, budget);
      if (failure.failed()) return failure;
    }
    if (got < static_cast<std::int32_t>(chunk.size())) return InputFailure();
  }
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

BombCheck CheckZip(Source* source, const Budget& budget) {
  BombCheck check;
  ZipDirectory zip;
  if (!ReadZipDirectory(source, &zip)) {
    check.failure = CheckEveryLocalHeader(source, budget);
    check.everyLocalHeaderChecked = !check.failure.failed();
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
    if (!ReadExactly(source, at, local, LOCAL_HEADER) || std::memcmp(local, "PK\x03\x04", 4) != 0) {
      regular = false;
      continue;
    }
    const std::int64_t data = at + LOCAL_HEADER + ReadLe16(local + 26) + ReadLe16(local + 28);
    spans.push_back({at, data + entry.compressed});
    check.failure = CheckMemberDictionary(source, entry.method, data, entry.compressed, entry.uncompressed, budget);
    // libarchive decodes by the local header's method, which the
    // directory's need not be.
    const std::uint32_t localMethod = ReadLe16(local + 8);
    if (!check.failure.failed() && localMethod != entry.method) {
      check.failure = CheckMemberDictionary(source, localMethod, data, entry.compressed, entry.uncompressed, budget);
    }
    if (check.failure.failed()) return check;
  }
  if (Overlap(&spans)) check.failure = InputFailure::Of(InputFailure::OVERLAPPING_ENTRIES);
  if (!check.failure.failed() && !regular) {
    check.failure = CheckEveryLocalHeader(source, budget);
    check.everyLocalHeaderChecked = !check.failure.failed();
  }
  return check;
}

// ---- 7z ---------------------------------------------------------------------

// A 7z header's bytes, read field by field; every read past the end, or of
// a number past 2^62, leaves it failed.
class SevenZipFields {
 public:
  SevenZipFields(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

  bool failed() const { return failed_; }
  std::uint8_t Byte() {
    if (at_ >= size_) {
      failed_ = true;
      return 0;
    }
    return bytes_[at_++];
  }
  // 7z's NUMBER: the leading one bits of the first byte count the bytes
  // after it, least significant first; the rest of the first byte is the
  // top.
  std::int64_t Number() {
    const std::uint8_t first = Byte();
    std::uint64_t value = 0;
    int extra = 0;
    while (extra < 8 && (first & (0x80 >> extra)) != 0) ++extra;
    for (int i = 0; i < extra; ++i) value |= static_cast<std::uint64_t>(Byte()) << (8 * i);
    if (extra < 8) value |= static_cast<std::uint64_t>(first & (0xFF >> (extra + 1))) << (8 * extra);
    if (value > (std::uint64_t{1} << 62)) failed_ = true;
    return failed_ ? 0 : static_cast<std::int64_t>(value);
  }
  const std::uint8_t* Take(std::int64_t count) {
    if (count < 0 || static_cast<std::uint64_t>(count) > size_ - at_) {
      failed_ = true;
      return nullptr;
    }
    const std::uint8_t* taken = bytes_ + at_;
    at_ += static_cast<std::size_t>(count);
    return taken;
  }
  // A bit vector of `count` items, or "all defined" (one byte) before it.
  void SkipDigests(std::int64_t count) {
    std::int64_t defined = count;
    if (Byte() == 0) {
      defined = 0;
      for (std::int64_t i = 0; i < count && !failed_; i += 8) {
        const std::uint8_t bits = Byte();
        for (int b = 0; b < 8 && i + b < count; ++b) defined += (bits >> (7 - b)) & 1;
      }
    }
    Take(4 * defined);
  }

 private:
  const std::uint8_t* bytes_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

// The property ids of a 7z header, as 7-Zip's documentation of the format
// names them.
enum SevenZipProperty : std::uint8_t {
  K_END = 0x00,
  K_HEADER = 0x01,
  K_ARCHIVE_PROPERTIES = 0x02,
  K_ADDITIONAL_STREAMS = 0x03,
  K_MAIN_STREAMS = 0x04,
  K_PACK_INFO = 0x06,
  K_UNPACK_INFO = 0x07,
  K_SIZE = 0x09,
  K_CRC = 0x0A,
  K_FOLDER = 0x0B,
  K_UNPACK_SIZE = 0x0C,
  K_ENCODED_HEADER = 0x17,
};
constexpr std::int32_t SIGNATURE_HEADER = 32;

struct SevenZipCoder {
  Bytes id;
  Bytes properties;
  std::int64_t firstOut = 0;  // its first output stream, in the folder's count
};

struct SevenZipFolder {
  std::vector<SevenZipCoder> coders;
  std::vector<std::int64_t> unpackSizes;  // one per output stream
};

struct SevenZipStreams {
  std::int64_t packPosition = 0;
  std::vector<std::int64_t> packSizes;
  std::vector<SevenZipFolder> folders;
};

// A StreamsInfo up to its end (its SubStreamsInfo is not needed here).
bool ReadStreams(SevenZipFields* fields, SevenZipStreams* streams) {
  for (std::uint8_t id = fields->Byte(); id != K_END && !fields->failed(); id = fields->Byte()) {
    if (id == K_PACK_INFO) {
      streams->packPosition = fields->Number();
      const std::int64_t count = fields->Number();
      for (std::uint8_t property = fields->Byte(); property != K_END && !fields->failed(); property = fields->Byte()) {
        if (property == K_SIZE) {
          for (std::int64_t i = 0; i < count && !fields->failed(); ++i) streams->packSizes.push_back(fields->Number());
        } else if (property == K_CRC) {
          fields->SkipDigests(count);
        } else {
          return false;
        }
      }
    } else if (id == K_UNPACK_INFO) {
      if (fields->Byte() != K_FOLDER) return false;
      const std::int64_t folders = fields->Number();
      if (fields->Byte() != 0 || folders > 0xFFFF) return false;  // folders held elsewhere
      for (std::int64_t f = 0; f < folders && !fields->failed(); ++f) {
        SevenZipFolder folder;
        const std::int64_t coders = fields->Number();
        if (coders > 64) return false;
        std::int64_t ins = 0;
        std::int64_t outs = 0;
        for (std::int64_t c = 0; c < coders && !fields->failed(); ++c) {
          SevenZipCoder coder;
          const std::uint8_t flags = fields->Byte();
          const std::uint8_t* method = fields->Take(flags & 0x0F);
          if (method != nullptr) coder.id.assign(method, method + (flags & 0x0F));
          std::int64_t in = 1;
          std::int64_t out = 1;
          if ((flags & 0x10) != 0) {
            in = fields->Number();
            out = fields->Number();
          }
          if ((flags & 0x20) != 0) {
            const std::int64_t size = fields->Number();
            const std::uint8_t* properties = fields->Take(size);
            if (properties != nullptr) coder.properties.assign(properties, properties + size);
          }
          if (in > 64 || out > 64) return false;
          coder.firstOut = outs;
          ins += in;
          outs += out;
          folder.coders.push_back(std::move(coder));
        }
        for (std::int64_t b = 0; b + 1 < outs && !fields->failed(); ++b) {
          fields->Number();
          fields->Number();
        }
        const std::int64_t packed = ins - (outs - 1);
        for (std::int64_t p = 0; packed > 1 && p < packed && !fields->failed(); ++p) fields->Number();
        folder.unpackSizes.resize(static_cast<std::size_t>(outs));
        streams->folders.push_back(std::move(folder));
      }
      for (std::uint8_t property = fields->Byte(); property != K_END && !fields->failed(); property = fields->Byte()) {
        if (property == K_UNPACK_SIZE) {
          for (SevenZipFolder& folder : streams->folders) {
            for (std::int64_t& size : folder.unpackSizes) size = fields->Number();
          }
        } else if (property == K_CRC) {
          fields->SkipDigests(static_cast<std::int64_t>(streams->folders.size()));
        } else {
          return false;
        }
      }
    } else {
      // SubStreamsInfo and anything after it tell nothing of the coders.
      return !fields->failed();
    }
  }
  return !fields->failed();
}

// Each LZMA or LZMA2 coder's dictionary, against what its output holds.
InputFailure CheckFolders(const SevenZipStreams& streams, const Budget& budget) {
  static const Bytes LZMA = {0x03, 0x01, 0x01};
  static const Bytes LZMA2 = {0x21};
  for (const SevenZipFolder& folder : streams.folders) {
    for (const SevenZipCoder& coder : folder.coders) {
      std::int64_t dictionary = -1;
      if (coder.id == LZMA && coder.properties.size() == 5) dictionary = LzmaPropertiesDictionary(coder.properties.data());
      if (coder.id == LZMA2 && coder.properties.size() == 1) {
        const std::uint8_t bits = coder.properties[0];
        dictionary = bits >= 40 ? 0xFFFFFFFF : std::int64_t{2 | (bits & 1)} << (bits / 2 + 11);
      }
      if (dictionary < 0) continue;
      const auto out = static_cast<std::size_t>(coder.firstOut);
      const std::int64_t holds = out < folder.unpackSizes.size() ? folder.unpackSizes[out] : -1;
      const InputFailure failure = CheckDictionary(dictionary, holds, budget);
      if (failure.failed()) return failure;
    }
  }
  return InputFailure();
}

// The header that an encoded header packs, decoded with liblzma, whose
// dictionary has been checked; false where it is anything but one LZMA or
// LZMA2 coder, or no sound stream (libarchive then says what is wrong).
bool DecodeHeader(Source* source, const SevenZipStreams& streams, const Budget& budget, Bytes* header) {
  if (streams.folders.size() != 1 || streams.packSizes.empty() || streams.folders[0].coders.size() != 1) return false;
  const SevenZipCoder& coder = streams.folders[0].coders[0];
  const std::int64_t size = streams.folders[0].unpackSizes.empty() ? -1 : streams.folders[0].unpackSizes[0];
  const std::int64_t packed = streams.packSizes[0];
  // libarchive keeps the whole header in memory too.
  if (size < 0 || size > budget.dictionaryAllowed || packed > std::int64_t{0x7FFFFFFF}) return false;
  lzma_filter filters[2] = {{coder.id.size() == 1 ? LZMA_FILTER_LZMA2 : LZMA_FILTER_LZMA1, nullptr},
                            {LZMA_VLI_UNKNOWN, nullptr}};
  if (coder.id.size() == 3 && coder.properties.size() == 5) {
    // liblzma's LZMA1 properties are the five bytes as the .lzma header has them.
  } else if (!(coder.id.size() == 1 && coder.properties.size() == 1)) {
    return false;
  }
  if (lzma_properties_decode(&filters[0], nullptr, coder.properties.data(), coder.properties.size()) != LZMA_OK) {
    return false;
  }
  Bytes packedBytes(static_cast<std::size_t>(packed));
  const std::int64_t at = SIGNATURE_HEADER + streams.packPosition;
  bool decoded = ReadExactly(source, at, packedBytes.data(), static_cast<std::int32_t>(packed));
  lzma_stream stream = LZMA_STREAM_INIT;
  decoded = decoded && lzma_raw_decoder(&stream, filters) == LZMA_OK;
  free(filters[0].options);
  if (!decoded) return false;
  header->resize(static_cast<std::size_t>(size));
  stream.next_in = packedBytes.data();
  stream.avail_in = packedBytes.size();
  stream.next_out = header->data();
  stream.avail_out = header->size();
  lzma_ret status = LZMA_OK;
  while (status == LZMA_OK && stream.avail_out > 0 && stream.avail_in > 0) status = lzma_code(&stream, LZMA_RUN);
  lzma_end(&stream);
  return stream.avail_out == 0;
}

BombCheck CheckSevenZip(Source* source, const Budget& budget) {
  BombCheck check;
  std::uint8_t signature[SIGNATURE_HEADER];
  if (!ReadExactly(source, 0, signature, SIGNATURE_HEADER)) return check;
  const auto offset = static_cast<std::int64_t>(ReadLe64(signature + 12));
  const auto size = static_cast<std::int64_t>(ReadLe64(signature + 20));
  if (offset < 0 || size <= 0 || size > budget.dictionaryAllowed || offset > source->Size()) return check;
  Bytes header(static_cast<std::size_t>(size));
  if (!ReadExactly(source, SIGNATURE_HEADER + offset, header.data(), static_cast<std::int32_t>(size))) return check;
  // An encoded header (7-Zip's way) packs the header in a stream of its
  // own, which may itself be encoded again.
  for (int depth = 0; depth < 4; ++depth) {
    SevenZipFields fields(header.data(), header.size());
    const std::uint8_t kind = fields.Byte();
    if (kind == K_ENCODED_HEADER) {
      SevenZipStreams streams;
      if (!ReadStreams(&fields, &streams)) return check;
      check.failure = CheckFolders(streams, budget);
      Bytes decoded;
      if (check.failure.failed() || !DecodeHeader(source, streams, budget, &decoded)) return check;
      header = std::move(decoded);
      continue;
    }
    if (kind != K_HEADER) return check;
    for (std::uint8_t id = fields.Byte(); id != K_END && !fields.failed(); id = fields.Byte()) {
      if (id == K_ARCHIVE_PROPERTIES) {
        for (std::uint8_t type = fields.Byte(); type != K_END && !fields.failed(); type = fields.Byte()) {
          fields.Take(fields.Number());
        }
      } else if (id == K_ADDITIONAL_STREAMS || id == K_MAIN_STREAMS) {
        SevenZipStreams streams;
        if (!ReadStreams(&fields, &streams)) return check;
        check.failure = CheckFolders(streams, budget);
        if (check.failure.failed()) return check;
      } else {
        return check;  // the files' names and times: nothing of the coders
      }
    }
    return check;
  }
  return check;
}

}  // namespace

std::vector<std::int64_t> ZipLocalHeaders(Source* source) {
  ZipDirectory zip;
  std::vector<std::int64_t> offsets;
  if (!ReadZipDirectory(source, &zip)) return offsets;
  for (const ZipEntry& entry : zip.entries) offsets.push_back(entry.localHeader + zip.shift);
  return offsets;
}

std::int64_t LzmaPropertiesDictionary(const std::uint8_t* properties) { return ReadLe32(properties + 1); }

InputFailure CheckZipLocalHeaders(Source* source, const Budget& budget) { return CheckEveryLocalHeader(source, budget); }

BombCheck CheckForBombs(Source* source, const Budget& budget) {
  std::uint8_t lead[6];
  if (!ReadExactly(source, 0, lead, 6)) return BombCheck();
  if (LooksLikeZip(lead, 6) || std::memcmp(lead, "PK\x05\x06", 4) == 0) return CheckZip(source, budget);
  if (std::memcmp(lead, "\xFD" "7zXZ\x00", 6) == 0) return CheckXz(Range{source, 0, source->Size()}, -1, budget);
  if (LooksLike7z(lead, 6)) return CheckSevenZip(source, budget);
  return BombCheck();
}
