// A stretch of another source, read in place: a stored member of an
// archive, whose bytes lie as they are at one offset of the archive's.

#ifndef D88EXTRACT_INPUT_SOURCE_WINDOW_H_
#define D88EXTRACT_INPUT_SOURCE_WINDOW_H_

#include <cstdint>

#include "system/source.h"

namespace d88 {

class SourceWindow : public Source {
 public:
  // The `size` bytes of `whole` (which must outlive it) from `start`.
  SourceWindow(Source* whole, std::int64_t start, std::int64_t size) : whole_(whole), start_(start), size_(size) {}

  std::int32_t Read(std::int64_t offset, void* out, std::int32_t size) override;
  std::int64_t Size() override { return size_; }
  int Error() const override { return whole_->Error(); }

 private:
  Source* whole_;
  std::int64_t start_;
  std::int64_t size_;
};

}  // namespace d88

#endif  // D88EXTRACT_INPUT_SOURCE_WINDOW_H_
