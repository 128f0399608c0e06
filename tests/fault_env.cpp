#include "tests/fault_env.h"

#include <cstring>

#include "system/libarchive.h"
#include "app/command_line.h"

namespace d88 {

// On Windows libarchive's header brings windows.h, whose ReplaceFile is a
// macro.
#undef ReplaceFile

FaultSource::FaultSource(std::vector<std::uint8_t> bytes, int failingRead, int reason)
    : bytes_(std::move(bytes)), failingRead_(failingRead), reason_(reason) {}

std::int32_t FaultSource::Read(std::int64_t offset, void* out, std::int32_t size) {
  ++reads_;
  // A failure sticks: once error_ is set, later reads fail wherever they start. With failAt_ 100,
  // a read of 100 bytes from 0 passes and one of 101 fails.
  if (error_ != 0 || (failingRead_ > 0 && reads_ >= failingRead_) ||
      (failAt_ >= 0 && offset <= failAt_ && failAt_ < offset + size)) {
    error_ = reason_;
    return -1;
  }
  std::int64_t end = static_cast<std::int64_t>(bytes_.size());
  // Only reads that cover shrinkAt_ count down: with shrinkTimes_ 2 the first leaves 1, and the
  // second reaches 0 and is itself cut short.
  if (shrinkAt_ >= 0 && offset <= shrinkAt_ && shrinkAt_ < offset + size && --shrinkTimes_ == 0) shrunk_ = true;
  if ((shrunk_ || (shrinkAfterReads_ > 0 && reads_ > shrinkAfterReads_)) && shrunkSize_ < end) end = shrunkSize_;
  if (offset >= end || size <= 0) return 0;
  const std::int64_t count = end - offset < size ? end - offset : size;
  std::memcpy(out, bytes_.data() + offset, static_cast<std::size_t>(count));
  bytesRead_ += count;
  return static_cast<std::int32_t>(count);
}

// random_ is constructed after system_, so a Random call from inside NewSystemEnv would touch a
// member that does not exist yet.
FaultEnv::FaultEnv() : system_(NewSystemEnv(this)) {}
FaultEnv::~FaultEnv() = default;

OpenedImage FaultEnv::OpenImage(const char* path) {
  if (served_ == nullptr) return system_->OpenImage(path);
  OpenedImage opened;
  // The move leaves served_ null, so the next open goes to the named file.
  opened.source = std::move(served_);
  return opened;
}

int FaultEnv::ReplaceFile(const Directory* at, const char* name, const void* data, std::size_t size,
                          bool keepExisting) {
  ++replaceCalls_;
  return system_->ReplaceFile(at, name, data, size, keepExisting);
}

std::unique_ptr<TextConverter> FaultEnv::NewConverter(const char* charset, Failure* failure) {
  if (converterFailure != 0) {
    *failure = Failure::Code(converterFailure);
    return nullptr;
  }
  return system_->NewConverter(charset, failure);
}

bool FaultEnv::WriteToConsole(std::FILE*, const char* shiftJis, std::size_t size) {
  if (!consoleWindow) return false;
  Failure failure;
  // Asks system_ directly, so converterFailure does not affect the console.
  std::unique_ptr<TextConverter> toUtf8 = system_->NewConverter("UTF-8", &failure);
  return toUtf8 != nullptr && toUtf8->Convert(reinterpret_cast<const std::uint8_t*>(shiftJis), size, &consoleShown);
}

bool FaultEnv::Random(void* out, std::size_t size) {
  ++randomRequests_;
  // With nothing planted, the system goes on to its other sources.
  if (random_.empty()) return false;
  std::vector<std::uint8_t> planted = std::move(random_.front());
  random_.pop_front();
  // Also keeps the modulo below from dividing by zero. Planted bytes repeat: {1, 2} fills 5 bytes
  // as 1, 2, 1, 2, 1.
  if (planted.empty()) return false;
  for (std::size_t i = 0; i < size; ++i) static_cast<std::uint8_t*>(out)[i] = planted[i % planted.size()];
  return true;
}

int FaultEnv::BeforeStep(ReplaceStep step) { return beforeStep ? beforeStep(step, replaceCalls_) : 0; }

const Libarchive* FaultEnv::CannotAllocate(const Libarchive* system) {
  if (system == nullptr) return nullptr;
  // Only a copy is changed, so the system's table stays whole; the result is valid until the next
  // call or the end of this FaultEnv.
  failingLibarchive_ = std::make_unique<Libarchive>(*system);
  failingLibarchive_->read_new = []() -> struct archive* { return nullptr; };
  return failingLibarchive_.get();
}

ChildResult RunWithEnv(FaultEnv& env, const ScratchDir& work, std::vector<std::string> args) {
  return RunInChild(InDir(work.path()), [&] {
    std::vector<std::string> all = {"d88extract"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Taken by reference because argv points into the strings of `all`; pointers into copies would
    // dangle.
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return RunCommandLine(static_cast<int>(all.size()), argv.data(), &env);
  });
}

}  // namespace d88
