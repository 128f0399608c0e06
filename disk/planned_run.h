// A planned file read as the cut writes it: sector by sector along the
// run's address advance, so that a gap costs only its own bytes. A sector
// that is absent leaves zeros in its own piece only; one shorter than its
// piece keeps the bytes it has, zeros after them; the sectors after a gap
// are still read. On the way it notes every sector the drive marked (a
// status, a deleted-data mark), stored in FM, or stored more than once, so
// that the cut and the listing can say which bytes are doubtful and why
// (their words: text/planned_run_words.h).
// (D88Image::ReadSectors, which stops at the first gap, stays as it is for
// its other callers.)

#ifndef D88EXTRACT_DISK_PLANNED_RUN_H_
#define D88EXTRACT_DISK_PLANNED_RUN_H_

#include <cstdint>
#include <vector>

#include "disk/plans.h"
#include "image/d88_image.h"

namespace d88 {

struct SectorAddress {
  std::int32_t track, c, h, r;
};

struct PlannedRun {
  std::int32_t sectors = 0;     // the sectors the run covers
  std::int32_t bytesRead = 0;   // of the file's `skip + length`, the bytes the image gave
  std::vector<SectorAddress> missing;
  std::int32_t missingBytes = 0;  // the pieces of the missing sectors
  struct Short {
    SectorAddress at;
    std::int32_t got, piece;
  };
  std::vector<Short> shortSectors;
  struct Marked {
    SectorAddress at;
    std::uint8_t status, deleted, density;
  };
  std::vector<Marked> marked;  // the records taken that carry a mark or FM
  // The records taken that were read at 128 << N past a short data length
  // field (the first 16), and how many there were.
  std::vector<SectorRecordInfo> repaired;
  std::int32_t repairedCount = 0;
  struct Duplicate {
    SectorAddress at;
    D88Image::Copies copies;
  };
  std::vector<Duplicate> duplicates;

  // Whether any byte could be read: a file is written only then.
  bool AnyRead() const { return bytesRead > 0; }
};

// Reads `cut`'s run from the current disk of `image` into `buffer` (skip +
// length bytes, zeros where nothing could be read) and says how it went.
// REQUIRES: 0 <= skip, 0 <= length, skip + length <= CUT_BUFFER_SIZE.
PlannedRun ReadPlannedRun(D88Image& image, const PlannedCut& cut, std::uint8_t* buffer);

}  // namespace d88

#endif  // D88EXTRACT_DISK_PLANNED_RUN_H_
