#include "tool/extract.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tool/listing.h"
#include "tool/messages.h"
#include "tool/plans.h"
#include "tool/platform.h"

D88Image image;
std::uint8_t cutBuffer[CUT_BUFFER_SIZE];

namespace {

// Set when an output could not be written; the walk goes on, the exit
// status says so at the end.
bool outputFailed = false;

// The image being read, so that no output ever replaces it.
FileIdentity input;

// The disk each output name was last cut from in this run, so that a second
// cut of the same name does not go unnoticed.
struct CutRecord {
  char name[8];
  std::int32_t disk;
};
CutRecord cutsMade[MAX_PLANNED_CUTS];
std::int32_t cutsMadeCount = 0;

// The disk `name` was cut from before in this run, then `disk` from now on;
// -1 when it was not cut before.
std::int32_t NoteCut(const char* name, std::int32_t disk) {
  for (std::int32_t i = 0; i < cutsMadeCount; ++i) {
    if (std::strcmp(cutsMade[i].name, name) == 0) {
      const std::int32_t earlier = cutsMade[i].disk;
      cutsMade[i].disk = disk;
      return earlier;
    }
  }
  if (cutsMadeCount < MAX_PLANNED_CUTS) {
    std::snprintf(cutsMade[cutsMadeCount].name, sizeof(cutsMade[cutsMadeCount].name), "%s", name);
    cutsMade[cutsMadeCount++].disk = disk;
  }
  return -1;
}

void CutDisk(DiskKind kind) {
  PlannedCut cuts[MAX_PLANNED_CUTS];
  const std::int32_t count = PlanCuts(kind, cuts);
  for (std::int32_t i = 0; i < count; ++i) {
    const PlannedCut& cut = cuts[i];
    CutFile(cut.name, cut.track, cut.c, cut.h, cut.r, 1, 0, cut.length);
  }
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

// --- The command line ------------------------------------------------------

struct Options {
  bool list = false;
  bool tracks = false;
  bool help = false;
  bool version = false;
  const char* directory = nullptr;
};

const option LONG_OPTIONS[] = {
    {"list", no_argument, nullptr, 'l'},
    {"tracks", no_argument, nullptr, 't'},
    {"directory", required_argument, nullptr, 'C'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Options stop at the first operand ("+"), and getopt's own messages give
// way to ours (":" and opterr).
constexpr char SHORT_OPTIONS[] = "+:ltC:hV";

void PrintUsage(const char* invoked) { std::fprintf(stderr, USAGE_FORMAT, invoked); }

// Whether a long option written as `name` (perhaps abbreviated) takes no value.
bool TakesNoValue(const char* name, std::size_t length) {
  for (const option* known = LONG_OPTIONS; known->name != nullptr; ++known) {
    if (std::strncmp(known->name, name, length) == 0 && known->has_arg == no_argument) return true;
  }
  return false;
}

// Says what was wrong with the option just parsed. (getopt implementations
// differ in what they return for a value given to an option that takes
// none, so that case is told from the argument itself.)
void ReportBadOption(int result, const char* argument) {
  std::fflush(stdout);
  const bool isLong = std::strncmp(argument, "--", 2) == 0;
  const std::size_t nameLength = isLong ? std::strcspn(argument, "=") : 2;
  const int length = static_cast<int>(nameLength);
  if (isLong && argument[nameLength] == '=' && TakesNoValue(argument + 2, nameLength - 2)) {
    std::fprintf(stderr, "%s: option '%.*s' takes no value\n", PROGRAM_NAME, length, argument);
  } else if (result == ':') {
    if (isLong) {
      std::fprintf(stderr, "%s: option '%.*s' needs a folder\n", PROGRAM_NAME, length, argument);
    } else {
      std::fprintf(stderr, "%s: option '-%c' needs a folder\n", PROGRAM_NAME, optopt);
    }
  } else if (isLong) {
    std::fprintf(stderr, "%s: unknown option '%.*s'\n", PROGRAM_NAME, length, argument);
  } else {
    std::fprintf(stderr, "%s: unknown option '-%c'\n", PROGRAM_NAME, optopt);
  }
}

// False, with the status to exit with, when the run ends here.
bool ParseOptions(int argc, char** argv, Options* options, int* status) {
  opterr = 0;
  // A fresh start of the parser for every call, as tests and harnesses
  // run the program more than once in one process.
  optind = 0;
  for (;;) {
    const int result = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, nullptr);
    if (result == -1) break;
    switch (result) {
      case 'l':
        options->list = true;
        break;
      case 't':
        options->tracks = true;
        break;
      case 'C':
        options->directory = optarg;
        break;
      case 'h':
        options->help = true;
        break;
      case 'V':
        options->version = true;
        break;
      default:
        ReportBadOption(result, argv[optind - 1]);
        *status = 1;
        return false;
    }
  }
  return true;
}

void PrintHelp(const char* invoked) {
  std::printf(
      "Usage: %s [OPTION]... d88file\n"
      "Cut the files of Disk A (PROG, MUS00-MUS02, MUS05-MUS07) and Disk B (VOICE,\n"
      "MUS03) out of a D88 disk image into the current folder. Other disks are\n"
      "passed over. d88file - is standard input.\n"
      "\n"
      "  -l, --list             write nothing; list every disk, what it is taken for\n"
      "                         and why, the files a cut would write, and any damage\n"
      "  -t, --tracks           with --list, also list every track's sector records\n"
      "  -C, --directory=DIR    write the files into DIR instead of the current folder\n"
      "  -h, --help             show this help and exit\n"
      "  -V, --version          show the version and exit\n"
      "      --                 end of options (a file named -l is also ./-l)\n"
      "\n"
      "Exit status:\n"
      "  0  the image was walked (or listed) and every file cut was written\n"
      "  1  a usage error, an image that could not be opened or read, or an output\n"
      "     (a file, or standard output) that could not be written\n",
      invoked);
}

}  // namespace

void ReportError(const char* subject, const char* reason) {
  // Keep a log that merges both streams in the order things happened.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s: %s\n", PROGRAM_NAME, subject, reason);
}

bool ImageReadFailed(const char* path) {
  if (image.GetError() == 0) return false;
  ReportError(path, std::strerror(image.GetError()));
  return true;
}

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
  const std::int32_t disk = image.GetCurrentDisk();
  const std::int32_t earlier = NoteCut(name, disk);
  if (earlier >= 0) {
    char reason[96];
    std::snprintf(reason, sizeof(reason), "cut again from disk %d; replaces the file cut from disk %d",
                  static_cast<int>(disk), static_cast<int>(earlier));
    ReportError(name, reason);
  }
  return true;
}

bool ImageGoesOnAfterTheLastDisk() {
  const std::int32_t count = image.GetDiskCount();
  if (count < MAX_DISKS) return false;
  const std::int64_t next = image.GetNextDiskOffset();
  return next > image.GetDiskOffset(count - 1) && next < image.GetImageSize();
}

int ExtractMain(int argc, char** argv) {
  StartPlatform();
  const char* invoked = argc > 0 && argv[0] != nullptr ? argv[0] : PROGRAM_NAME;
  Options options;
  int status = 0;
  if (!ParseOptions(argc, argv, &options, &status)) {
    PrintUsage(invoked);
    return status;
  }
  if (options.help || options.version) {
    if (options.help) {
      PrintHelp(invoked);
    } else {
      std::printf("%s %s\n", PROGRAM_NAME, D88EXTRACT_VERSION);
    }
    return FinishStandardOutput() ? 0 : 1;
  }
  if (argc - optind != 1) {
    PrintUsage(invoked);
    return 1;
  }
  if (options.tracks && !options.list) {
    std::fprintf(stderr, "%s: --tracks works only with --list\n", PROGRAM_NAME);
    PrintUsage(invoked);
    return 1;
  }
  const char* path = argv[optind];
  const OpenedImage opened = OpenImageFile(path);
  if (opened.stream == nullptr || !image.OpenStream(opened.stream)) {
    WriteShiftJisLine(stderr, OPEN_FAILED_MESSAGE);
    ReportError(path, opened.stream == nullptr ? opened.reason.c_str() : std::strerror(EISDIR));
    return 1;
  }
  if (options.list) {
    const bool listed = ListImage(path, options.tracks);
    return FinishStandardOutput() && listed ? 0 : 1;
  }
  if (options.directory != nullptr) {
    const int error = ChangeDirectory(options.directory);
    if (error != 0) {
      ReportError(options.directory, std::strerror(error));
      return 1;
    }
  }
  input = opened.identity;
  outputFailed = false;
  cutsMadeCount = 0;

  bool readFailed = ImageReadFailed(path);
  if (ImageGoesOnAfterTheLastDisk()) {
    ReportError(path, "holds more than 64 disks; only the first 64 were read");
  }
  const std::int32_t count = image.GetDiskCount();
  for (std::int32_t i = 0; i < count && !readFailed; ++i) {
    image.SelectDisk(i);
    image.SetSectorRange(1, 16);
    const DiskKind kind = RecogniseCurrentDisk();
    if (kind != DiskKind::NEITHER) {
      WriteShiftJisLine(stdout, kind == DiskKind::DISK_A ? DISK_A_MESSAGE : DISK_B_MESSAGE);
      CutDisk(kind);
    }
    readFailed = ImageReadFailed(path);
  }
  const bool outputWritten = FinishStandardOutput();
  return outputWritten && !outputFailed && !readFailed ? 0 : 1;
}
