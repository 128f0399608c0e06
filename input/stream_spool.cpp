#include "input/stream_spool.h"

#include <cstdint>
#include <limits>

namespace d88 {

namespace {

constexpr std::int64_t MAX_STREAM_BYTES = std::numeric_limits<std::int32_t>::max();

}  // namespace

std::unique_ptr<Source> SpoolStream(Stream* stream, Env* env, InputFailure* failure) {
  Failure notMade;
  std::unique_ptr<SpoolFile> copy = env->NewSpoolFile(&notMade);
  if (copy == nullptr) {
    *failure = InputFailure::FromSystem(notMade);
    return nullptr;
  }
  // Whole MiB at a time: a sixteenth of the writes of 64 KiB pieces.
  static std::uint8_t chunk[1024 * 1024];
  std::int64_t total = 0;
  for (bool ended = false; !ended;) {
    std::size_t got = 0;
    // Short reads are gathered until the chunk is full or the stream ends: 2.5 MiB becomes appends
    // of 1, 1 and 0.5 MiB.
    while (got < sizeof(chunk)) {
      const std::int64_t piece = stream->ReadSome(chunk + got, sizeof(chunk) - got);
      if (piece < 0) {
        *failure = InputFailure::FromSystem(Failure::Code(stream->Error()));
        return nullptr;
      }
      if (piece == 0) {
        ended = true;
        break;
      }
      got += static_cast<std::size_t>(piece);
    }
    // A stream ending exactly on a chunk boundary leaves nothing to append.
    if (got == 0) break;
    total += static_cast<std::int64_t>(got);
    // Checked before the append, so the spool never grows past the limit.
    if (total > MAX_STREAM_BYTES) {
      *failure = InputFailure::Of(InputFailure::STREAM_TOO_LONG);
      return nullptr;
    }
    const int error = copy->Append(chunk, got);
    if (error != 0) {
      *failure = InputFailure::FromSystem(Failure{Failure::SPOOL_NOT_MADE, error});
      return nullptr;
    }
  }
  return copy;
}

}  // namespace d88
