// A Source and a SpoolFile over a file that the system reads and writes at
// an offset (pread and pwrite, ReadFile and WriteFile with one), written
// once for every system that has such calls; each gives only the calls.
//
// PositionedSource::Read asks again until it has the bytes asked for or the
// file ends, and keeps the first failure. PositionedSpool::Append leaves a
// run of zeros as a hole where the file keeps holes, and reads the file
// back through a PositionedSource of the system's. Single-threaded.

#ifndef D88EXTRACT_SYSTEM_POSITIONED_FILE_H_
#define D88EXTRACT_SYSTEM_POSITIONED_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "system/env.h"
#include "system/source.h"

namespace d88 {

class PositionedSource : public Source {
 public:
  // The file from `base` on, `size` bytes long from there (-1: not known).
  PositionedSource(std::int64_t base, std::int64_t size) : base_(base), size_(size) {}

  std::int32_t Read(std::int64_t offset, void* out, std::int32_t size) final;
  std::int64_t Size() final { return size_; }
  int Error() const final { return error_; }

 protected:
  // One read of up to `size` bytes at `position` of the file: how many it
  // read, 0 at the end of the file, or -1 with *error set to the code of
  // the failure (never 0). A call the system merely interrupted is for
  // ReadAt to make again.
  // REQUIRES: size > 0.
  virtual std::int64_t ReadAt(std::int64_t position, void* out, std::int32_t size, int* error) = 0;

 private:
  std::int64_t base_;
  std::int64_t size_;
  int error_ = 0;
};

class PositionedSpool : public SpoolFile {
 public:
  // `reader` reads the file from its start; `holes`: whether the file keeps
  // runs of zeros as holes (others fill them in, which is no gain).
  PositionedSpool(std::unique_ptr<PositionedSource> reader, bool holes) : reader_(std::move(reader)), holes_(holes) {}

  int Append(const void* data, std::size_t size) final;
  std::int32_t Read(std::int64_t offset, void* out, std::int32_t size) final {
    return reader_->Read(offset, out, size);
  }
  std::int64_t Size() final { return size_; }
  int Error() const final { return reader_->Error(); }

 protected:
  // Makes the file `end` bytes long, what is new a hole: 0, or the error
  // code.
  virtual int GrowTo(std::int64_t end) = 0;
  // Writes all `size` bytes at `position`: 0, or the error code.
  virtual int WriteAt(std::int64_t position, const void* data, std::size_t size) = 0;

 private:
  std::unique_ptr<PositionedSource> reader_;
  bool holes_;
  std::int64_t size_ = 0;
};

}  // namespace d88

#endif  // D88EXTRACT_SYSTEM_POSITIONED_FILE_H_
