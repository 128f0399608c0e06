// A system layer for tests that fails on purpose: the system's own Env,
// with a source under the image that fails its n-th read (and counts every
// read), a random source the test plants names with, and a hook at each
// step of a replacing write that fails that step or interrupts the run
// there. Everything it does not change is the system's own, so the same
// fault tests run on every system.

#ifndef D88EXTRACT_TESTS_FAULT_ENV_H_
#define D88EXTRACT_TESTS_FAULT_ENV_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "system/env.h"
#include "tests/child_process.h"

namespace d88 {

// Bytes in memory, read through a counter; the read numbered `failingRead`
// (from 1; 0: none) and every one after it fail with `reason`. After
// `shrinkAfterReads` reads (0: never) the source acts as if it ended at
// `shrunkSize`.
class FaultSource : public Source {
 public:
  explicit FaultSource(std::vector<std::uint8_t> bytes, int failingRead = 0, int reason = 5 /* EIO */);

  std::int32_t Read(std::int64_t offset, void* out, std::int32_t size) override;
  std::int64_t Size() override { return claimedSize_ >= 0 ? claimedSize_ : static_cast<std::int64_t>(bytes_.size()); }
  int Error() const override { return error_; }

  void ShrinkAfter(int reads, std::int64_t size) {
    shrinkAfterReads_ = reads;
    shrunkSize_ = size;
  }
  // The source ends at `size` from the `times`-th read that reaches
  // `offset` on (that read included).
  void ShrinkWhenRead(std::int64_t offset, int times, std::int64_t size) {
    shrinkAt_ = offset;
    shrinkTimes_ = times;
    shrunkSize_ = size;
  }
  // The first read that reaches `offset` fails, with the reason given
  // above, and every one after it.
  void FailWhenRead(std::int64_t offset) { failAt_ = offset; }
  void ClaimSize(std::int64_t size) { claimedSize_ = size; }
  int reads() const { return reads_; }
  std::int64_t bytesRead() const { return bytesRead_; }

 private:
  std::vector<std::uint8_t> bytes_;
  int failingRead_;
  int reason_;
  int error_ = 0;
  int reads_ = 0;
  std::int64_t bytesRead_ = 0;
  int shrinkAfterReads_ = 0;
  std::int64_t shrunkSize_ = 0;
  std::int64_t shrinkAt_ = -1;
  int shrinkTimes_ = 0;
  bool shrunk_ = false;
  std::int64_t claimedSize_ = -1;
  std::int64_t failAt_ = -1;
};

class FaultEnv : public Env, private EnvHooks {
 public:
  FaultEnv();
  ~FaultEnv() override;

  // The next image opened is this source instead of the named file (taken once).
  void ServeImage(std::unique_ptr<Source> source) { served_ = std::move(source); }

  // Bytes handed out for temporary names, one entry per request; an empty
  // entry, or none left, stands for a system random source that has none
  // (getrandom missing), so that the system's fallbacks are taken.
  void PlantRandom(std::vector<std::uint8_t> bytes) { random_.push_back(std::move(bytes)); }

  // Called before each step of a replacing write; its nonzero result fails
  // the step with that errno value.
  std::function<int(ReplaceStep step, int replaceCall)> beforeStep;

  // Every converter asked for fails with this errno value when not 0.
  int converterFailure = 0;

  // libarchive cannot be had, for this reason, when not empty.
  std::string libarchiveFailure;
  // libarchive's archive_read_new cannot allocate.
  bool libarchiveCannotAllocate = false;

  // Whether standard streams count as terminals, and what they show.
  bool terminal = false;
  std::string terminalCharset = "UTF-8";
  // The locale's character set, when not the system's.
  std::string localeCharset;

  // A console of the program's own (a double-click on Windows), and how
  // often Enter was waited for on it.
  bool ownConsole = false;
  int waitsForEnter = 0;
  // A console window that takes text as characters (Env::WriteToConsole
  // and WriteUtf8ToConsole), and what it shows: every stream's lines in
  // the order written, as UTF-8.
  bool consoleWindow = false;
  std::string consoleShown;
  // The language the user's desktop speaks.
  std::string userLanguage;

  int replaceCalls() const { return replaceCalls_; }
  // How many times the system asked for random bytes.
  int randomRequests() const { return randomRequests_; }

  void Start() override { system_->Start(); }
  void Finish() override { system_->Finish(); }
  OpenedImage OpenImage(const char* path) override;
  bool IsSameFile(const Directory* at, const char* name, const FileIdentity& identity) override {
    return system_->IsSameFile(at, name, identity);
  }
  int ReplaceFile(const Directory* at, const char* name, const void* data, std::size_t size,
                  bool keepExisting) override;
  std::unique_ptr<Directory> OpenDirectory(const Directory* at, const char* name, bool followLink,
                                           int* error) override {
    return system_->OpenDirectory(at, name, followLink, error);
  }
  EntryKind KindIn(const Directory* at, const char* name) override { return system_->KindIn(at, name); }
  int MakeDirectoryIn(const Directory* at, const char* name) override { return system_->MakeDirectoryIn(at, name); }
  std::string FullPathOf(const char* path) override { return system_->FullPathOf(path); }
  int ChangeDirectory(const char* dir) override { return system_->ChangeDirectory(dir); }
  std::string CurrentDirectory() override { return system_->CurrentDirectory(); }
  EntryKind KindOf(const char* path) override { return system_->KindOf(path); }
  int ListDirectory(const char* path, std::vector<std::string>* names) override {
    return system_->ListDirectory(path, names);
  }
  bool HasOwnConsole() override { return ownConsole; }
  void WaitForEnter() override { ++waitsForEnter; }
  int MakeDirectory(const char* path) override { return system_->MakeDirectory(path); }
  int RemoveEmptyDirectory(const char* path) override { return system_->RemoveEmptyDirectory(path); }
  std::string UserInterfaceLanguage() override { return userLanguage; }
  bool IsDirectory(const char* path) override { return system_->IsDirectory(path); }
  const char* PathSeparators() override { return system_->PathSeparators(); }
  std::unique_ptr<SpoolFile> NewSpoolFile(Failure* failure) override { return system_->NewSpoolFile(failure); }
  std::string TemporaryDirectory() override { return system_->TemporaryDirectory(); }
  bool IsTerminal(std::FILE*) override { return terminal; }
  std::string TerminalCharset(std::FILE*) override { return terminalCharset; }
  std::string LocaleCharset() override { return localeCharset.empty() ? system_->LocaleCharset() : localeCharset; }
  bool WriteToConsole(std::FILE*, const char* shiftJis, std::size_t size) override;
  bool WriteUtf8ToConsole(std::FILE*, const char* utf8, std::size_t size) override {
    if (consoleWindow) consoleShown.append(utf8, size);
    return consoleWindow;
  }
  std::unique_ptr<TextConverter> NewConverter(const char* charset, Failure* failure) override;
  std::unique_ptr<TextConverter> NewShiftJisFromUtf8() override { return system_->NewShiftJisFromUtf8(); }
  std::string Describe(int error) override { return system_->Describe(error); }
  std::shared_ptr<void> Utf8Conversions() override { return system_->Utf8Conversions(); }
  const Libarchive* ArchiveLibrary(std::string* reason) override {
    if (libarchiveCannotAllocate) return CannotAllocate(system_->ArchiveLibrary(reason));
    if (libarchiveFailure.empty()) return system_->ArchiveLibrary(reason);
    *reason = libarchiveFailure;
    return nullptr;
  }

 private:
  bool Random(void* out, std::size_t size) override;
  const Libarchive* CannotAllocate(const Libarchive* system);
  std::unique_ptr<Libarchive> failingLibarchive_;
  int BeforeStep(ReplaceStep step) override;

  std::unique_ptr<Env> system_;
  std::unique_ptr<Source> served_;
  std::deque<std::vector<std::uint8_t>> random_;
  int replaceCalls_ = 0;
  int randomRequests_ = 0;
};

// Runs the program in a child (RunInChild) on `env`, in `work`, with these
// arguments after the program's name.
ChildResult RunWithEnv(FaultEnv& env, const ScratchDir& work, std::vector<std::string> args);

}  // namespace d88

#endif  // D88EXTRACT_TESTS_FAULT_ENV_H_
