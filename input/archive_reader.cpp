#include "input/archive_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "input/bomb_check.h"
#include "input/decompressed_stream.h"
#include "input/formats/gzip.h"
#include "input/formats/lha.h"
#include "input/formats/sevenzip.h"
#include "input/formats/tar.h"
#include "input/formats/zip.h"
#include "input/libarchive_feed.h"
#include "input/member_bytes.h"
#include "input/member_name.h"
#include "input/raw_image.h"
#include "input/signature.h"
#include "input/source_window.h"
#include "system/libarchive.h"
#include "util/utf8.h"

namespace d88 {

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

InputFailure PastLimit(InputFailure::Kind kind, std::int64_t limit) {
  InputFailure failure = InputFailure::Of(kind);
  failure.limit = limit;
  return failure;
}

class LibarchiveReader : public ArchiveReader {
 public:
  // `inUtf8`: libarchive is called in a UTF-8 locale, as at the opening.
  // `damage`: what the reading goes around, given before the first member.
  LibarchiveReader(struct archive* archive, std::unique_ptr<Feed> feed, Env* env, bool inUtf8, InputFailure damage,
                   std::shared_ptr<Budget> budget)
      : la_(feed->la), archive_(archive), feed_(std::move(feed)), env_(env), names_(la_, env), inUtf8_(inUtf8),
        damage_(std::move(damage)), budget_(std::move(budget)) {}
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

  // The bytes the feed reads, where the reader is to keep them (those that
  // came out of a compressed stream).
  void Keep(std::unique_ptr<Source> bytes) { owned_ = std::move(bytes); }

  bool Next(ArchiveMember* member, InputFailure* failure) override {
    *member = ArchiveMember();
    // The member before broke the archive and has said why.
    if (broken_) return false;
    if (damage_.failed()) {
      member->kind = MemberKind::ARCHIVE_DAMAGE;
      member->failure = damage_;
      damage_ = InputFailure();
      return true;
    }
    const std::shared_ptr<void> conversions = inUtf8_ ? env_->Utf8Conversions() : nullptr;
    struct archive_entry* entry = held_;
    int result = heldResult_;
    if (!holding_) result = la_->read_next_header(archive_, &entry);
    holding_ = false;
    if (result == ARCHIVE_EOF) return false;
    // Read through its local headers, a zip's end is where no header
    // follows; that it lacks its directory has been said.
    if (result == ARCHIVE_FATAL && throughLocalHeaders_ && !feed_->readFailed &&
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
      member->namePlace = lastNamePlace_;
      member->failure = DamageOf(*feed_, archive_, InputFailure::DAMAGED_HEADER);
      member->endsArchive = result == ARCHIVE_FATAL;
      broken_ = member->endsArchive;
      // libarchive skips ahead a block at a time: the blocks it passes
      // over to the next header it can read are this one damage.
      for (std::int32_t retries = 0; result == ARCHIVE_RETRY; ++retries) {
        result = retries < MAX_RETRIES ? la_->read_next_header(archive_, &entry) : ARCHIVE_FATAL;
      }
      // Where none can be read, the reading stops here; where the blocks
      // passed over end the archive (a tar's last header damaged), no
      // member follows either.
      if ((result == ARCHIVE_FATAL && !feed_->readFailed) || result == ARCHIVE_EOF) {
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
    ++headersRead_;
    names_.Read(entry, &member->name, &member->nameIsUtf8, la_->format(archive_) == ARCHIVE_FORMAT_RAR);
    TakeStoredName(result, member);
    if (member->name.empty() && NameLost(entry)) member->namePlace = static_cast<std::int32_t>(headersRead_);
    lastName_ = member->name;
    lastNameIsUtf8_ = member->nameIsUtf8;
    lastNamePlace_ = member->namePlace;
    member->kind = la_->entry_hardlink(entry) != nullptr ? MemberKind::HARD_LINK : KindOf(la_->entry_filetype(entry));
    if (member->kind != MemberKind::REGULAR) return true;
    member->size = la_->entry_size_is_set(entry) ? la_->entry_size(entry) : 0;
    if (la_->entry_is_encrypted(entry)) {
      member->failure = InputFailure::Of(InputFailure::ENCRYPTED);
      return true;
    }
    Read(entry, member);
    return true;
  }

  // The zip is read through its local headers.
  void ThroughLocalHeaders() { throughLocalHeaders_ = true; }

 private:
  bool IsLha() { return (la_->format(archive_) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_LHA; }

  // The name as the header stores it (input/formats/lha.h, zip.h), where
  // libarchive's is not the stored one or none: an LHA's, whose bytes it
  // is asked to take as characters (input/libarchive_feed.h); a zip's that
  // libarchive gave none of, or warned of and is no UTF-8 (flagged UTF-8
  // as it is). Taken by the rule of input/member_name.h, on every system
  // alike.
  void TakeStoredName(int result, ArchiveMember* member) {
    std::string stored;
    const std::int64_t header = la_->read_header_position(archive_);
    if (IsLha()) {
      if (!LhaStoredName(feed_->source, header, &stored)) return;
    } else if ((la_->format(archive_) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP) {
      if (!member->name.empty() && result != ARCHIVE_WARN) return;
      if (!ZipStoredName(feed_->source, header, la_->filter_bytes(archive_, 0), &stored) &&
          !ZipStoredName(feed_->source, LocalHeaderBefore(la_->filter_bytes(archive_, 0)),
                         la_->filter_bytes(archive_, 0), &stored)) {
        return;
      }
      if (!member->name.empty() && IsUtf8Text(stored)) return;
    } else {
      return;
    }
    member->name = stored;
    names_.FromStored(&member->name, &member->nameIsUtf8);
  }

  // Whether libarchive had a name for the entry it could give in no form
  // (one it could not convert), as against one stored empty.
  bool NameLost(struct archive_entry* entry) {
    return la_->entry_pathname(entry) == nullptr && la_->entry_pathname_utf8(entry) == nullptr &&
           la_->entry_pathname_w(entry) == nullptr;
  }

  // The last of the zip's local headers (as its central directory gives
  // them) before `at`; -1 for none. libarchive stands at the header position
  // it read from only when it reads the local headers one after another.
  std::int64_t LocalHeaderBefore(std::int64_t at) {
    if (!localHeadersRead_) {
      localHeadersRead_ = true;
      localHeaders_ = ZipLocalHeaders(feed_->source);
    }
    std::int64_t before = -1;
    for (const std::int64_t header : localHeaders_) {
      if (header < at && header > before) before = header;
    }
    return before;
  }

  // Where the member's bytes may lie in the archive as they are: past its
  // headers, where libarchive stands once it has read them (a stored
  // member of a tar, a zip or an LHA); -1 where they cannot be read in
  // place. A sparse member's bytes are not all there.
  std::int64_t StoredAt(struct archive_entry* entry) {
    if (!la_->entry_size_is_set(entry) || la_->entry_sparse_count(entry) != 0) return -1;
    if (la_->entry_size(entry) > MAX_MEMBER_BYTES || la_->filter_count(archive_) > 1) return -1;
    const std::int64_t at = la_->filter_bytes(archive_, 0);
    const std::int64_t whole = feed_->source->Size();
    if (at < 0 || whole < 0 || at + la_->entry_size(entry) > whole) return -1;
    return at;
  }

  // Whether the bytes at `at` of the archive are `expected`.
  bool LieAt(std::int64_t at, const std::uint8_t* expected, std::int32_t size) {
    there_.resize(static_cast<std::size_t>(size));
    return feed_->source->Read(at, there_.data(), size) == size && std::memcmp(there_.data(), expected, there_.size()) == 0;
  }

  // Keeps the `length` bytes of the archive at `at`: what came out of a
  // member until then, found there as it is.
  void KeepFromArchive(std::int64_t at, std::int64_t length, MemberBytes* bytes, InputFailure* unkept) {
    std::vector<std::uint8_t> chunk(FEED_CHUNK);
    for (std::int64_t done = 0; done < length && !unkept->failed();) {
      const std::int32_t want = static_cast<std::int32_t>(std::min<std::int64_t>(FEED_CHUNK, length - done));
      if (feed_->source->Read(at + done, chunk.data(), want) != want) {
        *unkept = InputFailure::ReadError(feed_->source->Error());
        return;
      }
      bytes->Append(chunk.data(), static_cast<std::size_t>(want), unkept);
      done += want;
    }
  }

  // Reads the member's data once, to its end or the limit: 2^31 - 1 bytes,
  // what its header declares, and the budget. While what comes
  // out is found in the archive as it is, nothing is kept, and the member
  // is then read in place, its checks (a zip's CRC) made all the same; a
  // tar, whose data has none, is not read further once its start is found.
  void Read(struct archive_entry* entry, ArchiveMember* member) {
    const std::int64_t storedAt = StoredAt(entry);
    const bool tar = (la_->format(archive_) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR;
    bool inPlace = storedAt >= 0;
    MemberBytes bytes(env_);
    std::vector<std::uint8_t> chunk(FEED_CHUNK);
    std::int64_t total = 0;
    InputFailure unkept;  // why the copy could not be kept; none while it is
    for (;;) {
      const la_ssize_t got = la_->read_data(archive_, chunk.data(), chunk.size());
      if (got == 0) break;
      if (got < 0) {
        member->failure = DamageOf(*feed_, archive_);
        // A fatal error leaves nothing after it to read, which is said
        // where other members may have followed.
        broken_ = got == ARCHIVE_FATAL;
        member->endsArchive = broken_;
        return;
      }
      if (inPlace && !LieAt(storedAt + total, chunk.data(), static_cast<std::int32_t>(got))) {
        inPlace = false;
        KeepFromArchive(storedAt, total, &bytes, &unkept);
      }
      if (inPlace && tar) {
        la_->read_data_skip(archive_);
        total = member->size;
        break;
      }
      total += got;
      if (total > MAX_MEMBER_BYTES) {
        member->failure = InputFailure::Of(InputFailure::EXPANDS_TOO_FAR);
        la_->read_data_skip(archive_);
        return;
      }
      // What the decoders fill (an LZMA dictionary) is bounded by what the
      // member declares, which the bomb check counted on.
      if (la_->entry_size_is_set(entry) && total > la_->entry_size(entry)) {
        member->failure = PastLimit(InputFailure::LONGER_THAN_DECLARED, la_->entry_size(entry));
        la_->read_data_skip(archive_);
        return;
      }
      // Past the budget nothing more of the input is read.
      if (!budget_->Spend(got)) {
        member->failure = PastLimit(InputFailure::OVER_BUDGET, budget_->outputAllowed);
        broken_ = true;
        member->endsArchive = true;
        return;
      }
      // A copy that cannot be kept fails the member, but the reading goes
      // on, so that a member too long to read at all says that instead.
      if (!inPlace && !unkept.failed()) bytes.Append(chunk.data(), static_cast<std::size_t>(got), &unkept);
    }
    if (inPlace && total != member->size) {
      inPlace = false;
      KeepFromArchive(storedAt, total, &bytes, &unkept);
    }
    if (unkept.failed()) {
      member->failure = unkept;
      return;
    }
    member->size = total;
    member->source = PresentRaw2DAsD88(
        inPlace ? std::make_unique<SourceWindow>(feed_->source, storedAt, total) : bytes.Take(), &member->raw2D);
  }

  const Libarchive* la_;
  struct archive* archive_;
  std::unique_ptr<Source> owned_;
  std::unique_ptr<Feed> feed_;
  Env* env_;
  MemberNames names_;
  bool inUtf8_;  // libarchive is called in a UTF-8 locale (Env::Utf8Conversions)
  InputFailure damage_;
  bool throughLocalHeaders_ = false;
  std::int64_t headersRead_ = 0;  // by libarchive without a failure: the members given
  std::vector<std::int64_t> localHeaders_;
  bool localHeadersRead_ = false;
  struct archive_entry* held_ = nullptr;
  std::shared_ptr<Budget> budget_;
  int heldResult_ = ARCHIVE_OK;
  bool holding_ = false;
  bool broken_ = false;
  bool warned_ = false;
  std::string lastName_;
  bool lastNameIsUtf8_ = false;
  std::int32_t lastNamePlace_ = 0;
  std::vector<std::uint8_t> there_;  // the archive's bytes a member's are compared with
};

// The one member of a compressed stream that holds no archive, named as
// libarchive names it: after a gzip header's name, else "data".
class SingleStreamReader : public ArchiveReader {
 public:
  SingleStreamReader(DecompressedStream stream, Source* compressed, const Libarchive* la, Env* env)
      : stream_(std::move(stream)) {
    if (!GzipStoredName(compressed, &name_)) return;
    named_ = true;
    MemberNames(la, env).FromStored(&name_, &nameIsUtf8_);
  }

  bool Next(ArchiveMember* member, InputFailure*) override {
    *member = ArchiveMember();
    if (given_) return false;
    given_ = true;
    member->name = named_ ? name_ : "data";
    member->nameIsUtf8 = nameIsUtf8_;
    member->failure = stream_.failure;
    if (stream_.bytes != nullptr) {
      member->size = stream_.bytes->Size();
      member->source = PresentRaw2DAsD88(std::move(stream_.bytes), &member->raw2D);
    }
    return true;
  }

 private:
  DecompressedStream stream_;
  std::string name_;
  bool named_ = false;
  bool nameIsUtf8_ = false;
  bool given_ = false;
};

// The archive `source` holds, uncompressed; nullptr when it holds no
// member, or (*failure set) cannot be read from the start. It begins like
// an archive, so what cannot be read of it is damage, not a bare image.
// `lead`: what the caller read of its start, up to SIGNATURE_BYTES (`got`
// of them, none where negative). `localHeadersChecked`: the bomb check has
// checked every zip local header of it already (the check gives the same
// answer every time).
std::unique_ptr<LibarchiveReader> OpenArchive(Source* source, const std::uint8_t* lead, std::int32_t got,
                                              const Libarchive* la, Env* env, InputFailure* failure,
                                              const std::shared_ptr<Budget>& budget, bool localHeadersChecked) {
  const std::size_t leadSize = got > 0 ? static_cast<std::size_t>(got) : 0;
  // libarchive converts names in a UTF-8 locale where the system converts
  // code page 932 (LHA's names are Shift_JIS), and a 7z's UTF-16 names
  // everywhere; elsewhere a locale of bytes gives them as stored.
  std::shared_ptr<void> conversions = env->Utf8Conversions();
  const bool namesInUtf8 = conversions != nullptr && env->NewShiftJisFromUtf8() != nullptr;
  const bool inUtf8 = namesInUtf8 || LooksLike7z(lead, leadSize);
  if (!inUtf8) conversions.reset();
  // libarchive's zip reader takes no zip that is its end record alone: it
  // holds no member, and is read as a bare image, which finds none.
  if (LooksLikeEmptyZip(lead, leadSize)) return nullptr;
  InputFailure damage;  // what the reading goes around
  // libarchive reads past a 7z's start header without a look at its CRC.
  if (LooksLike7z(lead, leadSize) && !SevenZipStartHeaderSound(lead, leadSize)) {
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
    const bool localHeaders = formats == FeedFormats::ZIP_LOCAL_HEADERS;
    // An archive of no members holds no disk (an empty tar or 7z): it is
    // read as a bare image, which finds none; but a 7z whose start header
    // fails its CRC holds none for its damage, which is said.
    if (opened && first == ARCHIVE_EOF && !localHeaders) {
      la->read_free(archive);
      *failure = damage;
      return nullptr;
    }
    const bool unread =
        !opened || first == ARCHIVE_FATAL || first == ARCHIVE_EOF || format == 0 || format == ARCHIVE_FORMAT_RAW;
    // A zip whose central directory cannot be read (missing, cut short,
    // damaged) is read again through the headers before each member's data.
    if (unread && !localHeaders && LooksLikeZip(lead, leadSize) && !feed->readFailed) {
      damage = DamageOf(*feed, archive, InputFailure::DIRECTORY_LOST);
      if (format == ARCHIVE_FORMAT_RAW) damage.detail.clear();  // words of no zip reader
      la->read_free(archive);
      // Read so, it holds members its directory, which the bomb check
      // trusted, may not tell of.
      const InputFailure bombs = localHeadersChecked ? InputFailure() : CheckForBombsInZipLocalHeaders(source, *budget);
      if (bombs.failed()) {
        *failure = bombs;
        return nullptr;
      }
      formats = FeedFormats::ZIP_LOCAL_HEADERS;
      continue;
    }
    if (unread) {
      *failure = localHeaders && !feed->readFailed ? damage : DamageOf(*feed, archive);
      // libarchive's tar reader takes no tar whose first header fails its sum.
      if (format == ARCHIVE_FORMAT_RAW && !feed->readFailed && LooksLikeTar(lead, leadSize)) {
        *failure = InputFailure::Of(InputFailure::FIRST_HEADER_LOST);
      }
      la->read_free(archive);
      return nullptr;
    }
    auto reader = std::make_unique<LibarchiveReader>(archive, std::move(feed), env, inUtf8, damage, budget);
    if (localHeaders) reader->ThroughLocalHeaders();
    reader->Hold(entry, first);
    return reader;
  }
}

// A compressed stream, decompressed and checked whole before anything of it
// is read: the archive it holds, or its one member.
std::unique_ptr<ArchiveReader> OpenCompressed(Source* source, const Libarchive* la, Env* env, InputFailure* failure,
                                              const std::shared_ptr<Budget>& budget, std::int64_t declaredOutput) {
  DecompressedStream stream = Decompress(source, la, env, budget.get(), declaredOutput);
  if (!stream.holdsArchive) return std::make_unique<SingleStreamReader>(std::move(stream), source, la, env);
  // What a damaged or too long compressed archive holds is not read at all.
  if (stream.failure.failed()) {
    *failure = stream.failure;
    return nullptr;
  }
  // Only one layer of compression is read at a time.
  std::vector<std::uint8_t> lead(SIGNATURE_BYTES);
  const std::int32_t got = stream.bytes->Read(0, lead.data(), SIGNATURE_BYTES);
  if (got > 0 && LooksCompressed(lead.data(), static_cast<std::size_t>(got))) {
    *failure = InputFailure::Of(InputFailure::COMPRESSED_TWICE);
    return nullptr;
  }
  std::unique_ptr<LibarchiveReader> reader =
      OpenArchive(stream.bytes.get(), lead.data(), got, la, env, failure, budget, false);
  if (failure->failed()) return nullptr;
  // It began like an archive and holds no member (a tar of no members):
  // the stream is one member.
  if (reader == nullptr) return std::make_unique<SingleStreamReader>(std::move(stream), source, la, env);
  reader->Keep(std::move(stream.bytes));
  return reader;
}

}  // namespace

std::unique_ptr<ArchiveReader> ArchiveReader::OpenOneLevel(Source* source, Env* env, InputFailure* failure,
                                                           std::shared_ptr<Budget> budget) {
  // Only what begins like an archive is one. libarchive also finds a zip by
  // the directory at its end and a self-extracting LHA or 7z behind an "MZ",
  // and a disk image may hold a zip in its sectors or be named "MZ-...".
  std::vector<std::uint8_t> lead(SIGNATURE_BYTES);
  const std::int32_t got = source->Read(0, lead.data(), SIGNATURE_BYTES);
  if (got <= 0 || !LooksLikeArchive(lead.data(), static_cast<std::size_t>(got))) return nullptr;
  std::string loaderWords;
  const Libarchive* la = env->ArchiveLibrary(&loaderWords);
  if (la == nullptr) {
    // Never read as a bare image for want of words.
    *failure = InputFailure::Of(InputFailure::NO_LIBARCHIVE, loaderWords);
    return nullptr;
  }
  if (budget == nullptr) budget = std::make_shared<Budget>(Budget::ForInput(source->Size()));
  const BombCheck bombs = CheckForBombs(source, *budget);
  if (bombs.failure.failed()) {
    *failure = bombs.failure;
    return nullptr;
  }
  if (LooksCompressed(lead.data(), static_cast<std::size_t>(got))) {
    return OpenCompressed(source, la, env, failure, budget, bombs.declaredOutput);
  }
  return OpenArchive(source, lead.data(), got, la, env, failure, budget, bombs.everyLocalHeaderChecked);
}

}  // namespace d88
