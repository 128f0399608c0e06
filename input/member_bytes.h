// A member's bytes as they come out of the archive, kept for the reader:
// in memory up to a few MiB, past that in a spool file of the system layer.

#ifndef D88EXTRACT_INPUT_MEMBER_BYTES_H_
#define D88EXTRACT_INPUT_MEMBER_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "input/input_failure.h"
#include "system/env.h"
#include "system/source.h"

namespace d88 {

class MemberBytes {
 public:
  explicit MemberBytes(Env* env) : env_(env) {}

  // Keeps `size` more bytes; false with *failure set when they cannot be
  // kept.
  bool Append(const void* data, std::size_t size, InputFailure* failure);

  // What was kept, as a source.
  std::unique_ptr<Source> Take();

 private:
  bool Keep(const void* data, std::size_t size, InputFailure* failure);

  Env* env_;
  std::vector<std::uint8_t> memory_;
  std::unique_ptr<SpoolFile> spool_;
};

}  // namespace d88

#endif  // D88EXTRACT_INPUT_MEMBER_BYTES_H_
