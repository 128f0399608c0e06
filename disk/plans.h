// How a disk is recognised and what is cut from it, shared by the cut and
// the listing so that both always agree.
//
// Disk A carries "SOUND ON" at bytes 2-9 of track 0, sector R 2; Disk B
// carries "33QQQQ3GG" at bytes 11-19 of track 0, sector R 8 (both C 0, H 0,
// N 1). A disk that carries both is Disk A. Each probe reads at most 256
// bytes into the shared buffer it is given and matches only bytes it
// delivered; what each probe saw is kept, for the listing to explain.

#ifndef D88EXTRACT_DISK_PLANS_H_
#define D88EXTRACT_DISK_PLANS_H_

#include <cstdint>

#include "image/d88_image.h"

namespace d88 {

constexpr std::int32_t CUT_BUFFER_SIZE = 0x50000;
constexpr std::int32_t PROBE_CAPACITY = 256;

struct Signature {
  const char* disk;  // "Disk A" or "Disk B"
  std::int32_t sector;
  std::int32_t offset;
  const char* text;
  std::int32_t length;
};

extern const Signature DISK_A_SIGNATURE;
extern const Signature DISK_B_SIGNATURE;

enum class DiskKind { NEITHER, DISK_A, DISK_B };

// What one probe read: the bytes it delivered, and a copy of them.
struct Probe {
  bool made = false;
  std::int32_t got = 0;
  std::uint8_t bytes[PROBE_CAPACITY] = {};
};

struct Recognition {
  DiskKind kind = DiskKind::NEITHER;
  Probe diskA;
  Probe diskB;  // made only when Disk A did not match
};

// Whether a probe that delivered `got` bytes shows the signature.
bool ProbeMatches(const Signature& signature, const std::uint8_t* bytes, std::int32_t got);

// Probes the current disk of `image` through `buffer` (CUT_BUFFER_SIZE
// bytes): Disk A first, Disk B only when A did not match.
Recognition RecogniseDisk(D88Image& image, std::uint8_t* buffer);

// One file of a plan: `length` bytes from the run of N 1 sectors starting at
// (track, c, h, r), with nothing skipped. A length of 0 reads nothing and
// makes no file.
struct PlannedCut {
  char name[8];
  std::int32_t track;
  std::int32_t c;
  std::int32_t h;
  std::int32_t r;
  std::int32_t n;
  std::int32_t skip;
  std::int32_t length;
};

// A cut of `length` bytes, after `skip`, of the run of size-code-n sectors
// starting at (track, c, h, r), into the file `name` (at most 7 characters
// are kept).
PlannedCut MakeCut(const char* name, std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                   std::int32_t n, std::int32_t skip, std::int32_t length);

constexpr std::int32_t MAX_PLANNED_CUTS = 16;

// The cuts of a recognised disk, in the order they are made; the count.
// REQUIRES: out holds MAX_PLANNED_CUTS entries.
std::int32_t PlanCuts(DiskKind kind, PlannedCut* out);

}  // namespace d88

#endif  // D88EXTRACT_DISK_PLANS_H_
