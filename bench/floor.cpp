// The floor of a cut: the least any extractor of the benchmark's 64-disk
// image must do, as a whole process of its own.
//
// It knows the image (Disk A and Disk B alternating, every disk with all 80
// tracks of 16 sectors of 256 bytes in order; walk_bench --write-image
// writes it) and where each planned file's sectors lie in it. For each file
// of each disk it reads the span of records that holds the file with one
// pread, closes up the data, and writes the file atomically: a temporary in
// the working directory, then a rename over the name. So it leaves the same
// files as `d88extract IMAGE`, written the same number of times, and
// recognises nothing, checks nothing and says nothing.
//
// Usage: floor IMAGE     (status 0, or 1 with a line on standard error)

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace d88 {

namespace {

constexpr long DISK_HEADER_SIZE = 0x2B0;
constexpr long RECORD_HEADER_SIZE = 16;
constexpr long SECTOR_SIZE = 256;
constexpr long SECTORS = 16;
constexpr long TRACKS = 80;
constexpr long RECORD_SIZE = RECORD_HEADER_SIZE + SECTOR_SIZE;
constexpr long TRACK_SIZE = SECTORS * RECORD_SIZE;
constexpr long DISK_SIZE = DISK_HEADER_SIZE + TRACKS * TRACK_SIZE;

// A planned file: its first sector (track, R from 1) and its length; it runs
// on through the following sectors and tracks.
struct PlannedFile {
  const char* name;
  long track;
  long sector;
  long length;
};

const PlannedFile DISK_A_FILES[] = {{"PROG", 2, 1, 28672},  {"MUS00", 36, 1, 4096}, {"MUS01", 37, 1, 4096},
                                    {"MUS02", 38, 1, 4096}, {"MUS05", 39, 5, 1024}, {"MUS06", 39, 9, 1024},
                                    {"MUS07", 39, 13, 1024}};
const PlannedFile DISK_B_FILES[] = {{"VOICE", 78, 1, 256}, {"MUS03", 79, 1, 2048}};

// The largest span of records a file takes (PROG's 112).
unsigned char span[28672 / SECTOR_SIZE * RECORD_SIZE];

int Fail(const char* subject) {
  std::fprintf(stderr, "floor: %s: %s\n", subject, std::strerror(errno));
  return 1;
}

// Reads `file` of the disk at `disk` into the front of `span`.
bool ReadFile(int image, long disk, const PlannedFile& file) {
  const long records = file.length / SECTOR_SIZE;
  const long first = disk + DISK_HEADER_SIZE + file.track * TRACK_SIZE + (file.sector - 1) * RECORD_SIZE;
  const long size = records * RECORD_SIZE;
  if (pread(image, span, static_cast<std::size_t>(size), first) != size) return false;
  for (long i = 0; i < records; ++i) {
    std::memmove(span + i * SECTOR_SIZE, span + i * RECORD_SIZE + RECORD_HEADER_SIZE, SECTOR_SIZE);
  }
  return true;
}

// A temporary beside the name, then a rename over it.
bool WriteFile(const PlannedFile& file) {
  char temporary[32];
  std::snprintf(temporary, sizeof(temporary), ".%s.floor", file.name);
  const int out = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (out < 0) return false;
  const bool written = write(out, span, static_cast<std::size_t>(file.length)) == file.length;
  return close(out) == 0 && written && rename(temporary, file.name) == 0;
}

}  // namespace

}  // namespace d88

using namespace d88;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: floor IMAGE\n");
    return 1;
  }
  const int image = open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (image < 0 || fstat(image, &info) != 0) return Fail(argv[1]);
  if (info.st_size == 0 || info.st_size % DISK_SIZE != 0) {
    std::fprintf(stderr, "floor: %s: not the benchmark's image\n", argv[1]);
    return 1;
  }
  const long disks = static_cast<long>(info.st_size / DISK_SIZE);
  for (long disk = 0; disk < disks; ++disk) {
    const bool diskA = disk % 2 == 0;
    const PlannedFile* files = diskA ? DISK_A_FILES : DISK_B_FILES;
    const long count = static_cast<long>(diskA ? std::size(DISK_A_FILES) : std::size(DISK_B_FILES));
    for (long i = 0; i < count; ++i) {
      if (!ReadFile(image, disk * DISK_SIZE, files[i])) return Fail(argv[1]);
      if (!WriteFile(files[i])) return Fail(files[i].name);
    }
  }
  return 0;
}
