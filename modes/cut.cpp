#include "modes/cut.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "text/messages.h"
#include "text/planned_run_words.h"

namespace d88 {

Cutter::Cutter(D88Image& reader, std::uint8_t* buffer, Env* env, CharsetPolicy& text, const FileIdentity& input,
               bool keepOld)
    : image_(reader), buffer_(buffer), env_(env), text_(text), input_(input), keepOld_(keepOld) {}

bool Cutter::ReadFailed() {
  if (image_.GetError() == 0) return false;
  ReportError(imageName_, DescribeFailure(Failure::Code(image_.GetError()), env_));
  failed_ = true;
  return true;
}

std::string Cutter::ReadSubject(const char* name) const {
  return members_.empty() || members_.back().empty() ? std::string(name) : imageName_ + ": " + name;
}

void Cutter::Done(const char* name, std::int32_t length, FileOutcome outcome, int error, bool isTheInput,
                  const std::uint8_t* bytes, bool replaces) {
  if (outcome == FileOutcome::NOT_WRITTEN || outcome == FileOutcome::NOT_READ) ++filesNotWritten_;
  if (!onFile_) return;
  FileDone done;
  done.name = name;
  done.size = length;
  done.outcome = outcome;
  done.error = error;
  done.isTheInput = isTheInput;
  done.disk = image_.GetCurrentDisk();
  done.replaces = replaces;
  done.bytes = bytes;
  onFile_(done);
}

bool Cutter::CutFile(const char* name, std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                     std::int32_t n, std::int32_t skip, std::int32_t length) {
  if (skip < 0 || length < 0 || skip > CUT_BUFFER_SIZE - length || skip + length == 0) return false;
  const PlannedRun run = ReadPlannedRun(image_, MakeCut(name, track, c, h, r, n, skip, length), buffer_);
  // Bytes that came before a failed read are no file.
  if (image_.GetError() != 0) return false;
  if (!run.AnyRead()) {
    ReportError(ReadSubject(name), SectorNotFound(track, c, h, r));
    Done(name, length, FileOutcome::NOT_READ);
    return false;
  }

  PrintCutting(name);
  // What could not be read is zeros, never bytes left in the buffer by an
  // earlier read or disk; each doubtful sector is named.
  for (const Reason& warning : DescribePlannedRun(run, true)) ReportError(ReadSubject(name), warning);
  if (env_->IsSameFile(into_, name, input_)) {
    ReportError(name, OUTPUT_IS_THE_IMAGE);
    failed_ = true;
    Done(name, length, FileOutcome::NOT_WRITTEN, 0, true);
    return false;
  }
  const int error = env_->ReplaceFile(into_, name, buffer_ + skip, static_cast<std::size_t>(length), keepOld_);
  if (error == EEXIST && keepOld_) {
    ReportError(name, OUTPUT_KEPT);
    Done(name, length, FileOutcome::KEPT);
    return false;
  }
  if (error != 0) {
    ReportError(name, DescribeFailure(Failure::Code(error), env_));
    failed_ = true;
    Done(name, length, FileOutcome::NOT_WRITTEN, error);
    return false;
  }
  ++filesWritten_;
  const std::int32_t disk = image_.GetCurrentDisk();
  const auto current = static_cast<std::int32_t>(members_.size()) - 1;
  for (std::int32_t i = 0; i < cutsMadeCount_; ++i) {
    if (std::strcmp(cutsMade_[i].name, name) != 0) continue;
    if (cutAgainCount_ < MAX_PLANNED_CUTS) cutAgain_[cutAgainCount_++] = cutsMade_[i];
    cutsMade_[i].disk = disk;
    cutsMade_[i].image = current;
    Done(name, length, FileOutcome::WRITTEN, 0, false, buffer_ + skip, true);
    return true;
  }
  Done(name, length, FileOutcome::WRITTEN, 0, false, buffer_ + skip);
  if (cutsMadeCount_ < MAX_PLANNED_CUTS) {
    std::snprintf(cutsMade_[cutsMadeCount_].name, sizeof(cutsMade_[0].name), "%s", name);
    cutsMade_[cutsMadeCount_].disk = disk;
    cutsMade_[cutsMadeCount_++].image = current;
  }
  return true;
}

// One line for each earlier disk whose files this disk replaced.
void Cutter::WarnAboutReplacedNames(std::int32_t disk) {
  bool said[MAX_PLANNED_CUTS] = {};
  const auto current = static_cast<std::int32_t>(members_.size()) - 1;
  for (std::int32_t i = 0; i < cutAgainCount_; ++i) {
    if (said[i]) continue;
    const CutRecord& earlier = cutAgain_[i];
    std::string names;
    std::int32_t count = 0;
    for (std::int32_t j = i; j < cutAgainCount_; ++j) {
      if (cutAgain_[j].disk != earlier.disk || cutAgain_[j].image != earlier.image) continue;
      said[j] = true;
      names += (count++ == 0 ? "" : ", ") + std::string(cutAgain_[j].name);
    }
    // Within one image, disks are told by number; across an archive's
    // members, by member and number.
    std::string subject = DiskSubject(disk);
    std::string from = DiskSubject(earlier.disk);
    if (!members_[static_cast<std::size_t>(current)].empty()) {
      subject = imageName_ + ": " + subject;
      if (earlier.image != current) from = members_[static_cast<std::size_t>(earlier.image)] + ", " + from;
    }
    ReportError(subject, CutAgain(names, count, from));
  }
  cutAgainCount_ = 0;
}

void Cutter::CutDisk(DiskKind kind) {
  PlannedCut cuts[MAX_PLANNED_CUTS];
  const std::int32_t count = PlanCuts(kind, cuts);
  for (std::int32_t i = 0; i < count && image_.GetError() == 0; ++i) {
    const PlannedCut& cut = cuts[i];
    CutFile(cut.name, cut.track, cut.c, cut.h, cut.r, cut.n, cut.skip, cut.length);
  }
  WarnAboutReplacedNames(image_.GetCurrentDisk());
}

bool Cutter::CutImage(const std::string& imageName, const std::string& member) {
  imageName_ = imageName;
  members_.push_back(member);
  const bool failedBefore = failed_;
  failed_ = false;
  const bool walked = WalkDisks();
  failed_ = failed_ || failedBefore;
  return walked;
}

bool Cutter::WalkDisks() {
  if (ReadFailed()) return false;
  const std::int32_t count = image_.GetDiskCount();
  std::int64_t from = 0;
  std::int64_t to = 0;
  if (image_.HasDataAfterLastDisk(&from, &to)) {
    ReportError(imageName_, DataAfterLastDisk(from, to));
  }
  for (std::int32_t i = 0; i < count; ++i) {
    if (onlyDisk_ >= 0 && i != onlyDisk_) continue;
    if (!image_.SelectDisk(i)) {
      // Every disk the scan found has a header; one that cannot be read now
      // was lost with a file that changed while it was read.
      if (!ReadFailed()) {
        ReportError(imageName_, DiskHeaderLost(i));
        failed_ = true;
      }
      break;
    }
    image_.SetSectorRange(1, 16);
    const Recognition seen = RecogniseDisk(image_, buffer_);
    if (seen.kind != DiskKind::NEITHER) {
      recognised_ = true;
      text_.WriteLine(CutLines(), seen.kind == DiskKind::DISK_A ? DISK_A_MESSAGE : DISK_B_MESSAGE);
      const bool entered = !beforeCut_ || beforeCut_(seen.kind);
      if (onDisk_) onDisk_(DiskTaken{i, seen.kind, 0});
      if (entered) {
        CutDisk(seen.kind);
      } else {
        failed_ = true;
      }
    }
    if (ReadFailed()) break;
  }
  return !failed_;
}

}  // namespace d88
