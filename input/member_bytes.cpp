#include "input/member_bytes.h"

namespace d88 {

namespace {

// Members up to this size stay in memory; longer ones go to a spool file.
constexpr std::size_t MEMORY_LIMIT = 8 * 1024 * 1024;

}  // namespace

bool MemberBytes::Append(const void* data, std::size_t size, InputFailure* failure) {
  // A total of exactly 8 MiB still stays in memory; one byte more starts the spool.
  if (spool_ == nullptr && memory_.size() + size <= MEMORY_LIMIT) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    memory_.insert(memory_.end(), bytes, bytes + size);
    return true;
  }
  if (spool_ == nullptr) {
    Failure notMade;
    spool_ = env_->NewSpoolFile(&notMade);
    if (spool_ == nullptr) {
      *failure = notMade.failed() ? InputFailure::FromSystem(notMade) : InputFailure::Of(InputFailure::UNKEPT);
      return false;
    }
    // The earlier bytes go in first, so the spool keeps their order.
    if (!Keep(memory_.data(), memory_.size(), failure)) return false;
    // Swapping with an empty vector releases the memory, which clear() need not do.
    std::vector<std::uint8_t>().swap(memory_);
  }
  return Keep(data, size, failure);
}

std::unique_ptr<Source> MemberBytes::Take() {
  if (spool_ != nullptr) return std::move(spool_);
  return std::make_unique<MemorySource>(std::move(memory_));
}

bool MemberBytes::Keep(const void* data, std::size_t size, InputFailure* failure) {
  const int code = spool_->Append(data, size);
  if (code == 0) return true;
  *failure = InputFailure::FromSystem(Failure{Failure::SPOOL_NOT_MADE, code});
  return false;
}

}  // namespace d88
