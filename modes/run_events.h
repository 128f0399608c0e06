// What happens in a run, as facts: the events the run loop (app/run.h)
// hands the view the run was given (modes/view.h), in the order they
// happen. Each is a plain value; none holds words of its own, so that a
// view renders it as it likes (the text of a cut or a listing, a JSON
// document, a page, a window). The words the program has for each fact
// are in text/messages.h.
//
// Order for every input: InputBegun, then InputNotOpened (and nothing
// more of it) or InputOpened, the members, passed-over members, damage and
// images of it as they come, and InputFinished; an input passed over whole
// (a symbolic link met in a directory walked) is InputPassedOver alone.

#ifndef D88EXTRACT_MODES_RUN_EVENTS_H_
#define D88EXTRACT_MODES_RUN_EVENTS_H_

#include <cstdint>
#include <string>

#include "disk/plans.h"
#include "input/archive_reader.h"
#include "input/input.h"
#include "system/env.h"

namespace d88 {

// An input the run takes, as given (a path from where the run started,
// "-" for standard input) and as standard error shows it.
// `shownOnStdout`, in a run that tells each input on standard output
// (--each), is the operand as shown there; empty otherwise.
struct InputBegun {
  std::string operand;
  std::string shownOnStderr;
  std::string shownOnStdout;
};

// The input could not be opened: `failure` says why, or `givenAgain`
// (standard input named a second time, which is not read again).
struct InputNotOpened {
  std::string operand;
  std::string shownOnStderr;
  std::string shownOnStdout;
  InputFailure failure;
  bool givenAgain = false;
};

// The input is open: its files are never written over (`identity`).
struct InputOpened {
  std::string operand;
  std::string shownOnStderr;
  std::string shownOnStdout;
  FileIdentity identity;
};

// An input met in a directory walked and not read: a symbolic link.
struct InputPassedOver {
  std::string operand;
  std::string shownOnStdout;
  MemberKind why = MemberKind::SYMBOLIC_LINK;
};

// A member of an archive, before its images. `member` holds the facts
// (its name, the archives it lies in, its size, what failed of it);
// `shownOnStdout` its name as standard output shows it, the archives it
// lies in first. For a member that is no file (a directory, a link, a
// device: member.kind), nothing more of it follows.
struct MemberMet {
  const ArchiveMember& member;
  std::string shownOnStdout;
};

// A damaged part of an archive between its members: member.kind is
// ARCHIVE_DAMAGE or DAMAGED_HEADER (then member.name names the member
// before it, when there is one), member.failure what, member.endsArchive
// whether the reading stopped there.
struct ArchiveDamage {
  const ArchiveMember& member;
};

// One image of the input, open in the reader: the input itself, or a
// member of its archive.
struct ImageOfInput {
  std::string subject;      // what messages name: "PATH", or "ARCHIVE: MEMBER"
  std::string memberShown;  // the member's name as standard error shows it; empty for a bare image
  std::string memberName;   // its name as stored (Shift_JIS, or UTF-8 with memberIsUtf8)
  bool memberIsUtf8 = false;
  std::string outputName;   // the name split files of it are named after
  bool raw2D = false;
  std::string notD88;       // why it holds no D88 disk (text/plausible_disk_words.h); empty when it holds one
};

// The image, open in the reader, does not hold what --disk asked of it.
// `chosen` is the disk index asked (-1 with memberNotNamed), `count` the
// disks it holds.
struct ImageRefused {
  const ImageOfInput& image;
  bool memberNotNamed = false;  // --disk MEMBER:N, and the image is no member
  std::int32_t chosen = -1;
  std::int32_t count = 0;
};

// What a file the run meant to write came to.
enum class FileOutcome {
  WRITTEN,
  KEPT,         // a file was at the name, and -k keeps it
  NOT_WRITTEN,  // the system refused it (`error`), or the name is the input's own (`isTheInput`)
  NOT_READ,     // a cut's planned file none of whose sectors could be found: no file
};

// A file of the cut or the split: `name` in the directory of its set
// (`set` from 1; 0 where the run keeps no sets apart), `size` bytes (as
// planned), and what came of it.
struct FileDone {
  std::string name;
  std::int32_t set = 0;
  std::int64_t size = 0;
  FileOutcome outcome = FileOutcome::WRITTEN;
  int error = 0;
  bool isTheInput = false;
  // The directory of its set, relative to the run's output directory,
  // with '/' between parts; empty for the output directory itself.
  std::string directory;
  std::int32_t disk = -1;  // the disk of its image it comes from, as listed
  // WRITTEN over the file of its name an earlier disk of the input wrote
  // in this run (the cut says "cuts NAMES again").
  bool replaces = false;
  // WRITTEN: the `size` bytes written, valid during the call only.
  const std::uint8_t* bytes = nullptr;
};

// A disk the cut recognised (`kind`), or the split writes whole
// (NEITHER): disk `index` of the image open, in set `set` (as FileDone's).
struct DiskTaken {
  std::int32_t index = 0;
  DiskKind kind = DiskKind::NEITHER;
  std::int32_t set = 0;
};

// A set of disks begins (a cut that keeps sets apart: --each, several
// images on a Windows double-click; a split's one set): set `set` (from
// 1) of the input whose directory is shown as `inputDirectory` (as the
// output directory was given, then the input's name); set N's files go
// into its "N" (modes/output_names.h SetDirectoryName).
struct SetBegun {
  std::int32_t set = 1;
  std::string inputDirectory;
};

// Who is told, besides the view, of the files a cut or split meant to
// write and of the sets it began, as they come: a caller that reports
// them itself (a JSON report of a cut, the web page's sets).
class RunListener {
 public:
  virtual ~RunListener() = default;
  virtual void Set(const SetBegun&) {}
  virtual void Disk(const DiskTaken&) {}
  virtual void File(const FileDone&) {}
};

// What came of an input, once it is read.
enum class InputOutcome {
  NOT_READ,      // it did not open, or nothing of it could be read
  YIELDED,       // files were written (a cut or a split)
  NOTHING_CUT,   // read, and nothing to write was found in it, or nothing written
  LISTED,        // a listing
};

// The input is done. `images` images were read in it, `withoutDisk` of
// them held no D88 disk; `recognised` whether a Disk A or Disk B was found;
// `filesWritten` files written in `sets` sets (`filesNotWritten` meant and
// not written, for a failure or an unread run; kept ones are neither), into the directory shown as
// `directoryShown` (on standard output). `failed` when anything of it
// failed (said).
struct InputFinished {
  std::string operand;
  std::string shownOnStderr;
  std::string shownOnStdout;
  InputOutcome outcome = InputOutcome::NOTHING_CUT;
  std::int32_t images = 0;
  std::int32_t withoutDisk = 0;
  bool recognised = false;
  std::int32_t filesWritten = 0;
  std::int32_t filesNotWritten = 0;
  std::int32_t sets = 0;
  std::string directoryShown;
  bool failed = false;
};

}  // namespace d88

#endif  // D88EXTRACT_MODES_RUN_EVENTS_H_
