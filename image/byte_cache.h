// The bytes of an image as the reader sees them: a Source behind a cache of
// pages, the 2^31 limit and the first failure, in one place.
//
// No byte at or past READ_LIMIT is ever read: the image ends there. The
// first failure of the source is kept (Error) and from then on every read
// returns 0, so that a failure never looks like the end of the file.
//
// Pages are 4 KiB. A miss fetches the missing pages of the request in one
// read of the source, and with `ahead` up to READ_AHEAD bytes more, for
// walks over records that lie close together. The cache starts small and
// doubles, up to MAX_PAGES, when pages it let go lately are asked for
// again: an image read once from start to end stays in a few pages, and one
// whose walks come back to the same bytes is fetched from the source once
// while the cache can hold them.

#ifndef D88EXTRACT_IMAGE_BYTE_CACHE_H_
#define D88EXTRACT_IMAGE_BYTE_CACHE_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "image/d88_format.h"
#include "system/source.h"

namespace d88 {

class ByteCache {
 public:
  static constexpr std::int32_t PAGE_BYTES = 4096;
  static constexpr std::int32_t READ_AHEAD = 32 * 1024;
  static constexpr std::int32_t MIN_PAGES = 16;
  static constexpr std::int32_t MAX_PAGES = 1024;  // 4 MiB
  // The most bytes a Prefetch is sure to bring with one read.
  static constexpr std::int32_t MAX_PREFETCH = 2 * READ_AHEAD - PAGE_BYTES;

  ByteCache() = default;
  ByteCache(const ByteCache&) = delete;
  ByteCache& operator=(const ByteCache&) = delete;

  // Reads from `source` from now on (nullptr: nothing), with an empty cache
  // and no failure.
  void Reset(std::unique_ptr<Source> source);
  bool HasSource() const { return source_ != nullptr; }

  // The errno value of the first failure; 0 when none.
  int Error() const { return error_; }

  // The bytes there are to read: the source's length, but not past
  // READ_LIMIT; -1 when the source cannot tell. The source's own length,
  // which may lie past READ_LIMIT, is SourceSize().
  std::int64_t Size() const {
    if (sourceSize_ < 0) return -1;
    return sourceSize_ > READ_LIMIT ? READ_LIMIT : sourceSize_;
  }
  std::int64_t SourceSize() const { return sourceSize_; }

  // Copies up to `size` bytes at `at` into `out`; fewer only at the end of
  // the image, 0 after a failure.
  std::int32_t Read(std::int64_t at, void* out, std::int32_t size, bool ahead = false);
  bool ReadFully(std::int64_t at, void* out, std::int32_t size, bool ahead = false) {
    return Read(at, out, size, ahead) == size;
  }

  // Brings the pages of [at, at + size) that are not held into the cache,
  // each run of missing pages with one read of the source, as far as one
  // read may reach (MAX_RUN_PAGES) and the cache can hold them; a hint for
  // bytes about to be read, with nothing to return. A failure is kept as
  // any read's is.
  void Prefetch(std::int64_t at, std::int32_t size);

 private:
  struct Page {
    std::int64_t number = -1;  // -1: the slot is free
    std::int32_t length = 0;   // bytes of the image in it (short at the end)
    bool used = false;         // the clock's second chance
  };

  std::int32_t Lookup(std::int64_t number) const;
  bool RecentlyDropped(std::int64_t number) const;
  std::int32_t TakeSlot();
  void Insert(std::int32_t slot);
  void Erase(std::int64_t number);
  bool Fetch(std::int64_t firstPage, std::int64_t lastPage);
  void Fail(int reason);
  std::int32_t ReadUncached(std::int64_t at, void* out, std::int32_t size);

  std::unique_ptr<Source> source_;
  int error_ = 0;
  std::int64_t sourceSize_ = -1;

  std::int32_t capacity_ = MIN_PAGES;  // pages it may hold now
  bool uncached_ = false;              // memory ran short: every read goes to the source
  std::vector<Page> pages_;
  std::vector<std::uint8_t> data_;     // pages_.size() pages of PAGE_BYTES
  std::vector<std::int32_t> slotOf_;   // page number -> slot, by open addressing; -1: free
  std::int32_t hand_ = 0;              // the clock's position
  std::vector<std::int64_t> ghosts_;   // the pages let go most recently, as many as it holds
  std::int32_t nextGhost_ = 0;
  std::int32_t recentMisses_ = 0;      // misses on those since the cache last grew
  std::vector<std::uint8_t> staging_;  // what one read of the source brings
};

}  // namespace d88

#endif  // D88EXTRACT_IMAGE_BYTE_CACHE_H_
