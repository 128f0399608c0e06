/*
 * Decompresses a whole stream, throws the output away and reports only how it ended. Each check
 * begins at NOT_MADE and changes that only on a definite outcome, so failing to set up the decoder
 * leaves the verdict open. Output is counted chunk by chunk against one limit, and the decoder is
 * released after the loop on every outcome.
 */
#include "input/stream_check.h"

#include <cstdint>
#include <vector>

#include <zlib.h>

#include "input/libarchive_feed.h"

namespace {

constexpr std::int64_t MAX_OUTPUT_BYTES = 0x7FFFFFFF;

}  // namespace

StreamCheck CheckGzip(Source* source, InputFailure* failure) {
  z_stream stream{};
  // 15 is zlib's largest window; adding 16 makes it accept only a gzip wrapper and compare the
  // trailer's CRC-32 and length.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return StreamCheck::NOT_MADE;
  std::vector<std::uint8_t> in(FEED_CHUNK);
  std::vector<std::uint8_t> out(FEED_CHUNK);
  std::int64_t offset = 0;
  std::int64_t produced = 0;
  StreamCheck result = StreamCheck::NOT_MADE;
  for (;;) {
    if (stream.avail_in == 0) {
      const std::int32_t got = source->Read(offset, in.data(), FEED_CHUNK);
      if (got < 0) break;
      if (got == 0) {
        *failure = InputFailure::Of(InputFailure::GZIP_CUT_SHORT);
        result = StreamCheck::DAMAGED;
        break;
      }
      offset += got;
      stream.next_in = in.data();
      stream.avail_in = static_cast<uInt>(got);
    }
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_NO_FLUSH);
    produced += static_cast<std::int64_t>(out.size() - stream.avail_out);
    if (status == Z_DATA_ERROR) {
      *failure = InputFailure::Of(InputFailure::DAMAGED_GZIP, stream.msg != nullptr ? stream.msg : "");
      result = StreamCheck::DAMAGED;
      break;
    }
    // Z_BUF_ERROR only means no progress was possible with these buffers; the next pass supplies
    // fresh output room, and more input if that ran out.
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) break;
    if (produced > MAX_OUTPUT_BYTES) {
      result = StreamCheck::TOO_LONG;
      break;
    }
    if (status == Z_STREAM_END) {
      // Another member may follow, as libarchive reads on; anything else
      // after the stream is ignored, as there.
      const std::int64_t next = offset - static_cast<std::int64_t>(stream.avail_in);
      std::uint8_t magic[2];
      // Read from the source, not from the input buffer, because the two magic bytes may straddle
      // a chunk's end.
      if (source->Read(next, magic, 2) != 2 || magic[0] != 0x1F || magic[1] != 0x8B) {
        result = StreamCheck::SOUND;
        break;
      }
      // The reset keeps next_in and avail_in, so the following member continues from the bytes
      // already buffered.
      inflateReset(&stream);
    }
  }
  inflateEnd(&stream);
  return result;
}

StreamCheck CheckThroughLibarchive(const Libarchive* la, Source* source, InputFailure* failure) {
  Feed feed;
  feed.la = la;
  feed.source = source;
  struct archive* archive = NewArchive(&feed, FeedFormats::RAW_ONLY, false);
  if (archive == nullptr) return StreamCheck::NOT_MADE;
  struct archive_entry* entry = nullptr;
  StreamCheck result = StreamCheck::NOT_MADE;
  if (la->read_open1(archive) == ARCHIVE_OK && la->read_next_header(archive, &entry) == ARCHIVE_OK) {
    std::vector<std::uint8_t> chunk(FEED_CHUNK);
    std::int64_t produced = 0;
    for (;;) {
      const la_ssize_t got = la->read_data(archive, chunk.data(), chunk.size());
      if (got == 0) {
        result = StreamCheck::SOUND;
        break;
      }
      // A failed source read also surfaces as a libarchive error, so the feed's own flag decides
      // which is reported. The message is taken before the archive is freed.
      if (got < 0) {
        *failure = feed.readFailed ? InputFailure::ReadError(feed.readError)
                                   : InputFailure::Of(InputFailure::DAMAGED_COMPRESSED, LibarchiveWords(la, archive));
        result = StreamCheck::DAMAGED;
        break;
      }
      produced += got;
      if (produced > MAX_OUTPUT_BYTES) {
        result = StreamCheck::TOO_LONG;
        break;
      }
    }
  }
  // What does not open here is left to the reading, which says why.
  la->read_free(archive);
  return result;
}
