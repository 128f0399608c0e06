#include "image/byte_cache.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "image/d88_format.h"

namespace d88 {

namespace {

constexpr std::int64_t PAGE_COUNT_LIMIT = READ_LIMIT / ByteCache::PAGE_BYTES;
constexpr std::int32_t GROW_AFTER_MISSES = 8;
// The most pages one read of the source fills.
constexpr std::int32_t MAX_RUN_PAGES = 2 * ByteCache::READ_AHEAD / ByteCache::PAGE_BYTES;

// Open addressing with linear probes over a table four times MAX_PAGES:
// entries are erased by moving later ones of the same run back.
constexpr std::size_t TABLE_SIZE = 4 * ByteCache::MAX_PAGES;

std::size_t HomeOf(std::int64_t number) {
  return static_cast<std::size_t>(static_cast<std::uint64_t>(number) * 0x9E3779B97F4A7C15u >> 52) & (TABLE_SIZE - 1);
}

}  // namespace

void ByteCache::Reset(std::unique_ptr<Source> source) {
  source_ = std::move(source);
  error_ = 0;
  sourceSize_ = source_ != nullptr ? source_->Size() : -1;
  std::vector<Page>().swap(pages_);
  std::vector<std::uint8_t>().swap(data_);
  std::vector<std::int32_t>().swap(slotOf_);
  std::vector<std::int64_t>().swap(ghosts_);
  nextGhost_ = 0;
  recentMisses_ = 0;
  hand_ = 0;
  capacity_ = MIN_PAGES;
  // What every read needs is had up front; without it the image is read
  // with no cache at all.
  uncached_ = false;
  if (source_ == nullptr) return;
  try {
    staging_.resize(static_cast<std::size_t>(MAX_RUN_PAGES) * PAGE_BYTES);
    slotOf_.assign(TABLE_SIZE, -1);
    ghosts_.reserve(static_cast<std::size_t>(capacity_));
  } catch (const std::bad_alloc&) {
    uncached_ = true;
  }
}

std::int32_t ByteCache::ReadUncached(std::int64_t at, void* out, std::int32_t size) {
  const std::int32_t got = source_->Read(at, out, size);
  if (got < 0) {
    Fail(source_->Error());
    return 0;
  }
  return got;
}

void ByteCache::Fail(int reason) {
  if (error_ == 0) error_ = reason != 0 ? reason : EIO;
}

std::int32_t ByteCache::Lookup(std::int64_t number) const {
  if (slotOf_.empty()) return -1;
  const std::size_t mask = TABLE_SIZE - 1;
  for (std::size_t i = HomeOf(number);; i = (i + 1) & mask) {
    const std::int32_t slot = slotOf_[i];
    if (slot < 0) return -1;
    if (pages_[static_cast<std::size_t>(slot)].number == number) return slot;
  }
}

void ByteCache::Insert(std::int32_t slot) {
  std::size_t i = HomeOf(pages_[static_cast<std::size_t>(slot)].number);
  while (slotOf_[i] >= 0) i = (i + 1) & (TABLE_SIZE - 1);
  slotOf_[i] = slot;
}

void ByteCache::Erase(std::int64_t number) {
  std::size_t i = HomeOf(number);
  while (pages_[static_cast<std::size_t>(slotOf_[i])].number != number) i = (i + 1) & (TABLE_SIZE - 1);
  for (std::size_t j = (i + 1) & (TABLE_SIZE - 1); slotOf_[j] >= 0; j = (j + 1) & (TABLE_SIZE - 1)) {
    const std::size_t home = HomeOf(pages_[static_cast<std::size_t>(slotOf_[j])].number);
    // Entry j may fill the hole at i unless its home lies cyclically in (i, j].
    const bool homeBetween = i <= j ? (home > i && home <= j) : (home > i || home <= j);
    if (!homeBetween) {
      slotOf_[i] = slotOf_[j];
      i = j;
    }
  }
  slotOf_[i] = -1;
}

// A page let go no more than `capacity_` evictions ago: one twice as large a
// cache would still hold.
bool ByteCache::RecentlyDropped(std::int64_t number) const {
  for (std::int64_t dropped : ghosts_) {
    if (dropped == number) return true;
  }
  return false;
}

std::int32_t ByteCache::TakeSlot() {
  if (static_cast<std::int32_t>(pages_.size()) < capacity_) {
    // Short of memory, the cache stays as large as it is.
    try {
      data_.resize((pages_.size() + 1) * PAGE_BYTES);
      pages_.emplace_back();
      return static_cast<std::int32_t>(pages_.size() - 1);
    } catch (const std::bad_alloc&) {
      capacity_ = static_cast<std::int32_t>(pages_.size());
      if (pages_.empty()) return -1;
    }
  }
  for (;;) {
    Page& page = pages_[static_cast<std::size_t>(hand_)];
    const std::int32_t slot = hand_;
    hand_ = (hand_ + 1) % static_cast<std::int32_t>(pages_.size());
    if (page.used) {
      page.used = false;
      continue;
    }
    if (page.number >= 0) {
      Erase(page.number);
      if (ghosts_.size() < ghosts_.capacity()) {
        ghosts_.push_back(page.number);
      } else if (!ghosts_.empty()) {
        ghosts_[static_cast<std::size_t>(nextGhost_)] = page.number;
        nextGhost_ = (nextGhost_ + 1) % static_cast<std::int32_t>(ghosts_.size());
      }
    }
    page.number = -1;
    return slot;
  }
}

// Fills pages first..last from one read of the source.
bool ByteCache::Fetch(std::int64_t first, std::int64_t last) {
  for (std::int64_t number = first; number <= last; ++number) {
    // Asked for again soon after it was let go: the walks come back to
    // these bytes, so hold more of them. (An image read once from start to
    // end never comes back.)
    if (capacity_ < MAX_PAGES && RecentlyDropped(number) && ++recentMisses_ >= GROW_AFTER_MISSES) {
      capacity_ *= 2;
      recentMisses_ = 0;
      try {
        ghosts_.reserve(static_cast<std::size_t>(capacity_));
      } catch (const std::bad_alloc&) {
      }
    }
  }
  const auto count = static_cast<std::int32_t>(last - first + 1);
  const std::int32_t got = source_->Read(first * PAGE_BYTES, staging_.data(), count * PAGE_BYTES);
  if (got < 0) {
    Fail(source_->Error());
    return false;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t slot = TakeSlot();
    if (slot < 0) break;
    Page& page = pages_[static_cast<std::size_t>(slot)];
    const std::int32_t held = got - i * PAGE_BYTES;
    page.number = first + i;
    page.length = held <= 0 ? 0 : (held > PAGE_BYTES ? PAGE_BYTES : held);
    // Held through the rest of this fetch, which never takes more pages than
    // the cache holds.
    page.used = true;
    Insert(slot);
    std::memcpy(data_.data() + static_cast<std::size_t>(slot) * PAGE_BYTES,
                staging_.data() + static_cast<std::size_t>(i) * PAGE_BYTES, static_cast<std::size_t>(page.length));
  }
  return true;
}

void ByteCache::Prefetch(std::int64_t at, std::int32_t size) {
  if (source_ == nullptr || uncached_ || error_ != 0 || at < 0 || at >= READ_LIMIT || size <= 0) return;
  if (size > READ_LIMIT - at) size = static_cast<std::int32_t>(READ_LIMIT - at);
  const std::int64_t end = Size();
  const std::int64_t endPage = end > 0 ? (end - 1) / PAGE_BYTES : PAGE_COUNT_LIMIT - 1;
  const std::int64_t lastWanted = (at + size - 1) / PAGE_BYTES < endPage ? (at + size - 1) / PAGE_BYTES : endPage;
  for (std::int64_t number = at / PAGE_BYTES; number <= lastWanted; ++number) {
    if (Lookup(number) >= 0) continue;
    // Only pages not held go into a run: a page is never in the cache twice.
    std::int64_t last = number;
    while (last + 1 <= lastWanted && last + 1 - number < MAX_RUN_PAGES && last + 1 - number < capacity_ &&
           Lookup(last + 1) < 0) {
      ++last;
    }
    if (!Fetch(number, last)) return;
    number = last;
  }
}

std::int32_t ByteCache::Read(std::int64_t at, void* out, std::int32_t size, bool ahead) {
  if (source_ == nullptr || error_ != 0 || at < 0 || at >= READ_LIMIT || size <= 0) return 0;
  if (size > READ_LIMIT - at) size = static_cast<std::int32_t>(READ_LIMIT - at);
  // The length the source told is no bound: a file may have grown, and
  // some (in /proc) say 0 and hold more. It only keeps read-ahead short.
  const std::int64_t end = Size();
  if (uncached_) return ReadUncached(at, out, size);
  auto* bytes = static_cast<std::uint8_t*>(out);
  std::int32_t done = 0;
  while (done < size) {
    const std::int64_t position = at + done;
    const std::int64_t number = position / PAGE_BYTES;
    std::int32_t slot = Lookup(number);
    if (slot < 0) {
      // The missing pages of the request, and with `ahead` some more.
      const std::int64_t lastWanted = (at + size - 1) / PAGE_BYTES;
      std::int64_t last = number;
      const std::int64_t reach = ahead ? lastWanted + READ_AHEAD / PAGE_BYTES : lastWanted;
      const std::int64_t endPage = end > 0 ? (end - 1) / PAGE_BYTES : PAGE_COUNT_LIMIT - 1;
      while (last + 1 <= reach && last + 1 <= endPage && last + 1 - number < MAX_RUN_PAGES &&
             last + 1 - number < capacity_ && Lookup(last + 1) < 0) {
        ++last;
      }
      if (!Fetch(number, last)) return 0;
      slot = Lookup(number);
      // No slot could be had at all: this read goes around the cache.
      if (slot < 0) return done + ReadUncached(position, bytes + done, size - done);
    }
    Page& page = pages_[static_cast<std::size_t>(slot)];
    page.used = true;
    const auto offset = static_cast<std::int32_t>(position - number * PAGE_BYTES);
    if (offset >= page.length) break;  // the source ended here
    const std::int32_t available = page.length - offset;
    const std::int32_t piece = size - done < available ? size - done : available;
    std::memcpy(bytes + done, data_.data() + static_cast<std::size_t>(slot) * PAGE_BYTES + offset,
                static_cast<std::size_t>(piece));
    done += piece;
    if (page.length < PAGE_BYTES && offset + piece >= page.length) break;
  }
  return done;
}

}  // namespace d88
