// The program against the system under it: links planted at the temporary
// names the random source will give, steps of a replacing write that fail
// or are interrupted, a system with no randomness, TMPDIR, standard input
// at an offset or closed, a small address space, and what a run from
// Explorer asks of the system. For a fault the whole program runs in a
// child process through a FaultEnv, so that it lands at a chosen step of a
// chosen file instead of at a moment of the clock.

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "builder/d88_builder.h"
#include "tests/child_process.h"
#include "tests/expected_text.h"
#include "tests/fault_env.h"
#include "app/command_line.h"

namespace d88 {

namespace {

std::string Contents(const std::string& path) { return ReadFileOrEmpty(path); }

bool HasTemporary(const std::string& dir) {
  for (const std::string& name : ListDir(dir)) {
    if (name[0] == '.') return true;
  }
  return false;
}

// The temporary name six random bytes give the output `name`: ".NAME." and
// one character of the alphabet per byte, the byte modulo its 62 letters.
std::string TemporaryName(const std::string& name, const Bytes& noise) {
#ifdef _WIN32
  // Eight characters of one case, from the planted bytes over again.
  static const std::string ALPHABET = "abcdefghijklmnopqrstuvwxyz0123456789";
  const std::size_t length = 8;
#else
  static const std::string ALPHABET = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::size_t length = noise.size();
#endif
  std::string path = "." + name + ".";
  for (std::size_t i = 0; i < length; ++i) path += ALPHABET[noise[i % noise.size()] % ALPHABET.size()];
  return path;
}

// Every signal whose default action ends the process and which a program
// can catch: a run any of them ends must leave no temporary behind.
std::vector<int> TerminatingSignals() {
#ifdef _WIN32
  return {};
#else
  return {SIGALRM, SIGHUP,  SIGINT,    SIGPIPE, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
#ifdef SIGIO
          SIGIO,
#endif
#ifdef SIGPROF
          SIGPROF,
#endif
#ifdef SIGVTALRM
          SIGVTALRM,
#endif
#ifdef SIGXCPU
          SIGXCPU,
#endif
#ifdef SIGXFSZ
          SIGXFSZ,
#endif
  };
#endif
}

// Which way the program's temporaries go: unnamed files that are given a
// name once whole (O_TMPFILE), or named temporaries from the start.
enum class Temporaries { UNNAMED, NAMED };

std::string PrintTemporaries(const ::testing::TestParamInfo<Temporaries>& info) {
  return info.param == Temporaries::UNNAMED ? "Unnamed" : "Named";
}

#ifndef _WIN32
// In a mount namespace of this process's own: an empty file system over
// /proc/PID/fd, so that an unnamed file can no longer be linked to a name
// and every replacing write takes a named temporary; with `noUrandom`,
// /dev/null over /dev/urandom too. False where no such namespace can be had.
bool IsolateSystem(bool hideFds, bool noUrandom) {
  if (!hideFds && !noUrandom) return true;
  if (unshare(CLONE_NEWNS) != 0) return false;
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string fds = "/proc/" + std::to_string(getpid()) + "/fd";
  if (hideFds && mount("none", fds.c_str(), "tmpfs", 0, nullptr) != 0) return false;
  if (noUrandom && mount("/dev/null", "/dev/urandom", nullptr, MS_BIND, nullptr) != 0) return false;
  return true;
}

// Every terminating signal back at its default action and let through, and
// no core files, whatever the test runner set up.
void ResetSignals() {
  sigset_t all;
  sigemptyset(&all);
  for (int signal : TerminatingSignals()) {
    std::signal(signal, SIG_DFL);
    sigaddset(&all, signal);
  }
  sigprocmask(SIG_UNBLOCK, &all, nullptr);
  const rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
}

// Whether every terminating signal is at its default action.
bool SignalsAtTheirDefault() {
  for (int signal : TerminatingSignals()) {
    struct sigaction current;
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return false;
  }
  return true;
}
#else
bool IsolateSystem(bool hideFds, bool noUrandom) { return !hideFds && !noUrandom; }
void ResetSignals() {}
bool SignalsAtTheirDefault() { return true; }
#endif

constexpr int CANNOT_ISOLATE = 121;

// The whole program, run in this process through `env` on `args`; its exit
// status.
int RunHere(const std::vector<std::string>& args, Env* env) {
  std::vector<std::string> words = {"d88extract"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return RunCommandLine(static_cast<int>(words.size()), argv.data(), env);
}

bool CanIsolate(bool hideFds, bool noUrandom) {
  if (!CanRunInChild()) return false;
  ScratchDir work;
  return RunInChild(InDir(work.path()), [&] { return IsolateSystem(hideFds, noUrandom) ? 0 : CANNOT_ISOLATE; })
             .status == 0;
}

struct FaultRun {
  ChildResult child;
  int randomRequests = -1;
  // The steps each replacing write went through, one letter each (Create,
  // Write, Name, Rename), the files apart by a space: "CWNR CWNR".
  std::string steps;
};

// Runs the whole program in a child, in `workDir`, on `args`, through a
// FaultEnv that `prepare` sets up; `step`, when given, is called before
// every step of a replacing write, its result failing the step.
FaultRun RunWithFaults(const std::string& workDir, const std::vector<std::string>& args, Temporaries temporaries,
                       const std::function<void(FaultEnv&)>& prepare,
                       const std::function<int(ReplaceStep, int)>& step = nullptr, bool noUrandom = false) {
  ScratchDir report;
  const std::string reportPath = report / "report";
  FaultRun run;
  run.child = RunInChild(InDir(workDir), [&]() {
    ResetSignals();
    if (!IsolateSystem(temporaries == Temporaries::NAMED, noUrandom)) return CANNOT_ISOLATE;
    FaultEnv env;
    if (prepare) prepare(env);
    std::string steps;
    int lastCall = 0;
    env.beforeStep = [&](ReplaceStep at, int call) {
      if (lastCall != 0 && call != lastCall) steps += ' ';
      lastCall = call;
      steps += "CWNR"[static_cast<int>(at)];
      return step ? step(at, call) : 0;
    };
    const int status = RunHere(args, &env);
    std::fflush(nullptr);
    WriteFileBytes(reportPath, std::to_string(env.randomRequests()) + "\n" + steps);
    return status;
  });
  const std::string reported = ReadFileOrEmpty(reportPath);
  const std::size_t lineEnd = reported.find('\n');
  if (lineEnd != std::string::npos) {
    run.randomRequests = std::stoi(reported.substr(0, lineEnd));
    run.steps = reported.substr(lineEnd + 1);
  }
  return run;
}

// The files a run of the built program cuts from `image`, by name.
std::map<std::string, std::string> ReferenceFiles(const std::string& image) {
  ScratchDir reference;
  std::map<std::string, std::string> files;
  if (RunTool({image}, InDir(reference.path())).status != 0) return files;
  for (const std::string& name : ListDir(reference.path())) files[name] = Contents(reference / name);
  return files;
}

// Tests that run once with each way of making temporaries; the named one
// needs a mount namespace to hide /proc/PID/fd in.
class TemporaryPathTest : public ::testing::TestWithParam<Temporaries> {
 protected:
  void SetUp() override {
    if (!CanRunInChild()) GTEST_SKIP() << "no child processes to run the program in here";
    if (GetParam() == Temporaries::NAMED && !CanIsolate(true, false)) {
      GTEST_SKIP() << "no private mount namespace to hide /proc/PID/fd in, so unnamed files cannot be refused";
    }
  }

  std::string WriteImage(const Bytes& bytes) {
    const std::string path = input_ / "image.d88";
    EXPECT_TRUE(WriteBytes(path, bytes));
    return path;
  }

  // The steps one replacing write goes through when a file stands at its
  // name: in the named way, the first write also shows the unnamed attempt
  // that found the file could not be named.
  std::string StepsOfAReplace(int call) const {
#ifdef _WIN32
    // A temporary marked for deletion until renamed: no step names it.
    (void)call;
    return "CWR";
#endif
    if (GetParam() == Temporaries::UNNAMED) return "CWNR";
    return call == 1 ? "CWNCWR" : "CWR";
  }

  ScratchDir input_;
  ScratchDir work_;
};

INSTANTIATE_TEST_SUITE_P(BothWays, TemporaryPathTest, ::testing::Values(Temporaries::UNNAMED, Temporaries::NAMED),
                         PrintTemporaries);

// --- Links planted at the temporary names -----------------------------------

TEST_P(TemporaryPathTest, LinksAtTheNamesTheRandomSourceGivesAreNeitherFollowedNorAnObstacle) {
  const std::string image = WriteImage(DiskB(2).Build());
  const std::map<std::string, std::string> expected = ReferenceFiles(image);
  ASSERT_EQ(expected.size(), 2u);
  // Files at the output names, so that each goes through a temporary.
  ASSERT_TRUE(WriteFileBytes(work_ / "VOICE", "old VOICE"));
  ASSERT_TRUE(WriteFileBytes(work_ / "MUS03", "old MUS03"));
  ScratchDir elsewhere;
  ASSERT_TRUE(WriteFileBytes(elsewhere / "target", "kept"));

  // Eight requests for random bytes: the first three of each file find a
  // link planted at the name they give, the fourth a free name.
  struct Request {
    const char* file;
    Bytes noise;
    enum { SYMBOLIC_TO_FILE, SYMBOLIC_TO_NOTHING, HARD, FREE } planted;
  };
  const std::vector<Request> requests = {
      {"VOICE", {5, 4, 3, 2, 1, 0}, Request::SYMBOLIC_TO_FILE},
      {"VOICE", {62, 63, 64, 65, 66, 67}, Request::SYMBOLIC_TO_NOTHING},
      {"VOICE", {255, 254, 253, 252, 251, 250}, Request::HARD},
      {"VOICE", {10, 20, 30, 40, 50, 60}, Request::FREE},
      {"MUS03", {7, 7, 7, 7, 7, 7}, Request::HARD},
      {"MUS03", {61, 123, 185, 247, 0, 1}, Request::SYMBOLIC_TO_FILE},
      {"MUS03", {100, 101, 102, 103, 104, 105}, Request::SYMBOLIC_TO_NOTHING},
      {"MUS03", {200, 201, 202, 203, 204, 205}, Request::FREE},
  };
  std::vector<std::string> left = {"MUS03", "VOICE"};
  for (const Request& request : requests) {
    const std::string planted = work_ / TemporaryName(request.file, request.noise);
    bool made = true;
    switch (request.planted) {
      case Request::SYMBOLIC_TO_FILE: made = MakeSymbolicLink(elsewhere / "target", planted); break;
      case Request::SYMBOLIC_TO_NOTHING: made = MakeSymbolicLink(elsewhere / "missing", planted); break;
      case Request::HARD: made = MakeHardLink(elsewhere / "target", planted); break;
      case Request::FREE: continue;
    }
    if (!made) GTEST_SKIP() << "no symbolic or hard links here";
    left.push_back(TemporaryName(request.file, request.noise));
  }
  std::sort(left.begin(), left.end());

  const FaultRun run = RunWithFaults(work_.path(), {image}, GetParam(), [&](FaultEnv& env) {
    for (const Request& request : requests) env.PlantRandom(request.noise);
  });
  EXPECT_EQ(run.child.status, 0);
  EXPECT_EQ(run.child.out, DISK_B_TEXT + DISK_B_CUTS);
  EXPECT_EQ(run.child.err, "");
  // Every name came from the random source, and each planted one was tried.
  EXPECT_EQ(run.randomRequests, 8);
  EXPECT_EQ(run.steps, StepsOfAReplace(1) + " " + StepsOfAReplace(2));
  for (const auto& [name, bytes] : expected) {
    EXPECT_TRUE(IsRegularFile(work_ / name)) << name;
    EXPECT_TRUE(Contents(work_ / name) == bytes) << name;
  }
  // The links stay as they were, and nothing was written through them.
  EXPECT_EQ(ListDir(work_.path()), left);
  EXPECT_EQ(ListDir(elsewhere.path()), std::vector<std::string>{"target"});
  EXPECT_EQ(Contents(elsewhere / "target"), "kept");
}

// --- Steps that fail ----------------------------------------------------------

TEST_P(TemporaryPathTest, AFailedStepFailsThatFileAloneAndKeepsWhatStoodAtItsName) {
  const std::string image = WriteImage(DiskA(1).Build());
  const std::map<std::string, std::string> expected = ReferenceFiles(image);
  ASSERT_EQ(expected.size(), 7u);
  const struct {
    ReplaceStep step;
    int error;
    const char* message;
  } cases[] = {
      {ReplaceStep::CREATE, EMFILE, "Too many open files"},
      {ReplaceStep::CREATE, EACCES, "Permission denied"},
      {ReplaceStep::WRITE, ENOSPC, "No space left on device"},
#ifdef EDQUOT
      {ReplaceStep::WRITE, EDQUOT, "Disk quota exceeded"},
#endif
      {ReplaceStep::NAME, EPERM, "Operation not permitted"},
      {ReplaceStep::RENAME, EXDEV, "Invalid cross-device link"},
      {ReplaceStep::RENAME, EACCES, "Permission denied"},
      {ReplaceStep::RENAME, EBUSY, "Device or resource busy"},
  };
  for (const auto& c : cases) {
    // Only the unnamed way has a step that names the file.
    if (c.step == ReplaceStep::NAME && StepsOfAReplace(2).find('N') == std::string::npos) continue;
    const std::string what = std::string("step ") + "CWNR"[static_cast<int>(c.step)] + ", " + c.message;
    ScratchDir work;
    ASSERT_TRUE(WriteFileBytes(work / "PROG", "old PROG"));
    ASSERT_TRUE(WriteFileBytes(work / "MUS01", "old MUS01"));
    // The first file (PROG) and the third (MUS01) fail at the step.
    const FaultRun run = RunWithFaults(work.path(), {image}, GetParam(), nullptr, [&](ReplaceStep step, int call) {
      return (call == 1 || call == 3) && step == c.step ? c.error : 0;
    });
    EXPECT_EQ(run.child.status, 1) << what;
    EXPECT_EQ(run.child.out, DISK_A_TEXT + DISK_A_CUTS) << what;
    EXPECT_EQ(run.child.err,
              std::string("d88extract: PROG: ") + c.message + "\nd88extract: MUS01: " + c.message + "\n")
        << what;
    EXPECT_FALSE(HasTemporary(work.path())) << what;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : expected) {
      names.push_back(name);
      if (name == "PROG" || name == "MUS01") {
        EXPECT_EQ(Contents(work / name), "old " + name) << what;
      } else {
        EXPECT_TRUE(Contents(work / name) == bytes) << what << ": " << name;
      }
    }
    EXPECT_EQ(ListDir(work.path()), names) << what;
  }
}

// --- Interrupts at a chosen step ----------------------------------------------

TEST_P(TemporaryPathTest, AnInterruptAtAnyStepLeavesNoTemporaryAndTheRunDiesOfTheSignal) {
  const std::vector<int> signals = TerminatingSignals();
  if (signals.empty()) GTEST_SKIP() << "no signals here";
  const std::string image = WriteImage(DiskA(1).Build());
  const std::map<std::string, std::string> expected = ReferenceFiles(image);
  ASSERT_EQ(expected.size(), 7u);
  // The second file, MUS00, is interrupted; a file stands at its name.
  const std::string steps = StepsOfAReplace(2);
  for (int signal : signals) {
    for (char letter : steps) {
      const ReplaceStep at = static_cast<ReplaceStep>(std::string("CWNR").find(letter));
      const std::string what = "signal " + std::to_string(signal) + " before step " + letter;
      ScratchDir work;
      ASSERT_TRUE(WriteFileBytes(work / "MUS00", "old MUS00"));
      const FaultRun run = RunWithFaults(work.path(), {image}, GetParam(), nullptr, [&](ReplaceStep step, int call) {
        if (call == 2 && step == at) std::raise(signal);
        return 0;
      });
      EXPECT_EQ(run.child.signal, signal) << what;
      EXPECT_EQ(run.child.status, -1) << what;
      EXPECT_FALSE(HasTemporary(work.path())) << what << ": " << ::testing::PrintToString(ListDir(work.path()));
      // PROG was whole before the interrupt; MUS00 is as it was.
      EXPECT_EQ(ListDir(work.path()), (std::vector<std::string>{"MUS00", "PROG"})) << what;
      EXPECT_EQ(Contents(work / "MUS00"), "old MUS00") << what;
      EXPECT_TRUE(Contents(work / "PROG") == expected.at("PROG")) << what;
    }
  }
}

// A run after an earlier one in the same process, whose host put every
// signal back to its default in between (as a test harness does before it
// runs the program again), is as safe from an interrupt as the first.
TEST_P(TemporaryPathTest, AnInterruptInALaterRunOfTheSameProcessLeavesNoTemporary) {
  const std::vector<int> signals = TerminatingSignals();
  if (signals.empty()) GTEST_SKIP() << "no signals here";
  const std::string image = WriteImage(DiskA(1).Build());
  const std::map<std::string, std::string> expected = ReferenceFiles(image);
  ASSERT_EQ(expected.size(), 7u);
  ScratchDir work;
  ASSERT_TRUE(WriteFileBytes(work / "MUS00", "old MUS00"));
  const FaultRun run = RunWithFaults(
      work.path(), {image}, GetParam(),
      [&](FaultEnv&) {
        FaultEnv earlier;
        RunHere({"--list", image}, &earlier);
        ResetSignals();
      },
      [&](ReplaceStep step, int call) {
        if (call == 2 && step == ReplaceStep::WRITE) std::raise(SIGTERM);
        return 0;
      });
  EXPECT_EQ(run.child.signal, SIGTERM);
  EXPECT_FALSE(HasTemporary(work.path())) << ::testing::PrintToString(ListDir(work.path()));
  EXPECT_EQ(ListDir(work.path()), (std::vector<std::string>{"MUS00", "PROG"}));
  EXPECT_EQ(Contents(work / "MUS00"), "old MUS00");
}

// --- No randomness ------------------------------------------------------------

TEST_P(TemporaryPathTest, WithoutRandomBytesEveryFileIsStillWritten) {
  // The system's random source has nothing (getrandom missing or refused),
  // and in the second case /dev/urandom reads as empty too: only the clock
  // is left to name temporaries with.
  const std::string image = WriteImage(Concat({DiskA(1).Build(), DiskB(2).Build()}));
  const std::map<std::string, std::string> expected = ReferenceFiles(image);
  ASSERT_EQ(expected.size(), 9u);
  for (bool noUrandom : {false, true}) {
    const std::string what = noUrandom ? "without /dev/urandom" : "with /dev/urandom";
    if (noUrandom && !CanIsolate(GetParam() == Temporaries::NAMED, true)) {
      std::printf("not checked %s: no mount namespace to hide it in\n", what.c_str());
      continue;
    }
    ScratchDir work;
    for (const auto& [name, bytes] : expected) ASSERT_TRUE(WriteFileBytes(work / name, "old"));
    const FaultRun run = RunWithFaults(
        work.path(), {image}, GetParam(),
        [](FaultEnv& env) {
          for (int i = 0; i < 1000; ++i) env.PlantRandom({});
        },
        nullptr, noUrandom);
    EXPECT_EQ(run.child.status, 0) << what;
    EXPECT_EQ(run.child.out, DISK_A_TEXT + DISK_A_CUTS + DISK_B_TEXT + DISK_B_CUTS) << what;
    EXPECT_EQ(run.child.err, "") << what;
    EXPECT_GE(run.randomRequests, 9) << what;
    EXPECT_FALSE(HasTemporary(work.path())) << what;
    for (const auto& [name, bytes] : expected) EXPECT_TRUE(Contents(work / name) == bytes) << what << ": " << name;
  }
}

// --- The temporary directory of a spooled stream ---------------------------------

TEST(SpoolTest, APipeIsKeptInTmpdirAndNothingIsLeftThere) {
  ScratchDir input;
  const std::string image = input / "image.d88";
  ASSERT_TRUE(WriteBytes(image, DiskB(2).Build()));
  const std::map<std::string, std::string> expected = ReferenceFiles(image);
  ASSERT_EQ(expected.size(), 2u);
  ScratchDir spool;
  ASSERT_TRUE(WriteFileBytes(spool / "file", "not a folder"));
  const struct {
    std::string tmpdir;
    std::string reason;  // empty: the stream is read
  } cases[] = {
      {spool.path(), ""},
      {spool / "missing", "No such file or directory"},
      {spool / "file", "Not a directory"},
  };
  for (const auto& c : cases) {
    ScratchDir work;
    ChildOptions options = InDir(work.path());
    options.stdinPath = image;
    options.stdinThroughPipe = true;
    // TMPDIR on POSIX; TMP, the first GetTempPathW reads, on Windows.
    options.environment = {"TMPDIR=" + c.tmpdir, "TMP=" + c.tmpdir};
    const ChildResult run = RunTool({"-"}, options);
    if (c.reason.empty()) {
      EXPECT_EQ(run.status, 0) << c.tmpdir;
      EXPECT_EQ(run.out, DISK_B_TEXT + DISK_B_CUTS) << c.tmpdir;
      EXPECT_EQ(run.err, "") << c.tmpdir;
      for (const auto& [name, bytes] : expected) EXPECT_TRUE(Contents(work / name) == bytes) << name;
    } else {
      EXPECT_EQ(run.status, 1) << c.tmpdir;
      EXPECT_EQ(run.out, "") << c.tmpdir;
      std::string shown = c.tmpdir;
#ifdef _WIN32
      std::replace(shown.begin(), shown.end(), '/', '\\');  // as GetTempPathW gives it
#endif
      EXPECT_EQ(run.err, OPEN_FAILED_TEXT + "d88extract: -: cannot keep a copy of the stream in " + shown + ": " +
                             c.reason + "\n")
          << c.tmpdir;
      EXPECT_TRUE(ListDir(work.path()).empty()) << c.tmpdir;
    }
    EXPECT_EQ(ListDir(spool.path()), std::vector<std::string>{"file"}) << c.tmpdir;
  }
}

// --- Standard input -------------------------------------------------------------

#ifndef _WIN32
TEST(StandardInputTest, AFileOnStandardInputIsReadFromWhereItStands) {
  // What comes before the position is not read: junk, or a whole Disk A.
  const Bytes diskB = DiskB(2).Build();
  const std::map<std::string, std::string> expected = [&] {
    ScratchDir input;
    EXPECT_TRUE(WriteBytes(input / "b.d88", diskB));
    return ReferenceFiles(input / "b.d88");
  }();
  ASSERT_EQ(expected.size(), 2u);
  const struct {
    const char* what;
    Bytes before;
  } cases[] = {
      {"100 junk bytes", Bytes(100, 0xA5)},
      {"a Disk A", DiskA(1).Build()},
  };
  for (const auto& c : cases) {
    ScratchDir input;
    ScratchDir work;
    const std::string image = input / "image";
    ASSERT_TRUE(WriteBytes(image, Concat({c.before, diskB})));
    ChildOptions options = InDir(work.path());
    options.stdinPath = image;
    const off_t skip = static_cast<off_t>(c.before.size());
    const ChildResult run = RunInChild(options, [&] {
      if (lseek(STDIN_FILENO, skip, SEEK_SET) != skip) return 120;
      return BecomeTool({"-"});
    });
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.out, DISK_B_TEXT + DISK_B_CUTS) << c.what;
    EXPECT_EQ(run.err, "") << c.what;
    EXPECT_EQ(ListDir(work.path()), (std::vector<std::string>{"MUS03", "VOICE"})) << c.what;
    for (const auto& [name, bytes] : expected) EXPECT_TRUE(Contents(work / name) == bytes) << c.what << ": " << name;
  }
}

TEST(StandardInputTest, AClosedStandardInputSaysBadFileDescriptor) {
  ScratchDir work;
  const ChildResult run = RunInChild(InDir(work.path()), [] {
    close(STDIN_FILENO);
    return BecomeTool({"-"});
  });
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, OPEN_FAILED_TEXT + "d88extract: -: Bad file descriptor\n");
  EXPECT_TRUE(ListDir(work.path()).empty());
}
#endif

// --- Memory -----------------------------------------------------------------------

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define D88_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define D88_TEST_SANITIZED 1
#endif

// The program on `args` with its address space limited to `kib` KiB.
ChildResult RunLimited(long kib, const std::vector<std::string>& args, const std::string& workDir) {
  std::vector<std::string> command = {"/bin/sh", "-c", "ulimit -v " + std::to_string(kib) + " && exec \"$@\"", "sh",
                                      ToolPath()};
  command.insert(command.end(), args.begin(), args.end());
  return RunProgram(command, InDir(workDir));
}

TEST(MemoryLimitTest, ACostlyImageInASmallAddressSpaceEndsCleanly) {
#ifdef D88_TEST_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime reserves far more address space than the limit";
#endif
  if (!HasPosixShell()) GTEST_SKIP() << "no POSIX shell to limit the address space with here";
  ScratchDir input;
  const std::string image = input / "leads.d88";
  if (!WriteChainedDiskAImage(image, 4, ChainLayout::LEADS)) GTEST_SKIP() << "no room for a sparse 270 MB image here";
  const std::map<std::string, std::string> expected = ReferenceFiles(image);
  ASSERT_EQ(expected.size(), 7u);
  // The least address space the program starts in at all (its libraries
  // take what they take), to within 256 KiB; the image is then cut with a
  // little more than that, up to 16 MiB more.
  long fails = 1024;
  long starts = 1024 * 1024;
  ScratchDir probe;
  if (RunLimited(starts, {"--version"}, probe.path()).status != 0) GTEST_SKIP() << "the program does not start in 1 GiB";
  while (starts - fails > 256) {
    const long middle = (fails + starts) / 2;
    (RunLimited(middle, {"--version"}, probe.path()).status == 0 ? starts : fails) = middle;
  }
  for (long more : {0, 512, 1024, 2048, 4096, 8192, 16384}) {
    const std::string what = std::to_string(starts) + " + " + std::to_string(more) + " KiB";
    ScratchDir work;
    const ChildResult run = RunLimited(starts + more, {image}, work.path());
    // Never an abort or another signal: done, or "Cannot allocate memory".
    EXPECT_EQ(run.signal, 0) << what;
    ASSERT_TRUE(run.status == 0 || run.status == 1) << what << ": status " << run.status << "\n" << run.err;
    if (run.status == 1) {
      EXPECT_NE(run.err.find("d88extract: Cannot allocate memory\n"), std::string::npos) << what << "\n" << run.err;
      continue;
    }
    ASSERT_EQ(ListDir(work.path()).size(), expected.size()) << what;
    for (const auto& [name, bytes] : expected) EXPECT_TRUE(Contents(work / name) == bytes) << what << ": " << name;
  }
}

// --- Runs within one process ------------------------------------------------------

// A run within a process (the tests, the web page) leaves it as it found it:
// the locale's character type, the signals' actions and the working
// directory are its host's again, whatever the run took or moved to.
TEST(OneProcessTest, ARunPutsBackTheLocaleTheSignalsAndTheWorkingDirectory) {
  ScratchDir input;
  ScratchDir start;
  ScratchDir out;
  const std::string image = input / "image.d88";
  ASSERT_TRUE(WriteBytes(image, DiskA(1).Build()));
  ChildOptions options = InDir(start.path());
  // A locale of its own for the run to take, where there is one.
  if (HasLocales()) options.environment = {"LC_ALL=C.UTF-8"};
  const ChildResult run = RunInChild(options, [&] {
    ResetSignals();
    std::setlocale(LC_CTYPE, "C");
    Env* env = Env::Default();
    const std::string directory = env->CurrentDirectory();
    const int status = RunHere({"-C", out.path(), image}, env);
    std::fflush(stdout);
    const char* characterType = std::setlocale(LC_CTYPE, nullptr);
    std::fprintf(stderr, "LC_CTYPE %s\n", characterType != nullptr ? characterType : "(none)");
    if (env->CurrentDirectory() != directory) std::fprintf(stderr, "moved to %s\n", env->CurrentDirectory().c_str());
    if (!SignalsAtTheirDefault()) std::fprintf(stderr, "signals handled\n");
    return status;
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "LC_CTYPE C\n");
  EXPECT_EQ(ListDir(out.path()).size(), 7u);
  EXPECT_TRUE(ListDir(start.path()).empty());
}

// What a run from Explorer asks of the system beyond the cut: its
// directories made and, left empty, removed; the working directory left
// and found again; and no console where there is none.
TEST(ExplorerRunSystemTest, DirectoriesComeAndGoAndTheWorkingDirectoryIsFoundAgain) {
  ScratchDir scratch;
  const std::unique_ptr<Env> env = NewSystemEnv(nullptr);
  const std::string empty = scratch / "\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF";  // "ディスク"
  const std::string full = scratch / "full";
  ASSERT_EQ(env->MakeDirectory(empty.c_str()), 0);
  ASSERT_EQ(env->MakeDirectory(full.c_str()), 0);
  ASSERT_TRUE(WriteFileBytes(full + "/PROG", "bytes"));
  EXPECT_EQ(env->RemoveEmptyDirectory(empty.c_str()), 0);
  EXPECT_FALSE(FileExists(empty));
  const int kept = env->RemoveEmptyDirectory(full.c_str());
  EXPECT_TRUE(kept == ENOTEMPTY || kept == EEXIST) << kept;
  EXPECT_EQ(ListDir(full), std::vector<std::string>{"PROG"});

  const std::string start = env->CurrentDirectory();
  ASSERT_FALSE(start.empty());
  ASSERT_EQ(env->ChangeDirectory(full.c_str()), 0);
  EXPECT_NE(env->CurrentDirectory(), start);
  ASSERT_EQ(env->ChangeDirectory(start.c_str()), 0);
  EXPECT_EQ(env->CurrentDirectory(), start);

  // A file is no console: nothing is written to it.
  const std::string path = scratch / "out";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(env->WriteUtf8ToConsole(file, "text\n", 5));
  std::fclose(file);
  EXPECT_EQ(ReadFileOrEmpty(path), "");
  // The desktop's language, where there is one, is a code of two or three
  // lowercase letters.
  const std::string language = env->UserInterfaceLanguage();
  EXPECT_TRUE(language.empty() || (language.size() <= 3 && std::all_of(language.begin(), language.end(), [](char c) {
                                     return c >= 'a' && c <= 'z';
                                   }))) << language;
}

}  // namespace

}  // namespace d88
