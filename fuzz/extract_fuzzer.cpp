// Fuzzes the whole program. The input is an image, or an archive of images;
// the walk and the cutting run in a scratch folder, and every file they leave
// there must be one of the planned outputs at exactly its planned size. A
// run may end with status 1 (an archive or member that cannot be read), but
// never crash. archive_fuzzer is this target, started from archives.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "app/command_line.h"

namespace d88 {

namespace {

struct PlannedFile {
  const char* name;
  off_t size;
};

constexpr PlannedFile PLANNED[] = {{"PROG", 28672}, {"MUS00", 4096}, {"MUS01", 4096}, {"MUS02", 4096},
                                   {"MUS05", 1024}, {"MUS06", 1024}, {"MUS07", 1024}, {"VOICE", 256},
                                   {"MUS03", 2048}};

off_t PlannedSize(const char* name) {
  for (const PlannedFile& file : PLANNED) {
    if (std::strcmp(file.name, name) == 0) return file.size;
  }
  return -1;
}

// Checks and clears what the run left in the output folder.
void CheckOutputs(const std::string& dir) {
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) std::abort();
  while (const dirent* entry = readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    const std::string path = dir + "/" + entry->d_name;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) std::abort();
    if (info.st_size != PlannedSize(entry->d_name)) std::abort();
    unlink(path.c_str());
  }
  closedir(folder);
}

// Made and entered at the first input, so that libFuzzer's own files (job
// logs, the corpus) are resolved before the working folder changes.
const std::string& OutputDir() {
  static const std::string dir = [] {
    const std::string out = FuzzScratchDir() + "/out";
    if (mkdir(out.c_str(), 0700) != 0 || chdir(out.c_str()) != 0) std::abort();
    return out;
  }();
  return dir;
}

}  // namespace

}  // namespace d88

using namespace d88;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  DiscardStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string path = FuzzScratchDir() + "/image.d88";
  const std::string& out = OutputDir();
  WriteInput(path, data, size);
  char program[] = "d88extract";
  char* argv[] = {program, path.data(), nullptr};
  if (ExtractMain(2, argv) > 1) std::abort();
  CheckOutputs(out);
  return 0;
}
