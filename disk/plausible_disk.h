// Whether an open image holds a D88 disk at all: whether the reader's scan
// found a disk whose header is plausible, by the rule image/d88_format.h
// states. An image that does not is a document, random bytes, an empty
// file or a raw image of a size not read, and is said to be none, in every
// mode (the cut would find nothing in it, and say nothing; the words:
// text/plausible_disk_words.h). A disk the cut takes for Disk A or Disk B is real
// whatever its header says.

#ifndef D88EXTRACT_DISK_PLAUSIBLE_DISK_H_
#define D88EXTRACT_DISK_PLAUSIBLE_DISK_H_

#include <cstdint>

#include "image/d88_format.h"
#include "image/d88_image.h"

namespace d88 {

// Why an image holds no D88 disk, when it holds none.
struct NotD88Finding {
  bool notD88 = false;
  std::int64_t fileSize = -1;  // the file's whole length; -1: unknown
  bool anyHeader = false;      // false: the file is too short to hold one
  HeaderDoubts first;          // what is wrong with its first disk header
};

// What the image open in `image` is found to be; notD88 false when it holds
// a plausible disk, or when a read failed (which its reader says).
NotD88Finding FindNotD88(D88Image& image);

// Whether the cut takes disk `index` of `image` for Disk A or Disk B (it
// selects that disk to look): a real disk, whatever its header says.
bool IsRecognisedDisk(D88Image& image, std::int32_t index);

}  // namespace d88

#endif  // D88EXTRACT_DISK_PLAUSIBLE_DISK_H_
