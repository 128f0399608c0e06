#include "tool/extract.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tool/messages.h"
#include "tool/platform.h"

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

// Set when an output could not be written; the walk goes on, the exit
// status says so at the end.
bool outputFailed = false;

// The image being read, so that no output ever replaces it.
FileIdentity input;

void ReportError(const char* subject, const char* reason) {
  // Keep a log that merges both streams in the order things happened.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s: %s\n", PROGRAM_NAME, subject, reason);
}

// A failed read of the image ends the walk: it is reported once, and the
// exit status says so.
bool ImageReadFailed(const char* path) {
  if (image.GetError() == 0) return false;
  ReportError(path, std::strerror(image.GetError()));
  return true;
}

// Only bytes the probe actually delivered may match: what cutBuffer held
// before belongs to another read.
bool ProbeMatches(const Signature& signature) {
  const std::int32_t got = image.ReadSector(0, 0, 0, signature.sector, 1,
                                            cutBuffer, PROBE_CAPACITY);
  return got >= signature.offset + signature.length &&
         std::memcmp(cutBuffer + signature.offset, signature.text,
                     static_cast<std::size_t>(signature.length)) == 0;
}

void CutDiskA() {
  CutFile("PROG", 2, 1, 0, 1, 1, 0, PROG_LENGTH);
  for (std::int32_t p = 0; musTable[p].sector != 0; ++p) {
    char name[8];
    std::snprintf(name, sizeof(name), "MUS%02d", p);
    const std::int32_t track = musTable[p].track;
    CutFile(name, track, track >> 1, track & 1, musTable[p].sector, 1, 0, musTable[p].length);
  }
}

void CutDiskB() {
  CutFile("VOICE", 78, 39, 0, 1, 1, 0, 256);
  CutFile("MUS03", 79, 39, 1, 1, 1, 0, 2048);
}

// Standard output is buffered: its write errors show up at the end.
bool FinishStandardOutput() {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int reason = errno;
  if (flushed && !std::ferror(stdout)) return true;
  if (!flushed && reason != 0) {
    std::fprintf(stderr, "%s: write error: %s\n", PROGRAM_NAME, std::strerror(reason));
  } else {
    std::fprintf(stderr, "%s: write error\n", PROGRAM_NAME);
  }
  return false;
}

}  // namespace

bool CutFile(const char* name, std::int32_t track, std::int32_t c, std::int32_t h,
             std::int32_t r, std::int32_t n, std::int32_t skip, std::int32_t length) {
  if (skip < 0 || length < 0 || skip > CUT_BUFFER_SIZE - length) return false;
  const std::int32_t wanted = skip + length;
  const std::int32_t got = image.ReadSectors(track, c, h, r, n, cutBuffer, wanted);
  // Bytes that came before a failed read are no file.
  if (got <= 0 || image.GetError() != 0) return false;

  std::printf("cutting ... %s\n", name);
  if (got < wanted) {
    // The file keeps its full length, but what could not be read is zeros,
    // never bytes left in the buffer by an earlier read or disk.
    std::memset(cutBuffer + got, 0, static_cast<std::size_t>(wanted - got));
    const std::int32_t kept = got > skip ? got - skip : 0;
    char reason[96];
    std::snprintf(reason, sizeof(reason), "only %d of %d bytes could be read; the rest is zeros",
                  static_cast<int>(kept), static_cast<int>(length));
    ReportError(name, reason);
  }
  if (IsSameFile(name, input)) {
    ReportError(name, "is the image being read; not overwritten");
    outputFailed = true;
    return false;
  }
  const int error = ReplaceFile(name, cutBuffer + skip, static_cast<std::size_t>(length));
  if (error != 0) {
    ReportError(name, std::strerror(error));
    outputFailed = true;
    return false;
  }
  return true;
}

int ExtractMain(int argc, char** argv) {
  StartPlatform();
  if (argc != 2) {
    const char* invoked = argc > 0 && argv[0] != nullptr ? argv[0] : PROGRAM_NAME;
    std::fprintf(stderr, USAGE_FORMAT, invoked);
    return 1;
  }
  const char* path = argv[1];
  const OpenedImage opened = OpenImageFile(path);
  if (opened.stream == nullptr || !image.OpenStream(opened.stream)) {
    WriteShiftJisLine(stderr, OPEN_FAILED_MESSAGE);
    ReportError(path, opened.stream == nullptr ? opened.reason.c_str() : std::strerror(EISDIR));
    return 1;
  }
  input = opened.identity;
  outputFailed = false;

  bool readFailed = ImageReadFailed(path);
  const std::int32_t count = image.GetDiskCount();
  for (std::int32_t i = 0; i < count && !readFailed; ++i) {
    image.SelectDisk(i);
    image.SetSectorRange(1, 16);
    if (ProbeMatches(DISK_A_SIGNATURE)) {
      WriteShiftJisLine(stdout, DISK_A_MESSAGE);
      CutDiskA();
    } else if (ProbeMatches(DISK_B_SIGNATURE)) {
      WriteShiftJisLine(stdout, DISK_B_MESSAGE);
      CutDiskB();
    }
    readFailed = ImageReadFailed(path);
  }
  const bool outputWritten = FinishStandardOutput();
  return outputWritten && !outputFailed && !readFailed ? 0 : 1;
}
