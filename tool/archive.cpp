#include "tool/archive.h"

#include <clocale>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "system/libarchive.h"

namespace {

constexpr std::int64_t MAX_MEMBER_BYTES = 0x7FFFFFFF;
// Members up to this size stay in memory; longer ones go to a spool file.
constexpr std::size_t MEMORY_LIMIT = 8 * 1024 * 1024;
constexpr std::int32_t CHUNK = 64 * 1024;
// Enough of a file's start for every signature LooksLikeArchive knows (tar's
// lies at 257).
constexpr std::int32_t LEAD_BYTES = 512;

// libarchive reads the source through these, from where it says.
struct Feed {
  const Libarchive* la;
  Source* source;
  std::int64_t position = 0;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(CHUNK);
};

la_ssize_t ReadFeed(struct archive* archive, void* data, const void** block) {
  auto* feed = static_cast<Feed*>(data);
  const std::int32_t got = feed->source->Read(feed->position, feed->buffer.data(), CHUNK);
  if (got < 0) {
    feed->la->set_error(archive, feed->source->Error(), "read error");
    return -1;
  }
  feed->position += got;
  *block = feed->buffer.data();
  return got;
}

la_int64_t SeekFeed(struct archive*, void* data, la_int64_t offset, int whence) {
  auto* feed = static_cast<Feed*>(data);
  const std::int64_t size = feed->source->Size();
  std::int64_t target = offset;
  if (whence == SEEK_CUR) target += feed->position;
  if (whence == SEEK_END) {
    if (size < 0) return ARCHIVE_FATAL;
    target += size;
  }
  if (target < 0) return ARCHIVE_FATAL;
  feed->position = target;
  return target;
}

la_int64_t SkipFeed(struct archive*, void* data, la_int64_t request) {
  auto* feed = static_cast<Feed*>(data);
  feed->position += request;
  return request;
}

// Whether the bytes begin with an LHA header: its method ("-lh5-") and a
// header of its level that holds together. The method alone lies where a
// disk image keeps the disk's name.
bool LooksLikeLha(const std::uint8_t* bytes, std::size_t size) {
  if (size < 22 || bytes[2] != '-' || bytes[3] != 'l' || (bytes[4] != 'h' && bytes[4] != 'z') || bytes[6] != '-') {
    return false;
  }
  switch (bytes[20]) {
    case 0:
    case 1: {
      // The header's size, and the sum of its bytes.
      const std::size_t length = bytes[0];
      if (length < 20 || size < 2 + length) return false;
      unsigned sum = 0;
      for (std::size_t i = 2; i < 2 + length; ++i) sum += bytes[i];
      return (sum & 0xFF) == bytes[1];
    }
    case 2: return (bytes[0] | bytes[1] << 8) >= 26;  // the header's size
    case 3: return bytes[0] == 4 && bytes[1] == 0;    // the size of its words
    default: return false;
  }
}

// Whether the bytes begin like an archive or a compressed file.
bool LooksLikeArchive(const std::uint8_t* bytes, std::size_t size) {
  auto starts = [&](const char* magic, std::size_t length, std::size_t at = 0) {
    return size >= at + length && std::memcmp(bytes + at, magic, length) == 0;
  };
  // bzip2: "BZh", the block size, and the magic of a block or of the end.
  const bool bzip2 = starts("BZh", 3) && size >= 10 && bytes[3] >= '1' && bytes[3] <= '9' &&
                     (starts("\x31\x41\x59\x26\x53\x59", 6, 4) || starts("\x17\x72\x45\x38\x50\x90", 6, 4));
  return starts("PK\x03\x04", 4) || starts("PK\x05\x06", 4) || starts("7z\xBC\xAF\x27\x1C", 6) ||
         starts("\x1F\x8B\x08", 3) || bzip2 || starts("\xFD" "7zXZ\x00", 6) || starts("ustar", 5, 257) ||
         LooksLikeLha(bytes, size);
}

// A compressed stream's check (gzip's CRC-32 and length, bzip2's block
// CRCs, xz's check) is met only at the end of what it covers, after the
// bytes it covers have come out. So an archive under a compressor is
// decompressed once to its end before any member is read, so that nothing
// is cut from any member of a damaged .tar.gz or .tar.xz. Up to
// MAX_MEMBER_BYTES of output, which bounds its cost: an archive that
// expands past that is not read (TOO_LONG). A stream cut short is damaged
// too: what came out before its end is unchecked.
enum class StreamCheck { SOUND, DAMAGED, TOO_LONG, NOT_MADE };

// libarchive inflates gzip without comparing the trailer; zlib compares it.
StreamCheck CheckGzip(Source* source, std::string* reason) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return StreamCheck::NOT_MADE;
  std::vector<std::uint8_t> in(CHUNK);
  std::vector<std::uint8_t> out(CHUNK);
  std::int64_t offset = 0;
  std::int64_t produced = 0;
  StreamCheck result = StreamCheck::NOT_MADE;
  for (;;) {
    if (stream.avail_in == 0) {
      const std::int32_t got = source->Read(offset, in.data(), CHUNK);
      if (got < 0) break;  // a read error, which the reading meets again and reports
      if (got == 0) {
        *reason = "gzip data cut short";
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
      *reason = std::string("damaged gzip data (") + (stream.msg != nullptr ? stream.msg : "format error") + ")";
      result = StreamCheck::DAMAGED;
      break;
    }
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) break;
    if (produced > MAX_MEMBER_BYTES) {
      result = StreamCheck::TOO_LONG;
      break;
    }
    if (status == Z_STREAM_END) {
      // Another member may follow, as libarchive reads on; anything else
      // after the stream is ignored, as there.
      const std::int64_t next = offset - static_cast<std::int64_t>(stream.avail_in);
      std::uint8_t magic[2];
      if (source->Read(next, magic, 2) != 2 || magic[0] != 0x1F || magic[1] != 0x8B) {
        result = StreamCheck::SOUND;
        break;
      }
      inflateReset(&stream);
    }
  }
  inflateEnd(&stream);
  return result;
}

// libarchive's last error as one line (some of its messages end in a line
// break), or `otherwise` when it has none.
std::string ReasonOf(const Libarchive* la, struct archive* archive, const char* otherwise) {
  const char* text = la->error_string(archive);
  std::string reason = text != nullptr ? text : "";
  for (char& c : reason) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  while (!reason.empty() && reason.back() == ' ') reason.pop_back();
  return reason.empty() ? otherwise : reason;
}

// A wide string (UTF-16 or UTF-32, as wchar_t is) in UTF-8.
std::string Utf8FromWide(const wchar_t* wide) {
  std::string out;
  for (std::size_t i = 0; wide[i] != 0; ++i) {
    auto unit = static_cast<std::uint32_t>(wide[i]);
    if (sizeof(wchar_t) == 2 && unit >= 0xD800 && unit < 0xDC00 && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<std::uint32_t>(wide[++i]) - 0xDC00);
    }
    if ((unit >= 0xD800 && unit < 0xE000) || unit > 0x10FFFF) unit = 0xFFFD;  // half a pair, or none
    if (unit < 0x80) {
      out += static_cast<char>(unit);
    } else if (unit < 0x800) {
      out += static_cast<char>(0xC0 | (unit >> 6));
      out += static_cast<char>(0x80 | (unit & 0x3F));
    } else if (unit < 0x10000) {
      out += static_cast<char>(0xE0 | (unit >> 12));
      out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (unit >> 18));
      out += static_cast<char>(0x80 | ((unit >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return out;
}

// Whether `text` is UTF-8 throughout.
bool IsUtf8Text(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<std::uint8_t>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// A member's bytes as they come: memory first, a spool file past MEMORY_LIMIT.
class MemberBytes {
 public:
  explicit MemberBytes(Env* env) : env_(env) {}

  // False with *error set when they cannot be kept.
  bool Append(const void* data, std::size_t size, std::string* error) {
    if (spool_ == nullptr && memory_.size() + size <= MEMORY_LIMIT) {
      const auto* bytes = static_cast<const std::uint8_t*>(data);
      memory_.insert(memory_.end(), bytes, bytes + size);
      return true;
    }
    if (spool_ == nullptr) {
      spool_ = env_->NewSpoolFile(error);
      if (spool_ == nullptr) return false;
      if (!Keep(memory_.data(), memory_.size(), error)) return false;
      std::vector<std::uint8_t>().swap(memory_);
    }
    return Keep(data, size, error);
  }

  std::unique_ptr<Source> Take() {
    if (spool_ != nullptr) return std::move(spool_);
    return std::make_unique<MemorySource>(std::move(memory_));
  }

 private:
  bool Keep(const void* data, std::size_t size, std::string* error) {
    const int code = spool_->Append(data, size);
    if (code == 0) return true;
    *error = "cannot keep a copy of the stream in " + env_->TemporaryDirectory() + ": " + env_->Describe(code);
    return false;
  }

  Env* env_;
  std::vector<std::uint8_t> memory_;
  std::unique_ptr<SpoolFile> spool_;
};

class LibarchiveReader : public ArchiveReader {
 public:
  // `checkGzip`: the one member of a gzip stream is checked once read,
  // since libarchive does not compare the stream's trailer.
  LibarchiveReader(struct archive* archive, std::unique_ptr<Feed> feed, Env* env, bool namesInUtf8, bool checkGzip)
      : la_(feed->la), archive_(archive), feed_(std::move(feed)), env_(env), namesInUtf8_(namesInUtf8),
        checkGzip_(checkGzip) {}
  ~LibarchiveReader() override { la_->read_free(archive_); }
  LibarchiveReader(const LibarchiveReader&) = delete;
  LibarchiveReader& operator=(const LibarchiveReader&) = delete;

  // The entry the opening read, for the first Next.
  void Hold(struct archive_entry* entry) { held_ = entry; }

  bool Next(ArchiveMember* member, std::string* failure) override {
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
          *failure = Reason();
          return false;
        }
      }
      if (la_->entry_filetype(entry) != AE_IFREG) continue;
      Describe(entry, member);
      if (la_->entry_is_encrypted(entry)) {
        member->error = "encrypted; not read";
        return true;
      }
      Read(member);
      return true;
    }
  }

 private:
  std::string Reason() {
    return ReasonOf(la_, archive_, "damaged archive");
  }

  void Describe(struct archive_entry* entry, ArchiveMember* member) {
    const char* name = la_->entry_pathname(entry);
    const char* utf8 = la_->entry_pathname_utf8(entry);
    if (name != nullptr) {
      member->name = name;
      member->nameIsUtf8 = namesInUtf8_;
    } else if (utf8 != nullptr) {
      // A name stored in UTF-8 that this system's conversions cannot give
      // as stored bytes.
      member->name = utf8;
      member->nameIsUtf8 = true;
    } else if (const wchar_t* wide = la_->entry_pathname_w(entry)) {
      // The same where libarchive has no conversions but its own (Windows).
      member->name = Utf8FromWide(wide);
      member->nameIsUtf8 = true;
    }
    if (member->nameIsUtf8) InShiftJis(member);
    member->size = la_->entry_size_is_set(entry) ? la_->entry_size(entry) : 0;
  }

  // A name in UTF-8 as Shift_JIS, the form disk names have, so that both
  // are shown by one rule; kept in UTF-8 when it holds a character
  // Shift_JIS lacks. Bytes that are no UTF-8 were stored as they are (a
  // tar's name, as a rule) and are taken as Shift_JIS.
  void InShiftJis(ArchiveMember* member) {
    if (!IsUtf8Text(member->name)) {
      member->nameIsUtf8 = false;
      return;
    }
    if (!triedShiftJis_) {
      triedShiftJis_ = true;
      shiftJis_ = env_->NewShiftJisFromUtf8();
    }
    std::string converted;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(member->name.data());
    if (shiftJis_ != nullptr && shiftJis_->Convert(bytes, member->name.size(), &converted)) {
      member->name = converted;
      member->nameIsUtf8 = false;
    }
  }

  // Reads the member's data once, to its end or the limit.
  void Read(ArchiveMember* member) {
    MemberBytes bytes(env_);
    std::vector<std::uint8_t> chunk(CHUNK);
    std::int64_t total = 0;
    bool first = true;
    std::string unkept;  // why the copy could not be kept; empty while it is
    for (;;) {
      const la_ssize_t got = la_->read_data(archive_, chunk.data(), chunk.size());
      if (got == 0) break;
      if (got < 0) {
        member->error = Reason();
        // Where libarchive has no words for it, the check may have.
        std::string checked;
        if (checkGzip_ && la_->error_string(archive_) == nullptr &&
            CheckGzip(feed_->source, &checked) == StreamCheck::DAMAGED) {
          member->error = checked;
        }
        // A fatal error leaves nothing after it to read, which is said
        // where other members may have followed.
        broken_ = got == ARCHIVE_FATAL;
        if (broken_ && la_->format(archive_) != ARCHIVE_FORMAT_RAW) member->error += "; no member after it is read";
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
        member->error = "expands past 2147483647 bytes; not read";
        la_->read_data_skip(archive_);
        return;
      }
      // A copy that cannot be kept fails the member, but the reading goes
      // on, so that a member too long to read at all says that instead.
      if (unkept.empty() && !bytes.Append(chunk.data(), static_cast<std::size_t>(got), &unkept) && unkept.empty()) {
        unkept = "cannot keep a copy of the stream";
      }
    }
    if (!unkept.empty()) {
      member->error = unkept;
      return;
    }
    if (checkGzip_ && CheckGzip(feed_->source, &member->error) == StreamCheck::DAMAGED) return;
    member->size = total;
    member->source = bytes.Take();
  }

  const Libarchive* la_;
  struct archive* archive_;
  std::unique_ptr<Feed> feed_;
  Env* env_;
  bool namesInUtf8_;
  struct archive_entry* held_ = nullptr;
  std::unique_ptr<TextConverter> shiftJis_;
  bool triedShiftJis_ = false;
  bool checkGzip_;
  bool broken_ = false;
};

}  // namespace

namespace {

// libarchive set up to read `source` with every format, or (`rawOnly`) as
// one compressed stream; nullptr when it cannot start.
struct archive* NewArchive(Feed* feed, bool rawOnly, bool namesInUtf8) {
  const Libarchive* la = feed->la;
  struct archive* archive = la->read_new();
  if (archive == nullptr) return nullptr;
  if (!rawOnly) {
    la->read_support_format_zip(archive);
    la->read_support_format_lha(archive);
    la->read_support_format_7zip(archive);
    la->read_support_format_tar(archive);
  }
  la->read_support_format_raw(archive);
  la->read_support_filter_gzip(archive);
  la->read_support_filter_bzip2(archive);
  la->read_support_filter_xz(archive);
  // Names stored in Shift_JIS (LHA headers, zip entries without the UTF-8
  // flag) come out in UTF-8 where the system can convert them; without the
  // option, libarchive refuses an LHA member whose name is not ASCII.
  if (namesInUtf8) la->read_set_options(archive, "lha:hdrcharset=CP932,zip:hdrcharset=CP932");
  la->read_set_callback_data(archive, feed);
  la->read_set_read_callback(archive, ReadFeed);
  la->read_set_seek_callback(archive, SeekFeed);
  la->read_set_skip_callback(archive, SkipFeed);
  return archive;
}

// bzip2 and xz through libarchive, which stops at a failed check.
StreamCheck CheckThroughLibarchive(const Libarchive* la, Source* source, std::string* reason) {
  Feed feed;
  feed.la = la;
  feed.source = source;
  struct archive* archive = NewArchive(&feed, true, false);
  if (archive == nullptr) return StreamCheck::NOT_MADE;
  struct archive_entry* entry = nullptr;
  StreamCheck result = StreamCheck::NOT_MADE;
  if (la->read_open1(archive) == ARCHIVE_OK && la->read_next_header(archive, &entry) == ARCHIVE_OK) {
    std::vector<std::uint8_t> chunk(CHUNK);
    std::int64_t produced = 0;
    for (;;) {
      const la_ssize_t got = la->read_data(archive, chunk.data(), chunk.size());
      if (got == 0) {
        result = StreamCheck::SOUND;
        break;
      }
      if (got < 0) {
        *reason = ReasonOf(la, archive, "damaged compressed data");
        result = StreamCheck::DAMAGED;
        break;
      }
      produced += got;
      if (produced > MAX_MEMBER_BYTES) {
        result = StreamCheck::TOO_LONG;
        break;
      }
    }
  }
  // What does not open here is left to the reading, which says why.
  la->read_free(archive);
  return result;
}

}  // namespace

std::unique_ptr<ArchiveReader> ArchiveReader::Open(Source* source, Env* env, std::string* failure) {
  // Only what begins like an archive is one. libarchive also finds a zip by
  // the directory at its end and a self-extracting LHA or 7z behind an "MZ",
  // and a disk image may hold a zip in its sectors or be named "MZ-...".
  std::uint8_t lead[LEAD_BYTES];
  const std::int32_t got = source->Read(0, lead, LEAD_BYTES);
  if (got <= 0 || !LooksLikeArchive(lead, static_cast<std::size_t>(got))) return nullptr;
  const bool gzip = lead[0] == 0x1F && lead[1] == 0x8B;
  const Libarchive* la = env->ArchiveLibrary(failure);
  if (la == nullptr) {
    // Never read as a bare image for want of words.
    if (failure->empty()) *failure = "libarchive cannot be loaded";
    return nullptr;
  }
  const std::shared_ptr<void> conversions = env->Utf8Conversions();
  const bool namesInUtf8 = conversions != nullptr;
  for (const bool rawOnly : {false, true}) {
    auto feed = std::make_unique<Feed>();
    feed->la = la;
    feed->source = source;
    struct archive* archive = NewArchive(feed.get(), rawOnly, namesInUtf8);
    if (archive == nullptr) return nullptr;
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
      *failure = ReasonOf(la, archive, "damaged archive");
      la->read_free(archive);
      return nullptr;
    }
    // Only the outer layer of compression is checked, so only one is read.
    if (la->filter_count(archive) > 2) {
      *failure = "compressed more than once; not read";
      la->read_free(archive);
      return nullptr;
    }
    // An archive under a compressor is checked whole before its first member
    // is read; a single compressed stream once its one member has been.
    if (compressed && format != ARCHIVE_FORMAT_RAW) {
      const StreamCheck check = gzip ? CheckGzip(source, failure) : CheckThroughLibarchive(la, source, failure);
      if (check == StreamCheck::TOO_LONG) *failure = "expands past 2147483647 bytes; not read";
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
