#include "input/formats/xz.h"

#include <lzma.h>

#include <algorithm>
#include <vector>

#include "input/formats/format_bytes.h"
#include "input/formats/lzma.h"

namespace d88 {

namespace {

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
// TOO_LARGE where the index would take more memory than the limits allow.
XzIndex ReadXzIndex(const Range& range, const BombLimits& limits, std::int64_t* dictionary, std::int64_t* holds) {
  lzma_stream stream = LZMA_STREAM_INIT;
  lzma_index* index = nullptr;
  const auto memoryAllowed = static_cast<std::uint64_t>(limits.memory);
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

}  // namespace

bool LooksLikeXz(const std::uint8_t* bytes, std::size_t size) { return HoldsAt(bytes, size, "\xFD" "7zXZ\x00", 6); }

XzCheck CheckXz(Source* source, std::int64_t offset, std::int64_t size, std::int64_t holdsAtMost,
                const BombLimits& limits) {
  const Range range{source, offset, size};
  XzCheck check;
  std::int64_t dictionary = 0;
  std::int64_t holds = -1;
  const XzIndex index = ReadXzIndex(range, limits, &dictionary, &holds);
  if (index == XzIndex::TOO_LARGE) {
    check.bomb.kind = Bomb::INDEX_TOO_LARGE;
    check.bomb.limit = limits.memory;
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
  check.bomb = CheckLzmaDictionary(dictionary, holds, limits);
  check.declaredOutput = holds;
  return check;
}

}  // namespace d88
