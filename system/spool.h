// A stream (a pipe, a FIFO, standard input) read once to its end into a
// spool file of the system layer, for the system layers to share: the
// stream is read a chunk at a time, each chunk filled before it is kept, so
// that a stream written in small pieces still gives whole chunks of zeros
// that the spool can leave as holes; past 2^31 - 1 bytes it is refused.

#ifndef D88EXTRACT_SYSTEM_SPOOL_H_
#define D88EXTRACT_SYSTEM_SPOOL_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "system/source.h"
#include "system/env.h"

// Reads up to `size` bytes of the stream into `out`: how many, 0 at its
// end, or -1 with *reason set.
using ReadSome = std::function<std::int64_t(void* out, std::size_t size, std::string* reason)>;

// The stream in a new spool file of `env`; nullptr with `reason` set when
// the stream fails, is too long or cannot be kept.
std::unique_ptr<Source> SpoolStream(const ReadSome& readSome, Env* env, std::string& reason);

#endif  // D88EXTRACT_SYSTEM_SPOOL_H_
