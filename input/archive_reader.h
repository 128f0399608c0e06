// The members of an archive (zip, LHA, 7z, tar) or a compressed stream
// (gzip, bzip2, xz) of images, read through libarchive; the archives inside
// it are opened, each by this reader, by input/nested_archives.h.
//
// Members come one at a time, in archive order. A regular file (or a member
// of no file type libarchive knows, as other tools take it) is read once in
// full (input/member_bytes.h), or, stored in a tar, read in place where it
// lies; directories, links, devices, FIFOs and sockets are passed over,
// named with what they are, and so is a header that could not be read
// (libarchive's ARCHIVE_RETRY: the reading goes on at the next header it
// can read; ARCHIVE_FATAL: it stops). A member is never written anywhere by
// its name. A member's name is libarchive's, or the bytes its header
// stores where libarchive's is not those (an LHA's) or none (a zip's it
// cannot convert; input/formats/); one with no name to be had at all
// is known by its place (MemberName). An encrypted or damaged member, or one that expands past
// 2^31 - 1 bytes, comes with a failure and no bytes. A compressed stream is
// decompressed once and checked whole before any of its bytes are handed on
// (input/decompressed_stream.h); a stream that does not hold an archive is
// one member, "data". A zip whose central directory cannot be read is read
// through its local headers, and a 7z whose start header fails its CRC as
// libarchive reads it; either first gives an ARCHIVE_DAMAGE member. One
// budget (input/budget.h) bounds what the whole input may cost, the archives
// inside it included: what would pass it is refused before it is
// decompressed where the archive's own structure says so
// (input/bomb_check.h, input/formats/), and the reading stops where the bytes out of it pass
// the budget.
//
// libarchive's calls come from the system layer (Env::ArchiveLibrary), asked
// for only once the signature says archive; where the system cannot give
// them, the archive is one that cannot be read from the start.

#ifndef D88EXTRACT_INPUT_ARCHIVE_READER_H_
#define D88EXTRACT_INPUT_ARCHIVE_READER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "input/budget.h"
#include "input/input_failure.h"
#include "system/env.h"
#include "system/source.h"

namespace d88 {

// A name as an archive stores it: Shift_JIS, as disk names are; UTF-8
// (isUtf8) only where it holds a character Shift_JIS lacks
// (input/member_name.h).
struct MemberName {
  std::string name;
  bool isUtf8 = false;
  // Where no name could be had at all, neither from libarchive nor from the
  // header: the member's place in its archive (1 for the first), the name
  // then empty; 0 for a member named.
  std::int32_t place = 0;
};

// What a member is; only a REGULAR file's bytes are read.
enum class MemberKind {
  REGULAR,
  DIRECTORY,
  SYMBOLIC_LINK,
  HARD_LINK,
  DEVICE,
  FIFO,
  SOCKET,
  DAMAGED_HEADER,  // a header that could not be read
  ARCHIVE_DAMAGE,  // damage of the archive as a whole that the reading goes around
};

struct ArchiveMember {
  MemberKind kind = MemberKind::REGULAR;
  // For a DAMAGED_HEADER, the name is that of the member before it (empty
  // for none) and `failure` holds libarchive's words; `endsArchive` when the
  // reading stopped there. For an ARCHIVE_DAMAGE, `failure` says what.
  //
  // The archives inside the input that it lies in, outermost first; empty
  // for a member of the input itself.
  std::vector<MemberName> within;
  std::string name;  // as MemberName's
  bool nameIsUtf8 = false;
  std::int32_t namePlace = 0;
  std::int64_t size = 0;           // the bytes it holds (when read)
  std::unique_ptr<Source> source;  // its bytes; nullptr with failure or opened set
  InputFailure failure;            // why it could not be read
  bool endsArchive = false;        // its failure broke the archive: no member after it is read
  // An archive itself, opened: its members follow, each with this member in
  // `within`.
  bool opened = false;
  // The failure is that of this archive, opened before, met after the
  // members it gave: none after them is read.
  bool archiveBroke = false;
  bool raw2D = false;  // a raw 2D image, read as D88 (input/raw_image.h)
  // libarchive's warning (ARCHIVE_WARN) on this member's header, the first
  // in its archive; later ones are not given.
  std::string warning;
};

class ArchiveReader {
 public:
  // A reader of the archive over `source` (which must outlive it), of that
  // one archive alone: an archive inside it is a member as any other
  // (input/nested_archives.h opens those); nullptr when `source` holds no
  // archive, or one that cannot be read from the start (*failure is then
  // set). It is read under `budget`, shared by every reader of one input
  // (nullptr: a budget of its own, for `source`'s size).
  static std::unique_ptr<ArchiveReader> OpenOneLevel(Source* source, Env* env, InputFailure* failure,
                                                     std::shared_ptr<Budget> budget = nullptr);

  virtual ~ArchiveReader() = default;

  // The next member; false after the last. *failure is set when the
  // archive's own bytes cannot be read there, and no member follows. After a member
  // that broke the archive (endsArchive), none follows either.
  virtual bool Next(ArchiveMember* member, InputFailure* failure) = 0;
};

}  // namespace d88

#endif  // D88EXTRACT_INPUT_ARCHIVE_READER_H_
