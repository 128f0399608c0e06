#include "builder/archive_builder.h"

#include <archive.h>
#include <archive_entry.h>

namespace d88 {

namespace {

// Returning the full length tells libarchive that the whole block was consumed.
la_ssize_t Append(struct archive*, void* data, const void* buffer, size_t length) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  static_cast<Bytes*>(data)->insert(static_cast<Bytes*>(data)->end(), bytes, bytes + length);
  return static_cast<la_ssize_t>(length);
}

}  // namespace

int OpenWriterInto(struct archive* writer, Bytes* out) {
  return archive_write_open(writer, out, nullptr, Append, nullptr);
}

Bytes WriteArchive(int format, int filter, const std::vector<ArchiveEntry>& entries, const char* options) {
  struct archive* archive = archive_write_new();
  archive_write_set_format(archive, format);
  if (filter != ARCHIVE_FILTER_NONE) archive_write_add_filter(archive, filter);
  if (options != nullptr && archive_write_set_options(archive, options) != ARCHIVE_OK) {
    archive_write_free(archive);
    return {};
  }
  // Without this, libarchive would pad the final block with zeros up to the full block size.
  archive_write_set_bytes_in_last_block(archive, 1);
  Bytes out;
  bool written = OpenWriterInto(archive, &out) == ARCHIVE_OK;
  for (const ArchiveEntry& entry : entries) {
    struct archive_entry* header = archive_entry_new();
    archive_entry_set_pathname(header, entry.name.c_str());
    archive_entry_set_size(header, static_cast<la_int64_t>(entry.data.size()));
    archive_entry_set_filetype(header, entry.fileType != 0 ? entry.fileType : AE_IFREG);
    archive_entry_set_perm(header, 0644);
    if (!entry.link.empty() && entry.hardLink) archive_entry_set_hardlink(header, entry.link.c_str());
    if (!entry.link.empty() && !entry.hardLink) archive_entry_set_symlink(header, entry.link.c_str());
    // After one failure the short circuit skips later writes, while each header is still freed.
    written = written && archive_write_header(archive, header) == ARCHIVE_OK &&
              archive_write_data(archive, entry.data.data(), entry.data.size()) ==
                  static_cast<la_ssize_t>(entry.data.size());
    archive_entry_free(header);
  }
  // Close comes first so it runs even after a failure; it flushes the remaining output into out.
  written = archive_write_close(archive) == ARCHIVE_OK && written;
  archive_write_free(archive);
  if (!written) return {};
  return out;
}

}  // namespace d88
