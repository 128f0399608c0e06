// The harmless quirks other tools write into images, as tests build them:
// the faults the program repairs (see docs/formats.md, "Repairs").

#ifndef D88EXTRACT_TESTS_QUIRKS_H_
#define D88EXTRACT_TESTS_QUIRKS_H_

#include "builder/d88_builder.h"

namespace d88 {

enum Fault : unsigned {
  ZERO_LENGTHS = 1,    // every record of one planned track: data length field 0
  TABLE_160 = 2,       // the track table ends at entry 159, the first track at 0x2A0
  SWAPPED_COUNTS = 4,  // every count field 0x1000
  PADDED = 8,          // 1,024 bytes of 0x1A after the disk
};

// `builder`'s disk with `faults`; ZERO_LENGTHS on track `zeroTrack`.
inline Bytes WithFaults(DiskBuilder builder, unsigned faults, int zeroTrack) {
  if (faults & ZERO_LENGTHS) {
    for (SectorRecord& record : *builder.Track(zeroTrack)) record.dataLengthField = 0;
  }
  if (faults & SWAPPED_COUNTS) {
    for (int track = 0; track < 164; ++track) {
      if (builder.Track(track) == nullptr) continue;
      for (SectorRecord& record : *builder.Track(track)) record.count = 0x1000;
    }
  }
  Bytes bytes = builder.Build();
  if (faults & TABLE_160) bytes = WithShortTrackTable(bytes);
  if (faults & PADDED) bytes.insert(bytes.end(), 1024, 0x1A);
  return bytes;
}

}  // namespace d88

#endif  // D88EXTRACT_TESTS_QUIRKS_H_
