// A stream (a pipe, a FIFO, standard input) read once to its end into a
// spool file of the system layer, which is then read as the image: the
// stream is read a chunk at a time, each chunk filled before it is kept, so
// that a stream written in small pieces still gives whole chunks of zeros
// that the spool can leave as holes. Past 2^31 - 1 bytes it is refused.

#ifndef D88EXTRACT_INPUT_STREAM_SPOOL_H_
#define D88EXTRACT_INPUT_STREAM_SPOOL_H_

#include <memory>

#include "input/input_failure.h"
#include "system/env.h"
#include "system/source.h"

namespace d88 {

// The whole of `stream` in a new spool file of `env`; nullptr with *failure
// set when the stream fails, is too long or cannot be kept.
std::unique_ptr<Source> SpoolStream(Stream* stream, Env* env, InputFailure* failure);

}  // namespace d88

#endif  // D88EXTRACT_INPUT_STREAM_SPOOL_H_
