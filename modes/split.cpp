#include "modes/split.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "modes/listing.h"
#include "modes/output_names.h"
#include "text/messages.h"

namespace d88 {

Splitter::Splitter(D88Image& image, Env* env, const FileIdentity& input, bool keepOld, std::function<bool()> enter)
    : image_(image), env_(env), input_(input), keepOld_(keepOld), enter_(std::move(enter)) {}

bool Splitter::Split(const ImageOfInput& taken, std::int32_t onlyDisk) {
  if (image_.GetError() != 0) {
    ReportError(taken.subject, DescribeFailure(Failure::Code(image_.GetError()), env_));
    return false;
  }
  if (!taken.notD88.empty()) return true;  // said already
  if (taken.raw2D) {
    ReportError(taken.subject, RAW_IMAGE_NOT_SPLIT);
    return false;
  }
  // The name the image's files are named after, one no image before it
  // took, told apart by what each file's name keeps of it.
  const std::size_t kept = SplitBaseKept();
  auto takenBefore = [&](const std::string& name) {
    return std::find(namesTaken_.begin(), namesTaken_.end(), FoldedName(SafeComponent(name, kept))) != namesTaken_.end();
  };
  std::string base = taken.outputName;
  for (std::int32_t number = 2; takenBefore(base); ++number) base = NumberedName(taken.outputName, number, kept);
  namesTaken_.push_back(FoldedName(SafeComponent(base, kept)));
  const std::int32_t count = ListedDiskCount(image_);
  const std::int64_t end = image_.GetImageSize();
  bool done = true;
  for (std::int32_t index = 0; index < count; ++index) {
    if (onlyDisk >= 0 && index != onlyDisk) continue;
    const std::int64_t from = image_.GetDiskOffset(index);
    std::uint8_t header[DISK_HEADER_SIZE];
    if (!image_.ReadDiskHeader(index, header)) break;
    const std::int64_t sizeField = ReadLe32(header + DISK_SIZE_FIELD);
    // A size field of 0 stands for the rest of the image.
    std::int64_t to = sizeField == 0 || from + sizeField > end ? end : from + sizeField;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(to - from));
    const std::int32_t got = image_.ReadBytes(from, bytes.data(), static_cast<std::int32_t>(bytes.size()));
    if (image_.GetError() != 0) {
      ReportError(taken.subject, DescribeFailure(Failure::Code(image_.GetError()), env_));
      return false;
    }
    bytes.resize(static_cast<std::size_t>(got));
    if (!entered_) {
      if (!enter_()) return false;
      entered_ = true;
    }
    const std::string name = SplitFileName(base, index);
    PrintSplit(name, index, from, static_cast<std::int64_t>(bytes.size()));
    FileDone file;
    file.name = name;
    file.size = static_cast<std::int64_t>(bytes.size());
    file.disk = index;
    if (env_->IsSameFile(into_, name.c_str(), input_)) {
      ReportError(name, OUTPUT_IS_THE_IMAGE);
      done = false;
      file.outcome = FileOutcome::NOT_WRITTEN;
      file.isTheInput = true;
      ++notWritten_;
      if (onFile_) onFile_(file);
      continue;
    }
    const int error = env_->ReplaceFile(into_, name.c_str(), bytes.data(), bytes.size(), keepOld_);
    if (error == EEXIST && keepOld_) {
      ReportError(name, OUTPUT_KEPT);
      file.outcome = FileOutcome::KEPT;
    } else if (error != 0) {
      ReportError(name, DescribeFailure(Failure::Code(error), env_));
      done = false;
      file.outcome = FileOutcome::NOT_WRITTEN;
      file.error = error;
      ++notWritten_;
    } else {
      ++written_;
      file.bytes = bytes.data();
    }
    if (onFile_) onFile_(file);
  }
  return done;
}

}  // namespace d88
