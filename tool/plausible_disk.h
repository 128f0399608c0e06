// Whether an open image holds a D88 disk at all: whether the reader's scan
// found a disk whose header is plausible, by the rule image/d88_format.h
// states. An image that does not is a document, random bytes, an empty
// file or a raw image of a size not read, and is said to be none, in every
// mode (the cut would find nothing in it, and say nothing). A disk the cut
// takes for Disk A or Disk B is real whatever its header says.

#ifndef D88EXTRACT_TOOL_PLAUSIBLE_DISK_H_
#define D88EXTRACT_TOOL_PLAUSIBLE_DISK_H_

#include <string>

#include "image/d88_image.h"

// Empty when the image open in `image` holds a plausible disk, or when a
// read failed (which its reader says); otherwise the words for why it is no
// D88 image (tool/messages.h NotD88Image).
std::string WhyNotD88(D88Image& image);

// Whether the cut takes disk `index` of `image` for Disk A or Disk B (it
// selects that disk to look): a real disk, whatever its header says.
bool IsRecognisedDisk(D88Image& image, std::int32_t index);

#endif  // D88EXTRACT_TOOL_PLAUSIBLE_DISK_H_
