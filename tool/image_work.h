// What a run does with each image it reads, whatever holds the image (a
// file, a stream, an archive's member): cut it, list it as text or as
// data (tool/json_listing.h), or split its disks into files of their own
// (tool/split.h), all of its disks or the one --disk chooses.
//
// One ImageWork serves one input. Single-threaded.

#ifndef D88EXTRACT_TOOL_IMAGE_WORK_H_
#define D88EXTRACT_TOOL_IMAGE_WORK_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "image/d88_image.h"
#include "input/archive_reader.h"
#include "system/env.h"
#include "tool/charset_policy.h"
#include "tool/cut.h"

class JsonListing;
class Splitter;

// --disk N or --disk MEMBER:N: disk N as the listing numbers them, of every
// image of the input or of the archive's member MEMBER alone (its name as
// it is shown, or as stored).
struct DiskChoice {
  bool given = false;
  bool memberGiven = false;
  std::string member;
  std::int32_t index = -1;
};

// The choice --disk's value `text` stands for; false when it is neither
// form (N a decimal number below 64).
bool ParseDiskChoice(const std::string& text, DiskChoice* choice);

struct RunChoices {
  bool list = false;
  bool tracks = false;
  bool keepOld = false;
  bool json = false;   // with list: the listing as data
  bool split = false;  // each disk into a .d88 file of its own
  DiskChoice disk;
};

// One image of the input, open in the reader.
struct ImageOfInput {
  std::string subject;      // what messages name: "PATH", or "ARCHIVE: MEMBER"
  std::string memberShown;  // the member's name as standard error shows it; empty for a bare image
  std::string memberName;   // its name as stored (Shift_JIS, or UTF-8 with memberIsUtf8)
  bool memberIsUtf8 = false;
  std::string outputName;   // the name split files of it are named after
  bool raw2D = false;
  std::string notD88;       // why it holds no D88 disk (tool/plausible_disk.h); empty when it holds one
};

class ImageWork {
 public:
  // `json` and `splitter` serve the modes that need them, else nullptr.
  ImageWork(D88Image& image, std::uint8_t* buffer, Env* env, CharsetPolicy& text, const RunChoices& choices,
            Cutter& cutter, JsonListing* json, Splitter* splitter);

  // Whether this run writes the text listing.
  bool ListsText() const { return choices_.list && !choices_.json; }

  // A member of an archive, before its images (the listings tell it), as
  // standard output shows it; `failure` the words for what could not be
  // read of it, empty when nothing.
  void Member(const std::string& shownOnStdout, const ArchiveMember& member, const std::string& failure);

  // A member that is no file, which holds no image, for `why`.
  void PassedOver(const std::string& shownOnStdout, const ArchiveMember& member, const std::string& why);

  // A damaged part of the archive, in the words the listings show:
  // `words(stdout)` for the text listing; `words(nullptr)` for the JSON
  // one, whose names are in UTF-8 (NameInUtf8).
  void Damage(const std::function<std::string(std::FILE*)>& words);

  // A name as the JSON listing gives it, in UTF-8 (REQUIRES: a JSON run).
  std::string NameInUtf8(const std::string& name, bool isUtf8);

  // Does the run's work on the image; false when a read or a write failed
  // or the disk chosen is not there (each said on standard error).
  bool Take(const ImageOfInput& image);

  // After the input `path`: false, said, when --disk chose a member that
  // was not found in it.
  bool Finish(const std::string& path);

  // The input `path` failed for `reason` (an archive that could not be read
  // on, a member --disk chose not in it): said, and the input's error in the
  // JSON document.
  void Broke(const std::string& path, const std::string& reason);

 private:
  // Says `reason` for the image, in the JSON document too; false.
  bool Refuse(const ImageOfInput& image, const std::string& reason);

  D88Image& image_;
  std::uint8_t* buffer_;
  Env* env_;
  CharsetPolicy& text_;
  const RunChoices& choices_;
  Cutter& cutter_;
  JsonListing* json_;
  Splitter* splitter_;
  bool memberFound_ = false;
};

#endif  // D88EXTRACT_TOOL_IMAGE_WORK_H_
