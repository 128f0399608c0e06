/*
 * Copies a stream through one fixed buffer into a spool file and hands that file over only once
 * the stream has ended; an earlier return drops the partial copy with its unique_ptr.
 */
#include "system/spool.h"

#include <limits>

namespace {

constexpr std::int64_t MAX_STREAM_BYTES = std::numeric_limits<std::int32_t>::max();

}  // namespace

std::unique_ptr<Source> SpoolStream(const ReadSome& readSome, Env* env, std::string& reason) {
  std::unique_ptr<SpoolFile> copy = env->NewSpoolFile(&reason);
  if (copy == nullptr) return nullptr;
  static std::uint8_t chunk[64 * 1024];
  std::int64_t total = 0;
  for (bool ended = false; !ended;) {
    std::size_t got = 0;
    while (got < sizeof(chunk)) {
      const std::int64_t piece = readSome(chunk + got, sizeof(chunk) - got, &reason);
      if (piece < 0) return nullptr;
      if (piece == 0) {
        ended = true;
        break;
      }
      got += static_cast<std::size_t>(piece);
    }
    // Reached when the stream is empty or ends on a chunk boundary: 65536 bytes fill one pass, and
    // the next gets 0.
    if (got == 0) break;
    total += static_cast<std::int64_t>(got);
    if (total > MAX_STREAM_BYTES) {
      reason = "stream longer than 2147483647 bytes; not read";
      return nullptr;
    }
    const int error = copy->Append(chunk, got);
    if (error != 0) {
      reason = "cannot keep a copy of the stream in " + env->TemporaryDirectory() + ": " + env->Describe(error);
      return nullptr;
    }
  }
  return copy;
}
