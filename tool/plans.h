// How a disk is recognised and what is cut from it, shared by the cut and
// the listing so that both always agree.
//
// Disk A carries "SOUND ON" at bytes 2-9 of track 0, sector R 2; Disk B
// carries "33QQQQ3GG" at bytes 11-19 of track 0, sector R 8 (both C 0, H 0,
// N 1). A disk that carries both is Disk A. Every probe reads into cutBuffer
// and matches only bytes it delivered.

#ifndef D88EXTRACT_TOOL_PLANS_H_
#define D88EXTRACT_TOOL_PLANS_H_

#include <cstdint>

struct Signature {
  const char* disk;  // "Disk A" or "Disk B"
  std::int32_t sector;
  std::int32_t offset;
  const char* text;
  std::int32_t length;
};

extern const Signature DISK_A_SIGNATURE;
extern const Signature DISK_B_SIGNATURE;

// Reads the signature's probe sector of the current disk into cutBuffer, at
// most 256 bytes; the bytes delivered.
std::int32_t ReadProbe(const Signature& signature);

// Whether a probe that delivered `got` bytes into cutBuffer shows the
// signature.
bool ProbeMatches(const Signature& signature, std::int32_t got);

enum class DiskKind { NEITHER, DISK_A, DISK_B };

// Probes the current disk: Disk A first, Disk B only when A did not match.
DiskKind RecogniseCurrentDisk();

// One file of a plan: `length` bytes from the run of N 1 sectors starting at
// (track, c, h, r). A length of 0 reads nothing and makes no file.
struct PlannedCut {
  char name[8];
  std::int32_t track;
  std::int32_t c;
  std::int32_t h;
  std::int32_t r;
  std::int32_t length;
};

constexpr std::int32_t MAX_PLANNED_CUTS = 16;

// The cuts of a recognised disk, in the order they are made; the count.
// REQUIRES: out holds MAX_PLANNED_CUTS entries.
std::int32_t PlanCuts(DiskKind kind, PlannedCut* out);

#endif  // D88EXTRACT_TOOL_PLANS_H_
