#include "input/archive_reader.h"

#include <cerrno>
#include <vector>

#include "input/libarchive_feed.h"
#include "input/member_bytes.h"
#include "input/member_name.h"
#include "input/raw_image.h"
#include "input/signature.h"
#include "input/stream_check.h"
#include "system/libarchive.h"

namespace {

constexpr std::int64_t MAX_MEMBER_BYTES = 0x7FFFFFFF;

// What libarchive said of the archive's damage; a failed read of the
// source is not damage.
InputFailure DamageOf(const Feed& feed, struct archive* archive) {
  if (feed.readFailed) return InputFailure::Of(InputFailure::READ_ERROR);
  return InputFailure::Of(InputFailure::DAMAGED_ARCHIVE, LibarchiveWords(feed.la, archive));
}

class LibarchiveReader : public ArchiveReader {
 public:
  // `checkGzip`: the one member of a gzip stream is checked once read,
  // since libarchive does not compare the stream's trailer.
  LibarchiveReader(struct archive* archive, std::unique_ptr<Feed> feed, Env* env, bool namesInUtf8, bool checkGzip)
      : la_(feed->la), archive_(archive), feed_(std::move(feed)), env_(env), names_(la_, env, namesInUtf8),
        namesInUtf8_(namesInUtf8), checkGzip_(checkGzip) {}
  ~LibarchiveReader() override { la_->read_free(archive_); }
  LibarchiveReader(const LibarchiveReader&) = delete;
  LibarchiveReader& operator=(const LibarchiveReader&) = delete;

  // The entry the opening read, for the first Next.
  void Hold(struct archive_entry* entry) { held_ = entry; }

  bool Next(ArchiveMember* member, InputFailure* failure) override {
    *member = ArchiveMember();
    // The member before broke the archive and has said why.
    if (broken_) return false;
    const std::shared_ptr<void> conversions = namesInUtf8_ ? env_->Utf8Conversions() : nullptr;
    for (;;) {
      struct archive_entry* entry = held_;
      held_ = nullptr;
      if (entry == nullptr) {
        const int result = la_->read_next_header(archive_, &entry);
        if (result == ARCHIVE_EOF) return false;
        if (result < ARCHIVE_WARN) {
          *failure = DamageOf(*feed_, archive_);
          return false;
        }
      }
      if (la_->entry_filetype(entry) != AE_IFREG) continue;
      names_.Read(entry, &member->name, &member->nameIsUtf8);
      if (la_->format(archive_) == ARCHIVE_FORMAT_RAR && !member->nameIsUtf8) RestoreRarBackslashes(&member->name);
      member->size = la_->entry_size_is_set(entry) ? la_->entry_size(entry) : 0;
      if (la_->entry_is_encrypted(entry)) {
        member->failure = InputFailure::Of(InputFailure::ENCRYPTED);
        return true;
      }
      Read(member);
      return true;
    }
  }

 private:
  // Reads the member's data once, to its end or the limit.
  void Read(ArchiveMember* member) {
    MemberBytes bytes(env_);
    std::vector<std::uint8_t> chunk(FEED_CHUNK);
    std::int64_t total = 0;
    bool first = true;
    InputFailure unkept;  // why the copy could not be kept; none while it is
    for (;;) {
      const la_ssize_t got = la_->read_data(archive_, chunk.data(), chunk.size());
      if (got == 0) break;
      if (got < 0) {
        member->failure = DamageOf(*feed_, archive_);
        // Where libarchive has no words for it, the check may have.
        InputFailure checked;
        if (checkGzip_ && !feed_->readFailed && la_->error_string(archive_) == nullptr &&
            CheckGzip(feed_->source, &checked) == StreamCheck::DAMAGED) {
          member->failure = checked;
        }
        // A fatal error leaves nothing after it to read, which is said
        // where other members may have followed.
        broken_ = got == ARCHIVE_FATAL;
        member->endsArchive = broken_ && la_->format(archive_) != ARCHIVE_FORMAT_RAW;
        return;
      }
      if (first) {
        first = false;
        if (LooksLikeArchive(chunk.data(), static_cast<std::size_t>(got))) {
          member->nested = true;
          la_->read_data_skip(archive_);
          return;
        }
      }
      total += got;
      if (total > MAX_MEMBER_BYTES) {
        member->failure = InputFailure::Of(InputFailure::EXPANDS_TOO_FAR);
        la_->read_data_skip(archive_);
        return;
      }
      // A copy that cannot be kept fails the member, but the reading goes
      // on, so that a member too long to read at all says that instead.
      if (!unkept.failed()) bytes.Append(chunk.data(), static_cast<std::size_t>(got), &unkept);
    }
    if (unkept.failed()) {
      member->failure = unkept;
      return;
    }
    if (checkGzip_ && CheckGzip(feed_->source, &member->failure) == StreamCheck::DAMAGED) return;
    member->size = total;
    member->source = PresentRaw2DAsD88(bytes.Take(), &member->raw2D);
  }

  const Libarchive* la_;
  struct archive* archive_;
  std::unique_ptr<Feed> feed_;
  Env* env_;
  MemberNames names_;
  bool namesInUtf8_;
  struct archive_entry* held_ = nullptr;
  bool checkGzip_;
  bool broken_ = false;
};

}  // namespace

std::unique_ptr<ArchiveReader> ArchiveReader::Open(Source* source, Env* env, InputFailure* failure) {
  // Only what begins like an archive is one. libarchive also finds a zip by
  // the directory at its end and a self-extracting LHA or 7z behind an "MZ",
  // and a disk image may hold a zip in its sectors or be named "MZ-...".
  std::vector<std::uint8_t> lead(SIGNATURE_BYTES);
  const std::int32_t got = source->Read(0, lead.data(), SIGNATURE_BYTES);
  if (got <= 0 || !LooksLikeArchive(lead.data(), static_cast<std::size_t>(got))) return nullptr;
  const bool gzip = LooksLikeGzip(lead.data(), static_cast<std::size_t>(got));
  std::string loaderWords;
  const Libarchive* la = env->ArchiveLibrary(&loaderWords);
  if (la == nullptr) {
    // Never read as a bare image for want of words.
    *failure = InputFailure::Of(InputFailure::NO_LIBARCHIVE, loaderWords);
    return nullptr;
  }
  const std::shared_ptr<void> conversions = env->Utf8Conversions();
  const bool namesInUtf8 = conversions != nullptr;
  for (const bool rawOnly : {false, true}) {
    auto feed = std::make_unique<Feed>();
    feed->la = la;
    feed->source = source;
    struct archive* archive = NewArchive(feed.get(), rawOnly, namesInUtf8);
    if (archive == nullptr) {
      // libarchive could not allocate: the archive is not read, and never
      // taken for a bare image.
      *failure = InputFailure::FromSystem(Failure::Code(ENOMEM));
      return nullptr;
    }
    struct archive_entry* entry = nullptr;
    const bool opened = la->read_open1(archive) == ARCHIVE_OK;
    const int first = opened ? la->read_next_header(archive, &entry) : ARCHIVE_FATAL;
    const int format = la->format(archive);
    const bool compressed = la->filter_count(archive) > 1;
    // Zeros read as an empty tar: a compressed stream of them is one
    // member, read again as that.
    if (first == ARCHIVE_EOF && compressed && !rawOnly) {
      la->read_free(archive);
      continue;
    }
    // An archive of no members holds no disk (an empty zip or tar, an empty
    // compressed stream): it is read as a bare image, which finds none.
    if (opened && first == ARCHIVE_EOF) {
      la->read_free(archive);
      return nullptr;
    }
    // It begins like an archive, so what cannot be read of it is damage,
    // not a bare image.
    if (!opened || first < ARCHIVE_WARN || format == 0 || (format == ARCHIVE_FORMAT_RAW && !compressed)) {
      *failure = DamageOf(*feed, archive);
      la->read_free(archive);
      return nullptr;
    }
    // Only the outer layer of compression is checked, so only one is read.
    if (la->filter_count(archive) > 2) {
      *failure = InputFailure::Of(InputFailure::COMPRESSED_TWICE);
      la->read_free(archive);
      return nullptr;
    }
    // An archive under a compressor is checked whole before its first member
    // is read; a single compressed stream once its one member has been.
    if (compressed && format != ARCHIVE_FORMAT_RAW) {
      const StreamCheck check = gzip ? CheckGzip(source, failure) : CheckThroughLibarchive(la, source, failure);
      if (check == StreamCheck::TOO_LONG) *failure = InputFailure::Of(InputFailure::EXPANDS_TOO_FAR);
      if (check == StreamCheck::DAMAGED || check == StreamCheck::TOO_LONG) {
        la->read_free(archive);
        return nullptr;
      }
    }
    auto reader = std::make_unique<LibarchiveReader>(archive, std::move(feed), env, namesInUtf8,
                                                     compressed && format == ARCHIVE_FORMAT_RAW && gzip);
    reader->Hold(entry);
    return reader;
  }
  return nullptr;
}
