#include "tool/plausible_disk.h"

#include "tool/messages.h"
#include "tool/plans.h"

namespace {

// Whether the cut would take some disk of the image for Disk A or Disk B:
// such a disk is a real one, whatever its header says.
bool HoldsRecognisedDisk(D88Image& image) {
  for (std::int32_t index = 0; index < image.GetDiskCount(); ++index) {
    if (index > 0 && image.GetDiskOffset(index) == image.GetDiskOffset(index - 1)) break;
    if (IsRecognisedDisk(image, index)) return true;
  }
  return false;
}

}  // namespace

bool IsRecognisedDisk(D88Image& image, std::int32_t index) {
  std::uint8_t probe[PROBE_CAPACITY];
  if (!image.SelectDisk(index)) return false;
  image.SetSectorRange(1, 16);
  return RecogniseDisk(image, probe).kind != DiskKind::NEITHER;
}

std::string WhyNotD88(D88Image& image) {
  if (image.GetError() != 0) return "";
  const std::int64_t fileSize = image.GetFileSize();
  const std::int32_t count = image.GetDiskCount();
  if (count == 0) return NotD88Image(fileSize, nullptr);
  HeaderDoubts first;
  for (std::int32_t index = 0; index < count; ++index) {
    // A size field of 0 finds the same disk again in every later slot.
    if (index > 0 && image.GetDiskOffset(index) == image.GetDiskOffset(index - 1)) break;
    std::uint8_t header[DISK_HEADER_SIZE];
    if (!image.ReadDiskHeader(index, header)) return "";
    const std::int64_t offset = image.GetDiskOffset(index);
    const HeaderDoubts doubts = DoubtHeader(header, fileSize < 0 ? READ_LIMIT : fileSize - offset);
    if (doubts.Plausible()) return "";
    if (index == 0) first = doubts;
  }
  // A read that failed here is said by the image's reader.
  if (HoldsRecognisedDisk(image) || image.GetError() != 0) return "";
  return NotD88Image(fileSize, &first);
}
