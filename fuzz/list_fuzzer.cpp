// Fuzzes the listing. The input is an image; listing it must succeed, stay
// within the fuzzer's time and memory limits, and write no file.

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

bool FolderIsEmpty(const std::string& dir) {
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) std::abort();
  bool empty = true;
  while (const dirent* entry = readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) empty = false;
  }
  closedir(folder);
  return empty;
}

}  // namespace

}  // namespace d88

using namespace d88;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  DiscardStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string input = FuzzScratchDir() + "/image.d88";
  static const std::string out = [] {
    const std::string dir = FuzzScratchDir() + "/out";
    if (mkdir(dir.c_str(), 0700) != 0) std::abort();
    return dir;
  }();
  WriteInput(input, data, size);
  char program[] = "d88extract";
  char list[] = "--list";
  char directory[] = "-C";
  std::string path = input;
  std::string folder = out;
  char* argv[] = {program, list, directory, folder.data(), path.data(), nullptr};
  // Status 1: an archive or member that cannot be read.
  if (ExtractMain(5, argv) > 1) std::abort();
  if (!FolderIsEmpty(out)) std::abort();
  return 0;
}
