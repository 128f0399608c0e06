#include "input/libarchive_feed.h"

#include <cstdio>

namespace d88 {

namespace {

la_ssize_t ReadFeed(struct archive* archive, void* data, const void** block) {
  auto* feed = static_cast<Feed*>(data);
  const std::int32_t got = feed->source->Read(feed->position, feed->buffer.data(), FEED_CHUNK);
  if (got < 0) {
    feed->readFailed = true;
    feed->readError = feed->source->Error();
    feed->la->set_error(archive, feed->source->Error(), nullptr);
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

}  // namespace

struct archive* NewArchive(Feed* feed, FeedFormats formats, bool namesInUtf8) {
  const Libarchive* la = feed->la;
  struct archive* archive = la->read_new();
  if (archive == nullptr) return nullptr;
  if (formats == FeedFormats::EVERY) {
    // Not the zip reader that walks the local headers when it finds no
    // central directory: a zip that lacks one is damaged, and read so
    // only once that has been said.
    la->read_support_format_zip_seekable(archive);
    la->read_support_format_lha(archive);
    la->read_support_format_7zip(archive);
    la->read_support_format_tar(archive);
    la->read_support_format_cab(archive);
    la->read_support_format_rar(archive);
    la->read_support_format_rar5(archive);
    la->read_support_format_iso9660(archive);
  }
  if (formats == FeedFormats::ZIP_LOCAL_HEADERS) {
    la->read_support_format_zip_streamable(archive);
  } else {
    la->read_support_format_raw(archive);
  }
  la->read_support_filter_gzip(archive);
  la->read_support_filter_bzip2(archive);
  la->read_support_filter_xz(archive);
  // An LHA's names are read from its headers as the bytes stored
  // (input/formats/lha.h): libarchive is to take each byte as a character
  // (ISO-8859-1), so that no name stops it, as one that is no code page 932
  // would; without the option, it refuses an LHA member whose name is not
  // ASCII. The names a zip without the UTF-8 flag, a cabinet without its
  // UTF-8 attribute, a RAR 4 archive without their Unicode form and an ISO
  // 9660 image without Joliet store come as stored, for the rule of
  // input/member_name.h (ISO 9660's reader has no such option). RAR 4's
  // reader turns every 0x5C of them into "/", which RestoreRarBackslashes
  // (input/formats/rar.h) puts back where it ends a Shift_JIS character
  // (ソ, 表). RAR 5 names are always UTF-8.
  if (namesInUtf8) la->read_set_options(archive, "lha:hdrcharset=ISO-8859-1");
  la->read_set_callback_data(archive, feed);
  la->read_set_read_callback(archive, ReadFeed);
  la->read_set_seek_callback(archive, SeekFeed);
  la->read_set_skip_callback(archive, SkipFeed);
  return archive;
}

std::string LibarchiveWords(const Libarchive* la, struct archive* archive) {
  const char* text = la->error_string(archive);
  std::string words = text != nullptr ? text : "";
  for (char& c : words) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  while (!words.empty() && words.back() == ' ') words.pop_back();
  return words;
}

}  // namespace d88
