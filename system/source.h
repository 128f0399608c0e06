// A positioned-read source of bytes: what the reader reads an image from.
//
// One call reads up to N bytes at a 64-bit offset, with no shared file
// position, so that a file on any system, an archive member held in memory
// or spooled to a temporary file, and the bytes a web page was given all
// look alike to the reader. Fewer bytes than asked mean the end of the
// source; a failure is a result of its own (-1), never a short read, and its
// reason is kept (Error) until the source is destroyed.
// Single-threaded.

#ifndef D88EXTRACT_SYSTEM_SOURCE_H_
#define D88EXTRACT_SYSTEM_SOURCE_H_

#include <cstdint>
#include <vector>

namespace d88 {

class Source {
 public:
  virtual ~Source() = default;

  // Copies up to `size` bytes at `offset` into `out`. Returns the bytes
  // copied (fewer only at the end of the source, 0 at or past it), or -1 on
  // a failure whose errno value Error() then gives.
  // REQUIRES: offset >= 0, size >= 0.
  virtual std::int32_t Read(std::int64_t offset, void* out, std::int32_t size) = 0;

  // The length of the source in bytes; -1 when it cannot be told.
  virtual std::int64_t Size() = 0;

  // The errno value (or a code Env::Describe reads) of the first failure;
  // 0 when there has been none.
  virtual int Error() const = 0;
};

// Bytes held in memory.
class MemorySource : public Source {
 public:
  explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::int32_t Read(std::int64_t offset, void* out, std::int32_t size) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(bytes_.size()); }
  int Error() const override { return 0; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace d88

#endif  // D88EXTRACT_SYSTEM_SOURCE_H_
