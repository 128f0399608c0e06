// The image argument as users have it: a bare D88 image, or an archive
// (zip, LHA, 7z, tar) or a compressed stream (gzip, bzip2, xz) of images,
// told apart by content, never by name: by the signature an archive begins
// with. A bare D88 has no signature of its own: whatever begins with none is
// read as one, whatever archive bytes it holds further on. What begins like
// an archive and cannot be read is a damaged archive, and a gzip stream is
// checked whole (CRC-32 and length) before any of it is read.
//
// An archive's regular-file members come one at a time, in archive order,
// each read once in full into memory, or past a few MiB into a spool file
// of the system layer. Directories, links and devices are passed over. A
// member is never written anywhere by its name. An encrypted or damaged
// member, or one that expands past 2^31 - 1 bytes, comes with an error and
// no bytes; an archive inside the archive is not opened.
//
// libarchive's calls come from the system layer (Env::ArchiveLibrary), asked
// for only once the signature says archive; where the system cannot give
// them, the archive is one that cannot be read from the start, for the
// system's reason.

#ifndef D88EXTRACT_TOOL_ARCHIVE_H_
#define D88EXTRACT_TOOL_ARCHIVE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "system/source.h"
#include "system/env.h"

struct ArchiveMember {
  // Shift_JIS, as disk names are (the bytes as stored, or converted back
  // from the UTF-8 libarchive gives); UTF-8 only where it holds a
  // character Shift_JIS lacks.
  std::string name;
  bool nameIsUtf8 = false;
  std::int64_t size = 0;            // the bytes it holds (when read)
  std::unique_ptr<Source> source;   // its bytes; nullptr with error or nested set
  std::string error;                // why it could not be read
  bool nested = false;              // an archive or compressed file itself
};

class ArchiveReader {
 public:
  // An archive reader over `source` (which must outlive it), or nullptr
  // when `source` holds no archive. *failure is set when it is an archive
  // that cannot be read from the start.
  static std::unique_ptr<ArchiveReader> Open(Source* source, Env* env, std::string* failure);

  virtual ~ArchiveReader() = default;

  // The next regular-file member; false after the last. *failure is set
  // when the archive breaks there, and no member follows. After a member
  // whose data broke the archive (its error says so), none follows either.
  virtual bool Next(ArchiveMember* member, std::string* failure) = 0;
};

#endif  // D88EXTRACT_TOOL_ARCHIVE_H_
