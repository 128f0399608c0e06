#include "disk/plans.h"

#include <cstdio>
#include <cstring>

namespace d88 {

const Signature DISK_A_SIGNATURE = {"Disk A", 2, 2, "SOUND ON", 8};
const Signature DISK_B_SIGNATURE = {"Disk B", 8, 11, "33QQQQ3GG", 9};

namespace {

// Row p is cut to "MUS%02d"; the row whose sector is 0 ends the table. Rows
// 3 and 4 ask for no bytes, so Disk A yields no MUS03 and no MUS04.
struct MusEntry {
  std::int32_t track;
  std::int32_t sector;
  std::int32_t length;
};

constexpr MusEntry musTable[] = {
    {36, 1, 4096},  {37, 1, 4096},  {38, 1, 4096},  {255, 255, 0}, {255, 255, 0},
    {39, 5, 1024},  {39, 9, 1024},  {39, 13, 1024}, {0, 0, 0},
};

constexpr std::int32_t PROG_LENGTH = 0x7000;

// Every cut of the plans: N 1, nothing skipped.
PlannedCut Cut(const char* name, std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
               std::int32_t length) {
  return MakeCut(name, track, c, h, r, 1, 0, length);
}

// The probe's sector, read into `buffer` and kept.
Probe ReadProbe(D88Image& image, std::uint8_t* buffer, const Signature& signature) {
  Probe probe;
  probe.made = true;
  probe.got = image.ReadSector(0, 0, 0, signature.sector, 1, buffer, PROBE_CAPACITY);
  std::memcpy(probe.bytes, buffer, static_cast<std::size_t>(probe.got));
  return probe;
}

}  // namespace

PlannedCut MakeCut(const char* name, std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                   std::int32_t n, std::int32_t skip, std::int32_t length) {
  PlannedCut cut = {};
  std::snprintf(cut.name, sizeof(cut.name), "%s", name);
  cut.track = track;
  cut.c = c;
  cut.h = h;
  cut.r = r;
  cut.n = n;
  cut.skip = skip;
  cut.length = length;
  return cut;
}

// What the buffer held before the probe belongs to another read.
bool ProbeMatches(const Signature& signature, const std::uint8_t* bytes, std::int32_t got) {
  return got >= signature.offset + signature.length &&
         std::memcmp(bytes + signature.offset, signature.text, static_cast<std::size_t>(signature.length)) == 0;
}

Recognition RecogniseDisk(D88Image& image, std::uint8_t* buffer) {
  Recognition seen;
  seen.diskA = ReadProbe(image, buffer, DISK_A_SIGNATURE);
  if (ProbeMatches(DISK_A_SIGNATURE, seen.diskA.bytes, seen.diskA.got)) {
    seen.kind = DiskKind::DISK_A;
    return seen;
  }
  seen.diskB = ReadProbe(image, buffer, DISK_B_SIGNATURE);
  if (ProbeMatches(DISK_B_SIGNATURE, seen.diskB.bytes, seen.diskB.got)) seen.kind = DiskKind::DISK_B;
  return seen;
}

std::int32_t PlanCuts(DiskKind kind, PlannedCut* out) {
  std::int32_t count = 0;
  if (kind == DiskKind::DISK_A) {
    out[count++] = Cut("PROG", 2, 1, 0, 1, PROG_LENGTH);
    for (std::int32_t p = 0; musTable[p].sector != 0; ++p) {
      char name[8];
      std::snprintf(name, sizeof(name), "MUS%02d", static_cast<int>(p));
      // The cylinder and head always come from the track index.
      const std::int32_t track = musTable[p].track;
      out[count++] = Cut(name, track, track >> 1, track & 1, musTable[p].sector, musTable[p].length);
    }
  } else if (kind == DiskKind::DISK_B) {
    out[count++] = Cut("VOICE", 78, 39, 0, 1, 256);
    out[count++] = Cut("MUS03", 79, 39, 1, 1, 2048);
  }
  return count;
}

}  // namespace d88
