// What each decompression bomb costs the program, against the targets an
// input of at most 16 MiB is held to: 10 s, 64 MiB of memory and 2 GiB of
// the temporary directory. Each bomb is made here (builder/bomb_builder.h),
// written to a scratch directory and given to build/d88extract as a process
// of its own, with TMPDIR on a directory of its own: the time is the wall
// clock's, the memory the child's peak resident set (wait4; each bomb is
// made in a process of its own, since a child started with posix_spawn
// inherits the peak of its parent), the temporary
// directory the most its open files there held at once (their allocated
// blocks, read through /proc/PID/fd every few milliseconds, as its spool
// files have no name).
//
// Run: build/bomb_bench
//      build/bomb_bench --write=DIR   writes each bomb to DIR (bomb-N.bin) and exits

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "builder/bomb_builder.h"

extern char** environ;

namespace d88 {

namespace {

constexpr std::int64_t MIB = std::int64_t{1} << 20;
constexpr double TARGET_SECONDS = 10;
constexpr double TARGET_MEMORY_MIB = 64;
constexpr double TARGET_SPOOL_MIB = 2048;

struct Cost {
  double seconds = 0;
  double memoryMib = 0;
  double spoolMib = 0;
  int status = -1;
  std::string lastError;
};

// The blocks the open files of `pid` on `device` hold, other than `input`,
// each file counted once however many descriptors it has.
std::int64_t SpoolBytes(pid_t pid, dev_t device, ino_t input) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* fds = opendir(dir.c_str());
  if (fds == nullptr) return 0;
  std::int64_t bytes = 0;
  std::set<ino_t> counted;
  while (const dirent* entry = readdir(fds)) {
    struct stat file;
    if (entry->d_name[0] == '.' || stat((dir + "/" + entry->d_name).c_str(), &file) != 0) continue;
    if (S_ISREG(file.st_mode) && file.st_dev == device && file.st_ino != input && counted.insert(file.st_ino).second) {
      bytes += static_cast<std::int64_t>(file.st_blocks) * 512;
    }
  }
  closedir(fds);
  return bytes;
}

Cost Measure(const std::string& tool, const std::string& input, const std::string& tmpdir) {
  Cost cost;
  struct stat inputStat;
  struct stat tmpStat;
  if (stat(input.c_str(), &inputStat) != 0 || stat(tmpdir.c_str(), &tmpStat) != 0) return cost;
  const std::string errPath = tmpdir + "/../stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> environment = {"TMPDIR=" + tmpdir, "LC_ALL=C.UTF-8"};
  std::vector<char*> envp;
  for (std::string& item : environment) envp.push_back(item.data());
  envp.push_back(nullptr);
  std::string toolArg = tool;
  std::string inputArg = input;
  char* argv[] = {toolArg.data(), inputArg.data(), nullptr};
  const std::string workDir = tmpdir + "/../work";
  mkdir(workDir.c_str(), 0755);
  char previous[4096];
  if (getcwd(previous, sizeof(previous)) == nullptr || chdir(workDir.c_str()) != 0) return cost;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, envp.data());
  if (chdir(previous) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return cost;
  std::int64_t peakSpool = 0;
  int status = 0;
  struct rusage usage {};
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    peakSpool = std::max(peakSpool, SpoolBytes(pid, tmpStat.st_dev, inputStat.st_ino));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  cost.memoryMib = static_cast<double>(usage.ru_maxrss) / 1024;
  cost.spoolMib = static_cast<double>(peakSpool) / static_cast<double>(MIB);
  cost.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errPath);
  for (std::string line; std::getline(err, line);) cost.lastError = line;
  return cost;
}

struct Bomb {
  const char* name;
  std::function<Bytes()> make;
};

}  // namespace

}  // namespace d88

using namespace d88;

int main(int argc, char** argv) {
  const std::string writeOption = "--write=";
  const std::string writeTo = argc > 1 && std::string(argv[1]).rfind(writeOption, 0) == 0
                                  ? std::string(argv[1]).substr(writeOption.size())
                                  : std::string();
  char pattern[] = "/tmp/d88bombs.XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string scratch = pattern;
  const std::string tmpdir = scratch + "/tmp";
  mkdir(tmpdir.c_str(), 0700);

  const std::vector<Bomb> bombs = {
      {"overlapping zip (1000 entries, 64 MiB each)", [] { return OverlappingZip(1000, 64 * MIB); }},
      {"quoted-overlap zip (1000 entries)", [] { return QuotedOverlapZip(1000, 64 * MIB); }},
      {"bzip2 copies (6 members of 2 GiB - 1)", [] { return Bzip2CopiesZip(6, 0x7FFFFFFF); }},
      {"zip LZMA member declaring 4 GiB", [] {
         return ZipOfMembers({LzmaMember("A.d88", Bytes(256 * MIB, 0), 0xFFFFFFFF)});
       }},
      {"zip LZMA member filling 64 MiB", [] {
         return ZipOfMembers({LzmaMember("A.d88", Bytes(256 * MIB, 0), 64 * MIB)});
       }},
      {"7z coder declaring 4 GiB", [] { return SevenZipDeclaring("A.d88", Bytes(256 * MIB, 0), 0xFFFFFFFF); }},
      {"xz declaring 4 GiB", [] { return XzOfZerosDeclaring(256 * MIB, 0xFFFFFFFF); }},
      {"xz filling 64 MiB", [] { return XzOfZerosDeclaring(256 * MIB, 64 * MIB); }},
      // At the edge of the budget: 16 MiB of input that expands to more
      // than its 2032 MiB, of a byte that is no hole in a spool file.
      {"16 MiB spending its budget (0xE5 fill, spooled)", [] {
         Bytes filler(16 * MIB - 4096, 0);
         for (std::size_t i = 0; i < filler.size(); ++i) filler[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
         const auto crc = static_cast<std::uint32_t>(crc32(0, filler.data(), static_cast<uInt>(filler.size())));
         return ZipOfMembers({{"filler", 0, filler, crc, static_cast<std::uint32_t>(filler.size())},
                              {"blank.d88", 12, Bzip2OfRun(0x7FFFFFFF, 0xE5), CrcOfRun(0x7FFFFFFF, 0xE5),
                               0x7FFFFFFF}});
       }},
      // Archives inside archives spend the one budget of the input.
      {"zip in a zip in a zip of bzip2 copies", [] {
         const Bytes inner = Bzip2CopiesZip(6, 0x7FFFFFFF);
         const Bytes middle = ZipOfMembers({StoredMember("copies.zip", inner), StoredMember("again.zip", inner)});
         return ZipOfMembers({StoredMember("middle.zip", middle), StoredMember("more.zip", middle)});
       }},
  };

  if (writeTo.empty()) {
    std::printf("%-50s %10s %8s %10s %12s %s\n", "bomb", "input", "time s", "memory MiB", "TMPDIR MiB",
                "status, words");
    std::printf("%-50s %10s %8.0f %10.0f %12.0f\n", "target (input up to 16 MiB)", "", TARGET_SECONDS,
                TARGET_MEMORY_MIB, TARGET_SPOOL_MIB);
  }
  bool allWithin = true;
  int number = 0;
  for (const Bomb& bomb : bombs) {
    ++number;
    const std::string path = writeTo.empty() ? scratch + "/bomb" : writeTo + "/bomb-" + std::to_string(number) + ".bin";
    const pid_t maker = fork();
    if (maker == 0) {
      const Bytes bytes = bomb.make();
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
      _exit(0);
    }
    int made = 0;
    struct stat written;
    if (maker < 0 || waitpid(maker, &made, 0) != maker || made != 0 || stat(path.c_str(), &written) != 0) return 1;
    const auto size = static_cast<std::size_t>(written.st_size);
    if (!writeTo.empty()) {
      std::printf("%s: %s\n", path.c_str(), bomb.name);
      continue;
    }
    const Cost cost = Measure(D88EXTRACT_BINARY, path, tmpdir);
    const bool within = cost.seconds <= TARGET_SECONDS && cost.memoryMib <= TARGET_MEMORY_MIB &&
                        cost.spoolMib <= TARGET_SPOOL_MIB && cost.status == 1 && size <= 16 * MIB;
    allWithin = allWithin && within;
    std::printf("%-50s %10zu %8.2f %10.1f %12.1f %d %s %s\n", bomb.name, size, cost.seconds, cost.memoryMib,
                cost.spoolMib, cost.status, within ? "within" : "OVER", cost.lastError.c_str());
    std::fflush(stdout);
  }
  std::string cleanup = "rm -rf '" + scratch + "'";
  if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "bomb_bench: %s left behind\n", scratch.c_str());
  if (!writeTo.empty()) return 0;
  std::printf("%s\n", allWithin ? "every bomb within its targets" : "a bomb passes a target");
  return allWithin ? 0 : 1;
}
