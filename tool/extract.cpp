#include "tool/extract.h"

#include <cstdio>
#include <cstring>

#include "tool/messages.h"

D88Image image;
std::uint8_t cutBuffer[CUT_BUFFER_SIZE];

namespace {

// Every probe reads track 0, cylinder 0, head 0, size code 1.
struct Signature {
  std::int32_t sector;
  std::int32_t offset;
  const char* text;
  std::int32_t length;
};

constexpr Signature DISK_A_SIGNATURE = {2, 2, "SOUND ON", 8};
constexpr Signature DISK_B_SIGNATURE = {8, 11, "33QQQQ3GG", 9};
constexpr std::int32_t PROBE_CAPACITY = 256;

// Only bytes the probe actually delivered may match: what cutBuffer held
// before belongs to another read.
bool ProbeMatches(const Signature& signature) {
  const std::int32_t got = image.ReadSector(0, 0, 0, signature.sector, 1,
                                            cutBuffer, PROBE_CAPACITY);
  return got >= signature.offset + signature.length &&
         std::memcmp(cutBuffer + signature.offset, signature.text,
                     static_cast<std::size_t>(signature.length)) == 0;
}

}  // namespace

int ExtractMain(int argc, char** argv) {
  if (argc != 2) {
    const char* invoked = argc > 0 && argv[0] != nullptr ? argv[0] : PROGRAM_NAME;
    std::fprintf(stderr, USAGE_FORMAT, invoked);
    return 1;
  }
  if (!image.Open(argv[1])) {
    std::fputs(OPEN_FAILED_MESSAGE, stderr);
    return 1;
  }

  const std::int32_t count = image.GetDiskCount();
  for (std::int32_t i = 0; i < count; ++i) {
    image.SelectDisk(i);
    image.SetSectorRange(1, 16);
    if (ProbeMatches(DISK_A_SIGNATURE)) {
      std::fputs(DISK_A_MESSAGE, stdout);
    } else if (ProbeMatches(DISK_B_SIGNATURE)) {
      std::fputs(DISK_B_MESSAGE, stdout);
    }
  }
  return 0;
}
