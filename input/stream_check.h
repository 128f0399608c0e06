// A compressed stream's check (gzip's CRC-32 and length, bzip2's block
// CRCs, xz's check) is met only at the end of what it covers, after the
// bytes it covers have come out. So an archive under a compressor is
// decompressed once to its end before any member is read, so that nothing
// is cut from any member of a damaged .tar.gz or .tar.xz; and a single
// compressed stream once its one member has been read. Up to 2^31 - 1 bytes
// of output, or fewer (`maxOutput`: what the input's budget leaves), which
// bounds the cost: a stream that expands past that is not read (TOO_LONG);
// *produced, when given, is set to the bytes that came out. A stream cut short is damaged too: what came out before
// its end is unchecked.

#ifndef D88EXTRACT_INPUT_STREAM_CHECK_H_
#define D88EXTRACT_INPUT_STREAM_CHECK_H_

#include <cstdint>

#include "input/input_failure.h"
#include "system/libarchive.h"
#include "system/source.h"

enum class StreamCheck { SOUND, DAMAGED, TOO_LONG, NOT_MADE };

constexpr std::int64_t MAX_CHECKED_BYTES = 0x7FFFFFFF;

// The gzip stream (or streams, one after another) that `source` holds,
// through zlib, since libarchive inflates gzip without comparing the
// trailer. *failure says what is DAMAGED. A read error is NOT_MADE: the
// reading meets it again and reports it.
StreamCheck CheckGzip(Source* source, InputFailure* failure, std::int64_t maxOutput = MAX_CHECKED_BYTES,
                      std::int64_t* produced = nullptr);

// A bzip2 or xz stream through libarchive, which stops at a failed check.
StreamCheck CheckThroughLibarchive(const Libarchive* la, Source* source, InputFailure* failure,
                                   std::int64_t maxOutput = MAX_CHECKED_BYTES, std::int64_t* produced = nullptr);

#endif  // D88EXTRACT_INPUT_STREAM_CHECK_H_
