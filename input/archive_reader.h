// The members of an archive (zip, LHA, 7z, tar) or a compressed stream
// (gzip, bzip2, xz) of images, read through libarchive.
//
// Regular-file members come one at a time, in archive order, each read once
// in full (input/member_bytes.h). Directories, links and devices are passed
// over. A member is never written anywhere by its name. An encrypted or
// damaged member, or one that expands past 2^31 - 1 bytes, comes with a
// failure and no bytes; an archive inside the archive is not opened. One
// budget (input/budget.h) bounds what the whole input may cost: what would
// pass it is refused before it is decompressed where the archive's own
// structure says so (input/bomb_check.h), and the reading stops where the
// bytes out of it pass the budget. A gzip
// stream, and an archive under any compressor, is checked whole before its
// bytes are taken (input/stream_check.h).
//
// libarchive's calls come from the system layer (Env::ArchiveLibrary), asked
// for only once the signature says archive; where the system cannot give
// them, the archive is one that cannot be read from the start.

#ifndef D88EXTRACT_INPUT_ARCHIVE_READER_H_
#define D88EXTRACT_INPUT_ARCHIVE_READER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "input/budget.h"
#include "input/input_failure.h"
#include "system/env.h"
#include "system/source.h"

struct ArchiveMember {
  // Shift_JIS, as disk names are; UTF-8 (nameIsUtf8) only where it holds a
  // character Shift_JIS lacks (input/member_name.h).
  std::string name;
  bool nameIsUtf8 = false;
  std::int64_t size = 0;           // the bytes it holds (when read)
  std::unique_ptr<Source> source;  // its bytes; nullptr with failure or nested set
  InputFailure failure;            // why it could not be read
  bool endsArchive = false;        // its failure broke the archive: no member after it is read
  bool nested = false;             // an archive or compressed file itself
  bool raw2D = false;              // a raw 2D image, read as D88 (input/raw_image.h)
};

class ArchiveReader {
 public:
  // An archive reader over `source` (which must outlive it), or nullptr
  // when `source` holds no archive, or one that cannot be read from the
  // start (*failure is then set). `budget` is shared by every reader of
  // one input (an archive inside an archive reads on the outer one's);
  // nullptr gives the reader a budget of its own, for `source`'s size.
  static std::unique_ptr<ArchiveReader> Open(Source* source, Env* env, InputFailure* failure,
                                             std::shared_ptr<Budget> budget = nullptr);

  virtual ~ArchiveReader() = default;

  // The next regular-file member; false after the last. *failure is set
  // when the archive breaks there, and no member follows. After a member
  // that broke the archive (endsArchive), none follows either.
  virtual bool Next(ArchiveMember* member, InputFailure* failure) = 0;
};

#endif  // D88EXTRACT_INPUT_ARCHIVE_READER_H_
