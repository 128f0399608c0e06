// What a cut from an archive costs, beside the user's own way to the same
// files: the format's own tool extracting the image to a file, then a bare
// cut of it. Each kind of archive is made from the 64-disk image by its own
// tool (tar, gzip, bzip2, xz, zip, lha, 7zz, gcab, genisoimage; RAR and
// RAR 5, which no free tool writes, by the builder's writer; a kind whose
// tool is not installed is skipped, saying so), and each run is a whole process (or two, for the
// user's way and a pipe), taken in turns, round after round, on tmpfs
// (/dev/shm) where there is one; the medians are compared. Beside each
// ratio stands the cut's ratio to the tool's own test pass (which reads
// the archive and writes nothing), and a stored tar member and a pipe are
// set against the bare cut, with their peak memory.
//
// Run: build/archive_bench [ROUNDS]   (9 rounds unless told)

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "bench/scratch.h"
#include "builder/rar_writer.h"

extern char** environ;

namespace d88 {

namespace {

using Words = std::vector<std::string>;

// One process of a run: its words, the folder it runs in, and where its
// standard input comes from and its standard output goes ("" for
// /dev/null).
struct Step {
  Words words;
  std::string dir;
  std::string in;
  std::string out;
};

std::string ScratchRoot() {
  static const std::string root = MakeScratchFolder("d88archive");
  return root;
}

// The program's path in the system's own folders; its bare name when it is in none.
std::string Found(const std::string& program) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    if (access((dir + program).c_str(), X_OK) == 0) return dir + program;
  }
  return program;
}

bool Installed(const std::string& program) { return Found(program) != program; }

// Starts the steps as one pipeline (each one's output the next one's input
// where it names none) and waits for all; false unless all exit with 0.
bool RunPipeline(const std::vector<Step>& steps) {
  std::vector<pid_t> pids;
  int carried = -1;  // the read end of the pipe from the step before
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    const bool piped = i + 1 < steps.size();
    int pipeEnds[2] = {-1, -1};
    if (piped && pipe(pipeEnds) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!step.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, step.dir.c_str());
    if (carried >= 0) {
      posix_spawn_file_actions_adddup2(&actions, carried, STDIN_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, step.in.empty() ? "/dev/null" : step.in.c_str(),
                                       O_RDONLY, 0);
    }
    if (piped) {
      posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
      posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, step.out.empty() ? "/dev/null" : step.out.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Words words = step.words;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    pids.push_back(pid);
    if (carried >= 0) close(carried);
    if (piped) {
      close(pipeEnds[1]);
      carried = pipeEnds[0];
    }
  }
  bool succeeded = true;
  for (pid_t pid : pids) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) std::abort();
    succeeded = succeeded && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return succeeded;
}

// Runs the pipelines one after another: their time, from the start of the
// first to the end of the last.
double Time(const std::vector<std::vector<Step>>& pipelines, const char* what) {
  const auto start = std::chrono::steady_clock::now();
  for (const auto& pipeline : pipelines) {
    if (!RunPipeline(pipeline)) {
      std::fprintf(stderr, "archive_bench: %s failed\n", what);
      std::exit(1);
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string ReadWhole(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The peak memory (KiB) of the last step of `pipeline`, as /usr/bin/time
// tells it of a child it forks itself (a child spawned from here would
// start with this process's own peak); 0 where it is not installed.
long PeakKiB(std::vector<Step> pipeline) {
  if (!Installed("time")) return 0;
  const std::string report = ScratchRoot() + "/peak-kib";
  Words& words = pipeline.back().words;
  words.insert(words.begin(), {Found("time"), "-f", "%M", "-o", report});
  if (!RunPipeline(pipeline)) return 0;
  return std::atol(ReadWhole(report).c_str());
}

// A folder emptied of what the last run left in it.
std::string Fresh(const std::string& name) {
  const std::string dir = ScratchRoot() + "/" + name;
  RunPipeline({{{Found("rm"), "-rf", dir}, "", "", ""}});
  if (mkdir(dir.c_str(), 0700) != 0) std::abort();
  return dir;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A kind of archive: how its tool makes it (in the scratch folder, from
// image.d88), extracts it (into the folder `x`, the image then at x/image.d88)
// and tests it.
struct Kind {
  const char* name;
  const char* tool;  // the tool that makes it, or (write) extracts it
  const char* file;
  Words make;
  std::vector<Step> extract;  // with "@" for the archive, "%" for the folder
  Words test;                 // empty: the tool has no test pass
  Bytes (*write)(const std::vector<ArchiveEntry>&) = nullptr;  // made here instead of by `make`
};

// The archive `write` makes of the image, in the scratch folder as `file`.
bool Written(const Kind& kind, const std::string& image) {
  const std::string bytes = ReadWhole(image);
  const Bytes archive = kind.write({ArchiveEntry("image.d88", Bytes(bytes.begin(), bytes.end()))});
  std::ofstream out(ScratchRoot() + "/" + kind.file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
  return static_cast<bool>(out.flush());
}

// Whether this 7-Zip lists RAR among its formats (Debian's is built
// without it).
bool SevenZipReadsRar() {
  const std::string formats = ScratchRoot() + "/7zz-formats";
  if (!Installed("7zz")) return false;
  const Step listFormats{{Found("7zz"), "i"}, "", "", formats};
  if (!RunPipeline({listFormats})) return false;
  return ReadWhole(formats).find(" Rar ") != std::string::npos;
}

// Why the kind cannot be measured here ("" when it can).
std::string Missing(const Kind& kind) {
  if (!Installed(kind.tool)) return std::string(kind.tool) + " is not installed";
  for (const Step& step : kind.extract) {
    const std::string name = step.words[0].substr(step.words[0].rfind('/') + 1);
    if (!Installed(name)) return name + " is not installed";
  }
  return "";
}

std::string Fill(std::string word, const std::string& archive, const std::string& dir) {
  if (word == "@") return archive;
  const std::size_t at = word.find('%');
  if (at != std::string::npos) word.replace(at, 1, dir);
  return word;
}

std::vector<Step> Filled(std::vector<Step> steps, const std::string& archive, const std::string& dir) {
  for (Step& step : steps) {
    for (std::string& word : step.words) word = Fill(word, archive, dir);
    step.dir = Fill(step.dir, archive, dir);
    step.out = Fill(step.out, archive, dir);
  }
  return steps;
}

}  // namespace

}  // namespace d88

using namespace d88;

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const std::string root = ScratchRoot();
  const std::string image = root + "/image.d88";
  if (!RunPipeline({{{D88_WALK_BENCH_BINARY, "--write-image=" + image}, "", "", ""}})) return 1;
  const std::string cut = D88EXTRACT_BINARY;

  // Debian's 7-Zip is built without RAR; The Unarchiver (unar) reads it there.
  const bool sevenZipRar = SevenZipReadsRar();
  const char* rarTool = sevenZipRar ? "7zz" : "unar";
  const std::vector<Step> rarExtract = {sevenZipRar ? Step{{Found("7zz"), "x", "-y", "-o%", "@"}, "", "", ""}
                                                    : Step{{Found("unar"), "-q", "-f", "-o", "%", "@"}, "", "", ""}};
  const Words rarTest = sevenZipRar ? Words{Found("7zz"), "t", "@"} : Words{Found("lsar"), "-t", "@"};
  const std::vector<Kind> kinds = {
      {"tar", "tar", "image.tar", {Found("tar"), "cf", "image.tar", "image.d88"},
       {{{Found("tar"), "xf", "@"}, "%", "", ""}}, {}},
      {"tar.gz", "tar", "image.tar.gz", {Found("tar"), "czf", "image.tar.gz", "image.d88"},
       {{{Found("tar"), "xzf", "@"}, "%", "", ""}}, {Found("gzip"), "-t", "@"}},
      {"tar.bz2", "tar", "image.tar.bz2", {Found("tar"), "cjf", "image.tar.bz2", "image.d88"},
       {{{Found("tar"), "xjf", "@"}, "%", "", ""}}, {Found("bzip2"), "-t", "@"}},
      {"tar.xz", "tar", "image.tar.xz", {Found("tar"), "cJf", "image.tar.xz", "image.d88"},
       {{{Found("tar"), "xJf", "@"}, "%", "", ""}}, {Found("xz"), "-t", "@"}},
      {"d88.gz", "gzip", "image.d88.gz", {Found("gzip"), "-k", "image.d88"},
       {{{Found("gzip"), "-dc", "@"}, "", "", "%/image.d88"}}, {Found("gzip"), "-t", "@"}},
      {"d88.bz2", "bzip2", "image.d88.bz2", {Found("bzip2"), "-k", "image.d88"},
       {{{Found("bzip2"), "-dc", "@"}, "", "", "%/image.d88"}}, {Found("bzip2"), "-t", "@"}},
      {"d88.xz", "xz", "image.d88.xz", {Found("xz"), "-k", "image.d88"},
       {{{Found("xz"), "-dc", "@"}, "", "", "%/image.d88"}}, {Found("xz"), "-t", "@"}},
      {"zip", "zip", "image.zip", {Found("zip"), "-q", "image.zip", "image.d88"},
       {{{Found("unzip"), "-qo", "@", "-d", "%"}, "", "", ""}}, {Found("unzip"), "-tq", "@"}},
      {"zip, stored", "zip", "image-stored.zip", {Found("zip"), "-q0", "image-stored.zip", "image.d88"},
       {{{Found("unzip"), "-qo", "@", "-d", "%"}, "", "", ""}}, {Found("unzip"), "-tq", "@"}},
      {"lzh", "lha", "image.lzh", {Found("lha"), "aq", "image.lzh", "image.d88"},
       {{{Found("lha"), "xqf", "@"}, "%", "", ""}}, {Found("lha"), "tq", "@"}},
      {"7z", "7zz", "image.7z", {Found("7zz"), "a", "image.7z", "image.d88"},
       {{{Found("7zz"), "x", "-y", "-o%", "@"}, "", "", ""}}, {Found("7zz"), "t", "@"}},
      // gcab has no test pass of its own; 7-Zip's reads the cabinet instead.
      {"cab (mszip)", "gcab", "image.cab", {Found("gcab"), "-cz", "image.cab", "image.d88"},
       {{{Found("gcab"), "-x", "-C", "%", "@"}, "", "", ""}}, Installed("7zz") ? Words{Found("7zz"), "t", "@"} : Words{}},
      {"cab, stored", "gcab", "image-stored.cab", {Found("gcab"), "-c", "image-stored.cab", "image.d88"},
       {{{Found("gcab"), "-x", "-C", "%", "@"}, "", "", ""}}, Installed("7zz") ? Words{Found("7zz"), "t", "@"} : Words{}},
      {"rar, stored", rarTool, "image.rar", {}, rarExtract, rarTest, WriteRar4},
      {"rar5, stored", rarTool, "image-5.rar", {}, rarExtract, rarTest, WriteRar5},
      {"iso 9660", "genisoimage", "image.iso", {Found("genisoimage"), "-quiet", "-R", "-o", "image.iso", "image.d88"},
       {Installed("7zz") ? Step{{Found("7zz"), "x", "-y", "-o%", "@"}, "", "", ""}
                         : Step{{Found("bsdtar"), "-xf", "@", "-C", "%"}, "", "", ""}},
       Installed("7zz") ? Words{Found("7zz"), "t", "@"} : Words{}},
  };
  std::vector<const Kind*> present;
  for (const Kind& kind : kinds) {
    const std::string missing = Missing(kind);
    if (!missing.empty()) {
      std::printf("archive_bench: %s: skipped, %s\n", kind.name, missing.c_str());
      continue;
    }
    if (kind.write != nullptr ? !Written(kind, image) : !RunPipeline({{kind.make, root, "", ""}})) {
      std::fprintf(stderr, "archive_bench: %s: not made\n", kind.name);
      continue;
    }
    present.push_back(&kind);
  }

  // Each kind's three runs, and the bare cut, a pipe and the stored tar
  // member, in turns, round after round.
  std::map<std::string, std::vector<double>> seconds;
  const std::vector<Step> bare = {{{cut, image}, "", "", ""}};
  const std::vector<Step> piped = {{{Found("cat"), image}, "", "", ""}, {{cut, "-"}, "", "", ""}};
  const std::string tar = root + "/image.tar";
  const std::vector<Step> pipedTar = {{{Found("cat"), tar}, "", "", ""}, {{cut, "-"}, "", "", ""}};
  for (int round = 0; round < rounds; ++round) {
    for (const Kind* kind : present) {
      const std::string archive = root + "/" + kind->file;
      const std::string ours = Fresh("ours");
      seconds[std::string(kind->name) + " ours"].push_back(Time({{{{cut, archive}, ours, "", ""}}}, kind->name));
      const std::string theirs = Fresh("theirs");
      seconds[std::string(kind->name) + " theirs"].push_back(
          Time({Filled(kind->extract, archive, theirs), {{{cut, theirs + "/image.d88"}, Fresh("theirs-cut"), "", ""}}},
               kind->name));
      if (!kind->test.empty()) {
        seconds[std::string(kind->name) + " test"].push_back(
            Time({Filled({{kind->test, "", "", ""}}, archive, "")}, kind->name));
      }
    }
    std::vector<Step> inFolder = bare;
    inFolder[0].dir = Fresh("bare");
    seconds["bare"].push_back(Time({inFolder}, "the bare cut"));
    std::vector<Step> pipe = piped;
    pipe[1].dir = Fresh("pipe");
    seconds["pipe"].push_back(Time({pipe}, "the pipe"));
    if (Installed("tar")) {
      pipe = pipedTar;
      pipe[1].dir = Fresh("pipe");
      seconds["pipe tar"].push_back(Time({pipe}, "the tar through a pipe"));
    }
  }

  std::printf("archive_bench: the 64-disk image (%ld bytes), %d rounds, medians; ours / the user's way [target]"
              ", and ours / the tool's test pass\n",
              static_cast<long>(ReadWhole(image).size()), rounds);
  auto ms = [&](const std::string& key) { return Median(seconds.at(key)) * 1000; };
  for (const Kind* kind : present) {
    const std::string name = kind->name;
    const double ours = ms(name + " ours");
    const double theirs = ms(name + " theirs");
    std::printf("  %-12s %8.2f / %8.2f ms = %.3f  [<= 1.10]%s", name.c_str(), ours, theirs, ours / theirs,
                ours / theirs <= 1.10 ? "" : "  MISSED");
    if (seconds.count(name + " test") != 0) {
      const std::string& tester = kind->test[0];
      std::printf("   test pass %8.2f ms: %.3f (%s %s)", ms(name + " test"), ours / ms(name + " test"),
                  tester.substr(tester.rfind('/') + 1).c_str(), kind->test[1].c_str());
    }
    std::printf("\n");
  }
  const double bareMs = ms("bare");
  for (const auto& [key, what, pipeline] :
       std::vector<std::tuple<std::string, const char*, std::vector<Step>>>{
           {"tar ours", "stored .tar member", {{{cut, tar}, Fresh("peak"), "", ""}}},
           {"pipe", "bare image, piped", piped},
           {"pipe tar", ".tar, piped", pipedTar}}) {
    if (seconds.count(key) == 0) continue;
    std::vector<Step> measured = pipeline;
    measured.back().dir = Fresh("peak");
    const double kib = PeakKiB(measured);
    const double ratio = ms(key) / bareMs;
    std::printf("  %-20s %8.2f / %8.2f ms (bare) = %.3f  [<= 1.10]%s   peak %.1f MiB [< 8]%s\n", what, ms(key),
                bareMs, ratio, ratio <= 1.10 ? "" : "  MISSED", kib / 1024, kib > 0 && kib < 8 * 1024 ? "" : "  MISSED");
  }
  const double bareKib = PeakKiB({{{cut, image}, Fresh("peak"), "", ""}});
  std::printf("  bare image, peak %.1f MiB\n", bareKib / 1024);
  RunPipeline({{{Found("rm"), "-rf", root}, "", "", ""}});
  return 0;
}
