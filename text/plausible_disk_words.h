// What is said of an image that holds no D88 disk (disk/plausible_disk.h),
// in every mode.

#ifndef D88EXTRACT_TEXT_PLAUSIBLE_DISK_WORDS_H_
#define D88EXTRACT_TEXT_PLAUSIBLE_DISK_WORDS_H_

#include <string>

#include "disk/plausible_disk.h"
#include "text/messages.h"

namespace d88 {

// The words for why `finding` is no D88 image (text/messages.h
// NotD88Image); empty when it is one.
Reason WhyNotD88(const NotD88Finding& finding);

// The same for the image open in `image`; empty when it holds a plausible
// disk, or when a read failed (which its reader says).
Reason WhyNotD88(D88Image& image);

}  // namespace d88

#endif  // D88EXTRACT_TEXT_PLAUSIBLE_DISK_WORDS_H_
