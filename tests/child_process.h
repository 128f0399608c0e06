// The tests' window onto the system they run on, one implementation per
// system (child_process.cpp for POSIX, child_process_windows.cpp): running
// the built program, or a piece of it, in a child process with its own
// working folder and collecting what it wrote and its exit status; scratch
// folders; and the few file system steps the tests take.
//
// Whatever a system cannot do (a symbolic link without privileges, a mode
// bit, another user, a terminal, a signal) is reported by a Can... function
// or a false result, so that a test skips itself there and says why.

#ifndef D88EXTRACT_TESTS_CHILD_PROCESS_H_
#define D88EXTRACT_TESTS_CHILD_PROCESS_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace d88 {

struct ChildOptions {
  std::string workDir = ".";
  std::string stdoutPath;      // empty: captured
  std::string stdinPath;       // empty: inherited
  bool stdinThroughPipe = false;  // stdinPath's bytes arrive through a pipe
  long fileSizeLimit = -1;     // RLIMIT_FSIZE in bytes; -1: unchanged (POSIX)
  bool runAsNobody = false;    // drop root privileges first (POSIX)
  bool closeStdout = false;    // start with standard output closed (POSIX)
  int umask = -1;              // -1: inherited (POSIX)
  std::string binary;          // RunTool's program; empty: the one just built
  std::vector<std::string> environment;  // NAME=VALUE settings added for the child
  bool onTerminal = false;     // standard output and error on a new terminal,
                               // captured together in `out`, with no CR added (POSIX)
  int interruptSignal = 0;     // sent after interruptAfterMicros, when not 0 (POSIX),
  long interruptAfterMicros = 0;  // counted from the child's exec (from its end if it execs nothing)
  // With interruptSignal: the child is stopped when its time comes, shown
  // to this (by its process id) while it stands still, and sent the signal
  // as it resumes; not called when the child ended first.
  std::function<void(int pid)> beforeInterrupt;
  bool keepCarriageReturns = false;  // Windows: CR LF line ends are captured as LF unless set
};

inline ChildOptions InDir(const std::string& workDir) {
  ChildOptions options;
  options.workDir = workDir;
  return options;
}

struct ChildResult {
  int status = -1;  // exit status; -1 when the child did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
};

// Whether this system can run a function of the test in a child process
// (RunInChild), and what ChildOptions it honours. Where the system has no
// fork (Windows) the function runs in this process instead, in its working
// directory, with its standard streams and environment, all put back
// afterwards, and without what a process cannot give back (a terminal, a
// signal, other users, limits, a pipe on standard input): then
// ChildIsOwnProcess() is false, and a function that must end its process
// (exec, a signal, exit) cannot run.
bool CanRunInChild();
bool ChildIsOwnProcess();
bool CanRunAsNobody();
bool CanUseTerminals();
bool CanLimitFileSize();
bool HasLocales();  // LC_ALL and the like choose the program's character set
bool HasPosixShell();  // /bin/sh, with cat and head, for pipelines
bool HasProcSelfMem();  // a file that opens but cannot be read

ChildResult RunInChild(const ChildOptions& options, const std::function<int()>& body);

// How a line written to a text stream (the console messages) ends.
std::string TextLineEnd();

// The d88extract binary the tests run.
std::string ToolPath();

// Runs the d88extract binary with these arguments (the program name is added).
ChildResult RunTool(const std::vector<std::string>& args, const ChildOptions& options = {});

// Whether the copy of the program at `binary` runs with these options: none
// does from a folder mounted noexec, or from one their user cannot reach.
inline bool CopyOfToolRuns(const std::string& binary, ChildOptions options) {
  options.binary = binary;
  options.workDir = ".";
  return RunTool({"--version"}, options).status == 0;
}

// In a RunInChild body: this process's id, and the d88extract binary in
// its place with these arguments (returning only when that fails).
int CurrentProcessId();
int BecomeTool(const std::vector<std::string>& args);

// Runs a program found on PATH, argv[0] included; status 127 when it is not
// there.
ChildResult RunProgram(const std::vector<std::string>& argv, const ChildOptions& options = {});

// The signals a run can be interrupted by (SIGINT, SIGTERM, SIGHUP); none
// where the system has no signals to send.
std::vector<int> InterruptSignals();

// A fresh folder under the system's temporary folder, removed on destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Paths are UTF-8 everywhere.
std::string ReadFileOrEmpty(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);  // the entry itself, not a link's target
std::vector<std::string> ListDir(const std::string& path);
bool MakeFolder(const std::string& path);
bool IsFolder(const std::string& path);
bool IsRegularFile(const std::string& path);  // not a link
bool MakeHardLink(const std::string& existing, const std::string& link);
bool MakeSymbolicLink(const std::string& target, const std::string& link);  // false where not allowed
bool MakeFifo(const std::string& path);                                     // false where there are none
bool MakeReadOnly(const std::string& path);
bool SetMode(const std::string& path, int mode);  // false where there are no mode bits
int FileMode(const std::string& path);            // permission bits; -1 where there are none
bool RunningAsRoot();

// Character devices that can stand where an image is expected, and the one
// that reads as empty.
std::vector<std::string> CharacterDevices();
std::string NullDevice();

}  // namespace d88

#endif  // D88EXTRACT_TESTS_CHILD_PROCESS_H_
