#include "input/libarchive_feed.h"

#include <cstdio>

namespace {

la_ssize_t ReadFeed(struct archive* archive, void* data, const void** block) {
  auto* feed = static_cast<Feed*>(data);
  const std::int32_t got = feed->source->Read(feed->position, feed->buffer.data(), FEED_CHUNK);
  if (got < 0) {
    feed->readFailed = true;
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

struct archive* NewArchive(Feed* feed, bool rawOnly, bool namesInUtf8) {
  const Libarchive* la = feed->la;
  struct archive* archive = la->read_new();
  if (archive == nullptr) return nullptr;
  if (!rawOnly) {
    la->read_support_format_zip(archive);
    la->read_support_format_lha(archive);
    la->read_support_format_7zip(archive);
    la->read_support_format_tar(archive);
    la->read_support_format_cab(archive);
    la->read_support_format_rar(archive);
    la->read_support_format_rar5(archive);
    la->read_support_format_iso9660(archive);
  }
  la->read_support_format_raw(archive);
  la->read_support_filter_gzip(archive);
  la->read_support_filter_bzip2(archive);
  la->read_support_filter_xz(archive);
  // Names stored in Shift_JIS (LHA headers, zip entries without the UTF-8
  // flag, CAB files without their UTF-8 attribute) come out in UTF-8 where
  // the system can convert them; without the option, libarchive refuses an
  // LHA member whose name is not ASCII. RAR 5 names are always UTF-8.
  // Those of RAR 4 without their Unicode form, and ISO 9660's without
  // Joliet, are taken as stored, and as Shift_JIS where they are no UTF-8
  // (MemberNames): ISO 9660's reader has no such option, and RAR 4's turns
  // every 0x5C of such a name into "/" before converting it, which breaks
  // the Shift_JIS characters it ends (ソ, 表) so that nothing converts
  // (RestoreRarBackslashes puts them back).
  if (namesInUtf8) la->read_set_options(archive, "cab:hdrcharset=CP932,lha:hdrcharset=CP932,zip:hdrcharset=CP932");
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
