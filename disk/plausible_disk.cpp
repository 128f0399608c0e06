#include "disk/plausible_disk.h"

#include "disk/plans.h"

namespace d88 {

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

NotD88Finding FindNotD88(D88Image& image) {
  NotD88Finding none;
  if (image.GetError() != 0) return none;
  NotD88Finding found;
  found.notD88 = true;
  found.fileSize = image.GetFileSize();
  const std::int32_t count = image.GetDiskCount();
  if (count == 0) return found;
  found.anyHeader = true;
  for (std::int32_t index = 0; index < count; ++index) {
    // A size field of 0 finds the same disk again in every later slot.
    if (index > 0 && image.GetDiskOffset(index) == image.GetDiskOffset(index - 1)) break;
    std::uint8_t header[DISK_HEADER_SIZE];
    if (!image.ReadDiskHeader(index, header)) return none;
    const std::int64_t offset = image.GetDiskOffset(index);
    const HeaderDoubts doubts = DoubtHeader(header, found.fileSize < 0 ? READ_LIMIT : found.fileSize - offset);
    if (doubts.Plausible()) return none;
    if (index == 0) found.first = doubts;
  }
  // A read that failed here is said by the image's reader.
  if (HoldsRecognisedDisk(image) || image.GetError() != 0) return none;
  return found;
}

}  // namespace d88
