// A compressed stream (gzip, bzip2, xz) decompressed once, in full, and
// checked as its bytes come out: gzip's CRC-32 and length are computed by
// zlib as it inflates (libarchive inflates gzip without comparing the
// trailer), bzip2's block CRCs and xz's check by libarchive's readers,
// which stop at one that fails. What comes out is kept (in memory up to a
// few MiB, past that in a spool file: input/member_bytes.h) and is handed
// on only once the whole stream has been read and found sound, so that
// nothing is ever cut from bytes a later check finds damaged, and the
// archive it may hold (a .tar.gz) is then read from the kept bytes, its
// stored members in place. Up to 2^31 - 1 bytes come out, and no more than
// the input's budget leaves (input/budget.h) and what the stream declares
// it holds, which bounds the cost: a stream that expands past that is not
// read. A stream cut short is
// damaged too: what came out before its end is unchecked.

#ifndef D88EXTRACT_INPUT_DECOMPRESSED_STREAM_H_
#define D88EXTRACT_INPUT_DECOMPRESSED_STREAM_H_

#include <memory>

#include "input/budget.h"
#include "input/input_failure.h"
#include "system/env.h"
#include "system/libarchive.h"
#include "system/source.h"

namespace d88 {

struct DecompressedStream {
  std::unique_ptr<Source> bytes;  // what came out; nullptr with failure set
  InputFailure failure;           // why it could not be read whole and sound
  // What came out begins like an archive (input/signature.h), as far as it
  // came out: the stream's failure is then that archive's.
  bool holdsArchive = false;
};

// The stream `source` holds: gzip (one member or several, one after
// another; anything after them is ignored, as libarchive does) through
// zlib, bzip2 and xz through `la`; what comes out is spent from `budget`,
// and is no more than `declared` (-1: nothing declared).
DecompressedStream Decompress(Source* source, const Libarchive* la, Env* env, Budget* budget, std::int64_t declared);

}  // namespace d88

#endif  // D88EXTRACT_INPUT_DECOMPRESSED_STREAM_H_
