#include "input/archive_reader.h"

#include <cerrno>
#include <cstring>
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

// Headers skipped one after another are one damage; past this many, the
// reading is taken to be going nowhere and stops.
constexpr std::int32_t MAX_RETRIES = 1 << 24;

// What libarchive said of the archive's damage, as `kind`; a failed read of
// the source is not damage.
InputFailure DamageOf(const Feed& feed, struct archive* archive,
                      InputFailure::Kind kind = InputFailure::DAMAGED_ARCHIVE) {
  if (feed.readFailed) return InputFailure::ReadError(feed.readError);
  return InputFailure::Of(kind, LibarchiveWords(feed.la, archive));
}

// What a member of libarchive's file type `type` is; a type it knows none
// of (odd mode bits) is read as a file, as extracting tools write one.
MemberKind KindOf(unsigned type) {
  switch (type) {
    case AE_IFDIR: return MemberKind::DIRECTORY;
    case AE_IFLNK: return MemberKind::SYMBOLIC_LINK;
    case AE_IFCHR:
    case AE_IFBLK: return MemberKind::DEVICE;
    case AE_IFIFO: return MemberKind::FIFO;
    case AE_IFSOCK: return MemberKind::SOCKET;
    default: return MemberKind::REGULAR;
  }
}

// Whether a member's first bytes hold a tar header's magic.
bool LooksLikeTar(const std::uint8_t* bytes, std::size_t size) {
  return size >= 262 && std::memcmp(bytes + 257, "ustar", 5) == 0;
}

class LibarchiveReader : public ArchiveReader {
 public:
  // `inUtf8`: libarchive is called in a UTF-8 locale, as at the opening.
  // `checkGzip`: the one member of a gzip stream is checked once read,
  // since libarchive does not compare the stream's trailer. `damage`: what
  // the reading goes around.
  LibarchiveReader(struct archive* archive, std::unique_ptr<Feed> feed, Env* env, bool inUtf8, bool checkGzip,
                   InputFailure damage)
      : la_(feed->la), archive_(archive), feed_(std::move(feed)), env_(env), names_(la_, env),
        inUtf8_(inUtf8), checkGzip_(checkGzip), damage_(std::move(damage)) {}
  ~LibarchiveReader() override { la_->read_free(archive_); }
  LibarchiveReader(const LibarchiveReader&) = delete;
  LibarchiveReader& operator=(const LibarchiveReader&) = delete;

  // The header the opening read, and libarchive's result for it, for the
  // first Next.
  void Hold(struct archive_entry* entry, int result) {
    held_ = entry;
    heldResult_ = result;
    holding_ = true;
  }

  InputFailure DamageReadAround() const override { return damage_; }

  bool Next(ArchiveMember* member, InputFailure* failure) override {
    *member = ArchiveMember();
    // The member before broke the archive and has said why.
    if (broken_) return false;
    const std::shared_ptr<void> conversions = inUtf8_ ? env_->Utf8Conversions() : nullptr;
    struct archive_entry* entry = held_;
    int result = heldResult_;
    if (!holding_) result = la_->read_next_header(archive_, &entry);
    holding_ = false;
    if (result == ARCHIVE_EOF) return false;
    // Read through its local headers, a zip's end is where no header
    // follows; that it lacks its directory has been said.
    if (result == ARCHIVE_FATAL && damage_.kind == InputFailure::DIRECTORY_LOST && !feed_->readFailed &&
        la_->error_string(archive_) == nullptr && feed_->position >= feed_->source->Size()) {
      return false;
    }
    if (result == ARCHIVE_RETRY || result == ARCHIVE_FATAL) {
      if (feed_->readFailed) {
        *failure = DamageOf(*feed_, archive_);
        broken_ = true;
        return false;
      }
      // Named by the member before it, as it has no name of its own.
      member->kind = MemberKind::DAMAGED_HEADER;
      member->name = lastName_;
      member->nameIsUtf8 = lastNameIsUtf8_;
      member->failure = DamageOf(*feed_, archive_, InputFailure::DAMAGED_HEADER);
      member->endsArchive = result == ARCHIVE_FATAL;
      broken_ = member->endsArchive;
      // libarchive skips ahead a block at a time: the blocks it passes
      // over to the next header it can read are this one damage.
      for (std::int32_t retries = 0; result == ARCHIVE_RETRY; ++retries) {
        result = retries < MAX_RETRIES ? la_->read_next_header(archive_, &entry) : ARCHIVE_FATAL;
      }
      // Where none can be read, the reading stops here.
      if (result == ARCHIVE_FATAL && !feed_->readFailed) {
        member->endsArchive = broken_ = true;
      } else if (!broken_) {
        Hold(entry, result);
      }
      return true;
    }
    if (result == ARCHIVE_WARN && !warned_) {
      warned_ = true;
      member->warning = LibarchiveWords(la_, archive_);
    }
    names_.Read(entry, &member->name, &member->nameIsUtf8);
    lastName_ = member->name;
    lastNameIsUtf8_ = member->nameIsUtf8;
    member->kind = la_->entry_hardlink(entry) != nullptr ? MemberKind::HARD_LINK : KindOf(la_->entry_filetype(entry));
    if (member->kind != MemberKind::REGULAR) return true;
    member->size = la_->entry_size_is_set(entry) ? la_->entry_size(entry) : 0;
    if (la_->entry_is_encrypted(entry)) {
      member->failure = InputFailure::Of(InputFailure::ENCRYPTED);
      return true;
    }
    Read(member);
    return true;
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
          DecideNested(member, chunk.data(), static_cast<std::size_t>(got));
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

  // A member that begins like an archive. The one member of a compressed
  // stream is checked first, and a tar that libarchive's tar reader did not
  // take (its first header is damaged) is no archive inside.
  void DecideNested(ArchiveMember* member, const std::uint8_t* start, std::size_t size) {
    if (la_->format(archive_) == ARCHIVE_FORMAT_RAW) {
      if (checkGzip_) {
        if (CheckGzip(feed_->source, &member->failure) == StreamCheck::DAMAGED) return;
        la_->read_data_skip(archive_);
      } else {
        // libarchive checks a bzip2 or xz stream as it reads it to its end.
        std::vector<std::uint8_t> chunk(FEED_CHUNK);
        la_ssize_t got;
        std::int64_t total = 0;
        while ((got = la_->read_data(archive_, chunk.data(), chunk.size())) > 0 && total <= MAX_MEMBER_BYTES) {
          total += got;
        }
        if (got < 0) {
          member->failure = feed_->readFailed ? DamageOf(*feed_, archive_)
                                              : DamageOf(*feed_, archive_, InputFailure::DAMAGED_COMPRESSED);
          return;
        }
      }
      if (LooksLikeTar(start, size)) {
        member->failure = InputFailure::Of(InputFailure::FIRST_HEADER_LOST);
        return;
      }
    } else {
      la_->read_data_skip(archive_);
    }
    member->nested = true;
  }

  const Libarchive* la_;
  struct archive* archive_;
  std::unique_ptr<Feed> feed_;
  Env* env_;
  MemberNames names_;
  bool inUtf8_;  // libarchive is called in a UTF-8 locale (Env::Utf8Conversions)
  struct archive_entry* held_ = nullptr;
  int heldResult_ = ARCHIVE_OK;
  bool holding_ = false;
  bool checkGzip_;
  InputFailure damage_;
  bool broken_ = false;
  bool warned_ = false;
  std::string lastName_;
  bool lastNameIsUtf8_ = false;
};

}  // namespace

std::unique_ptr<ArchiveReader> ArchiveReader::Open(Source* source, Env* env, InputFailure* failure) {
  // Only what begins like an archive is one. libarchive also finds a zip by
  // the directory at its end and a self-extracting LHA or 7z behind an "MZ",
  // and a disk image may hold a zip in its sectors or be named "MZ-...".
  std::uint8_t lead[SIGNATURE_BYTES];
  const std::int32_t got = source->Read(0, lead, SIGNATURE_BYTES);
  if (got <= 0 || !LooksLikeArchive(lead, static_cast<std::size_t>(got))) return nullptr;
  const bool gzip = LooksLikeGzip(lead, static_cast<std::size_t>(got));
  std::string loaderWords;
  const Libarchive* la = env->ArchiveLibrary(&loaderWords);
  if (la == nullptr) {
    // Never read as a bare image for want of words.
    *failure = InputFailure::Of(InputFailure::NO_LIBARCHIVE, loaderWords);
    return nullptr;
  }
  // libarchive converts names in a UTF-8 locale where the system converts
  // code page 932 (LHA's names are Shift_JIS), and for a 7z's UTF-16 names
  // everywhere; elsewhere a locale of bytes gives them as stored.
  std::shared_ptr<void> conversions = env->Utf8Conversions();
  const bool namesInUtf8 = conversions != nullptr && env->NewShiftJisFromUtf8() != nullptr;
  const bool inUtf8 = namesInUtf8 || LooksLike7z(lead, static_cast<std::size_t>(got));
  if (!inUtf8) conversions.reset();
  const bool zip = LooksLikeZip(lead, static_cast<std::size_t>(got));
  InputFailure damage;  // what the reading goes around
  if (LooksLike7z(lead, static_cast<std::size_t>(got)) && !SevenZipStartHeaderSound(lead, static_cast<std::size_t>(got))) {
    damage = InputFailure::Of(InputFailure::START_HEADER_CRC);
  }
  for (FeedFormats formats = FeedFormats::EVERY;;) {
    auto feed = std::make_unique<Feed>();
    feed->la = la;
    feed->source = source;
    struct archive* archive = NewArchive(feed.get(), formats, namesInUtf8);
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
    if (first == ARCHIVE_EOF && compressed && formats == FeedFormats::EVERY) {
      la->read_free(archive);
      formats = FeedFormats::RAW_ONLY;
      continue;
    }
    // An archive of no members holds no disk (an empty zip or tar, an empty
    // compressed stream): it is read as a bare image, which finds none.
    if (opened && first == ARCHIVE_EOF && formats != FeedFormats::ZIP_LOCAL_HEADERS) {
      la->read_free(archive);
      return nullptr;
    }
    const bool unread = !opened || first == ARCHIVE_FATAL || first == ARCHIVE_EOF || format == 0 ||
                        (format == ARCHIVE_FORMAT_RAW && !compressed);
    // A zip whose central directory cannot be read (missing, cut short) is
    // read again through the headers before each member's data.
    if (unread && zip && formats == FeedFormats::EVERY && !feed->readFailed) {
      damage = DamageOf(*feed, archive, InputFailure::DIRECTORY_LOST);
      if (format == ARCHIVE_FORMAT_RAW) damage.detail.clear();  // words of no zip reader
      la->read_free(archive);
      formats = FeedFormats::ZIP_LOCAL_HEADERS;
      continue;
    }
    // It begins like an archive, so what cannot be read of it is damage,
    // not a bare image.
    if (unread) {
      *failure = formats == FeedFormats::ZIP_LOCAL_HEADERS && !feed->readFailed ? damage : DamageOf(*feed, archive);
      // libarchive's tar reader takes no tar whose first header fails its sum.
      if (format == ARCHIVE_FORMAT_RAW && LooksLikeTar(lead, static_cast<std::size_t>(got))) {
        *failure = InputFailure::Of(InputFailure::FIRST_HEADER_LOST);
      }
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
    auto reader = std::make_unique<LibarchiveReader>(archive, std::move(feed), env, inUtf8,
                                                     compressed && format == ARCHIVE_FORMAT_RAW && gzip, damage);
    reader->Hold(entry, first);
    return reader;
  }
}
