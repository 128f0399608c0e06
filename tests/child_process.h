// Runs a piece of the program, or the built binary, in a child process with
// its own working folder, and collects what it wrote and its exit status.

#ifndef D88EXTRACT_TESTS_CHILD_PROCESS_H_
#define D88EXTRACT_TESTS_CHILD_PROCESS_H_

#include <functional>
#include <string>
#include <vector>

struct ChildOptions {
  std::string workDir = ".";
  std::string stdoutPath;      // empty: captured
  std::string stdinPath;       // empty: inherited
  long fileSizeLimit = -1;     // RLIMIT_FSIZE in bytes; -1: unchanged
  bool runAsNobody = false;    // drop root privileges first
  bool closeStdout = false;    // start with standard output closed
  int umask = -1;              // -1: inherited
  std::string binary;          // RunTool's program; empty: the one just built
  std::vector<std::string> environment;  // NAME=VALUE settings added for the child
  bool onTerminal = false;     // standard output and error on a new terminal,
                               // captured together in `out`, with no CR added
};

inline ChildOptions InDir(const std::string& workDir) {
  ChildOptions options;
  options.workDir = workDir;
  return options;
}

struct ChildResult {
  int status = -1;  // exit status; -1 when the child did not exit normally
  std::string out;
  std::string err;
};

ChildResult RunInChild(const ChildOptions& options, const std::function<int()>& body);

// Runs a program found on PATH, argv[0] included.
ChildResult RunProgram(const std::vector<std::string>& argv, const ChildOptions& options = {});

// Runs the d88extract binary with these arguments (the program name is added).
ChildResult RunTool(const std::vector<std::string>& args, const ChildOptions& options = {});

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

std::string ReadFileOrEmpty(const std::string& path);
bool FileExists(const std::string& path);
std::vector<std::string> ListDir(const std::string& path);

#endif  // D88EXTRACT_TESTS_CHILD_PROCESS_H_
