#include "input/decompressed_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "input/formats/gzip.h"
#include "input/libarchive_feed.h"
#include "input/member_bytes.h"
#include "input/signature.h"

namespace d88 {

namespace {

constexpr std::int64_t MAX_OUTPUT_BYTES = 0x7FFFFFFF;

// What comes out, kept as it comes, with its start for the signature.
class Output {
 public:
  Output(Env* env, Budget* budget, std::int64_t declared) : bytes_(env), budget_(budget), declared_(declared) {}

  // False once past a limit, where the reading stops.
  bool Take(const std::uint8_t* data, std::size_t size) {
    const std::size_t toLead = std::min<std::size_t>(size, lead_.size() - leadSize_);
    std::memcpy(lead_.data() + leadSize_, data, toLead);
    leadSize_ += toLead;
    total_ += static_cast<std::int64_t>(size);
    if (total_ > MAX_OUTPUT_BYTES) return false;
    if (declared_ >= 0 && total_ > declared_) {
      past_ = InputFailure::Of(InputFailure::LONGER_THAN_DECLARED);
      past_.limit = declared_;
      return false;
    }
    if (!budget_->Spend(static_cast<std::int64_t>(size))) {
      past_ = InputFailure::Of(InputFailure::OVER_BUDGET);
      past_.limit = budget_->outputAllowed;
      return false;
    }
    // A copy that cannot be kept fails the stream, but the reading goes on,
    // so that one too long to read at all, or damaged, says that instead.
    if (!unkept_.failed()) bytes_.Append(data, size, &unkept_);
    return true;
  }

  DecompressedStream Finish(const InputFailure& failure) {
    DecompressedStream out;
    // A compressed stream inside (libarchive takes off every layer it
    // finds) is a layer too many, said of the whole as an archive's failure.
    out.holdsArchive = LooksLikeArchive(lead_.data(), leadSize_) || failure.kind == InputFailure::COMPRESSED_TWICE;
    if (total_ > MAX_OUTPUT_BYTES) {
      out.failure = InputFailure::Of(InputFailure::EXPANDS_TOO_FAR);
    } else if (past_.failed()) {
      out.failure = past_;
    } else if (failure.failed()) {
      out.failure = failure;
    } else if (unkept_.failed()) {
      out.failure = unkept_;
    } else {
      out.bytes = bytes_.Take();
    }
    return out;
  }

 private:
  MemberBytes bytes_;
  Budget* budget_;
  std::int64_t declared_;
  InputFailure past_;  // the budget, or what the stream declares, passed
  InputFailure unkept_;
  std::vector<std::uint8_t> lead_ = std::vector<std::uint8_t>(SIGNATURE_BYTES);
  std::size_t leadSize_ = 0;
  std::int64_t total_ = 0;
};

// zlib inflates and, at each member's end, compares its trailer (the CRC-32
// and length of what came out) as it goes.
InputFailure Inflate(Source* source, Output* output) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return InputFailure::FromSystem(Failure::Code(ENOMEM));
  std::vector<std::uint8_t> in(FEED_CHUNK);
  std::vector<std::uint8_t> out(FEED_CHUNK);
  std::int64_t offset = 0;
  InputFailure failure;
  for (;;) {
    if (stream.avail_in == 0) {
      const std::int32_t got = source->Read(offset, in.data(), FEED_CHUNK);
      if (got < 0) {
        failure = InputFailure::ReadError(source->Error());
        break;
      }
      if (got == 0) {
        failure = InputFailure::Of(InputFailure::GZIP_CUT_SHORT);
        break;
      }
      offset += got;
      stream.next_in = in.data();
      stream.avail_in = static_cast<uInt>(got);
    }
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_NO_FLUSH);
    if (status == Z_DATA_ERROR) {
      failure = InputFailure::Of(InputFailure::DAMAGED_GZIP, stream.msg != nullptr ? stream.msg : "");
      break;
    }
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      failure = InputFailure::FromSystem(Failure::Code(ENOMEM));
      break;
    }
    if (!output->Take(out.data(), out.size() - stream.avail_out)) break;
    if (status == Z_STREAM_END) {
      // Another member may follow, as libarchive reads on; anything else
      // after the stream is ignored, as there.
      const std::int64_t next = offset - static_cast<std::int64_t>(stream.avail_in);
      std::uint8_t magic[2];
      if (source->Read(next, magic, 2) != 2 || !HoldsGzipMagic(magic, 2)) break;
      inflateReset(&stream);
    }
  }
  inflateEnd(&stream);
  return failure;
}

InputFailure ThroughLibarchive(const Libarchive* la, Source* source, Output* output) {
  Feed feed;
  feed.la = la;
  feed.source = source;
  struct archive* archive = NewArchive(&feed, FeedFormats::RAW_ONLY, false);
  if (archive == nullptr) return InputFailure::FromSystem(Failure::Code(ENOMEM));
  struct archive_entry* entry = nullptr;
  InputFailure failure;
  auto damage = [&] {
    return feed.readFailed ? InputFailure::ReadError(feed.readError)
                           : InputFailure::Of(InputFailure::DAMAGED_COMPRESSED, LibarchiveWords(la, archive));
  };
  if (la->read_open1(archive) != ARCHIVE_OK || la->read_next_header(archive, &entry) < ARCHIVE_WARN) {
    failure = damage();
  } else if (la->filter_count(archive) > 2) {
    failure = InputFailure::Of(InputFailure::COMPRESSED_TWICE);
  } else {
    std::vector<std::uint8_t> chunk(FEED_CHUNK);
    for (;;) {
      const la_ssize_t got = la->read_data(archive, chunk.data(), chunk.size());
      if (got == 0) break;
      if (got < 0) {
        failure = damage();
        break;
      }
      if (!output->Take(chunk.data(), static_cast<std::size_t>(got))) break;
    }
  }
  la->read_free(archive);
  return failure;
}

}  // namespace

DecompressedStream Decompress(Source* source, const Libarchive* la, Env* env, Budget* budget, std::int64_t declared) {
  std::uint8_t magic[3];
  const std::int32_t got = source->Read(0, magic, sizeof(magic));
  Output output(env, budget, declared);
  const InputFailure failure = got > 0 && LooksLikeGzip(magic, static_cast<std::size_t>(got))
                                   ? Inflate(source, &output)
                                   : ThroughLibarchive(la, source, &output);
  return output.Finish(failure);
}

}  // namespace d88
