// --split: each disk of an image written as a .d88 file of its own, the
// bytes of its span in the image unchanged (from its header for as many
// bytes as its size field gives; to the end of the image where the field
// is 0 or runs past it), named after the image (modes/output_names.h
// SplitFileName: "game-disk0.d88"), disks numbered as the listing numbers
// them. Bytes after the last disk belong to no disk and are in no file (the
// listing tells them). An image of the input named as one before it (two
// members "a.d88" in different folders of an archive) is named "a-2", and
// so on, so that no split file replaces another of the run. Each file is written whole or not at all,
// never over the input, and told on standard output as it is written. A
// raw 2D image holds no D88 disk and is not split.
//
// Cutting the files written gives the files a cut of the image gives:
// each holds its disk as it stands.

#ifndef D88EXTRACT_MODES_SPLIT_H_
#define D88EXTRACT_MODES_SPLIT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/d88_image.h"
#include "modes/run_events.h"
#include "system/env.h"

namespace d88 {

class Splitter {
 public:
  // `enter`, called before the first file is written, has the directory
  // the files go into ready (WriteInto); false (said) when it cannot.
  Splitter(D88Image& image, Env* env, const FileIdentity& input, bool keepOld, std::function<bool()> enter);

  // Writes the disks of the image open in the reader (only `onlyDisk` when
  // not -1); false when a read or a write failed (said).
  bool Split(const ImageOfInput& image, std::int32_t onlyDisk);

  std::int32_t FilesWritten() const { return written_; }
  // Those meant and not written (a failure; kept ones are not counted).
  std::int32_t FilesNotWritten() const { return notWritten_; }

  // The files go into `directory` from here on (nullptr, as at first: the
  // working directory). Not owned; it outlives the split.
  void WriteInto(const Directory* directory) { into_ = directory; }

  // Called with what came of each file it meant to write (its set left 0),
  // after what is said of it.
  void OnEachFile(std::function<void(const FileDone&)> onFile) { onFile_ = std::move(onFile); }

 private:
  D88Image& image_;
  Env* env_;
  FileIdentity input_;
  bool keepOld_;
  std::function<bool()> enter_;
  bool entered_ = false;
  std::vector<std::string> namesTaken_;  // the images' names as the files keep them, case-folded
  std::int32_t written_ = 0;
  std::int32_t notWritten_ = 0;
  std::function<void(const FileDone&)> onFile_;
  const Directory* into_ = nullptr;
};

}  // namespace d88

#endif  // D88EXTRACT_MODES_SPLIT_H_
