// The members of an archive (zip, LHA, 7z, tar) or a compressed stream
// (gzip, bzip2, xz) of images, read through libarchive.
//
// Members come one at a time, in archive order. A regular file (or a
// member of no file type libarchive knows, as other tools take it) is read
// once in full (input/member_bytes.h); directories, links, devices, FIFOs
// and sockets are passed over, named with what they are, and so is a
// header that could not be read (libarchive's ARCHIVE_RETRY: the reading
// goes on at the next header it can read; ARCHIVE_FATAL: it stops). A
// member is never written anywhere by its name. An encrypted or damaged
// member, or one that expands past 2^31 - 1 bytes, comes with a failure and
// no bytes; an archive inside the archive is not opened. A gzip stream,
// and an archive under any compressor, is checked whole before its bytes
// are taken or what it holds is decided (input/stream_check.h). A zip whose
// central directory cannot be read is read through its local headers, and
// said to be damaged (DamageReadAround).
//
// libarchive's calls come from the system layer (Env::ArchiveLibrary), asked
// for only once the signature says archive; where the system cannot give
// them, the archive is one that cannot be read from the start.

#ifndef D88EXTRACT_INPUT_ARCHIVE_READER_H_
#define D88EXTRACT_INPUT_ARCHIVE_READER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "input/input_failure.h"
#include "system/env.h"
#include "system/source.h"

// What a member is; only a REGULAR file's bytes are read.
enum class MemberKind { REGULAR, DIRECTORY, SYMBOLIC_LINK, HARD_LINK, DEVICE, FIFO, SOCKET, DAMAGED_HEADER };

struct ArchiveMember {
  MemberKind kind = MemberKind::REGULAR;
  // For a DAMAGED_HEADER, the name of the member before it (empty for
  // none) and, in `failure`, libarchive's words; `endsArchive` when the
  // reading stopped there.
  //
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
  // libarchive's warning (ARCHIVE_WARN) on this member's header, the first
  // in the archive; later ones are not given.
  std::string warning;
};

class ArchiveReader {
 public:
  // An archive reader over `source` (which must outlive it), or nullptr
  // when `source` holds no archive, or one that cannot be read from the
  // start (*failure is then set).
  static std::unique_ptr<ArchiveReader> Open(Source* source, Env* env, InputFailure* failure);

  virtual ~ArchiveReader() = default;

  // The next member; false after the last. *failure is set when the
  // archive's own bytes cannot be read there, and no member follows. After
  // a member that broke the archive (endsArchive), none follows either.
  virtual bool Next(ArchiveMember* member, InputFailure* failure) = 0;

  // Damage of the archive as a whole that the reading goes around (a zip
  // read through its local headers); NONE when there is none.
  virtual InputFailure DamageReadAround() const = 0;
};

#endif  // D88EXTRACT_INPUT_ARCHIVE_READER_H_
