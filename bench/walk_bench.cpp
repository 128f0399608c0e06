// What a cut costs, beside its floor, and how a walk grows with the image.
//
// The floor (bench/floor.cpp, built beside this) is the least any extractor
// of these disks must do, as a process of its own: it knows where every
// planned sector of the 64-disk image lies, reads each file's records with
// one pread and writes the same files the same number of times, each through
// a temporary and a rename. The cut is build/d88extract on the same image.
// Both are started as whole processes, taken in turns, on tmpfs (/dev/shm)
// and on the disk the build directory is on. The other figures run the
// program in-process.
//
// Run: build/walk_bench            (a summary of the ratios follows the table)
//      build/walk_bench --write-image=PATH   writes the 64-disk image and exits
//      build/walk_bench --write-crafted-LAYOUT=PATH  (far, near, leads,
//                                            alternating) writes a crafted image and exits

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <archive.h>
#include <benchmark/benchmark.h>

#include "bench/scratch.h"
#include "builder/archive_builder.h"
#include "builder/d88_builder.h"
#include "app/command_line.h"
#include "app/run.h"
#include "image/d88_format.h"
#include "system/env.h"

namespace d88 {

namespace {

// --- Images -----------------------------------------------------------------

std::string ScratchRoot() {
  static const std::string root = MakeScratchFolder("d88bench");
  return root;
}

// Disk A and Disk B alternating, with all 80 tracks or only the planned ones.
Bytes AlternatingImage(int disks, bool fullTracks) {
  std::vector<Bytes> parts;
  for (int i = 0; i < disks; ++i) {
    const auto seed = static_cast<std::uint32_t>(i + 1);
    if (i % 2 == 0) {
      parts.push_back((fullTracks ? DiskA(seed) : DiskA(seed, DiskAPlanTracks())).Build());
    } else {
      parts.push_back((fullTracks ? DiskB(seed) : DiskB(seed, DiskBPlanTracks())).Build());
    }
  }
  return Concat(parts);
}

// The same 64 disks as dumps the reader must repair: every record's data
// length field 0 and every count field big-endian (0x1000), so that every
// sector a cut reads is read past its field.
Bytes RepairedImage() {
  std::vector<Bytes> parts;
  for (int i = 0; i < 64; ++i) {
    const auto seed = static_cast<std::uint32_t>(i + 1);
    DiskBuilder disk = i % 2 == 0 ? DiskA(seed) : DiskB(seed);
    for (int track = 0; track < STANDARD_TRACKS; ++track) {
      for (SectorRecord& record : *disk.Track(track)) {
        record.dataLengthField = 0;
        record.count = 0x1000;
      }
    }
    parts.push_back(disk.Build());
  }
  return Concat(parts);
}

struct Image {
  std::string path;
  int disks;
  bool fullTracks;
};

// Every image made so far, by disk count and kind.
std::map<std::pair<int, bool>, Image> images;

const Image& GetImage(int disks, bool fullTracks) {
  auto found = images.find({disks, fullTracks});
  if (found != images.end()) return found->second;
  Image image{ScratchRoot() + "/image-" + std::to_string(disks) + (fullTracks ? "-full" : "-sparse") + ".d88",
              disks, fullTracks};
  if (!WriteBytes(image.path, AlternatingImage(disks, fullTracks))) std::abort();
  return images[{disks, fullTracks}] = image;
}

// Every run writes into one output folder, replacing the files of the last.
void EnterOutputFolder() {
  static const bool entered = [] {
    const std::string out = ScratchRoot() + "/out";
    return mkdir(out.c_str(), 0700) == 0 && chdir(out.c_str()) == 0;
  }();
  if (!entered) std::abort();
}

// --- The walk and the floor -------------------------------------------------

void WalkPath(const std::string& image) {
  char program[] = "d88extract";
  std::string path = image;
  char* argv[] = {program, path.data(), nullptr};
  if (ExtractMain(2, argv) != 0) std::abort();
}

void Walk(const Image& image) { WalkPath(image.path); }

struct PlannedRun {
  const char* name;
  int track;
  int sector;
  int length;
};

const std::vector<PlannedRun> DISK_A_RUNS = {{"PROG", 2, 1, 28672},  {"MUS00", 36, 1, 4096}, {"MUS01", 37, 1, 4096},
                                             {"MUS02", 38, 1, 4096}, {"MUS05", 39, 5, 1024}, {"MUS06", 39, 9, 1024},
                                             {"MUS07", 39, 13, 1024}};
const std::vector<PlannedRun> DISK_B_RUNS = {{"VOICE", 78, 1, 256}, {"MUS03", 79, 1, 2048}};

constexpr long RECORD_SIZE = SECTOR_HEADER_SIZE + STANDARD_SECTOR_SIZE;
constexpr long TRACK_SIZE = STANDARD_SECTORS * RECORD_SIZE;

std::uint8_t preadBuffer[CUT_BUFFER_SIZE];

// Reads a run sector by sector with pread, moving to the next track after
// sector 16, into preadBuffer: what the reader's ReadSectors is set against.
void PreadRun(int fd, long trackBase, int sector, int length) {
  int done = 0;
  long track = 0;
  while (done < length) {
    const long offset = trackBase + track * TRACK_SIZE + (sector - 1) * RECORD_SIZE + SECTOR_HEADER_SIZE;
    if (pread(fd, preadBuffer + done, STANDARD_SECTOR_SIZE, offset) != STANDARD_SECTOR_SIZE) std::abort();
    done += STANDARD_SECTOR_SIZE;
    if (++sector > STANDARD_SECTORS) {
      sector = 1;
      ++track;
    }
  }
}

// The offset of a track's first record within a disk: full disks hold every
// track in order; sparse ones only their planned tracks, in order.
long TrackStart(const Image& image, bool diskA, int track) {
  if (image.fullTracks) return DISK_HEADER_SIZE + track * TRACK_SIZE;
  const std::vector<int> tracks = diskA ? DiskAPlanTracks() : DiskBPlanTracks();
  long position = DISK_HEADER_SIZE;
  for (int present : tracks) {
    if (present == track) return position;
    position += TRACK_SIZE;
  }
  std::abort();
}

std::string ReadWhole(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int FilesOf(const Image& image) {
  return static_cast<int>((image.disks + 1) / 2 * DISK_A_RUNS.size() + image.disks / 2 * DISK_B_RUNS.size());
}

// Images whose records are chained over the file (see WriteChainedDiskAImage),
// 64 disks each.
struct Crafted {
  ChainLayout layout;
  const char* name;
};
const Crafted CRAFTED[] = {
    {ChainLayout::FAR_RECORDS, "far"},
    {ChainLayout::NEAR_RECORDS, "near"},
    {ChainLayout::LEADS, "leads"},
    {ChainLayout::ALTERNATING, "alternating"},
    {ChainLayout::DEEP_LEADS, "deep-leads"},
};

const std::string& CraftedImage(int index) {
  static std::map<int, std::string> paths;
  auto found = paths.find(index);
  if (found != paths.end()) return found->second;
  const std::string path = ScratchRoot() + "/crafted-" + CRAFTED[index].name + ".d88";
  if (!WriteChainedDiskAImage(path, 64, CRAFTED[index].layout)) std::abort();
  return paths[index] = path;
}

// However its records are spread, a disk must give the same files.
bool CraftedMatchesPlain() {
  EnterOutputFolder();
  Walk(GetImage(1, false));
  std::map<std::string, std::string> plain;
  for (const PlannedRun& run : DISK_A_RUNS) plain[run.name] = ReadWhole(run.name);
  for (int index = 0; index < static_cast<int>(std::size(CRAFTED)); ++index) {
    for (const PlannedRun& run : DISK_A_RUNS) unlink(run.name);
    WalkPath(CraftedImage(index));
    for (const auto& [name, contents] : plain) {
      if (contents.empty() || ReadWhole(name.c_str()) != contents) return false;
    }
  }
  return true;
}

// --- Benchmarks ---------------------------------------------------------------

void SetPerDiskCounters(benchmark::State& state, const Image& image) {
  state.counters["disks"] = image.disks;
  state.counters["per_disk"] =
      benchmark::Counter(image.disks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["per_file"] =
      benchmark::Counter(FilesOf(image), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Walk(benchmark::State& state) {
  const Image& image = GetImage(static_cast<int>(state.range(0)), state.range(1) != 0);
  EnterOutputFolder();
  for (auto _ : state) Walk(image);
  SetPerDiskCounters(state, image);
}
// The 64 disks when every record needs the reader's repairs: what the
// repairs cost, against BM_Walk/disks:64/full:1.
void BM_WalkRepaired(benchmark::State& state) {
  static const Image image = [] {
    Image made{ScratchRoot() + "/image-64-repaired.d88", 64, true};
    if (!WriteBytes(made.path, RepairedImage())) std::abort();
    return made;
  }();
  EnterOutputFolder();
  for (auto _ : state) Walk(image);
  SetPerDiskCounters(state, image);
}
BENCHMARK(BM_WalkRepaired);

BENCHMARK(BM_Walk)->ArgNames({"disks", "full"})->Args({1, 1})->Args({8, 1})->Args({64, 1})->Args({64, 0})
    ->Unit(benchmark::kMillisecond);

// Reading the PROG run (112 sectors over tracks 2 to 8) of the first disk,
// selected afresh each time so that the reader starts with nothing buffered.
void BM_ReadSectorsProg(benchmark::State& state) {
  const Image& image = GetImage(64, true);
  D88Image reader;
  if (!reader.Open(Env::Default()->OpenImage(image.path.c_str()).source)) std::abort();
  for (auto _ : state) {
    if (!reader.SelectDisk(0)) std::abort();
    if (reader.ReadSectors(2, 1, 0, 1, 1, cutBuffer, 28672) != 28672) std::abort();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 28672);
}
BENCHMARK(BM_ReadSectorsProg);

void BM_PreadProg(benchmark::State& state) {
  const Image& image = GetImage(64, true);
  const int fd = open(image.path.c_str(), O_RDONLY | O_CLOEXEC);
  for (auto _ : state) {
    PreadRun(fd, TrackStart(image, true, 2), 1, 28672);
    benchmark::ClobberMemory();
  }
  close(fd);
  state.SetBytesProcessed(state.iterations() * 28672);
}
BENCHMARK(BM_PreadProg);

// --- Archives -----------------------------------------------------------------

// The 64-disk image as the one member of a deflated zip.
const std::string& ZippedImage() {
  static const std::string path = [] {
    const std::string zip = ScratchRoot() + "/image-64.zip";
    const std::string image = ReadWhole(GetImage(64, true).path.c_str());
    const Bytes bytes = WriteArchive(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE,
                                     {{"image-64.d88", Bytes(image.begin(), image.end())}}, "zip:compression=deflate");
    if (bytes.empty() || !WriteBytes(zip, bytes)) std::abort();
    return zip;
  }();
  return path;
}

// What any reader of the zip pays: its member inflated, to nowhere.
void InflateZip() {
  struct archive* archive = archive_read_new();
  archive_read_support_format_zip(archive);
  if (archive_read_open_filename(archive, ZippedImage().c_str(), 64 * 1024) != ARCHIVE_OK) std::abort();
  struct archive_entry* entry = nullptr;
  static char chunk[64 * 1024];
  while (archive_read_next_header(archive, &entry) == ARCHIVE_OK) {
    while (archive_read_data(archive, chunk, sizeof(chunk)) > 0) {
    }
  }
  archive_read_free(archive);
}

// The cut from the zip beside its floor: inflating it, then walking the
// bare image; taken in turns.
void BM_ZipOverFloor(benchmark::State& state) {
  const Image& image = GetImage(64, true);
  const std::string& zip = ZippedImage();
  EnterOutputFolder();
  double zipSeconds = 0;
  double floorSeconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    WalkPath(zip);
    const auto middle = std::chrono::steady_clock::now();
    InflateZip();
    Walk(image);
    const auto end = std::chrono::steady_clock::now();
    zipSeconds += std::chrono::duration<double>(middle - start).count();
    floorSeconds += std::chrono::duration<double>(end - middle).count();
  }
  state.counters["zip_ms"] = benchmark::Counter(zipSeconds * 1e3 / static_cast<double>(state.iterations()));
  state.counters["floor_ms"] = benchmark::Counter(floorSeconds * 1e3 / static_cast<double>(state.iterations()));
  state.counters["ratio"] = zipSeconds / floorSeconds;
}
BENCHMARK(BM_ZipOverFloor)->Unit(benchmark::kMillisecond);

// The crafted images, cut and listed; one run each, as each takes seconds.
void BM_Crafted(benchmark::State& state) {
  const std::string& image = CraftedImage(static_cast<int>(state.range(0)));
  const bool list = state.range(1) != 0;
  EnterOutputFolder();
  for (auto _ : state) {
    char program[] = "d88extract";
    char listing[] = "--list";
    std::string path = image;
    char* argv[] = {program, list ? listing : path.data(), list ? path.data() : nullptr, nullptr};
    if (ExtractMain(list ? 3 : 2, argv) != 0) std::abort();
  }
}
BENCHMARK(BM_Crafted)->ArgNames({"layout", "list"})->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// --- The cut and its floor, as whole processes --------------------------------

// A file system to measure on: a scratch folder there holding the 64-disk
// image and one output folder for each program, so that every run replaces
// the files its last run left.
struct Ground {
  std::string root;
  std::string kind;  // the file system's name, for the summary
  std::string image;
};

std::string FileSystemKind(const std::string& path) {
  struct statfs info;
  if (statfs(path.c_str(), &info) != 0) return "?";
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x01021994: return "tmpfs";
    case 0xEF53: return "ext4";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
  }
  char hex[32];
  std::snprintf(hex, sizeof(hex), "fs %lx", static_cast<unsigned long>(info.f_type));
  return hex;
}

// 0: the scratch root (tmpfs where /dev/shm is there); 1: a scratch folder
// beside the build's own files, on the disk.
Ground& GetGround(int index) {
  static Ground grounds[2];
  Ground& ground = grounds[index];
  if (!ground.root.empty()) return ground;
  if (index == 0) {
    ground.root = ScratchRoot() + "/processes";
    if (mkdir(ground.root.c_str(), 0700) != 0) std::abort();
  } else {
    std::string pattern = std::string(D88_BENCH_DISK_DIR) + "/d88bench.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    ground.root = pattern;
  }
  ground.kind = FileSystemKind(ground.root);
  ground.image = ground.root + "/image-64.d88";
  if (!WriteBytes(ground.image, AlternatingImage(64, true))) std::abort();
  for (const char* dir : {"/cut", "/floor"}) {
    if (mkdir((ground.root + dir).c_str(), 0700) != 0) std::abort();
  }
  return ground;
}

struct Finished {
  double seconds;
  bool succeeded;  // exited with status 0
};

// Runs `program IMAGE` in `dir`, from the start of the process to its end.
// (Its peak memory is not told here: a child spawned from this process
// starts with this process's own peak, which exec keeps.)
Finished RunProcess(const char* program, const std::string& image, const std::string& dir) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0 ||
      posix_spawn_file_actions_addchdir_np(&actions, dir.c_str()) != 0) {
    std::abort();
  }
  std::string name = program;
  std::string path = image;
  char* argv[] = {name.data(), path.data(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program, &actions, nullptr, argv, environ) != 0) std::abort();
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) std::abort();
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  return {std::chrono::duration<double>(end - start).count(), WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// The peak memory (maximum resident set, KiB) of the program run with
// `arguments` in `dir`, as /usr/bin/time tells it of a child it forks
// itself; 0 where it is not installed or the run failed.
long PeakKiB(const std::vector<std::string>& arguments, const std::string& dir) {
  const char* time = "/usr/bin/time";
  if (access(time, X_OK) != 0) return 0;
  const std::string report = ScratchRoot() + "/peak";
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0 ||
      posix_spawn_file_actions_addchdir_np(&actions, dir.c_str()) != 0) {
    std::abort();
  }
  std::vector<std::string> words = {time, "-f", "%M", "-o", report, D88EXTRACT_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  if (posix_spawn(&pid, time, &actions, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid) {
    std::abort();
  }
  posix_spawn_file_actions_destroy(&actions);
  const long kib = std::atol(ReadWhole(report.c_str()).c_str());
  unlink(report.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? kib : 0;
}

// The same of a cut of the 64-disk image.
long CutPeakKiB(const Ground& ground) { return PeakKiB({ground.image}, ground.root + "/cut"); }

// Every name in `dir`, and what it holds.
std::map<std::string, std::string> FolderContents(const std::string& dir) {
  std::map<std::string, std::string> contents;
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) std::abort();
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") contents[name] = ReadWhole((dir + "/" + name).c_str());
  }
  closedir(folder);
  return contents;
}

// The floor is only a floor if it does the same job: after a run of each,
// the two output folders hold the same names with the same bytes, and
// nothing else.
bool FloorMatchesCut(const Ground& ground) {
  if (!RunProcess(D88EXTRACT_BINARY, ground.image, ground.root + "/cut").succeeded ||
      !RunProcess(D88_FLOOR_BINARY, ground.image, ground.root + "/floor").succeeded) {
    return false;
  }
  const auto cut = FolderContents(ground.root + "/cut");
  return cut.size() == DISK_A_RUNS.size() + DISK_B_RUNS.size() && cut == FolderContents(ground.root + "/floor");
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The cut and the floor taken in turns (each going first every other time),
// so that both see the same machine; their median and least times.
void BM_ProcessCutOverFloor(benchmark::State& state) {
  const Ground& ground = GetGround(static_cast<int>(state.range(0)));
  std::vector<double> cutSeconds;
  std::vector<double> floorSeconds;
  bool cutFirst = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == cutFirst) {
        const Finished cut = RunProcess(D88EXTRACT_BINARY, ground.image, ground.root + "/cut");
        if (!cut.succeeded) std::abort();
        cutSeconds.push_back(cut.seconds);
      } else {
        const Finished floor = RunProcess(D88_FLOOR_BINARY, ground.image, ground.root + "/floor");
        if (!floor.succeeded) std::abort();
        floorSeconds.push_back(floor.seconds);
      }
    }
    cutFirst = !cutFirst;
  }
  state.counters["cut_ms"] = Median(cutSeconds) * 1e3;
  state.counters["floor_ms"] = Median(floorSeconds) * 1e3;
  state.counters["ratio"] = Median(cutSeconds) / Median(floorSeconds);
  state.counters["cut_min_ms"] = *std::min_element(cutSeconds.begin(), cutSeconds.end()) * 1e3;
  state.counters["floor_min_ms"] = *std::min_element(floorSeconds.begin(), floorSeconds.end()) * 1e3;
  state.counters["peak_KiB"] = static_cast<double>(CutPeakKiB(ground));
}
BENCHMARK(BM_ProcessCutOverFloor)->ArgNames({"disk"})->Arg(0)->Arg(1)->Iterations(301)
    ->Unit(benchmark::kMillisecond);

// --- A collection, with --each -----------------------------------------------

// `count` inputs as a collection holds them, in a folder of their own: one
// in ten a set of Disk A and Disk B (every other of those zipped), the rest
// a disk of neither (one in five of them zipped). Made once each.
const std::string& Collection(int count) {
  static std::map<int, std::string> folders;
  auto found = folders.find(count);
  if (found != folders.end()) return found->second;
  static const Bytes set = Concat({DiskA(1, DiskAPlanTracks()).Build(), DiskB(2, DiskBPlanTracks()).Build()});
  static const Bytes other = StandardDisk(3, {0, 1, 2, 3}).Build();
  static const Bytes zippedSet = WriteArchive(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, {{"set.d88", set}},
                                              "zip:compression=deflate");
  static const Bytes zippedOther = WriteArchive(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, {{"other.d88", other}},
                                                "zip:compression=deflate");
  const std::string folder = ScratchRoot() + "/collection-" + std::to_string(count);
  if (mkdir(folder.c_str(), 0700) != 0) std::abort();
  for (int i = 0; i < count; ++i) {
    const bool holdsSet = i % 10 == 0;
    const bool zipped = holdsSet ? i % 20 == 0 : i % 5 == 1;
    char name[32];
    std::snprintf(name, sizeof(name), "/in-%04d.%s", i, zipped ? "zip" : "d88");
    const Bytes& bytes = holdsSet ? (zipped ? zippedSet : set) : (zipped ? zippedOther : other);
    if (!WriteBytes(folder + name, bytes)) std::abort();
  }
  return folders[count] = folder;
}

int RunInProcess(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return ExtractMain(static_cast<int>(words.size()), argv.data());
}

// One run with --each over the collection beside a single-input run of each
// of its inputs, in-process, taken in turns; and the peak memory of the
// program over 10 inputs and over all of them.
void BM_EachOverSingleRuns(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string& folder = Collection(count);
  std::vector<std::string> inputs;
  for (const auto& entry : FolderContents(folder)) inputs.push_back(folder + "/" + entry.first);
  const std::string out = ScratchRoot() + "/collection-out";
  mkdir(out.c_str(), 0700);
  double eachSeconds = 0;
  double singleSeconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (RunInProcess({"d88extract", "--each", "-C", out + "/each", folder}) != 0) std::abort();
    const auto middle = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      if (RunInProcess({"d88extract", "-C", out + "/single/" + std::to_string(i), inputs[i]}) != 0) std::abort();
    }
    const auto end = std::chrono::steady_clock::now();
    eachSeconds += std::chrono::duration<double>(middle - start).count();
    singleSeconds += std::chrono::duration<double>(end - middle).count();
  }
  const auto runs = static_cast<double>(state.iterations()) * count;
  state.counters["each_us"] = eachSeconds * 1e6 / runs;
  state.counters["single_us"] = singleSeconds * 1e6 / runs;
  state.counters["ratio"] = eachSeconds / singleSeconds;
  state.counters["peak_10_KiB"] =
      static_cast<double>(PeakKiB({"--each", "-C", out + "/peak-10", Collection(10)}, ScratchRoot()));
  state.counters["peak_all_KiB"] = static_cast<double>(PeakKiB({"--each", "-C", out + "/peak-all", folder}, ScratchRoot()));
  const std::string clean = "rm -rf '" + out + "' '" + folder + "' '" + Collection(10) + "'";
  if (std::system(clean.c_str()) != 0) std::abort();
}
BENCHMARK(BM_EachOverSingleRuns)->ArgNames({"inputs"})->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond);

// --- Summary ----------------------------------------------------------------

// Keeps each run's time per iteration and counters, for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) results_[run.benchmark_name()] = run;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintSummary() const {
    Print("\nSummary (targets in brackets):\n");
    long peakKiB = 0;
    for (int ground = 0; ground < 2; ++ground) {
      const Run* run = Find("BM_ProcessCutOverFloor/disk:" + std::to_string(ground) + "/iterations:301");
      if (run == nullptr) continue;
      Print("  cut / floor, processes, 64 disks, %-6s %5.2f / %5.2f ms = %.3f  [<= 1.10]\n",
            (GetGround(ground).kind + ":").c_str(), run->counters.at("cut_ms").value,
            run->counters.at("floor_ms").value, run->counters.at("ratio").value);
      peakKiB = std::max(peakKiB, static_cast<long>(run->counters.at("peak_KiB").value));
    }
    if (peakKiB > 0) {
      Print("  cut of 64 disks, peak memory (max RSS), MiB:   %.2f  [< 4]\n", static_cast<double>(peakKiB) / 1024.0);
    }
    const Run* one = Find("BM_Walk/disks:1/full:1");
    const Run* many = Find("BM_Walk/disks:64/full:1");
    const Run* sparse = Find("BM_Walk/disks:64/full:0");
    if (one != nullptr && many != nullptr) {
      Print("  per disk, 64 disks / 1 disk:                   %.3f  [<= 1.2]\n",
                  PerIteration(*many) / 64 / PerIteration(*one));
    }
    if (many != nullptr && sparse != nullptr) {
      Print("  64 disks, full tracks / planned tracks only:   %.3f  [0.9 .. 1.1]\n",
                  PerIteration(*many) / PerIteration(*sparse));
    }
    const Run* repaired = Find("BM_WalkRepaired");
    if (many != nullptr && repaired != nullptr) {
      Print("  64 disks, every record repaired / plain:       %.3f\n", PerIteration(*repaired) / PerIteration(*many));
    }
    for (int layout = 0; layout < static_cast<int>(std::size(CRAFTED)); ++layout) {
      for (int list = 0; list < 2; ++list) {
        const Run* run = Find("BM_Crafted/layout:" + std::to_string(layout) + "/list:" + std::to_string(list) +
                              "/iterations:1");
        if (run == nullptr) continue;
        Print("  64 crafted disks (%-11s), %-4s, seconds:  %.3f  [<= 10]\n", CRAFTED[layout].name,
              list ? "list" : "cut", PerIteration(*run));
      }
    }
    const Run* zip = Find("BM_ZipOverFloor");
    if (zip != nullptr) {
      Print("  cut from a zip / (inflate + bare walk):      %.3f  [<= 1.2]\n", zip->counters.at("ratio").value);
    }
    const Run* each = Find("BM_EachOverSingleRuns/inputs:1000/iterations:3");
    if (each != nullptr) {
      Print("  --each, 1,000 inputs, per input / single run:  %.1f / %.1f us = %.3f  [<= 1.0]\n",
            each->counters.at("each_us").value, each->counters.at("single_us").value, each->counters.at("ratio").value);
      Print("  --each, peak memory, 10 / 1,000 inputs, MiB:   %.2f / %.2f  [< 16, not growing]\n",
            each->counters.at("peak_10_KiB").value / 1024.0, each->counters.at("peak_all_KiB").value / 1024.0);
    }
    const Run* readSectors = Find("BM_ReadSectorsProg");
    const Run* pread = Find("BM_PreadProg");
    if (readSectors != nullptr && pread != nullptr) {
      Print("  PROG run, ReadSectors / pread speed:           %.3f\n",
                  PerIteration(*pread) / PerIteration(*readSectors));
    }
  }

 private:
  const Run* Find(const std::string& name) const {
    auto found = results_.find(name);
    return found == results_.end() ? nullptr : &found->second;
  }
  template <typename... Args>
  void Print(const char* format, Args... args) const {
    char line[160];
    std::snprintf(line, sizeof(line), format, args...);
    GetOutputStream() << line;
  }
  void Print(const char* text) const { GetOutputStream() << text; }

  static double PerIteration(const Run& run) { return run.real_accumulated_time / static_cast<double>(run.iterations); }

  std::map<std::string, Run> results_;
};

void RemoveScratch() {
  const std::string root = ScratchRoot();
  for (const auto& runs : {DISK_A_RUNS, DISK_B_RUNS}) {
    for (const PlannedRun& run : runs) unlink((root + "/out/" + run.name).c_str());
  }
  rmdir((root + "/out").c_str());
  for (const auto& entry : images) unlink(entry.second.path.c_str());
  for (const Crafted& crafted : CRAFTED) unlink((root + "/crafted-" + crafted.name + ".d88").c_str());
  unlink((root + "/image-64.zip").c_str());
  for (int index = 0; index < 2; ++index) {
    const Ground& ground = GetGround(index);
    for (const char* dir : {"/cut", "/floor"}) {
      for (const auto& entry : FolderContents(ground.root + dir)) unlink((ground.root + dir + "/" + entry.first).c_str());
      rmdir((ground.root + dir).c_str());
    }
    unlink(ground.image.c_str());
    rmdir(ground.root.c_str());
  }
  rmdir(root.c_str());
}

}  // namespace

}  // namespace d88

using namespace d88;

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* flag = "--write-image=";
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
      return WriteBytes(argv[i] + std::strlen(flag), AlternatingImage(64, true)) ? 0 : 1;
    }
    for (const Crafted& crafted : CRAFTED) {
      const std::string craftedFlag = std::string("--write-crafted-") + crafted.name + "=";
      if (std::strncmp(argv[i], craftedFlag.c_str(), craftedFlag.size()) == 0) {
        return WriteChainedDiskAImage(argv[i] + craftedFlag.size(), 64, crafted.layout) ? 0 : 1;
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The program's messages (and its warnings of files cut again from later
  // disks) go to /dev/null, and the table to where standard output was.
  std::fflush(stdout);
  const int table = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  if (table < 0 || null < 0 || dup2(null, STDOUT_FILENO) < 0 || dup2(null, STDERR_FILENO) < 0) return 1;
  close(null);
  std::ofstream tableStream("/proc/self/fd/" + std::to_string(table));

  for (int ground = 0; ground < 2; ++ground) {
    if (!FloorMatchesCut(GetGround(ground))) {
      tableStream << "walk_bench: " << GetGround(ground).root << ": the floor's files differ from the program's\n";
      return 1;
    }
  }
  if (!CraftedMatchesPlain()) {
    tableStream << "walk_bench: a crafted Disk A's files differ from the plain one's\n";
    return 1;
  }
  SummaryReporter reporter;
  reporter.SetOutputStream(&tableStream);
  reporter.SetErrorStream(&tableStream);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  RemoveScratch();
  reporter.PrintSummary();
  return 0;
}
