// The listing as data (--list --json): one JSON document for the whole run,
// written to standard output as the run goes, with every input, each
// member of an archive, and each image's disks: offset, size field, name
// (as UTF-8, and the stored bytes in hex), media, write-protect, what the
// disk is taken for and why, the listing's warnings, and for every file a
// cut would write its size, CRC-32 (zlib's), SHA-1 and the sectors that
// are missing, short or marked. The document's form is
// docs/listing.schema.json; the words in it are the text listing's own,
// rendered from the same disk report (disk/disk_report.h), which reads each
// disk and each of its files once.
//
// Begin, then for each input BeginInput ... EndInput, then End. Text that
// is not UTF-8 (a path in another locale's character set) is written with
// U+FFFD for each byte that starts no character. Single-threaded.

#ifndef D88EXTRACT_MODES_JSON_LISTING_H_
#define D88EXTRACT_MODES_JSON_LISTING_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disk/disk_report.h"
#include "disk/plans.h"
#include "image/d88_image.h"
#include "input/archive_reader.h"
#include "modes/run_events.h"
#include "system/env.h"
#include "text/charset_policy.h"
#include "util/json.h"

namespace d88 {

class JsonListing {
 public:
  // Names are written as UTF-8 whatever the character-set policy says, so
  // the policy is not used (the callers still hand it over).
  JsonListing(D88Image& image, std::uint8_t* buffer, Env* env, CharsetPolicy& text);

  void Begin();
  void BeginInput(const std::string& path);
  // The input could not be opened, or broke, for `reason`.
  void InputFailed(const std::string& reason);
  // What is wrong with the input as a whole, found once its images are
  // read (the archive broke, the member --disk names is not in it): the
  // first, written at EndInput.
  void InputError(const std::string& reason);
  // An input found in a directory walked and not read (a symbolic link),
  // for `why`: its entry, whole, between BeginInput and EndInput.
  void InputPassedOver(const std::string& why);
  // An archive's member, which the images after it come from; `failure`
  // the words for what could not be read of it, `passedOver` why it is no
  // file, each empty when nothing.
  void Member(const ArchiveMember& member, const std::string& failure, const std::string& passedOver = "");
  // A damaged part of the archive, in the words of the text listing.
  void Damage(const std::string& words);
  // The image open in the reader; only disk `onlyDisk` when not -1. False
  // after a failed read (said).
  bool Image(const ImageOfInput& image, std::int32_t onlyDisk);
  // The image open in the reader, which has not what was asked of it
  // (--disk), for `reason` (said already): its entry with the error.
  void ImageFailed(const ImageOfInput& image, const std::string& reason);
  void EndInput();
  void End();
  // A name stored in Shift_JIS (or UTF-8: isUtf8) as the listing gives it.
  std::string Utf8Name(const std::string& name, bool isUtf8);

 private:
  void Disk(const ImageOfInput& image, std::int32_t index, bool* failed);
  void Files(const std::vector<PlannedFile>& files);
  std::string Utf8Name(const std::uint8_t* bytes, std::size_t size);
  // The separator before the next entry of an array: none before its
  // first (`*first`, which it then clears).
  const char* Next(bool* first) const;
  // The same before the input's next image entry, with the input's
  // "images" array opened first where it is not yet.
  const char* NextImage();
  void CloseImages();
  void BeginImage(const ImageOfInput& image);

  D88Image& image_;
  std::uint8_t* buffer_;
  Env* env_;
  std::unique_ptr<TextConverter> toUtf8_;
  bool triedConverter_ = false;
  bool firstInput_ = true;
  bool firstImage_ = true;
  bool inImages_ = false;
  bool pendingMember_ = false;  // a member entry waits for its images
  std::string member_;          // that entry's "member" value
  std::string inputError_;      // InputError's reason, until EndInput
};

}  // namespace d88

#endif  // D88EXTRACT_MODES_JSON_LISTING_H_
